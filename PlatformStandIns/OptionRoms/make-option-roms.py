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

# (output file, vendor id, device id, name printed by the ROM)
ROMS = (
    ("QzNicOptionRom.bin", 0x8086, 0x100E, "nic"),       # QEMU's e1000
    ("QzNicOptionRom2.bin", 0x8086, 0x10D3, "nic2"),     # QEMU's e1000e
)


def main() -> int:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, vendor, device, label in ROMS:
        target = out / name
        subprocess.run(["nasm", "-f", "bin", f"-DVENDOR={vendor:#x}", f"-DDEVICE={device:#x}",
                        f"-DNAME='{label}'", "-o", str(target), str(HERE / "StandInOptionRom.nasm")],
                       check=True)
        image = bytearray(target.read_bytes())
        if len(image) != 512 or image[:2] != b"\x55\xAA":
            raise SystemExit(f"{name}: not a 512-byte option ROM")
        image[-1] = (-sum(image[:-1])) & 0xFF
        target.write_bytes(bytes(image))
    return 0


if __name__ == "__main__":
    sys.exit(main())
