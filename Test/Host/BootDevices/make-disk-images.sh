#!/usr/bin/env bash
# Makes the disk images the boot-device host tests run on, with Debian's own
# tools: PE images with binutils (objcopy's EFI targets), FAT file systems
# with mkfs.vfat and mtools, GPT disks with sgdisk, MBR disks with sfdisk and
# a CD image with xorriso.
#   make-disk-images.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-disk-images.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# -- PE images: an x64 application, an x64 boot-service driver, an IA32
#    application, and an EBC application (the x64 one with the EBC machine
#    number: no Debian tool emits EBC code).
printf 'int _start (void) { return 0; }\n' >"$work/app.c"
gcc -c -O2 -fno-pic -o "$work/app64.o" "$work/app.c"
ld -shared -Bsymbolic -nostdlib -o "$work/app64.so" "$work/app64.o"
objcopy --target=efi-app-x86_64 "$work/app64.so" "$out/x64-app.efi"
objcopy --target=efi-bsdrv-x86_64 "$work/app64.so" "$out/x64-driver.efi"
gcc -m32 -c -O2 -fno-pic -o "$work/app32.o" "$work/app.c"
ld -m elf_i386 -shared -Bsymbolic -nostdlib -o "$work/app32.so" "$work/app32.o"
objcopy --target=efi-app-ia32 "$work/app32.so" "$out/ia32-app.efi"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
x64 = bytearray(open(f"{out}/x64-app.efi", "rb").read())
pe = struct.unpack_from("<I", x64, 60)[0]
ebc = bytearray(x64); struct.pack_into("<H", ebc, pe + 4, 0x0EBC)
open(f"{out}/ebc-app.efi", "wb").write(ebc)
# Damaged images: the PE header offset points past the end of the file; the
# file ends inside the PE headers.
past = bytearray(x64[:128]); struct.pack_into("<I", past, 60, 0x10000)
open(f"{out}/pe-offset-past-end.efi", "wb").write(past)
open(f"{out}/pe-truncated.efi", "wb").write(x64[:pe + 100])
PY

# fat IMAGE SIZE_KIB [SOURCE DEST]...: a FAT file system holding the files.
fat() {
  local img=$1 kib=$2; shift 2
  rm -f "$img"
  mkfs.vfat -C -n QZTEST "$img" "$kib" >/dev/null
  while [ $# -gt 0 ]; do
    local src=$1 dst=$2; shift 2
    local dir=${dst%/*} path=""
    local IFS=/
    for part in ${dir#/}; do
      path="$path/$part"
      mmd -i "$img" "::$path" 2>/dev/null || true
    done
    unset IFS
    mcopy -i "$img" "$src" "::$dst"
  done
}

# -- USB sticks: a FAT file system on the whole medium, \EFI\BOOT\BOOTX64.EFI
#    of each kind.
for kind in x64-app ia32-app ebc-app x64-driver pe-offset-past-end pe-truncated; do
  fat "$out/stick-$kind.img" 1024 "$out/$kind.efi" /EFI/BOOT/BOOTX64.EFI
done
fat "$out/stick-empty.img" 1024

# -- A GPT disk: partition 1 an EFI system partition with the default boot
#    file and a loader, partition 2 a data partition with another loader.
gpt=$out/gpt-disk.img
rm -f "$gpt"; truncate -s 8M "$gpt"
sgdisk -o -U 5A1B0D1E-0000-4000-8000-000000000001 \
  -n 1:2048:+3M -t 1:ef00 -u 1:5A1B0D1E-0001-4000-8000-000000000001 \
  -n 2:0:+2M -t 2:0700 -u 2:5A1B0D1E-0002-4000-8000-000000000001 "$gpt" >/dev/null
fat "$work/esp.img" 3072 "$out/x64-app.efi" /EFI/BOOT/BOOTX64.EFI "$out/x64-app.efi" /EFI/QZ/LOADER.EFI
fat "$work/data.img" 2048 "$out/x64-app.efi" /EFI/OTHER/OS.EFI
dd if="$work/esp.img" of="$gpt" bs=512 seek=2048 conv=notrunc status=none
dd if="$work/data.img" of="$gpt" bs=512 seek=$((2048 + 6144)) conv=notrunc status=none

# -- Thirteen small GPT disks, one partition each, all signatures different.
for n in $(seq 1 13); do
  img=$out/gpt-small-$n.img
  rm -f "$img"; truncate -s 512K "$img"
  sgdisk -o -a 1 -U "$(printf '6B2C1E2F-%04X-4000-8000-000000000000' "$n")" \
    -n 1:40:900 -t 1:0700 -u "1:$(printf '6B2C1E2F-%04X-4000-8000-0000000000AA' "$n")" "$img" >/dev/null
done

# mbr_disk IMAGE LABEL_ID TYPE...: a 4 MiB MBR disk (sfdisk) whose disk
#   signature is LABEL_ID, with one 1024-sector primary partition of each
#   type, from sector 2048 on.
mbr_disk() {
  local img=$1 label=$2 start=2048; shift 2
  rm -f "$img"; truncate -s 4M "$img"
  {
    printf 'label: dos\nlabel-id: %s\n' "$label"
    for type in "$@"; do
      printf 'start=%d, size=1024, type=%s\n' "$start" "$type"
      start=$((start + 1024))
    done
  } | sfdisk -q "$img"
}

# -- MBR disks with four primary partitions; in the first, the volume in
#    entry 3 carries the BitLocker boot sector signature (written by hand:
#    no Debian tool makes such a volume).
for variant in encrypted plain; do
  mbr_disk "$out/mbr-$variant.img" 0x51A2B3C4 83 83 7 83
  if [ "$variant" = encrypted ]; then
    python3 "$here/write-bitlocker-boot-sector.py" "$out/mbr-$variant.img" 4096
  fi
done

# -- A second MBR disk with its own signature and three primary partitions.
mbr_disk "$out/mbr-second.img" 0x6C7D8E9F 83 83 83

# -- A CD image with an El Torito EFI boot image.
fat "$work/efiboot.img" 1440 "$out/x64-app.efi" /EFI/BOOT/BOOTX64.EFI
mkdir -p "$work/iso"
cp "$work/efiboot.img" "$work/iso/efiboot.img"
xorriso -as mkisofs -quiet -V QZCD -e efiboot.img -no-emul-boot -o "$out/cd.iso" "$work/iso" 2>/dev/null
touch "$out/.complete"
