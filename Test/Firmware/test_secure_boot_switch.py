"""Secure Boot switched around a storage redirection boot, in OVMF's Secure
Boot build with Debian's snakeoil keys enrolled, with real resets.

The shell does not start under Secure Boot, so the test disk's default boot
file is the FV loader (signed with the snakeoil key at test time) and its
start list (\\QZSTART.TXT) sets the scenario and the boot options and names
the images to start. While Secure Boot is on the loader starts each driver
from its own signed file, so OVMF verifies every image it runs (an unsigned
and a tampered copy are refused); while it is off the loader dispatches the
firmware volume as usual. The boot manager stand-in prints SecureBoot,
SecureBootEnable and RestoreBootSettings before it calls the hooks.

QEMU runs with -no-reboot: a reset the driver makes ends the boot, and the
next boot starts on the same variable store."""

from __future__ import annotations

import os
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
import test_remote_boot as remote  # noqa: E402

CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd")
VARS_TEMPLATE = Path("/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd")
KEY = Path("/usr/share/ovmf/PkKek-1-snakeoil.key")
CERT = Path("/usr/share/ovmf/PkKek-1-snakeoil.pem")
SECURE_ARGS = ["-machine", "smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
               "-global", "ICH9-LPC.disable_s3=1"]
DRIVERS = ["MePlatformStandIn", "BootManagerHookStandIn", "MessageBoxStandIn", "BootPolicyDxe"]
DONE = "[boot-manager] continuing normal boot"


class Signer:
    def __init__(self, tmp: Path):
        self.tmp = tmp
        self.key = tmp / "snakeoil.key"
        subprocess.run(["openssl", "pkey", "-in", KEY, "-passin", "pass:snakeoil", "-out", self.key],
                       check=True, capture_output=True)

    def sign(self, image: Path, name: str) -> Path:
        out = self.tmp / f"{name}.signed.efi"
        subprocess.run(["sbsign", "--key", self.key, "--cert", CERT, "--output", out, image],
                       check=True, capture_output=True)
        return out


def var_line(name: str, guid: str, attributes: int, data: bytes) -> str:
    return f"var {name} {guid} {attributes:x} {data.hex()}\n"


def start_list(me: str) -> str:
    """The scenario, the boot options of the remote boot tests, a refused
    unsigned and tampered driver, the drivers, then the boot manager."""
    lines = var_line("MeScenario", fv.SCENARIO_GUID, 2, me.encode())
    # The boot manager's trace lines tell the test how far the boot came.
    lines += var_line("StandInTrace", fv.SCENARIO_GUID, 2, b"on")
    for n, path in remote.PATHS.items():
        lines += var_line(f"Boot{n:04X}", remote.GLOBAL_GUID, 7, remote.load_option(remote.DESCRIPTIONS[n], path))
    lines += var_line("BootOrder", remote.GLOBAL_GUID, 7, struct.pack("<HH", remote.DISK, remote.USBR))
    lines += var_line("QZ_BootOptions", remote.PLATFORM_GUID, 7, bytes([0, 0, 0, 0, 1, 1]))
    lines += var_line("QZ_UefiBootOrder", remote.PLATFORM_GUID, 7, remote.platform_list([remote.DISK]))
    lines += var_line("QZ_LegacyBootOrder", remote.PLATFORM_GUID, 7, remote.platform_list([]))
    lines += "driver \\QZSIGNED\\Unsigned.efi\n"
    lines += "driver \\QZSIGNED\\Tampered.efi\n"
    lines += "".join(f"driver \\QZSIGNED\\{name}.efi\n" for name in DRIVERS)
    lines += "app \\QZSIGNED\\BootManagerStandIn.efi\n"
    return lines


