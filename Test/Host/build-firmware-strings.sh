#!/usr/bin/env bash
# Builds one module with EDK II (DEBUG, GCC5, X64) in its own workspace and
# copies its compiled string package (<Module>Strings) into a C file, so
# that the host tests register the very bytes the firmware image carries.
#   build-firmware-strings.sh <edk2 workspace> <Module> <output .c>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
module=$2
out=$3
bash "$here/build-firmware-module.sh" "$1" "$module" "$module-strings.log"
autogen=$1/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/$module/$module/DEBUG/AutoGen.c
/usr/bin/python3 - "$autogen" "$out" "$module" <<'PY'
import pathlib, re, sys
autogen, out, module = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
text = pathlib.Path(autogen).read_text(errors="replace")
m = re.search(r"unsigned char\s+%sStrings\[\]\s*=\s*\{(.*?)\};" % module, text, re.S)
if not m:
    sys.exit("build-firmware-strings.sh: %sStrings not found in %s" % (module, autogen))
body = "/* Generated from the EDK II build of %s: do not edit. */\n" \
       "unsigned char %sStrings[] = {%s};\n" % (module, module, m.group(1))
if not out.exists() or out.read_text() != body:
    out.write_text(body)
PY
