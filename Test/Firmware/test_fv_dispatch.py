"""The firmware volume in OVMF: the FV loader verifies it and OVMF's own
dispatcher runs the drivers inside; BootPolicyDxe fills the boot manager's
hook record and installs its interface and menu records.

"""

from __future__ import annotations

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

from fv_platform import (  # noqa: E402
    SCENARIO_GUID,
    ME_FACTORY_GUID,
    BOOT_POLICY_PROTOCOL,
    LAUNCH_MENU_ENTRY_F4,
    LAUNCH_MENU_ENTRY_F6,
    FULL_BOOT_MARKER,
    VOLUME,
    build_dir,
    files,
    setvar,
    script,
    boot,
    handles,
)


PROBES = "".join(f"dh -p {g}\n" for g in (BOOT_POLICY_PROTOCOL, LAUNCH_MENU_ENTRY_F4,
                                          LAUNCH_MENU_ENTRY_F6, FULL_BOOT_MARKER))

# What the boot manager stand-in reads back from the hook record.
HOOK_READBACK = [
    "hook 0x00: UsbHID(0xFFFF,0xFFFF,0x1,0x1) (15 bytes)",
    "hook 0x0F: PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0) (34 bytes)",
    "hook 0x31: PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80013400) (30 bytes)",
    "hook 0x47 _ADR: 0x80013400",
    "console kind 1:[boot-manager] console: PciRoot(0x0)/Pci(0x2,0x0) (22 bytes)",
    "console kind 4:[boot-manager] console: PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0) (34 bytes)",
    "console kind 4:[boot-manager] console: PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x1) (34 bytes)",
    "connect value 0:[boot-manager] connect: PciRoot(0x0)/Pci(0x17,0x0) (22 bytes)",
    "connect value 1:[boot-manager] connect: PciRoot(0x0)/Pci(0x14,0x0) (22 bytes)",
    "hook 0x60: PciRoot(0x0)/Pci(0x17,0x0) (22 bytes)",
    "hook 0x68: PciRoot(0x0)/Pci(0x1F,0x6) (22 bytes)",
    "hook 0x70: PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)/VenPcAnsi() (73 bytes)",
    "hook 0xE0 GUID: C358B1F8-8A88-40B6-89BB-28ECD6EDDB24",
    "hook values: 1 3 1",
    "hook callbacks: all set",
    "hook bytes not ours: intact",
]


