#!/usr/bin/env bash
# Benchmarks of the boot option services against EDK II's UefiBootManagerLib
# (Test/Host/Benchmarks): builds the benchmark without sanitizers, runs it
# under callgrind and prints one table per operation. Not a test: nothing
# here passes or fails on the numbers.
#   QZ_BENCH_SIZES  N values (default 8,64,256)
#   QZ_BENCH_BUILD  build directory (default $QZ_CACHE/bench-build-<hash of clone path>)
#   QZ_BENCH_NO_VALGRIND=1  run without callgrind (traffic only; as CI does)
#   --sizes         (first argument) also print the RELEASE image sizes (scripts/image-sizes.sh)
#   other arguments go to the benchmark (e.g. --gtest_filter='*Refresh*')
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=env.sh
. "$HERE/env.sh"

SIZES=0
if [ "${1:-}" = --sizes ]; then SIZES=1; shift; fi
bash "$HERE/setup.sh" >/dev/null || { echo "bench: setup failed (scripts/setup.sh)" >&2; exit 1; }
BUILD=${QZ_BENCH_BUILD:-$QZ_CACHE/bench-build-$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)}
GENERATOR=()
command -v ninja >/dev/null && GENERATOR=(-G Ninja)
mkdir -p "$BUILD"
cmake -S "$QZ_REPO/Test/Host" -B "$BUILD" "${GENERATOR[@]}" \
  -DQZ_EDK2="$QZ_EDK2" -DQZ_REPO="$QZ_REPO" -DQZ_HOST_SANITIZE=OFF -DQZ_HOST_SUITES=Benchmarks \
  >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log" >&2; echo "bench: configure failed" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" --target BootServicesBenchmark >"$BUILD.build.log" 2>&1 \
  || { tail -50 "$BUILD.build.log" >&2; echo "bench: build failed" >&2; exit 1; }

OUT=$BUILD/run
rm -rf "$OUT"; mkdir -p "$OUT"
export QZ_BENCH_SIZES=${QZ_BENCH_SIZES:-8,64,256}
PROGRAM=("$BUILD/Benchmarks/BootServicesBenchmark" "$@")
if [ "${QZ_BENCH_NO_VALGRIND:-0}" != 1 ]; then
  command -v valgrind >/dev/null || { echo "bench: valgrind is missing (scripts/setup.sh)" >&2; exit 1; }
  PROGRAM=(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$OUT/callgrind.out.%p" -q "${PROGRAM[@]}")
fi
(cd "$OUT" && "${PROGRAM[@]}" >"$OUT/bench.log" 2>&1) || { tail -40 "$OUT/bench.log" >&2; echo "bench: the benchmark failed (its checks compare both sides' results)" >&2; exit 1; }
python3 "$QZ_REPO/Test/Host/Benchmarks/bench-tables.py" "$OUT"
if [ "$SIZES" = 1 ]; then
  bash "$HERE/image-sizes.sh"
fi
