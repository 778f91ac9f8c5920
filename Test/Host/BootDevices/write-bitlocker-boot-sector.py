#!/usr/bin/env python3
"""Writes a boot sector with the BitLocker signature ("-FVE-FS-") at one
sector of a disk image: the volume an encrypted-disk check recognises. Written
by hand because no Debian tool makes such a volume.
  write-bitlocker-boot-sector.py IMAGE LBA"""
import sys

image, lba = sys.argv[1], int(sys.argv[2])
sector = bytearray(512)
sector[0:3] = b"\xEB\x58\x90"
sector[3:11] = b"-FVE-FS-"
sector[11:13] = (512).to_bytes(2, "little")
sector[13] = 8
sector[510:512] = b"\x55\xAA"
with open(image, "r+b") as f:
    f.seek(lba * 512)
    f.write(sector)
