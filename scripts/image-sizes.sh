#!/usr/bin/env bash
# RELEASE sizes of the project's three images beside EDK II's own
# counterparts (BdsDxe, BootManagerMenuApp, UiApp, DriverSampleDxe) built by
# the same toolchain (GCC5, X64) from the same EDK II tree with
# MdeModulePkg.dsc's library choices. EDK II's images are built once into a
# workspace of their own under the cache (the shared tree is only read).
#   QZ_PEER_WORKSPACE  workspace of EDK II's images (default $QZ_CACHE/edk2-peer-images)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=env.sh
. "$HERE/env.sh"

ours=$QZ_WORKSPACE/Build/QzBootPkg/RELEASE_GCC5/X64
if [ ! -f "$ours/BootPolicyDxe.efi" ]; then
  bash "$HERE/build.sh" RELEASE >/dev/null
fi

peer=${QZ_PEER_WORKSPACE:-$QZ_CACHE/edk2-peer-images}
peer_out=$peer/Build/MdeModule/RELEASE_GCC5/X64
modules=(MdeModulePkg/Universal/BdsDxe/BdsDxe.inf
         MdeModulePkg/Application/BootManagerMenuApp/BootManagerMenuApp.inf
         MdeModulePkg/Application/UiApp/UiApp.inf
         MdeModulePkg/Universal/DriverSampleDxe/DriverSampleDxe.inf)
missing=0
for m in BdsDxe BootManagerMenuApp UiApp DriverSample; do
  [ -f "$peer_out/$m.efi" ] || missing=1
done
if [ "$missing" = 1 ]; then
  QZ_WORKSPACE=$peer
  qz_edk2_env
  export PACKAGES_PATH=$QZ_EDK2
  for inf in "${modules[@]}"; do
    build -p MdeModulePkg/MdeModulePkg.dsc -m "$inf" -a X64 -t GCC5 -b RELEASE -n "$(nproc)" \
      >"$peer/build.log" 2>&1 || { tail -30 "$peer/build.log" >&2; echo "image-sizes: building $inf failed" >&2; exit 1; }
  done
fi

size() { stat -c %s "$1"; }
printf '\n== RELEASE image sizes (GCC5, X64)\n%-22s %10s   %-22s %10s %9s\n' image bytes 'EDK II peer' bytes ratio
row() {
  local a b
  a=$(size "$ours/$1.efi"); b=$(size "$peer_out/$2.efi")
  printf '%-22s %10d   %-22s %10d %9s\n' "$1" "$a" "$2" "$b" "$(python3 -c "print('%.2f' % ($a / $b))")"
}
row BootPolicyDxe BdsDxe
row LaunchMenuApp BootManagerMenuApp
row SetupPagesDxe UiApp
row SetupPagesDxe DriverSample