class FirmwareVolumeDispatch(unittest.TestCase):

    def test_dispatched_driver_fills_hook_record_and_installs_interface(self):
        for target in ("DEBUG", "RELEASE"):
            with self.subTest(target=target):
                result = boot(target=target, after=PROBES, name=f"fv-dispatch-{target}")
                console = result.console
                self.assertNotRegex(result.debug, r"ASSERT \[")
                # DEBUG () output of the images goes to the debug console only.
                trace = "FvLoader: firmware volume dispatched: Success"
                self.assertNotIn(trace, console)
                self.assertEqual(trace in result.debug, target == "DEBUG")
                self.assertIn(f"[fv-loader] volume \\{VOLUME} dispatched: Success", console)
                self.assertEqual(handles(console, BOOT_POLICY_PROTOCOL), 1)
                self.assertRegex(console, r"LoadedImage\(BootPolicyDxe\)")
                for line in HOOK_READBACK:
                    self.assertIn(f"[boot-manager] {line}", console)
                # No factory flags variable: CIRA counts as enabled, both
                # menu records exist and the AMT policy byte is not written.
                self.assertEqual(handles(console, LAUNCH_MENU_ENTRY_F4), 1)
                self.assertEqual(handles(console, LAUNCH_MENU_ENTRY_F6), 1)
                self.assertIn("[boot-manager] AMT policy CIRA byte: 0xEE", console)
                self.assertEqual(handles(console, FULL_BOOT_MARKER), 0)
                self.assertIn("[boot-manager] A: no remote boot: TRUE", console)
                self.assertIn("[boot-manager] I: setup entry: FALSE", console)
                self.assertIn("Press ESC for Startup Menu", console)

    def test_factory_flags_zero_disables_cira(self):
        before = f"setvar MeoptionsFactoryConfigFlags -guid {ME_FACTORY_GUID} -bs =00\n"
        result = boot({"MeScenario": "q8"}, before=before, after=PROBES, name="fv-cira-off")
        console = result.console
        self.assertIn("[boot-manager] AMT policy CIRA byte: 0x00", console)
        self.assertEqual(handles(console, LAUNCH_MENU_ENTRY_F4), 0)
        self.assertEqual(handles(console, LAUNCH_MENU_ENTRY_F6), 1)
        # Request query 8 asks for a full boot: one marker.
        self.assertEqual(handles(console, FULL_BOOT_MARKER), 1)
        self.assertIn("[boot-manager] full boot request: yes", console)

    def test_tampered_volume_is_refused(self):
        disk = files("DEBUG")
        data = bytearray(disk[VOLUME].read_bytes())
        data[-1] ^= 0x01          # inside the last file's padding or data
        good = hashlib.sha256(disk[VOLUME].read_bytes()).hexdigest()
        result = boot(disk_files={VOLUME: bytes(data)}, after=PROBES,
                         boot_manager=False, name="fv-tampered")
        console = result.console
        self.assertIn(good, disk[VOLUME + ".sha256"].read_text())
        self.assertIn("[fv-loader] volume digest does not match the recorded one", console)
        self.assertNotIn("dispatched", console)
        self.assertEqual(handles(console, BOOT_POLICY_PROTOCOL), 0)

    def test_missing_digest_is_refused(self):
        disk = files("DEBUG")
        del disk[VOLUME + ".sha256"]
        result = ovmf.boot(disk, script(after=PROBES, boot_manager=False), timeout=90,
                           name="fv-no-digest")
        self.assertIn("[fv-loader] no recorded digest", result.console)
        self.assertEqual(handles(result.console, BOOT_POLICY_PROTOCOL), 0)

    def test_loader_refuses_while_secure_boot_is_enabled(self):
        # OVMF with Secure Boot on (Debian's snakeoil keys enrolled): the
        # loader, signed with that key so that the firmware starts it as the
        # disk's default boot file, must not hand the volume over.
        code = Path("/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd")
        template = Path("/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd")
        key = Path("/usr/share/ovmf/PkKek-1-snakeoil.key")
        cert = Path("/usr/share/ovmf/PkKek-1-snakeoil.pem")
        disk_files = files("DEBUG")
        with tempfile.TemporaryDirectory(prefix="qzsb-") as tmp:
            plain_key = Path(tmp) / "snakeoil.key"
            signed = Path(tmp) / "BOOTX64.EFI"
            subprocess.run(["openssl", "pkey", "-in", key, "-passin", "pass:snakeoil", "-out", plain_key],
                           check=True, capture_output=True)
            subprocess.run(["sbsign", "--key", plain_key, "--cert", cert, "--output", signed,
                            disk_files["FvLoader.efi"]], check=True, capture_output=True)
            disk = ovmf.make_fat_image(Path(tmp) / "disk.img", {
                "EFI/BOOT/BOOTX64.EFI": signed,
                VOLUME: disk_files[VOLUME],
                VOLUME + ".sha256": disk_files[VOLUME + ".sha256"],
            })
            store = Path(tmp) / "vars.fd"
            shutil.copyfile(template, store)
            os.chmod(store, 0o644)
            saved = ovmf.OVMF_CODE
            ovmf.OVMF_CODE = code
            try:
                with ovmf.Qemu(disk, ovmf.VarStore(store)) as vm:
                    vm.expect("Press any key to enter the Boot Manager Menu", timeout=90)
                    console = vm.console
            finally:
                ovmf.OVMF_CODE = saved
        self.assertIn("[fv-loader] refused: Secure Boot is enabled", console)
        self.assertNotIn("dispatched", console)
        self.assertNotIn("[me-standin]", console)


if __name__ == "__main__":
    unittest.main()
