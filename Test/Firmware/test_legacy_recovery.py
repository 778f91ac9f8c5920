"""The legacy boot device order and the recovery boot in OVMF: the legacy
refresh and the MBR recovery boot with SeaBIOS's Compatibility Support
Module (scripts/setup.sh builds it), the GPT recovery boot and the cold
reset for a locked drive on Debian's stock OVMF.

The recovery disk is an MBR disk on SATA port 0 whose type-0x07 partition
is an NTFS volume labelled "QZ_RECOVERY" (sfdisk, mkntfs); its boot sector
(nasm, Test/Firmware/legacy/mailbox-boot-sector.asm) prints the recovery
mailbox it finds at F000:807A..807E over COM1 and ends the run. LegacyProbe.efi
gives SeaBIOS's AHCI BBS entries the SATA port numbers the platform's CSM
puts in IBV1/IBV2, runs the legacy refresh, then DetectSystemRecovery and
StartSystemRecovery.

The GPT recovery disk's EFI system partition holds BootLine.efi as both
recovery loaders; it prints the size of its load options, so the Windows
boot manager's " /RecoveryBCD" (28 bytes) shows."""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

HERE = Path(__file__).resolve().parent
PLATFORM_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
START_LBA = 2048


def boot_sector(tmp: Path) -> bytes:
    out = tmp / "mbr.bin"
    subprocess.run(["nasm", "-f", "bin", "-o", str(out), str(HERE / "legacy" / "mailbox-boot-sector.asm")], check=True)
    code = out.read_bytes()
    assert len(code) <= 446, "the boot code overlaps the partition table"
    return code


def recovery_disk(tmp: Path, label: str) -> Path:
    """A 12 MiB MBR disk: the boot sector code, one type-0x07 partition at
    LBA 2048 holding an 8 MiB NTFS volume with the label."""
    disk, volume = tmp / f"mbr-{label}.img", tmp / "ntfs.img"
    subprocess.run(["truncate", "-s", "12M", str(disk)], check=True)
    subprocess.run(["sfdisk", "-q", str(disk)], input=f"label: dos\nstart={START_LBA}, size=16384, type=7\n",
                   text=True, check=True)
    subprocess.run(["truncate", "-s", "8M", str(volume)], check=True)
    subprocess.run(["mkntfs", "-q", "-F", "-Q", "-s", "512", "-c", "4096", "-p", str(START_LBA), "-H", "0", "-S", "0",
                    "-L", label, str(volume)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["dd", f"if={volume}", f"of={disk}", "bs=512", f"seek={START_LBA}", "conv=notrunc", "status=none"],
                   check=True)
    with open(disk, "r+b") as f:
        f.write(boot_sector(tmp))
    return disk


def plain_disk(tmp: Path, name: str) -> Path:
    disk = tmp / f"{name}.img"
    subprocess.run(["truncate", "-s", "4M", str(disk)], check=True)
    subprocess.run(["sfdisk", "-q", str(disk)], input="label: dos\nstart=2048, size=4096, type=83\n",
                   text=True, check=True)
    return disk


def gpt_recovery_disk(tmp: Path) -> Path:
    """An 8 MiB GPT disk whose EFI system partition holds both recovery loaders."""
    disk = tmp / "gpt-recovery.img"
    subprocess.run(["truncate", "-s", "8M", str(disk)], check=True)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+4M", "-t", "1:ef00", str(disk)], check=True,
                   stdout=subprocess.DEVNULL)
    loader = ovmf.image("BootLine.efi")
    esp = ovmf.make_fat_image(tmp / "esp.img", {"EFI/QZ/SystemRecovery/bootmgfw.efi": loader,
                                                "EFI/Microsoft/Boot/bootmgfw.efi": loader,
                                                "EFI/BOOT/BOOTLINE.TXT": "recovery\n"}, size_mib=4, label="QZESP")
    subprocess.run(["dd", f"if={esp}", f"of={disk}", "bs=512", "seek=2048", "conv=notrunc", "status=none"],
                   check=True)
    return disk


def settings() -> str:
    """CD-ROM and USB boots allowed; the UEFI and legacy lists enabled, empty."""
    order = bytearray(104)
    order[77] = 1
    lines = ""
    for name, data in (("QZ_BootOptions", bytes([0, 0, 0, 0, 1, 1])), ("QZ_UefiBootOrder", bytes(order)),
                       ("QZ_LegacyBootOrder", bytes(order))):
        lines += f"setvar {name} -guid {PLATFORM_GUID} -nv -bs -rt ={data.hex().upper()}\n"
    return lines


