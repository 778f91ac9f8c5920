#!/usr/bin/env bash
# Builds SetupPagesDxe with EDK II (DEBUG, GCC5, X64) in its own workspace and
# collects its compiled form packages and string package into one C file.
#   build-firmware-forms.sh <edk2 workspace> <output .c>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$2
bash "$here/../build-firmware-module.sh" "$1" SetupPagesDxe setup-pages-forms.log
python3 "$here/firmware_forms.py" \
  --module-output "$1/Build/QzBootPkg/DEBUG_GCC5/X64/QzBootPkg/SetupPagesDxe/SetupPagesDxe/DEBUG" \
  --out "$out"
