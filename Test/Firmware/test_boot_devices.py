"""Boot devices in OVMF: the description builders name the four kinds of
disk OVMF presents, and a hard-drive short form resolves on the first boot
by a scan of all disks and on the second from the HDDP cache, without a run
of the DXE dispatcher (ConnectAllControllers).

What OVMF's devices warrant:
- SATA disk (AHCI, ATA IDENTIFY model "QEMU HARDDISK"): "QEMU HARDDISK "
  (the padded model number folded to one trailing blank);
- SATA CD-ROM (ATAPI IDENTIFY model "QEMU DVD-ROM"): "QEMU DVD-ROM ";
- NVMe namespace (NvmExpressDxe names it "<serial 20>-<model 40>-<EUI-64>",
  QEMU's model "QEMU NVMe Ctrl", the harness's serial QZNVME<n>):
  "QEMU NVMe Ctrl-QZNVME<n>";
- USB stick behind xHCI (usb-storage strings "QEMU", "QEMU USB HARDDRIVE",
  a serial QEMU makes up): "QEMU QEMU USB HARDDRIVE <serial>"."""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

PARTITION_GUID = "5A1B0D1E-0001-4000-8000-0000000000F1"


def gpt_disk(path: Path, tmp: Path) -> Path:
    """An 8 MiB GPT disk whose partition 1 is a FAT volume with a default boot file."""
    subprocess.run(["truncate", "-s", "8M", str(path)], check=True)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+4M", "-t", "1:ef00", "-u", f"1:{PARTITION_GUID}", str(path)],
                   check=True, stdout=subprocess.DEVNULL)
    fat = ovmf.make_fat_image(tmp / "esp.img", {"EFI/BOOT/BOOTX64.EFI": b"MZ boot file of the test\n"}, size_mib=4)
    subprocess.run(["dd", f"if={fat}", f"of={path}", "bs=512", "seek=2048", "conv=notrunc", "status=none"], check=True)
    return path


def devices(console: str) -> dict:
    """Device path text -> description, from the probe's QZ-DEVICE lines."""
    found = {}
    for line in console.splitlines():
        m = re.match(r"QZ-DEVICE (\S+) \| \d+ \| \[(.*)\]\s*$", line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


class BootDevicesInOvmf(unittest.TestCase):
    def setUp(self):
        self.probe = ovmf.image("BootDeviceProbe.efi")

    def test_descriptions_of_the_four_device_kinds(self):
        with tempfile.TemporaryDirectory(prefix="qzdev-") as tmp:
            tmp = Path(tmp)
            sata = gpt_disk(tmp / "sata.img", tmp)
            nvme = ovmf.make_fat_image(tmp / "nvme.img", {"data.txt": "nvme\n"}, size_mib=4)
            usb = ovmf.make_fat_image(tmp / "usb.img", {"data.txt": "usb\n"}, size_mib=4)
            cd = ovmf.make_el_torito_iso(tmp / "cd.iso", {"EFI/BOOT/BOOTX64.EFI": b"MZ cd\n"})
            result = ovmf.boot({"BootDeviceProbe.efi": self.probe}, "BootDeviceProbe.efi describe\n",
                               drives=[ovmf.Drive(sata, "sata"), ovmf.Drive(nvme, "nvme"),
                                       ovmf.Drive(usb, "usb"), ovmf.Drive(cd, "sata", media="cdrom")],
                               name="boot-devices-describe", timeout=90)
        found = devices(result.console)
        by_kind = {kind: [(p, d) for p, d in found.items() if marker in p]
                   for kind, marker in (("sata", "/Sata("), ("nvme", "/NVMe("), ("usb", "/USB("))}
        self.assertIn("QEMU HARDDISK ", [d for _, d in by_kind["sata"]], result.console)
        self.assertIn("QEMU DVD-ROM ", [d for _, d in by_kind["sata"]], result.console)
        self.assertEqual([d for _, d in by_kind["nvme"]], ["QEMU NVMe Ctrl-QZNVME1"], result.console)
        self.assertEqual(len(by_kind["usb"]), 1, result.console)
        self.assertRegex(by_kind["usb"][0][1], r"^QEMU QEMU USB HARDDRIVE \S+$")

    def test_short_form_by_scan_then_from_the_cache(self):
        with tempfile.TemporaryDirectory(prefix="qzdev-") as tmp:
            tmp = Path(tmp)
            sata = gpt_disk(tmp / "sata.img", tmp)
            nvme = ovmf.make_fat_image(tmp / "nvme.img", {"data.txt": "nvme\n"}, size_mib=4)
            store = ovmf.VarStore.fresh(tmp)
            drives = [ovmf.Drive(nvme, "nvme"), ovmf.Drive(sata, "sata")]
            runs = []
            for n in (1, 2):
                result = ovmf.boot({"BootDeviceProbe.efi": self.probe},
                                   f"BootDeviceProbe.efi resolve {PARTITION_GUID}\n",
                                   vars_store=store, drives=drives, name=f"boot-devices-resolve-{n}")
                m = re.search(r"^QZ-RESOLVE (\S+) size=(\d+) dispatches=(\d+) cache-before=(\d+) cache-after=(\d+)",
                              result.console, re.M)
                self.assertIsNotNone(m, result.console)
                runs.append(m.groups())
        (path1, size1, dispatch1, before1, after1), (path2, size2, dispatch2, before2, after2) = runs
        self.assertRegex(path1, r"/Sata\(.*\)/HD\(1,GPT," + PARTITION_GUID + r",0x800,0x2000\)/\\EFI\\BOOT\\BOOTX64\.EFI$")
        self.assertEqual(path2, path1)
        self.assertEqual(int(size1), len(b"MZ boot file of the test\n"))
        self.assertEqual((dispatch1, before1, after1), ("1", "0", "1"), "first boot: a scan fills the cache")
        self.assertEqual((dispatch2, before2, after2), ("0", "1", "1"), "second boot: the cache, no full connect")


if __name__ == "__main__":
    unittest.main()