class LegacyRecoveryInOvmf(unittest.TestCase):

    def run_probe(self, tmp: Path, label: str, end: str) -> str:
        disk = recovery_disk(tmp, label)
        with ovmf.csm_firmware():
            result = ovmf.boot({"LegacyProbe.efi": ovmf.image("LegacyProbe.efi")},
                               settings() + "LegacyProbe.efi recover\n",
                               drives=[ovmf.Drive(disk, first_port=True)], end=end, timeout=180,
                               extra_args=["-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"],
                               name=f"legacy-recovery-{label}")
        return result.console

    def test_mbr_recovery_disk_boots_through_legacy_boot_with_the_mailbox_armed(self):
        with tempfile.TemporaryDirectory(prefix="qzlegacy-") as tmp:
            console = self.run_probe(Path(tmp), "QZ_RECOVERY", "exit")
        # The refresh made a legacy option for the disk's BBS entry.
        self.assertRegex(console, r"QZ-LEGACY entry=17 port=0 00/1F/2")
        self.assertRegex(console, r"QZ-LEGACY-OPTION Boot[0-9A-F]{4} index=17 trailer=1 ")
        # Found: the LBA announced, the flag not yet set.
        self.assertIn("QZ-RECOVERY found=1 mailbox=00 00000800", console)
        # The legacy side saw the flag and the partition's start LBA.
        self.assertIn(f"QZ-MBR flag=01 lba={START_LBA:08X}", console)
        self.assertNotIn("QZ-RECOVERY returned", console)

    def test_volume_with_another_label_announces_no_recovery_partition(self):
        with tempfile.TemporaryDirectory(prefix="qzlegacy-") as tmp:
            console = self.run_probe(Path(tmp), "QZ_DATA", "sentinel")
        # OVMF's AHCI disks carry the Storage Security Command protocol, so
        # the first non-GPT one is the fallback recovery disk; the mailbox
        # names no partition and its flag is never set.
        self.assertIn("QZ-RECOVERY found=1 mailbox=00 FFFFFFFF", console)
        self.assertRegex(console, r"QZ-RECOVERY disk=PciRoot\(0x0\)/Pci\(0x1F,0x2\)/Sata\(0x[01],0xFFFF,0x0\)")
        self.assertNotIn("QZ-MBR flag=01", console)


    def legacy_options(self, console: str) -> dict:
        """This system's legacy options by BBS index: their Boot#### numbers."""
        return {int(m[2]): m[1] for m in re.finditer(r"^QZ-LEGACY-OPTION Boot([0-9A-F]{4}) index=(\d+) trailer=1 ",
                                                     console, re.M)}

    def test_refresh_keeps_one_option_per_disk_and_deletes_the_detached_disks(self):
        with tempfile.TemporaryDirectory(prefix="qzlegacy-") as tmp:
            tmp = Path(tmp)
            store = ovmf.VarStore.fresh(tmp)
            disks = [ovmf.Drive(plain_disk(tmp, "a")), ovmf.Drive(plain_disk(tmp, "b"))]
            consoles = []
            with ovmf.csm_firmware():
                for n, drives in enumerate((disks, disks[:1])):
                    consoles.append(ovmf.boot({"LegacyProbe.efi": ovmf.image("LegacyProbe.efi")},
                                              settings() + "LegacyProbe.efi\n", vars_store=store, drives=drives,
                                              timeout=180, name=f"legacy-refresh-{n}").console)
        first, second = (self.legacy_options(c) for c in consoles)
        # The test disk and the two disks: SeaBIOS's AHCI entries 17, 18, 19.
        self.assertEqual(sorted(first), [17, 18, 19], consoles[0])
        # Disk b detached: its option is gone, the others keep their numbers.
        self.assertEqual(second, {17: first[17], 18: first[18]}, consoles[1])

    def test_gpt_recovery_boots_the_loader_then_the_boot_manager_with_recovery_bcd(self):
        with tempfile.TemporaryDirectory(prefix="qzlegacy-") as tmp:
            result = ovmf.boot({"LegacyProbe.efi": ovmf.image("LegacyProbe.efi")},
                               settings() + "LegacyProbe.efi recover\n",
                               drives=[ovmf.Drive(gpt_recovery_disk(Path(tmp)))], timeout=120, name="gpt-recovery")
        console = result.after("QZ-RECOVERY found=1")
        self.assertEqual(re.findall(r"\[boot-image\] (.*?)\s*$", console, re.M),
                         ["recovery options=0", "recovery options=28"], result.console)
        self.assertIn("QZ-RECOVERY returned Load Error", console)

    def test_locked_drive_resets_once_and_the_next_boot_carries_the_request_out(self):
        with tempfile.TemporaryDirectory(prefix="qzlegacy-") as tmp:
            tmp = Path(tmp)
            store = ovmf.VarStore.fresh(tmp)
            drives = [ovmf.Drive(gpt_recovery_disk(tmp))]
            files = {"LegacyProbe.efi": ovmf.image("LegacyProbe.efi")}
            first = ovmf.boot(files, settings() + "LegacyProbe.efi locked recover\n", vars_store=store,
                              drives=drives, end="exit", timeout=120, name="locked-drive-1").console
            second = ovmf.boot(files, "LegacyProbe.efi locked detect\n", vars_store=store, drives=drives,
                               timeout=120, name="locked-drive-2").console
        # First boot: no request pending; the recovery boot writes the marker
        # and resets before any loader starts.
        self.assertIn("QZ-MARKER present=0", first)
        self.assertNotIn("[boot-image]", first)
        self.assertNotIn("QZ-RECOVERY returned", first)
        # Next boot: the search finds the marker, the recovery boot deletes it
        # and boots the loaders.
        self.assertIn("QZ-MARKER present=1", second)
        after = second.split("QZ-MARKER present=1", 1)[1]
        self.assertEqual(re.findall(r"\[boot-image\] (.*?)\s*$", after, re.M),
                         ["recovery options=0", "recovery options=28"], second)
        self.assertIn("QZ-MARKER present=0", after)


if __name__ == "__main__":
    unittest.main()
