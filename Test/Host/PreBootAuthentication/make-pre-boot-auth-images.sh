#!/usr/bin/env bash
# Makes the disks of the pre-boot authentication host tests: the boot
# attempt suite's stick and internal disk, and
#   auth.img      a USB stick with \EFI\Winmagic\wmsinit64.efi (FAT on the whole medium)
#   recovery.img  a GPT disk (sgdisk) whose FAT partition holds the recovery
#                 loader \EFI\QZ\SystemRecovery\bootmgfw.efi
#   make-pre-boot-auth-images.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-pre-boot-auth-images.sh OUTDIR}
bash "$here/../BootAttempt/make-boot-attempt-images.sh" "$out"
export MTOOLS_SKIP_CHECK=1
printf 'QZ pre-boot authentication test application' >"$out/wmsinit64.efi"
rm -f "$out/auth.img"
mkfs.vfat -C -n QZAUTH "$out/auth.img" 1024 >/dev/null
mmd -i "$out/auth.img" ::/EFI ::/EFI/Winmagic
mcopy -i "$out/auth.img" "$out/wmsinit64.efi" ::/EFI/Winmagic/wmsinit64.efi
printf 'QZ recovery loader' >"$out/recovery-loader.efi"
rm -f "$out/recovery.img" "$out/recovery-part.img"
truncate -s 4M "$out/recovery.img"
sgdisk -o -n 1:2048:+2M -t 1:ef00 "$out/recovery.img" >/dev/null
mkfs.vfat -C -n QZESP "$out/recovery-part.img" 2048 >/dev/null
mmd -i "$out/recovery-part.img" ::/EFI ::/EFI/QZ ::/EFI/QZ/SystemRecovery
mcopy -i "$out/recovery-part.img" "$out/recovery-loader.efi" ::/EFI/QZ/SystemRecovery/bootmgfw.efi
dd if="$out/recovery-part.img" of="$out/recovery.img" bs=512 seek=2048 conv=notrunc status=none
rm -f "$out/recovery-part.img"
touch "$out/.complete"
