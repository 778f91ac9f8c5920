#!/usr/bin/env bash
# Builds SetupPagesDxe with EDK II (DEBUG, GCC5, X64) in its own workspace and
# collects its compiled form packages and string package into one C file.
#   build-firmware-forms.sh <edk2 workspace> <output .c>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
export QZ_WORKSPACE=$1
out=$2
bash "$repo/scripts/setup.sh" >/dev/null
# shellcheck disable=SC1091
. "$repo/scripts/env.sh"
qz_edk2_env
log=$QZ_WORKSPACE/setup-pages-forms.log
if ! build -p QzBootPkg/QzBootPkg.dsc -a X64 -t GCC5 -b DEBUG -n "$(nproc)" \
     -m QzBootPkg/SetupPagesDxe/SetupPagesDxe.inf >"$log" 2>&1; then
  grep -E 'error|Error' "$log" | head -20 >&2
  echo "build-firmware-forms.sh: EDK II build failed, see $log" >&2
  exit 1
fi
python3 "$here/firmware_forms.py" \
  --module-output "$QZ_WORKSPACE/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/SetupPagesDxe/SetupPagesDxe/DEBUG" \
  --out "$out"
