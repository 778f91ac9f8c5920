#!/usr/bin/env bash
# Builds BootPolicyDxe with EDK II (DEBUG, GCC5, X64) in its own workspace and
# copies its compiled string package (BootPolicyDxeStrings) into a C file, so
# that the host tests register the very bytes the firmware image carries.
#   build-firmware-strings.sh <edk2 workspace> <output .c>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$2
bash "$here/../build-firmware-module.sh" "$1" BootPolicyDxe boot-policy-strings.log
autogen=$1/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/BootPolicyDxe/BootPolicyDxe/DEBUG/AutoGen.c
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
