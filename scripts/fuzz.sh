#!/usr/bin/env bash
# Builds and runs the libFuzzer harnesses (Test/Host/Fuzz) of the parsers
# that read outside bytes.
#   scripts/fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]
#                                            fuzz targets (e.g. LoadOption,DevicePath) or all, SECONDS each (default 60)
#   scripts/fuzz.sh --smoke                  every harness over its seeds plus a bounded number of new inputs
# Corpora and crash files stay outside the clone: $QZ_CACHE/fuzz/<Target>/{corpus,crashes};
# a run's crash files are named <clone hash>-crash-..., its log is
# $QZ_CACHE/fuzz/<Target>/last-<clone hash>.log (smoke-... for the smoke run).
# Prints one line per target: executions, coverage (libFuzzer's cov: edges
# reached, ft: features), new crash files (crash-, leak-, timeout-, oom-)
# with their paths, and the first error line of a failed run; then a table of
# all targets and "N passed, N failed" (one per harness).
#   QZ_FUZZ_BUILD   build directory (default $QZ_CACHE/fuzz-build-<hash of clone path>)
#   QZ_FUZZ_RUNS    new inputs per harness in the smoke run (default 2000)
#   QZ_FUZZ_JOBS    targets fuzzed at once, one core each (default 1)
#   QZ_FUZZ_MAX_LEN largest input of a long run, overriding the table below
#                   (the smoke run always uses the table)
#   QZ_FUZZ_TIMEOUT seconds one input may take in a long run before libFuzzer
#                   reports a timeout (default 30; the smoke run keeps
#                   libFuzzer's own limit)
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
# Corpora are shared by every clone on the machine; logs, summaries and the
# crash files of a run carry the clone's name, so that runs from two clones
# at once do not read each other's.
CLONE=$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)
# A smoke run and a long run of the same clone may run at once, too.
if [ "$SMOKE" = 1 ]; then RUN=smoke-$CLONE; else RUN=last-$CLONE; fi

mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S "$QZ_REPO/Test/Host" -B "$BUILD" -G Ninja \
  -DQZ_EDK2="$QZ_EDK2" -DQZ_REPO="$QZ_REPO" -DQZ_HOST_FUZZ=ON >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log" >&2; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" || { echo "fuzz: the harnesses did not build" >&2; exit 1; }

mapfile -t ALL < <(find "$BUILD/Fuzz" -maxdepth 1 -type f -name '*Fuzz' -perm -u+x -printf '%f\n' | sed 's/Fuzz$//' | sort)
if [ "$TARGET" = all ]; then TARGETS=("${ALL[@]}"); else IFS=, read -r -a TARGETS <<<"$TARGET"; fi

# Largest input per target: a medium up to its boot catalog; a disk of ten
# 4096-byte block records (MBR, boot sector, MFT blocks of two partitions);
# forty 512-byte block records of a GPT disk (its seeds hold 9 to 16);
# up to four USB devices with the blocks of their sticks (seeds 9 to 20 KiB);
# the IFR of the largest form set of the firmware build (its seeds are
# 69 KiB); 4096 bytes for the others.
max_len_of () {
  case "$1" in
    CdImage) echo 69633 ;;
    RecoveryPartition) echo 41001 ;;
    GptRecovery) echo 20640 ;;
    UsbShortFormLocate) echo 24576 ;;
    CustomDefaults) echo 70000 ;;
    *) echo 4096 ;;
  esac
}

JOBS=${QZ_FUZZ_JOBS:-1}
TIMEOUT=${QZ_FUZZ_TIMEOUT:-30}

