#!/usr/bin/env bash
# Builds and runs the host tests (Test/Host): firmware and EDK II library
# sources compiled for this machine, run on the emulated UEFI platform under
# GoogleTest, AddressSanitizer and UndefinedBehaviorSanitizer.
#   QZ_HOST_BUILD     build directory (default $QZ_CACHE/host-build-<hash of clone path>)
#   QZ_HOST_SANITIZE  ON (default) or OFF
#   QZ_HOST_SUITES    ';'-separated suites to build (default: all present)
#   Arguments are passed to ctest (e.g. -R PlatformSelfTests).
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=env.sh
. "$HERE/env.sh"

bash "$HERE/setup.sh" >/dev/null || { echo "host-tests: setup failed (scripts/setup.sh)" >&2; exit 1; }

for tool in cmake python3 g++; do
  command -v "$tool" >/dev/null || { echo "host-tests: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f /usr/src/googletest/CMakeLists.txt ] || { echo "host-tests: GoogleTest sources missing (Debian package googletest)" >&2; exit 1; }

BUILD=${QZ_HOST_BUILD:-$QZ_CACHE/host-build-$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)}
GENERATOR=()
command -v ninja >/dev/null && GENERATOR=(-G Ninja)
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q "CMAKE_GENERATOR:INTERNAL=${GENERATOR[1]:-Unix Makefiles}" "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD"
fi

JOBS=$(nproc)
cmake -S "$QZ_REPO/Test/Host" -B "$BUILD" "${GENERATOR[@]}" \
  -DQZ_EDK2="$QZ_EDK2" -DQZ_REPO="$QZ_REPO" -DQZ_HOST_SANITIZE="${QZ_HOST_SANITIZE:-ON}" \
  -DQZ_HOST_SUITES="${QZ_HOST_SUITES-ALL}" >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log" >&2; echo "host-tests: configure failed" >&2; exit 1; }
# Keep going past a suite that does not build, so the others still run;
# the run fails if anything did not build or did not pass.
KEEP_GOING=(-k)
[ ${#GENERATOR[@]} -gt 0 ] && KEEP_GOING=(-k 0)
BUILD_RC=0
cmake --build "$BUILD" -j"$JOBS" -- "${KEEP_GOING[@]}" || BUILD_RC=$?
if [ "$BUILD_RC" -ne 0 ]; then
  # A suite whose build failed must not run from the binary of an earlier
  # build: without its test list ctest reports it as <suite>_NOT_BUILT, a
  # failure. A suite counts as built when building it alone succeeds now
  # (quick for one that is up to date; a dry run cannot tell, as the
  # CONFIGURE_DEPENDS globs always re-check).
  # Suites left out of this configuration (QZ_HOST_SUITES) are not looked at.
  TARGETS=$(cmake --build "$BUILD" --target help 2>/dev/null || true)
  while IFS= read -r include; do
    dir=$(dirname "$include")
    suite=$(basename "$include" "[1]_include.cmake")
    if ! grep -Eq "(^|[[:space:]]|/)$suite(:|[[:space:]]|$)" <<<"$TARGETS" ||
       cmake --build "$BUILD" --target "$suite" >/dev/null 2>&1; then
      continue
    fi
    echo "host-tests: $suite did not build: its tests are not run" >&2
    rm -f "$dir/$suite" "$dir/$suite[1]_tests.cmake"
  done < <(find "$BUILD" -name '*\[1\]_include.cmake')
fi
cd "$BUILD"
TEST_RC=0
ctest --output-on-failure --no-tests=error -j"$JOBS" "$@" || TEST_RC=$?
if [ "$BUILD_RC" -ne 0 ]; then
  echo "host-tests: the build failed (see above); the tests that built were run" >&2
  exit "$BUILD_RC"
fi
exit "$TEST_RC"
