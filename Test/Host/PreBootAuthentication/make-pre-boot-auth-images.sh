#!/usr/bin/env bash
# Makes the disks of the pre-boot authentication host tests: the boot
# attempt suite's stick and internal disk, and
#   auth.img  a USB stick with \EFI\Winmagic\wmsinit64.efi (FAT on the whole medium)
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
touch "$out/.complete"
