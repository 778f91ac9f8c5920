#!/usr/bin/env bash
# Builds and runs the libFuzzer harnesses (Test/Host/Fuzz) of the parsers
# that read outside bytes.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]   fuzz one target (e.g. LoadOption) or all, SECONDS each (default 60)
#   scripts/fuzz.sh --smoke                  every harness over its seeds plus a bounded number of new inputs
# Corpora and crash files stay outside the clone: $QZ_CACHE/fuzz/<Target>/{corpus,crashes}.
# Prints per target: executions, coverage (edges), new crash files. The
# smoke run ends with "N passed, N failed" (one per harness).
#   QZ_FUZZ_BUILD   build directory (default $QZ_CACHE/fuzz-build-<hash of clone path>)
#   QZ_FUZZ_RUNS    new inputs per harness in the smoke run (default 2000)
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=env.sh
. "$HERE/env.sh"

bash "$HERE/setup.sh" >/dev/null || { echo "fuzz: setup failed (scripts/setup.sh)" >&2; exit 1; }
command -v clang++ >/dev/null || { echo "fuzz: clang is missing (run scripts/setup.sh)" >&2; exit 1; }

SMOKE=0
if [ "${1:-}" = --smoke ]; then SMOKE=1; shift; fi
TARGET=${1:-all}
SECONDS_EACH=${2:-60}
RUNS=${QZ_FUZZ_RUNS:-2000}
BUILD=${QZ_FUZZ_BUILD:-$QZ_CACHE/fuzz-build-$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)}
SEEDS=$QZ_REPO/Test/Host/Fuzz/Corpus
STATE=$QZ_CACHE/fuzz

mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S "$QZ_REPO/Test/Host" -B "$BUILD" -G Ninja \
  -DQZ_EDK2="$QZ_EDK2" -DQZ_REPO="$QZ_REPO" -DQZ_HOST_FUZZ=ON >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log" >&2; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" || { echo "fuzz: the harnesses did not build" >&2; exit 1; }

mapfile -t ALL < <(find "$BUILD/Fuzz" -maxdepth 1 -type f -name '*Fuzz' -perm -u+x -printf '%f\n' | sed 's/Fuzz$//' | sort)
if [ "$TARGET" = all ]; then TARGETS=("${ALL[@]}"); else TARGETS=("$TARGET"); fi

# Largest input per target: a medium up to its boot catalog, a disk of a
# few block records; 4096 bytes for the others.
max_len_of () {
  case "$1" in
    CdImage) echo 69633 ;;
    RecoveryPartition) echo 16400 ;;
    CustomDefaults) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

passed=0 failed=0
for t in "${TARGETS[@]}"; do
  bin=$BUILD/Fuzz/${t}Fuzz
  [ -x "$bin" ] || { echo "fuzz: no harness $t (have: ${ALL[*]})" >&2; failed=$((failed + 1)); continue; }
  corpus=$STATE/$t/corpus crashes=$STATE/$t/crashes
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "$SEEDS/$t" ] && seeds+=("$SEEDS/$t")
  [ -d "$BUILD/Fuzz/Seeds/$t" ] && seeds+=("$BUILD/Fuzz/Seeds/$t")
  log=$STATE/$t/last.log
  # Inputs as long as the largest real fixture (an exported form set).
  before=$(find "$crashes" -type f | wc -l)
  if [ "$SMOKE" = 1 ]; then
    # Seeds first (each must pass), then new inputs in a scratch corpus, so
    # the smoke run is the same on every machine.
    scratch=$(mktemp -d)
    "$bin" -runs="$RUNS" -seed=1 -max_len="$(max_len_of "$t")" -artifact_prefix="$crashes/" "$scratch" "${seeds[@]}" >"$log" 2>&1
    rc=$?
    rm -rf "$scratch"
  else
    "$bin" -max_total_time="$SECONDS_EACH" -max_len="$(max_len_of "$t")" -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1
    rc=$?
  fi
  after=$(find "$crashes" -type f | wc -l)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' "$log" | tail -1)
  cov=$(sed -nE 's/^#[0-9]+.* cov: ([0-9]+).*/\1/p' "$log" | tail -1)
  echo "fuzz $t: ${execs:-0} executions, coverage ${cov:-0} edges, $((after - before)) new crash files (in $crashes), status $rc"
  if [ "$rc" -eq 0 ] && [ "$after" -eq "$before" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -m1 -E 'ERROR: |fuzz check failed|firmware ASSERT|SUMMARY' "$log" | sed "s/^/fuzz $t: /"
    echo "fuzz $t: log $log"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
