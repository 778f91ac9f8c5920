#!/usr/bin/env bash
# Disks of the boot service benchmarks: 256 small GPT disks, each with one
# FAT partition, every disk and partition signature different. One disk is
# made by sfdisk and mkfs.vfat; the others are copies whose GPT disk and
# partition GUIDs (and the header and entry-array CRCs) are rewritten.
set -euo pipefail
out=$1
mkdir -p "$out"
template=$out/template.img
rm -f "$template"; truncate -s 512K "$template"
printf 'label: gpt\nlabel-id: 5EB1D15C-0000-4000-8000-000000000000\nfirst-lba: 34\nstart=40, size=861, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=5EB1D15C-0000-4000-8000-0000000000AA\n' \
  | sfdisk -q "$template"
mkfs.vfat --offset 40 -n BENCH "$template" 430 >/dev/null 2>&1
python3 - "$template" "$out" <<'PY'
import struct, sys, uuid, zlib
template, out = sys.argv[1], sys.argv[2]
base = bytearray(open(template, 'rb').read())
sectors = len(base) // 512

def fix_header(img, lba):
    at = lba * 512
    size = struct.unpack_from('<I', img, at + 12)[0]
    entries_lba, count, entry_size = struct.unpack_from('<QII', img, at + 72)
    entries = img[entries_lba * 512: entries_lba * 512 + count * entry_size]
    struct.pack_into('<I', img, at + 88, zlib.crc32(entries))
    struct.pack_into('<I', img, at + 16, 0)
    struct.pack_into('<I', img, at + 16, zlib.crc32(img[at:at + size]))

for n in range(256):
    img = bytearray(base)
    disk = uuid.UUID('5EB1D15C-%04X-4000-8000-000000000000' % n).bytes_le
    part = uuid.UUID('5EB1D15C-%04X-4000-8000-0000000000AA' % n).bytes_le
    for lba in (1, sectors - 1):
        at = lba * 512
        img[at + 56:at + 72] = disk
        entries_lba = struct.unpack_from('<Q', img, at + 72)[0]
        img[entries_lba * 512 + 16:entries_lba * 512 + 32] = part
    for lba in (1, sectors - 1):
        fix_header(img, lba)
    open('%s/bench-disk-%d.img' % (out, n), 'wb').write(img)
PY
rm -f "$template"
touch "$out/.complete"
