#!/usr/bin/env bash
# Builds BootPolicyDxe with EDK II (DEBUG, GCC5, X64) in its own workspace and
# copies its compiled string package (BootPolicyDxeStrings) into a C file, so
# that the host tests register the very bytes the firmware image carries.
#   build-firmware-strings.sh <edk2 workspace> <output .c>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
export QZ_WORKSPACE=$1
out=$2
bash "$repo/scripts/setup.sh" >/dev/null
# shellcheck disable=SC1091
. "$repo/scripts/env.sh"
qz_edk2_env
log=$QZ_WORKSPACE/boot-policy-strings.log
if ! build -p QzBootPkg/QzBootPkg.dsc -a X64 -t GCC5 -b DEBUG -n "$(nproc)" \
     -m QzBootPkg/BootPolicyDxe/BootPolicyDxe.inf >"$log" 2>&1; then
  grep -E ': error|error:' "$log" | head -20 >&2
  echo "build-firmware-strings.sh: EDK II build failed, see $log" >&2
  exit 1
fi
autogen=$QZ_WORKSPACE/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/BootPolicyDxe/BootPolicyDxe/DEBUG/AutoGen.c
/usr/bin/python3 - "$autogen" "$out" <<'PY'
import pathlib, re, sys
text = pathlib.Path(sys.argv[1]).read_text(errors="replace")
m = re.search(r"unsigned char\s+BootPolicyDxeStrings\[\]\s*=\s*\{(.*?)\};", text, re.S)
if not m:
    sys.exit("build-firmware-strings.sh: BootPolicyDxeStrings not found in " + sys.argv[1])
body = "/* Generated from the EDK II build of BootPolicyDxe: do not edit. */\n" \
       "unsigned char BootPolicyDxeStrings[] = {%s};\n" % m.group(1)
out = pathlib.Path(sys.argv[2])
if not out.exists() or out.read_text() != body:
    out.write_text(body)
PY
