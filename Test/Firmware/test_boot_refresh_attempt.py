"""The boot option refresh and the boot attempt in OVMF, on the stand-in
platform: a USB stick (removable, raw FAT) and a SATA disk (GPT with a FAT
ESP) each hold an \\EFI\\BOOT\\BOOTX64.EFI (BootLine.efi) that prints a line
naming its disk.

BootAttemptProbe.efi runs the hook record's remote request dispatch with a
remote boot request while the full boot request marker is installed
(MeScenario "asf=1,q8"), which refreshes the boot options, then boots the
stick's option with BootLoadOption. A SetVariable wrapper records every
variable write of those two windows with the image that made it; this
system's writes are those of BootPolicyDxe (its firmware file) and of the
probe itself (the boot attempt is the boot option services linked into it).

The devices get a QEMU boot index so that OVMF's own boot manager keeps the
options of this system for them (it deletes active PCI options that QEMU's
boot order does not list); that boot manager makes its own automatic
options at every boot, which the probe takes out of BootOrder before it
measures (the platform these drivers serve has no such options)."""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fv_platform as fv  # noqa: E402
import ovmf  # noqa: E402

PLATFORM_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
BOOT_POLICY_FILE = "FvFile(D77C900D-A1C7-41C5-B989-0C3D37FCA432)"
THIS_SYSTEM = {BOOT_POLICY_FILE, "self"}
STICK_TAG, DISK_TAG = "usb-stick", "sata-disk"
ESP_GUID = "5A1B0D1E-0002-4000-8000-0000000000E5"


def boot_files(tag: str) -> dict:
    return {"EFI/BOOT/BOOTX64.EFI": ovmf.image("BootLine.efi"), "EFI/BOOT/BOOTLINE.TXT": tag + "\n"}


def usb_stick(path: Path) -> Path:
    return ovmf.make_fat_image(path, boot_files(STICK_TAG), size_mib=4, label="QZSTICK")


def sata_disk(path: Path, tmp: Path) -> Path:
    """An 8 MiB GPT disk whose partition 1 is a FAT ESP."""
    subprocess.run(["truncate", "-s", "8M", str(path)], check=True)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+4M", "-t", "1:ef00", "-u", f"1:{ESP_GUID}", str(path)],
                   check=True, stdout=subprocess.DEVNULL)
    fat = ovmf.make_fat_image(tmp / "esp.img", boot_files(DISK_TAG), size_mib=4, label="QZESP")
    subprocess.run(["dd", f"if={fat}", f"of={path}", "bs=512", "seek=2048", "conv=notrunc", "status=none"],
                   check=True)
    return path


def device_args(stick: Path, disk: Path) -> list:
    """The stick as a removable usb-storage device behind xHCI and the disk on
    the second SATA port, both with a boot index after the test disk's."""
    return [
        "-device", "qemu-xhci,id=qzxhci",
        "-drive", f"if=none,id=qzstick,format=raw,file={stick}",
        "-device", "usb-storage,bus=qzxhci.0,drive=qzstick,removable=on,bootindex=1",
        "-drive", f"if=none,id=qzsata,format=raw,file={disk}",
        "-device", "ide-hd,drive=qzsata,bus=ide.1,bootindex=2",
    ]


def setvar_nv(name: str, data: bytes) -> str:
    return f"setvar {name} -guid {PLATFORM_GUID} -nv -bs -rt ={data.hex().upper()}\n"


def boot_settings() -> str:
    """USB and removable boots allowed, network boot off, the UEFI list
    enabled with no entries. OVMF has no compatibility module, so nothing
    writes QZ_LegacyBootOrder: UEFI boots do not need it."""
    uefi_order = bytearray(104)
    uefi_order[77] = 1
    return (setvar_nv("QZ_BootOptions", bytes([0, 0, 0, 0, 1, 1])) +
            setvar_nv("QZ_UefiBootOrder", bytes(uefi_order)))


class Run:
    """What one boot's probe printed."""

    WRITE = re.compile(r"^QZ-WRITE (\w+) (\S+) (\S+) attr=0x([0-9A-F]+) size=(\d+) nv=(\d) existed=(\d) "
                       r"status=(.+?) owner=(\S+)\s*$", re.M)
    OPTION = re.compile(r"^QZ-OPTION Boot([0-9A-F]{4}) flags=(\d+) trailer=(\d) attr=0x([0-9A-F]+) tag=(\d) "
                        r"\[(.*)\] (\S+)\s*$", re.M)

    def __init__(self, console: str):
        self.console = console
        self.writes = [dict(window=m[1], name=m[2], guid=m[3], attributes=int(m[4], 16), size=int(m[5]),
                            nv=m[6] == "1", status=m[8], owner=m[9]) for m in self.WRITE.finditer(console)]
        self.options = [dict(number=m[1], flags=int(m[2]), trailer=m[3] == "1", attributes=int(m[4], 16),
                             tagged=m[5] == "1", description=m[6], path=m[7]) for m in self.OPTION.finditer(console)]
        self.reads = [(m[1], m[2], m[3]) for m in re.finditer(r"^QZ-READ (\w+) (\S+) owner=(\S+)\s*$", console, re.M)]
        self.dropped = [int(d) for d in re.findall(r"^QZ-(?:WRITES|READS) \w+ .*dropped=(\d+)", console, re.M)]
        m = re.search(r"^QZ-ATTEMPT Boot([0-9A-F]{4}) status=(.+?) returned=(.+?) bootcurrent=(\w+)\s*$",
                      console, re.M)
        self.attempt = m.groups() if m else None

    def ours(self, window: str, nv_only: bool = True) -> list:
        return [w for w in self.writes
                if w["window"] == window and w["owner"] in THIS_SYSTEM and (w["nv"] or not nv_only)]

    def read_by_us(self, window: str, name: str) -> bool:
        return any(w == window and n == name and o in THIS_SYSTEM for w, n, o in self.reads)

    def option(self, path_part: str) -> dict:
        found = [o for o in self.options if o["trailer"] and path_part in o["path"]]
        if len(found) != 1:
            raise AssertionError(f"{len(found)} options of this system on {path_part!r}\n{self.console}")
        return found[0]

    def image_line_after(self, marker: str) -> str:
        tail = self.console.split(marker, 1)
        m = re.search(r"^\[boot-image\] (.*?)\s*$", tail[1], re.M) if len(tail) == 2 else None
        return m.group(1) if m else ""


