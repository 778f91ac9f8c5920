#!/usr/bin/env bash
# Makes the disk images of the legacy boot and recovery host tests with
# Debian's own tools: El Torito CD images with xorriso, GPT disks with sgdisk
# holding FAT file systems (mkfs.vfat, mtools) with the recovery loaders, and
# MBR disks with sfdisk whose type-0x07 partition is an NTFS volume made by
# mkntfs (ntfs-3g).
#   make-legacy-images.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-legacy-images.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# -- CD images: a no-emulation El Torito boot image (bootable initial entry),
#    and the same image with the initial entry's boot indicator 0x00 (no
#    xorriso option writes a non-bootable initial entry: the byte is patched
#    in the catalog xorriso wrote).
mkdir -p "$work/iso"
head -c 4096 /dev/zero >"$work/iso/boot.img"
xorriso -as mkisofs -quiet -V QZCD -b boot.img -no-emul-boot -o "$out/cd-bootable.iso" "$work/iso" 2>/dev/null
cp "$out/cd-bootable.iso" "$out/cd-not-bootable.iso"
python3 - "$out/cd-not-bootable.iso" <<'PY'
import struct, sys
path = sys.argv[1]
iso = bytearray(open(path, "rb").read())
catalog = struct.unpack_from("<I", iso, 17 * 2048 + 71)[0] * 2048
assert iso[catalog + 32] == 0x88
iso[catalog + 32] = 0x00
open(path, "wb").write(iso)
PY
# An ISO 9660 image without El Torito.
xorriso -as mkisofs -quiet -V QZDATA -o "$out/cd-data.iso" "$work/iso" 2>/dev/null

# -- GPT disks: one FAT partition holding the recovery loaders named.
printf 'QZ recovery loader' >"$work/qz-loader.efi"
printf 'Windows boot manager' >"$work/ms-loader.efi"
gpt_disk() {
  local img=$1; shift
  rm -f "$img" "$work/part.img"; truncate -s 4M "$img"
  sgdisk -o -n 1:2048:+2M -t 1:ef00 "$img" >/dev/null
  mkfs.vfat -C -n QZESP "$work/part.img" 2048 >/dev/null
  while [ $# -gt 0 ]; do
    local src=$1 dir=$2; shift 2
    local path="" part
    for part in $(tr / ' ' <<<"$dir"); do
      path="$path/$part"; mmd -i "$work/part.img" "::$path" 2>/dev/null || true
    done
    mcopy -i "$work/part.img" "$src" "::$dir/bootmgfw.efi"
  done
  dd if="$work/part.img" of="$img" bs=512 seek=2048 conv=notrunc status=none
}
gpt_disk "$out/gpt-both.img" "$work/qz-loader.efi" /EFI/QZ/SystemRecovery "$work/ms-loader.efi" /EFI/Microsoft/Boot
gpt_disk "$out/gpt-qz-only.img" "$work/qz-loader.efi" /EFI/QZ/SystemRecovery
gpt_disk "$out/gpt-ms-only.img" "$work/ms-loader.efi" /EFI/Microsoft/Boot
gpt_disk "$out/gpt-none.img"

# -- MBR disks: a type-0x07 partition holding an NTFS volume.
#    mbr_ntfs IMAGE DISK_SECTOR CLUSTER LABEL: disk sector size, cluster size.
#    The table holds numbers of the disk's own sectors; sfdisk (which counts
#    a file in 512-byte sectors) stores the numbers it is given unchanged.
mbr_ntfs() {
  local img=$1 sector=$2 cluster=$3 label=$4
  local start=$((1048576 / sector)) size=$((8388608 / sector))
  rm -f "$img" "$work/ntfs.img"; truncate -s 10M "$img"; truncate -s 8M "$work/ntfs.img"
  sfdisk -q "$img" <<SF
label: dos
label-id: 0x5A1B2C3D
start=$start, size=$size, type=7
SF
  mkntfs -q -F -Q -s "$sector" -c "$cluster" -p "$start" -H 0 -S 0 -L "$label" "$work/ntfs.img" >/dev/null 2>&1
  dd if="$work/ntfs.img" of="$img" bs="$sector" seek="$start" conv=notrunc status=none
}
mbr_ntfs "$out/ntfs-512-512.img" 512 512 QZ_RECOVERY
mbr_ntfs "$out/ntfs-512-1024.img" 512 1024 QZ_RECOVERY
mbr_ntfs "$out/ntfs-512-4096.img" 512 4096 QZ_RECOVERY
mbr_ntfs "$out/ntfs-4096-4096.img" 4096 4096 QZ_RECOVERY
mbr_ntfs "$out/ntfs-4096-8192.img" 4096 8192 QZ_RECOVERY
mbr_ntfs "$out/ntfs-other-label.img" 512 4096 QZ_DATA
touch "$out/.complete"
