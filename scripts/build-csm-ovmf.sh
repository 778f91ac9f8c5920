#!/usr/bin/env bash
# Builds, once per set of inputs, an OVMF with a real Compatibility Support
# Module: SeaBIOS's CSM from Debian's seabios source package inside OVMF from
# the EDK II tree that setup.sh fetched. The firmware tests of legacy boot
# and option ROMs run on it; every other test and the main job keep Debian's
# stock OVMF.
#   scripts/build-csm-ovmf.sh      prints the directory holding
#                                  OVMF_CODE.fd, OVMF_VARS.fd and the
#                                  build's UEFI Shell (Shell.efi)
# The result is cached in $QZ_CACHE/ovmf-csm-<inputs> (two builds of the same
# inputs differ in bytes, so the cache is keyed by the inputs, not by the
# output); $QZ_CACHE/ovmf-csm points at the current one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

log() { printf '[csm-ovmf] %s\n' "$*" >&2; }
die() { printf '[csm-ovmf] error: %s\n' "$*" >&2; exit 1; }

# SeaBIOS's 16-bit CSM must stay within 128 KiB (LegacyBiosDxe asserts
# otherwise); its AHCI driver needs more high PMM memory than OVMF's default
# 4 MiB. SECURE_BOOT_ENABLE only satisfies the shell's dependency on
# SecureBootVariableLib in Debian's tree: nothing is enrolled.
OVMF_FLAGS=(-D CSM_ENABLE -D SMM_REQUIRE=FALSE -D SECURE_BOOT_ENABLE=TRUE
            --pcd gUefiOvmfPkgTokenSpaceGuid.PcdHighPmmMemorySize=0x2000000)

fetch_seabios() {
  local dir
  dir=$(ls -d "$QZ_CACHE"/seabios-src/seabios-*/ 2>/dev/null | head -1)
  if [ -z "$dir" ]; then
    log "fetching Debian's seabios source package"
    rm -rf "$QZ_CACHE/seabios-src"
    mkdir -p "$QZ_CACHE/seabios-src"
    (cd "$QZ_CACHE/seabios-src" && apt-get source -qq seabios >&2) \
      || die "apt-get source seabios failed (is a deb-src entry reachable? run scripts/setup.sh)"
    dir=$(ls -d "$QZ_CACHE"/seabios-src/seabios-*/ | head -1)
  fi
  printf '%s\n' "${dir%/}"
}

seabios=$(fetch_seabios)
key=$( { basename "$seabios"; head -1 "$QZ_EDK2/debian/changelog" 2>/dev/null; printf '%s\n' "${OVMF_FLAGS[@]}";
         cat "$0"; } | md5sum | cut -c1-12)
out=$QZ_CACHE/ovmf-csm-$key
if [ -f "$out/OVMF_CODE.fd" ] && [ -f "$out/OVMF_VARS.fd" ]; then
  ln -sfn "$out" "$QZ_CACHE/ovmf-csm"
  echo "$out"
  exit 0
fi

work=$QZ_CACHE/ovmf-csm-work
rm -rf "$work"
mkdir -p "$work/overlay" "$work/ws/Conf"

log "building SeaBIOS's CSM ($(basename "$seabios"))"
(
  cd "$seabios"
  echo CONFIG_CSM=y > .config
  make -s PYTHON="python3 -B" olddefconfig >"$work/seabios.log" 2>&1
  make -s PYTHON="python3 -B" -j"$(nproc)" >>"$work/seabios.log" 2>&1
) || { tail -20 "$work/seabios.log" >&2; die "SeaBIOS build failed (log: $work/seabios.log)"; }
csm=$seabios/out/Csm16.bin
[ -f "$csm" ] || die "SeaBIOS built no out/Csm16.bin"
[ "$(stat -c %s "$csm")" -le 131072 ] || die "Csm16.bin is larger than 128 KiB"

# OvmfPkg from an overlay with the CSM image in place, ahead of the shared
# EDK II tree on the package path; the shared tree stays untouched.
cp -a "$QZ_EDK2/OvmfPkg" "$work/overlay/OvmfPkg"
cp "$csm" "$work/overlay/OvmfPkg/Csm/Csm16/Csm16.bin"

log "building OVMF with the CSM (a few minutes on two cores)"
(
  export WORKSPACE=$work/ws EDK_TOOLS_PATH=$QZ_EDK2/BaseTools PACKAGES_PATH=$work/overlay:$QZ_EDK2
  export PYTHON_COMMAND=/usr/bin/python3 CONF_PATH=$work/ws/Conf
  set +u
  set --
  . "$QZ_EDK2/edksetup.sh" >/dev/null
  build -a X64 -t GCC5 -b RELEASE -n "$(nproc)" -p OvmfPkg/OvmfPkgX64.dsc "${OVMF_FLAGS[@]}"
) >"$work/ovmf.log" 2>&1 || { grep -E ': error|error [0-9A-F]+:' "$work/ovmf.log" | head -20 >&2; die "OVMF build failed (log: $work/ovmf.log)"; }

fv=$work/ws/Build/OvmfX64/RELEASE_GCC5/FV
mkdir -p "$out.tmp"
cp "$fv/OVMF_CODE.fd" "$fv/OVMF_VARS.fd" "$out.tmp/"
cp "$work/ws/Build/OvmfX64/RELEASE_GCC5/X64/Shell.efi" "$out.tmp/"
rm -rf "$out"
mv "$out.tmp" "$out"
rm -rf "$work"
for old in "$QZ_CACHE"/ovmf-csm-*/; do
  [ "${old%/}" = "$out" ] || rm -rf "${old%/}"
done
ln -sfn "$out" "$QZ_CACHE/ovmf-csm"
log "done: $out"
echo "$out"
