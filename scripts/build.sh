#!/usr/bin/env bash
# Builds the EFI images with EDK II's build (GCC5, X64).
#   scripts/build.sh [DEBUG|RELEASE|NOOPT ...]   (default: DEBUG RELEASE)
# Images land in $QZ_WORKSPACE/Build/QzBootPkg/<TARGET>_GCC5/X64/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh" >/dev/null
. "$here/env.sh"
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(DEBUG RELEASE)
qz_edk2_env
# The stand-in option ROM images the firmware volume carries.
python3 "$QZ_REPO/PlatformStandIns/OptionRoms/make-option-roms.py" "$QZ_WORKSPACE/Build/QzBootPkg/OptionRoms"
for t in "${targets[@]}"; do
  log=$QZ_WORKSPACE/build-$t.log
  if ! build -p QzBootPkg/QzBootPkg.dsc -a X64 -t GCC5 -b "$t" -n "$(nproc)" >"$log" 2>&1; then
    # Compiler diagnostics and EDK II's own error lines, not the command lines
    # (which all contain -Werror).
    grep -E '(: (fatal )?error|: undefined reference|^build\.py\.\.\.|: error [0-9A-F]+:|Error [0-9]+)' "$log" | head -40 >&2
    echo "[build] $t failed; full log: $log" >&2
    exit 1
  fi
  echo "[build] $t: $QZ_WORKSPACE/Build/QzBootPkg/${t}_GCC5/X64"
done
