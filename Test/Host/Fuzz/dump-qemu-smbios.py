#!/usr/bin/env python3
"""Seeds of the SMBIOS harnesses from the tables QEMU publishes: boots
Debian's OVMF under QEMU (q35, two sockets of two cores, 512 MiB) with
-smbios values for types 0, 1, 2, 3, 4, 11 and 17, runs the UEFI Shell's
`smbiosview` (which prints every structure of the table OVMF installed as
a hex dump) and writes the structures, in each harness's input mapping,
into Corpus/:

    SmbiosRecord/qemu-type<T>-<handle>   one structure: its formatted part
                                         and string area without the two
                                         NULs that end it (the harness adds
                                         them)
    SmbiosFill/qemu-dump-<C>             control byte C (0: early fill,
                                         1: fill at setup entry), then each
                                         structure as a 16-bit size and the
                                         same bytes, in table order

    python3 Test/Host/Fuzz/dump-qemu-smbios.py [CORPUS-DIR]

The dump is checked in (it is small); run this again after changing the
QEMU options below. Needs the firmware test tools (qemu-system-x86, ovmf,
mtools), as Test/Firmware/run_tests.py does.
"""
import re
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "Firmware"))
import ovmf  # noqa: E402

QEMU_SMBIOS = [
    "-smbios", "type=0,vendor=QZ,version=QZ.01.23,date=11/22/2026,release=1.23,uefi=on",
    "-smbios", "type=1,manufacturer=QZ,product=Qz Tower 800,version=1.0,serial=SN-4711,"
               "uuid=8f2d1c34-5a6b-4c7d-9e0f-112233445566,sku=SKU-9,family=Towers",
    "-smbios", "type=2,manufacturer=QZ,product=QZ-MB1,version=A1,serial=MB-0815,"
               "asset=ASSET-MB,location=Slot 0",
    "-smbios", "type=3,manufacturer=QZ,version=C1,serial=CH-0042,asset=ASSET-7,sku=CH-SKU",
    "-smbios", "type=4,sock_pfx=CPU,manufacturer=QZ Silicon,version=QZ Core 4,serial=CPU-1,"
               "asset=ASSET-CPU,part=QZ-4-P,max-speed=3000,current-speed=2000",
    "-smbios", "type=11,value=QZ OEM string,,with a comma",
    "-smbios", "type=17,loc_pfx=DIMM,bank=BANK 0,manufacturer=QZ Memory,serial=DIMM-SN,"
               "asset=ASSET-DIMM,part=QZ-DDR4-512,speed=2400",
    "-smp", "4,sockets=2,cores=2",
]

HEADER = re.compile(r"Type=(\d+), Handle=0x([0-9A-Fa-f]+)")
HEX = re.compile(r"^\s*([0-9A-F]{8}): ((?:[0-9A-F]{2}[ -])*[0-9A-F]{2})\s+\*")


def structures(console: str):
    """(type, handle, bytes) of every structure smbiosview dumped."""
    found, current, offset = [], None, 0
    for line in console.splitlines():
        header = HEADER.search(line)
        if header:
            current = [int(header.group(1)), int(header.group(2), 16), bytearray()]
            found.append(current)
            offset = 0
            continue
        row = HEX.match(line)
        if row and current is not None and int(row.group(1), 16) == offset:
            data = bytes.fromhex(row.group(2).replace("-", " "))
            current[2] += data
            offset += len(data)
        elif current is not None and current[2]:
            current = None              # the dump of this structure ended
    return [(t, h, bytes(b)) for t, h, b in found]


def main() -> int:
    corpus = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "Corpus"
    result = ovmf.boot({}, "smbiosview\n", extra_args=QEMU_SMBIOS, timeout=180, name="smbios-dump")
    records = structures(result.console)
    if not records:
        print("no SMBIOS structures in the console", file=sys.stderr)
        return 1
    for kind, handle, data in records:
        if data[0] != kind or len(data) < max(4, data[1]) + 2 or data[-2:] != b"\0\0":
            print(f"structure type {kind} handle {handle:#x} is not whole", file=sys.stderr)
            return 1
    (corpus / "SmbiosRecord").mkdir(parents=True, exist_ok=True)
    (corpus / "SmbiosFill").mkdir(parents=True, exist_ok=True)
    for kind, handle, data in records:
        if kind == 127:
            continue
        (corpus / "SmbiosRecord" / f"qemu-type{kind}-{handle:04x}").write_bytes(data[:-2])
    framed = b"".join(struct.pack("<H", len(d) - 2) + d[:-2] for k, _, d in records if k != 127)
    for control in (0, 1):
        (corpus / "SmbiosFill" / f"qemu-dump-{control}").write_bytes(bytes([control]) + framed)
    print(f"{len(records)} structures: " + ", ".join(f"type {k}" for k, _, _ in records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
