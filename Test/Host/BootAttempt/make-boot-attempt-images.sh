#!/usr/bin/env bash
# Makes the disks the boot attempt host tests boot from, with Debian's tools:
#   stick.img  a USB stick: FAT on the whole medium, \EFI\BOOT\BOOTX64.EFI
#   disk.img   an internal MBR disk: partition 1 FAT with \EFI\QZ\LOADER.EFI,
#              partition 2 a volume with the BitLocker boot sector signature
#              (written by hand: no Debian tool makes such a volume)
# The image files hold a marker text each: the emulated LoadImage recognises
# an image by its bytes.
#   make-boot-attempt-images.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-boot-attempt-images.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

printf 'QZ boot attempt test image: stick' >"$out/stick.efi"
printf 'QZ boot attempt test image: disk' >"$out/disk.efi"

rm -f "$out/stick.img"
mkfs.vfat -C -n QZSTICK "$out/stick.img" 1024 >/dev/null
mmd -i "$out/stick.img" ::/EFI ::/EFI/BOOT
mcopy -i "$out/stick.img" "$out/stick.efi" ::/EFI/BOOT/BOOTX64.EFI

disk=$out/disk.img
rm -f "$disk"; truncate -s 4M "$disk"
sfdisk -q "$disk" <<'SF'
label: dos
label-id: 0x5EA7B007
start=2048, size=4096, type=ef
start=6144, size=1024, type=7
SF
mkfs.vfat -C -n QZDISK "$work/esp.img" 2048 >/dev/null
mmd -i "$work/esp.img" ::/EFI ::/EFI/QZ
mcopy -i "$work/esp.img" "$out/disk.efi" ::/EFI/QZ/LOADER.EFI
dd if="$work/esp.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
python3 "$here/../BootDevices/write-bitlocker-boot-sector.py" "$disk" 6144
touch "$out/.complete"