class SecureBootSwitchInOvmf(unittest.TestCase):

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="qzsbswitch-")
        self.tmp = Path(self._tmp.name)
        signer = Signer(self.tmp)
        self.files = fv.files()
        self.files["EFI/BOOT/BOOTX64.EFI"] = signer.sign(self.files.pop("FvLoader.efi"), "FvLoader")
        del self.files["BootManagerStandIn.efi"]
        for name in DRIVERS + ["BootManagerStandIn"]:
            self.files[f"QZSIGNED/{name}.efi"] = signer.sign(ovmf.image(f"{name}.efi"), name)
        self.files["QZSIGNED/Unsigned.efi"] = ovmf.image("PreBootAuthPlatformStandIn.efi")
        tampered = bytearray(Path(self.files["QZSIGNED/MessageBoxStandIn.efi"]).read_bytes())
        tampered[0x400] ^= 0xFF
        self.files["QZSIGNED/Tampered.efi"] = bytes(tampered)
        # The storage redirection stick's loader must pass verification too.
        self.disks = remote.make_disks(self.tmp)
        usbr_files = remote.boot_files("usbr-stick")
        usbr_files["EFI/BOOT/BOOTX64.EFI"] = signer.sign(ovmf.image("BootLine.efi"), "BootLine")
        self.disks["usbr"] = ovmf.make_fat_image(self.tmp / "usbr-signed.img", usbr_files, size_mib=4,
                                                 label="QZUSBR")
        store = self.tmp / "vars.fd"
        shutil.copyfile(VARS_TEMPLATE, store)
        os.chmod(store, 0o644)
        self.store = ovmf.VarStore(store)
        self.saved_code = ovmf.OVMF_CODE
        ovmf.OVMF_CODE = CODE
        self.boots = 0

    def tearDown(self):
        ovmf.OVMF_CODE = self.saved_code
        self._tmp.cleanup()

    def boot(self, me: str, resets: bool) -> str:
        """One boot with the ME scenario; returns its console."""
        self.boots += 1
        files = dict(self.files)
        files["QZSTART.TXT"] = start_list(me)
        disk = ovmf.make_fat_image(self.tmp / f"boot{self.boots}.img", files)
        log = Path(os.environ["QZ_FW_LOG_DIR"]) / f"secure-boot-switch-{self.id().split('.')[-1]}-{self.boots}.log" \
            if os.environ.get("QZ_FW_LOG_DIR") else None
        with ovmf.Qemu(disk, self.store, extra_args=SECURE_ARGS + remote.device_args(self.disks),
                       log_path=log) as vm:
            if resets:
                vm.wait_exit(timeout=120)
            else:
                vm.expect(DONE, timeout=120)
            console = vm.console
        if resets:
            self.assertNotIn("[boot-manager]", console, "the driver did not reset before the boot manager ran")
        return console

    def state(self, console: str) -> str:
        lines = [line for line in console.splitlines() if line.startswith("[boot-manager] SecureBoot=")]
        self.assertEqual(len(lines), 1, console)
        return lines[0].split(" ", 1)[1].strip()

    def test_storage_redirection_turns_secure_boot_off_and_a_later_boot_turns_it_on(self):
        # Secure Boot on: only signed images run; the request turns it off
        # and resets.
        first = self.boot("q2,asf=0", resets=True)
        self.assertIn("[fv-loader] Secure Boot is enabled: starting the listed drivers from their signed files", first)
        self.assertIn("[fv-loader] \\QZSIGNED\\Unsigned.efi refused: Access Denied", first)
        self.assertIn("[fv-loader] \\QZSIGNED\\Tampered.efi refused: Access Denied", first)
        self.assertIn("[fv-loader] starting \\QZSIGNED\\BootPolicyDxe.efi", first)

        # Secure Boot is off now; the request still stands: the stick boots.
        second = self.boot("q2,asf=0", resets=False)
        self.assertIn("[fv-loader] volume \\QZBOOT.Fv dispatched", second)
        self.assertEqual(self.state(second), "SecureBoot=0 SecureBootEnable=0 RestoreBootSettings=1")
        self.assertEqual(remote.booted(second), ["usbr-stick"], second)

        # A boot without the request puts Secure Boot back and resets.
        self.boot("asf=0", resets=True)
        fourth = self.boot("asf=0", resets=False)
        self.assertIn("[fv-loader] Secure Boot is enabled", fourth)
        self.assertEqual(self.state(fourth), "SecureBoot=1 SecureBootEnable=1 RestoreBootSettings=absent")

    def test_keep_secure_boot_changes_nothing(self):
        console = self.boot("q2,q4,asf=0", resets=False)
        self.assertEqual(self.state(console), "SecureBoot=1 SecureBootEnable=1 RestoreBootSettings=absent")
        # The signed loader on the stick passes verification and runs.
        self.assertEqual(remote.booted(console), ["usbr-stick"], console)


if __name__ == "__main__":
    unittest.main()