class BootRefreshAndAttemptInOvmf(unittest.TestCase):

    def boot(self, store, stick, disk, n: int, before: str = "") -> Run:
        files = fv.files()
        files["BootAttemptProbe.efi"] = ovmf.image("BootAttemptProbe.efi")
        script = fv.script({"MeScenario": "asf=1,q8"}, before=before, after="BootAttemptProbe.efi\n",
                           boot_manager=False)
        result = ovmf.boot(files, script, vars_store=store, extra_args=device_args(stick, disk),
                           name=f"boot-refresh-attempt-{n}", timeout=60)
        run = Run(result.console)
        self.assertIn("QZ-MARKER installed", run.console, "the full boot request marker is missing")
        self.assertIsNotNone(run.attempt, run.console)
        self.assertEqual(run.dropped, [0, 0, 0, 0], "the recorder lost records:\n" + run.console)
        return run

    def check_attempt(self, run: Run, usb: dict) -> None:
        number, status, _, boot_current = run.attempt
        self.assertEqual(number, usb["number"])
        # The stick's own image ran, given the option's optional data (the
        # 16-byte tag) as load options; it returns EFI_ABORTED.
        self.assertEqual(run.image_line_after("QZ-ATTEMPT-START"), f"{STICK_TAG} options=16", run.console)
        self.assertEqual(status, "Aborted")
        self.assertEqual(boot_current, "absent", "BootCurrent is left after the image returned")
        current = [w for w in run.ours("attempt", nv_only=False) if w["name"] == "BootCurrent"]
        self.assertEqual([(w["attributes"], w["size"]) for w in current[:1]], [(6, 2)], "BootCurrent set, volatile")
        self.assertEqual([w["size"] for w in current[1:]], [0], "BootCurrent deleted once, after the image returned")

    def test_refresh_creates_options_attempt_boots_stick_second_boot_writes_nothing(self):
        with tempfile.TemporaryDirectory(prefix="qzrefresh-") as tmp:
            tmp = Path(tmp)
            stick = usb_stick(tmp / "stick.img")
            disk = sata_disk(tmp / "sata.img", tmp)
            store = ovmf.VarStore.fresh(tmp)
            first = self.boot(store, stick, disk, 1, before=boot_settings())
            second = self.boot(store, stick, disk, 2)

        # First boot: the refresh made the options, the stick first.
        usb, sata = first.option("/USB("), first.option("/Sata(0x1,")
        self.assertEqual((usb["flags"], usb["attributes"], usb["tagged"]), (8, 1, True), first.console)
        self.assertEqual((sata["flags"], sata["attributes"], sata["tagged"]), (16, 1, True), first.console)
        self.assertRegex(usb["description"], r"^QEMU QEMU USB HARDDRIVE \S+$")
        self.assertEqual(sata["description"], "QEMU HARDDISK ")
        self.assertLess(first.options.index(usb), first.options.index(sata), "the stick's option comes first")
        written = {w["name"] for w in first.ours("refresh")}
        self.assertTrue({f"Boot{usb['number']}", f"Boot{sata['number']}", "BootOrder"} <= written,
                        "the refresh's writes were not seen as BootPolicyDxe's:\n" + first.console)
        self.assertTrue(all(w["status"] == "Success" for w in first.ours("refresh")), first.console)
        self.check_attempt(first, usb)

        # Second boot with the same store and devices: the refresh ran (it
        # read the options back), the same options stand, and neither the
        # refresh nor the attempt writes a non-volatile variable.
        self.assertTrue(second.read_by_us("refresh", f"Boot{usb['number']}"), second.console)
        self.assertEqual(second.option("/USB(")["number"], usb["number"])
        self.assertEqual(second.option("/Sata(0x1,")["number"], sata["number"])
        self.assertEqual(second.ours("refresh"), [], second.console)
        self.assertEqual(second.ours("attempt"), [], second.console)
        self.check_attempt(second, second.option("/USB("))


if __name__ == "__main__":
    unittest.main()
