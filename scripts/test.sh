#!/usr/bin/env bash
# The test command: set-up, DEBUG and RELEASE builds, the image checks, the
# host tests, a smoke run of the fuzz harnesses and the firmware tests
# (OVMF under QEMU). Prints each suite's
# results and ends with one line "N passed, N failed" summed over all of
# them; exits non-zero on any failure. Logs: $QZ_WORKSPACE/test-logs/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS
passed=0 failed=0
problems=()

suites=()

finish() {
  local s
  for s in "${suites[@]}"; do echo "[test] $s"; done
  echo "[test] took $((SECONDS - started)) s${problems[*]:+; failed steps: ${problems[*]}}"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# A skipped test is not a passed one: each counts as a failure, by name.
count_skipped() {  # suite name...
  local suite=$1 name
  shift
  for name in "$@"; do
    failed=$((failed + 1)); suites+=("$suite: skipped $name")
  done
  [ $# -eq 0 ] || problems+=("$suite-skips")
}

# Adds the counts of a suite's closing "N passed, N failed[, N skipped]" line
# (skipped tests are "SKIP <name>" lines); a suite that failed without one
# counts as one failure.
count_summary() {  # name log rc
  local line p f
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$2" | tail -1)
  if [ -n "$line" ]; then
    p=${line%% passed*}; f=${line#*, }; f=${f%% failed*}
    passed=$((passed + p)) failed=$((failed + f))
    suites+=("$1: $p passed, $f failed")
    local skipped=()
    mapfile -t skipped < <(sed -nE 's/^SKIP ([^ ]+).*/\1/p' "$2")
    count_skipped "$1" "${skipped[@]}"
    if [ "$3" -ne 0 ] && [ "$f" -eq 0 ] && [ ${#skipped[@]} -eq 0 ]; then
      failed=$((failed + 1)); problems+=("$1"); suites+=("$1: ended with status $3")
    fi
    [ "$f" -eq 0 ] || problems+=("$1")
  elif [ "$3" -ne 0 ]; then
    failed=$((failed + 1)); problems+=("$1"); suites+=("$1: failed before reporting results")
  fi
}

# Adds ctest's "X% tests passed, F tests failed out of T" lines (one per ctest
# run). ctest lists skipped and disabled tests under "The following tests did
# not run:" as "<n> - <name> (Skipped)"; it counts a skipped one as passed and
# a disabled one not at all: here each is a failure.
count_ctest() {  # name log rc
  local p=0 f=0 line t n skipped=()
  while IFS= read -r line; do
    n=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$line")
    f=$((f + ${n% *})) t=${n#* }
    p=$((p + t - ${n% *}))
  done < <(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2")
  p=$((p - $(grep -cE '^[[:space:]]+[0-9]+ - .+ \(Skipped\)$' "$2")))
  mapfile -t skipped < <(sed -nE 's/^[[:space:]]+[0-9]+ - (.+) \((Skipped|Disabled)\)$/\1/p' "$2")
  passed=$((passed + p)) failed=$((failed + f))
  suites+=("$1: $p passed, $f failed")
  count_skipped "$1" "${skipped[@]}"
  if [ "$f" -ne 0 ]; then problems+=("$1")
  elif [ "$3" -ne 0 ] && [ ${#skipped[@]} -eq 0 ]; then failed=$((failed + 1)); problems+=("$1"); suites+=("$1: ended with status $3"); fi
}

# "Every test": a run narrowed by the environment is not a passing run.
# (.ci/run clears the same variables.)
narrowing=()
while IFS= read -r var; do
  [ "$var=${!var}" = QZ_HOST_SANITIZE=ON ] || narrowing+=("$var=${!var}")
done < <(compgen -e | grep -E '^(QZ_HOST_SUITES|QZ_HOST_SANITIZE|QZ_FUZZ_RUNS|GTEST_.*|(ASAN|UBSAN|LSAN)_OPTIONS)$' || true)
if [ ${#narrowing[@]} -gt 0 ]; then
  failed=$((failed + 1)); problems+=(narrowed)
  suites+=("narrowed by the environment: ${narrowing[*]} (unset them, or run scripts/host-tests.sh for a part)")
fi

if ! bash "$here/setup.sh" >/dev/null; then
  failed=$((failed + 1)); problems+=(setup); finish
fi
. "$here/env.sh"
export QZ_WORKSPACE QZ_CACHE
logs=$QZ_WORKSPACE/test-logs
mkdir -p "$logs"

echo "== build (DEBUG, RELEASE)"
if bash "$here/build.sh" DEBUG RELEASE; then
  built=1
else
  built=0; failed=$((failed + 1)); problems+=(build)
fi

if [ "$built" = 1 ]; then
  echo "== image checks"
  bash "$here/check-images.sh" DEBUG RELEASE 2>&1 | tee "$logs/check-images.log"
  count_summary image-checks "$logs/check-images.log" "${PIPESTATUS[0]}"
fi

echo "== host tests"
if [ -f "$here/host-tests.sh" ]; then
  bash "$here/host-tests.sh" 2>&1 | tee "$logs/host-tests.log"
  count_ctest host-tests "$logs/host-tests.log" "${PIPESTATUS[0]}"
else
  echo "[test] scripts/host-tests.sh is missing"
  failed=$((failed + 1)); problems+=(host-tests); suites+=("host-tests: scripts/host-tests.sh is missing")
fi

echo "== fuzz harnesses (seeds and a bounded number of new inputs)"
bash "$here/fuzz.sh" --smoke 2>&1 | tee "$logs/fuzz.log"
count_summary fuzz "$logs/fuzz.log" "${PIPESTATUS[0]}"
# The boot service benchmark (built with the host suites) runs once at N=8
# so that it keeps working; its numbers and its outcome are not counted.
bench=${QZ_HOST_BUILD:-$QZ_CACHE/host-build-$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)}/Benchmarks/BootServicesBenchmark
if [ -x "$bench" ]; then
  echo "== benchmark, once at N=8 (not counted; scripts/bench.sh measures)"
  if (cd "$(dirname "$bench")" && QZ_BENCH_SIZES=8 "$bench" >"$logs/benchmark.log" 2>&1); then
    suites+=("benchmark: ran at N=8 (not counted)")
  else
    suites+=("benchmark: did not complete at N=8 (not counted; $logs/benchmark.log)")
  fi
fi

if [ "$built" = 1 ] && [ ! -f "$QZ_REPO/Test/Firmware/run_tests.py" ]; then
  echo "[test] Test/Firmware/run_tests.py is missing"
  failed=$((failed + 1)); problems+=(firmware-tests); suites+=("firmware-tests: Test/Firmware/run_tests.py is missing")
elif [ "$built" = 1 ]; then
  echo "== firmware tests (OVMF)"
  QZ_FW_LOG_DIR=$logs/firmware /usr/bin/python3 "$QZ_REPO/Test/Firmware/run_tests.py" 2>&1 |
    tee "$logs/firmware-tests.log"
  count_summary firmware-tests "$logs/firmware-tests.log" "${PIPESTATUS[0]}"
fi

finish
