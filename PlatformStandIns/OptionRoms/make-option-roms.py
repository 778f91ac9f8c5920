#!/usr/bin/env python3
"""Assembles the stand-in legacy option ROMs that the firmware volume carries
under the two firmware option ROM file names, and sets each image's checksum
byte so that all its bytes add up to 0 (modulo 256).

    make-option-roms.py OUTPUT_DIR
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# (output file, vendor id, device id, name printed by the ROM, 512-byte
# blocks): the two images of the firmware volume, then two add-in card ROMs
# that the firmware tests hand to QEMU devices as their own ROM (romfile=);
# OVMF leaves expansion ROM BARs of a few KiB unassigned, so those are 32 KiB.
ROMS = (
    ("QzNicOptionRom.bin", 0x8086, 0x100E, "nic", 4),              # QEMU's e1000
    ("QzNicOptionRom2.bin", 0x8086, 0x10D3, "nic2", 4),            # QEMU's e1000e
    ("QzCardNicRom.bin", 0x10EC, 0x8139, "card-nic", 64),          # QEMU's rtl8139
    ("QzCardStorageRom.bin", 0x1000, 0x0060, "card-storage", 64),  # QEMU's megasas
)


def main() -> int:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, vendor, device, label, blocks in ROMS:
        target = out / name
        subprocess.run(["nasm", "-f", "bin", f"-DVENDOR={vendor:#x}", f"-DDEVICE={device:#x}",
                        f"-DNAME='{label}'", f"-DBLOCKS={blocks}", "-o", str(target), str(HERE / "StandInOptionRom.nasm")],
                       check=True)
        image = bytearray(target.read_bytes())
        if len(image) != image[2] * 512 or image[:2] != b"\x55\xAA":
            raise SystemExit(f"{name}: not an option ROM of its stated size")
        image[-1] = (-sum(image[:-1])) & 0xFF
        target.write_bytes(bytes(image))
    return 0


if __name__ == "__main__":
    sys.exit(main())
