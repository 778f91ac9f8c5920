#!/usr/bin/env bash
# Builds one module of QzBootPkg with EDK II (DEBUG, GCC5, X64) in a workspace
# of its own, for the host tests that take compiled packages out of the
# firmware build. Its output is then in
#   <edk2 workspace>/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/<Module>/<Module>/DEBUG
#   build-firmware-module.sh <edk2 workspace> <Module> <log file name>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export QZ_WORKSPACE=$1
module=$2
log=$QZ_WORKSPACE/$3
bash "$repo/scripts/setup.sh" >/dev/null
# shellcheck disable=SC1091
. "$repo/scripts/env.sh"
qz_edk2_env
if ! build -p QzBootPkg/QzBootPkg.dsc -a X64 -t GCC5 -b DEBUG -n "$(nproc)" \
     -m "QzBootPkg/$module/$module.inf" >"$log" 2>&1; then
  grep -E 'error|Error' "$log" | head -20 >&2
  echo "build-firmware-module.sh: EDK II build of $module failed, see $log" >&2
  exit 1
fi
