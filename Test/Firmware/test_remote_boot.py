"""Remote boot requests in OVMF, on the stand-in platform: the ME stand-in's
scenario gives the request (special command, storage redirection), the boot
manager stand-in calls the hook record's remote request dispatch, and
BootPolicyDxe boots the option the request names. Each disk holds an
\\EFI\\BOOT\\BOOTX64.EFI (BootLine.efi) that prints a line naming its disk
and any key already waiting on the console.

Disks: the storage redirection stick (USB port 1 of an xHCI controller at
00:06.0, its option described "Intel USBr ..."), a plain USB stick (port 2),
and a SATA disk with a GPT ESP (AHCI port 1). The test writes the Boot####
options and the platform's lists itself: a refresh runs only for a full
boot request, which these scenarios do not make."""

from __future__ import annotations

import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fv_platform as fv  # noqa: E402
import ovmf  # noqa: E402

GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
PLATFORM_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
USBR, STICK, DISK, NETWORK = 0x51, 0x52, 0x53, 0x54
MAC = bytes.fromhex("525400123456")
ESP_GUID = "5A1B0D1E-0002-4000-8000-0000000000E5"


def acpi_pci_root() -> bytes:
    return bytes([2, 1, 12, 0]) + struct.pack("<II", 0x0A0341D0, 0)


def pci(device: int, function: int = 0) -> bytes:
    return bytes([1, 1, 6, 0, function, device])


def usb(port: int) -> bytes:
    return bytes([3, 5, 6, 0, port, 0])


def sata(port: int) -> bytes:
    return bytes([3, 0x12, 10, 0]) + struct.pack("<HHH", port, 0xFFFF, 0)


def mac(address: bytes) -> bytes:
    return bytes([3, 11, 37, 0]) + address.ljust(32, b"\0") + bytes([1])


def ipv4_dhcp() -> bytes:
    """IPv4(0.0.0.0): the node the firmware's PXE driver puts on its child."""
    return bytes([3, 12, 27, 0]) + bytes(23)


END = bytes([0x7F, 0xFF, 4, 0])
PATHS = {
    USBR: acpi_pci_root() + pci(6) + usb(0) + END,
    STICK: acpi_pci_root() + pci(6) + usb(1) + END,
    DISK: acpi_pci_root() + pci(0x1F, 2) + sata(1) + END,
    NETWORK: acpi_pci_root() + pci(3) + mac(MAC) + ipv4_dhcp() + END,
}
DESCRIPTIONS = {USBR: "Intel USBr Virtual Disk", STICK: "Plain USB stick", DISK: "Internal disk",
                NETWORK: "Network"}


def load_option(description: str, path: bytes) -> bytes:
    return struct.pack("<IH", 1, len(path)) + (description + "\0").encode("utf-16-le") + path


def setvar(name: str, guid: str, data: bytes) -> str:
    return f"setvar {name} -guid {guid} -nv -bs -rt ={data.hex().upper()}\n"


def platform_list(numbers: list) -> bytes:
    record = bytearray(104)
    struct.pack_into("<H", record, 0, len(numbers))
    for i, number in enumerate(numbers):
        record[2 + i] = i + 1
        struct.pack_into("<H", record, 27 + 2 * i, number)
        record[79 + i] = 1
    record[77] = 1
    return bytes(record)


def settings(uefi_list: list, boot_order: list) -> str:
    """The three options, BootOrder, USB and removable boots allowed, and the
    platform's UEFI list."""
    lines = "".join(setvar(f"Boot{n:04X}", GLOBAL_GUID, load_option(DESCRIPTIONS[n], PATHS[n])) for n in PATHS)
    lines += setvar("BootOrder", GLOBAL_GUID, b"".join(struct.pack("<H", n) for n in boot_order))
    lines += setvar("QZ_BootOptions", PLATFORM_GUID, bytes([0, 0, 0, 0, 1, 1]))
    lines += setvar("QZ_UefiBootOrder", PLATFORM_GUID, platform_list(uefi_list))
    lines += setvar("QZ_LegacyBootOrder", PLATFORM_GUID, platform_list([]))
    return lines


def boot_files(tag: str) -> dict:
    return {"EFI/BOOT/BOOTX64.EFI": ovmf.image("BootLine.efi"), "EFI/BOOT/BOOTLINE.TXT": tag + "\n"}


def make_disks(tmp: Path) -> dict:
    usbr = ovmf.make_fat_image(tmp / "usbr.img", boot_files("usbr-stick"), size_mib=4, label="QZUSBR")
    stick = ovmf.make_fat_image(tmp / "stick.img", boot_files("plain-stick"), size_mib=4, label="QZSTICK")
    disk = tmp / "sata.img"
    subprocess.run(["truncate", "-s", "8M", str(disk)], check=True)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+4M", "-t", "1:ef00", "-u", f"1:{ESP_GUID}", str(disk)],
                   check=True, stdout=subprocess.DEVNULL)
    esp = ovmf.make_fat_image(tmp / "esp.img", boot_files("sata-disk"), size_mib=4, label="QZESP")
    subprocess.run(["dd", f"if={esp}", f"of={disk}", "bs=512", "seek=2048", "conv=notrunc", "status=none"],
                   check=True)
    return {"usbr": usbr, "stick": stick, "disk": disk}


