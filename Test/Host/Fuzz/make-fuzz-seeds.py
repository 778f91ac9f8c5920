#!/usr/bin/env python3
"""Seed inputs of the legacy-side harnesses, cut from the disk images the
legacy boot and boot device suites make with Debian's tools (xorriso ISOs,
mkntfs volumes on sfdisk MBR disks, sfdisk MBR disks one of which holds a
BitLocker boot sector), in each harness's input mapping.

    make-fuzz-seeds.py SEEDS LEGACY-IMAGES DEVICE-IMAGES

CdImage: the option byte (2048-byte blocks, SATA drive, removable), then
the medium up to its boot catalog block. RecoveryPartition: the option byte
(block size), then block records (32-bit block number, one block) for the
MBR, the NTFS boot sector of the first partition and the blocks of its
MFT record 3 ($Volume), where the boot sector says they are; for the
other MBR disks, the MBR and the first sector of each primary partition.
GptRecovery: block records (no option byte) of the non-zero blocks of the
sgdisk GPT disks with a FAT partition.
"""
import glob
import os
import struct
import sys

seeds, images, devices = sys.argv[1], sys.argv[2], sys.argv[3]


def write(target, name, data):
    os.makedirs(os.path.join(seeds, target), exist_ok=True)
    with open(os.path.join(seeds, target, name), "wb") as f:
        f.write(data)


def block_records(disk, size, blocks):
    """The option byte of the block size, then one record per block."""
    data = bytes([1 if size == 4096 else 0])
    for lba in blocks:
        data += struct.pack("<I", lba) + disk[lba * size : (lba + 1) * size]
    return data


for path in sorted(glob.glob(os.path.join(images, "cd-*.iso"))):
    iso = open(path, "rb").read()
    catalog = struct.unpack_from("<I", iso, 17 * 2048 + 71)[0]
    write("CdImage", os.path.basename(path), b"\x00" + iso[: max(18, catalog + 1) * 2048])

for path in sorted(glob.glob(os.path.join(images, "ntfs-*.img"))):
    disk = open(path, "rb").read()
    size = 4096 if os.path.basename(path).startswith("ntfs-4096") else 512
    start = struct.unpack_from("<I", disk, 446 + 8)[0]
    boot = disk[start * size : start * size + 512]
    bytes_per_sector, sectors_per_cluster = struct.unpack_from("<HB", boot, 11)
    cluster = bytes_per_sector * sectors_per_cluster
    mft = struct.unpack_from("<Q", boot, 0x30)[0]
    per_record = struct.unpack_from("<b", boot, 0x40)[0]
    record = (1 << -per_record) if per_record < 0 else per_record * cluster
    first = (start * size + mft * cluster + 3 * record) // size
    last = (start * size + mft * cluster + 4 * record - 1) // size
    write("RecoveryPartition", os.path.basename(path), block_records(disk, size, [0, start] + list(range(first, last + 1))))

# GptRecovery: block records (512-byte blocks) of every block of the GPT
# disk that is not all zeros: both GPT copies, the FAT volume's boot sector,
# tables, directories and files.
for path in sorted(glob.glob(os.path.join(images, "gpt-*.img"))):
    disk = open(path, "rb").read()
    used = [lba for lba in range(len(disk) // 512) if any(disk[lba * 512 : (lba + 1) * 512])]
    write("GptRecovery", os.path.basename(path), block_records(disk, 512, used)[1:])

for path in sorted(glob.glob(os.path.join(devices, "mbr-*.img"))):
    disk = open(path, "rb").read()
    starts = [struct.unpack_from("<I", disk, 446 + 16 * i + 8)[0] for i in range(4)]
    write("RecoveryPartition", os.path.basename(path), block_records(disk, 512, [0] + [s for s in starts if s != 0]))