# Fuzzes target $1; writes its summary line to $STATE/$1/summary-$RUN and
# returns 0 when the run found nothing.
run_target () {
  local t=$1 bin=$BUILD/Fuzz/${1}Fuzz
  local corpus=$STATE/$t/corpus crashes=$STATE/$t/crashes log=$STATE/$t/$RUN.log
  local summary=$STATE/$t/summary-$RUN
  mkdir -p "$corpus" "$crashes"
  if [ ! -x "$bin" ]; then
    echo "fuzz $t: no such harness (have: ${ALL[*]})" >"$summary"
    return 1
  fi
  local seeds=() max_len rc
  [ -d "$SEEDS/$t" ] && seeds+=("$SEEDS/$t")
  [ -d "$BUILD/Fuzz/Seeds/$t" ] && seeds+=("$BUILD/Fuzz/Seeds/$t")
  max_len=$(max_len_of "$t")
  [ "$SMOKE" = 1 ] || max_len=${QZ_FUZZ_MAX_LEN:-$max_len}
  local stamp; stamp=$(mktemp)
  if [ "$SMOKE" = 1 ]; then
    # Seeds first (each must pass), then new inputs in a scratch corpus, so
    # the smoke run is the same on every machine.
    local scratch; scratch=$(mktemp -d)
    "$bin" -runs="$RUNS" -seed=1 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$crashes/$CLONE-" "$scratch" "${seeds[@]}" >"$log" 2>&1
    rc=$?
    rm -rf "$scratch"
  else
    "$bin" -max_total_time="$SECONDS_EACH" -max_len="$max_len" -timeout="$TIMEOUT" \
      -print_final_stats=1 -artifact_prefix="$crashes/$CLONE-" "$corpus" "${seeds[@]}" >"$log" 2>&1
    rc=$?
  fi
  local found; found=$(find "$crashes" -type f -name "$CLONE-*" -newer "$stamp" | sort)
  rm -f "$stamp"
  local new; new=$(printf '%s' "$found" | grep -c . || true)
  local execs cov ft
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' "$log" | tail -1)
  cov=$(sed -nE 's/^#[0-9]+.* cov: ([0-9]+).*/\1/p' "$log" | tail -1)
  ft=$(sed -nE 's/^#[0-9]+.* ft: ([0-9]+).*/\1/p' "$log" | tail -1)
  {
    printf 'fuzz %s: %s executions, cov %s, ft %s, %s new crash files, status %s\n' \
      "$t" "${execs:-0}" "${cov:-0}" "${ft:-0}" "$new" "$rc"
    if [ "$rc" -ne 0 ] || [ "$new" -ne 0 ]; then
      grep -m1 -E 'ERROR: |fuzz check failed|firmware ASSERT|runtime error' "$log" | sed "s/^/fuzz $t: /"
      printf '%s\n' "$found" | grep . | sed "s/^/fuzz $t: crash file /"
      echo "fuzz $t: log $log"
    fi
  } >"$summary"
  [ "$rc" -eq 0 ] && [ "$new" -eq 0 ]
}

passed=0 failed=0
running=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$STATE/$t"
  rm -f "$STATE/$t/summary-$RUN"
  if [ "$JOBS" -le 1 ]; then
    run_target "$t"
    cat "$STATE/$t/summary-$RUN"
  else
    ( run_target "$t" ) &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then wait -n; running=$((running - 1)); fi
  fi
done
wait
for t in "${TARGETS[@]}"; do
  if [ "$JOBS" -gt 1 ]; then
    cat "$STATE/$t/summary-$RUN" 2>/dev/null || echo "fuzz $t: did not report"
  fi
done
echo
printf '%-20s %12s %7s %7s %8s\n' target executions cov ft crashes
for t in "${TARGETS[@]}"; do
  line=$(head -1 "$STATE/$t/summary-$RUN" 2>/dev/null)
  read -r execs cov ft new rc < <(printf '%s\n' "$line" |
    sed -nE 's/.*: ([0-9]+) executions, cov ([0-9]+), ft ([0-9]+), ([0-9]+) new crash files, status ([0-9]+).*/\1 \2 \3 \4 \5/p')
  printf '%-20s %12s %7s %7s %8s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "${new:--}"
  if [ "${rc:-1}" = 0 ] && [ "${new:-1}" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