def device_args(disks: dict) -> list:
    return [
        "-device", "qemu-xhci,id=qzxhci,addr=0x6",
        "-drive", f"if=none,id=qzusbr,format=raw,file={disks['usbr']}",
        "-device", "usb-storage,bus=qzxhci.0,port=1,drive=qzusbr,removable=on,bootindex=1",
        "-drive", f"if=none,id=qzstick,format=raw,file={disks['stick']}",
        "-device", "usb-storage,bus=qzxhci.0,port=2,drive=qzstick,removable=on,bootindex=2",
        "-drive", f"if=none,id=qzsata,format=raw,file={disks['disk']}",
        "-device", "ide-hd,drive=qzsata,bus=ide.1,bootindex=3",
    ]


def booted(console: str) -> list:
    """Tags of the disks whose boot image ran during the remote request
    dispatch, in order (OVMF's own boot manager tries the disks before the
    shell starts)."""
    dispatch = console.split("[boot-manager] I: setup entry", 1)[-1]
    return [line.split()[1] for line in dispatch.splitlines()
            if line.startswith("[boot-image] ") and " options=" in line]


def network_args(tftp: Path) -> list:
    """An e1000 NIC at 00:03.0 on QEMU's user network, whose DHCP names
    BootLine.efi on its TFTP server as the boot file."""
    tftp.mkdir()
    shutil.copyfile(ovmf.image("BootLine.efi"), tftp / "BOOTX64.EFI")
    return ["-netdev", f"user,id=qznet,tftp={tftp},bootfile=BOOTX64.EFI",
            "-device", f"e1000,netdev=qznet,addr=0x3,mac={':'.join(f'{b:02x}' for b in MAC)}"]


def remote_boot(test: unittest.TestCase, me: str, uefi_list: list, boot_order: list, name: str,
                scenarios: dict | None = None, disk_files: dict | None = None, steps=(),
                before: str = "", network: bool = False) -> str:
    with tempfile.TemporaryDirectory(prefix="qzremote-") as tmp:
        disks = make_disks(Path(tmp))
        extra = device_args(disks) + (network_args(Path(tmp) / "tftp") if network else [])
        files = fv.files()
        files.update(disk_files or {})
        script = fv.script({"MeScenario": me, **(scenarios or {})},
                           before=before + settings(uefi_list, boot_order))
        result = ovmf.boot(files, script, extra_args=extra, steps=steps, name=name, timeout=180)
    test.assertIn("[boot-manager] continuing normal boot", result.console, result.console)
    return result.console


class RemoteBootRequestsInOvmf(unittest.TestCase):

    def test_storage_redirection_boots_the_intel_usbr_stick(self):
        console = remote_boot(self, "q2,asf=0", [DISK, STICK], [DISK, STICK, USBR], "remote-storage-redirection")
        self.assertEqual(booted(console), ["usbr-stick"], console)
        self.assertIn("[boot-image] usbr-stick key scan=0x0 char=0x20", console)
        # No legacy BIOS here: its lookup's status is the request's result.
        self.assertIn("[boot-manager] D: remote request dispatch: Not Found", console)

    def test_network_request_boots_the_network_option(self):
        console = remote_boot(self, "asf=1", [DISK, STICK, NETWORK], [DISK, NETWORK], "remote-network",
                              network=True)
        # The image came over TFTP: no volume, so no tag file ("?").
        self.assertEqual(booted(console), ["?"], console)

    def test_hard_drive_request_skips_usb_options_and_boots_the_fixed_disk(self):
        console = remote_boot(self, "asf=2", [USBR, STICK, DISK], [USBR, STICK, DISK], "remote-hard-drive")
        self.assertEqual(booted(console), ["sata-disk"], console)
        # No key is pressed for a hard drive boot (the other tests' key
        # comes from the request, not from the harness).
        self.assertNotIn("key scan=", console.split("[boot-manager] I: setup entry", 1)[-1])

    def test_cd_dvd_request_boots_removable_options_after_a_space_key(self):
        console = remote_boot(self, "asf=5", [DISK, STICK], [DISK, STICK], "remote-cd-dvd")
        self.assertEqual(booted(console), ["plain-stick"], console)
        # The 8042 command 0xD2 reaches OVMF's PS/2 keyboard driver as a
        # Space key that the booted image reads.
        self.assertIn("[boot-image] plain-stick key scan=0x0 char=0x20", console)

    def test_unsupported_command_boots_nothing_and_the_boot_manager_goes_on(self):
        console = remote_boot(self, "asf=7", [DISK, STICK], [DISK, STICK, USBR], "remote-unsupported")
        self.assertEqual(booted(console), [], console)
        self.assertIn("[boot-manager] D: remote request dispatch: Unsupported", console)


if __name__ == "__main__":
    unittest.main()
