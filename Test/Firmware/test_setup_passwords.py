"""The setup pages' password actions in OVMF, in EDK II's forms browser:
an administrator password created on the Security page through the
password service and dialog stand-ins is asked for by "Restore Security
Settings to Factory Defaults", which refuses a wrong one and goes on (a
reset) with the right one."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402

VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
K = ovmf.Key
# The password service takes its salts from EFI_RNG_PROTOCOL.
RNG = ["-device", "virtio-rng-pci"]


def security_options() -> str:
    """Minimum length 8, no other rule, spaces allowed, jumper honoured."""
    options = bytes([8, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0])
    return f"setvar QZ_SecurityOptions -guid {VENDOR} -nv -bs -rt ={options.hex().upper()}\n"


def choose(prompt: str):
    """A step that moves the browser's highlight down to `prompt` and
    presses Enter there (the form's other items depend on its conditions)."""
    def step(vm):
        time.sleep(1)
        plain = vm.screen().attributes(prompt)
        for _ in range(20):
            vm.send_keys(K.DOWN)
            time.sleep(0.7)
            if vm.screen().attributes(prompt) != plain:
                vm.send_keys(K.ENTER)
                return
        raise AssertionError(f"{prompt!r} was never highlighted")
    return step


class AdministratorPasswordInTheBrowser(unittest.TestCase):

    def test_created_password_guards_the_security_defaults(self):
        stand_ins = {name: ovmf.image(name, "DEBUG")
                     for name in ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")}
        steps = [
            ("Create BIOS Administrator Password", K.ENTER),
            ("Enter BIOS Administrator Password:", "Secret-1" + K.ENTER),
            ("Please re-enter your password to confirm:", "Secret-1" + K.ENTER),
            ("[password-notify] AdminPW set", choose("Restore Security Settings")),
            ("Enter BIOS Administrator Password:", "Wrong-99" + K.ENTER),
            ("Invalid Password", K.ENTER),
            ("Restore Security Settings", K.ENTER),
            ("Enter BIOS Administrator Password:", "Secret-1" + K.ENTER),
        ]
        result = fv.boot(before=security_options() + "load SetupServicesStandIn.efi\n",
                         after="SetupBrowserStandIn.efi 2\necho QZ-BROWSER-LEFT\n",
                         boot_manager=False, steps=steps, disk_files=stand_ins,
                         extra_args=RNG, end="exit", timeout=240, name="setup-passwords")
        console = result.console
        self.assertNotRegex(console, r"ASSERT \[", "an image asserted")
        # Asked on create (twice: entry and confirmation), then by each restore.
        self.assertEqual(console.count("Enter BIOS Administrator Password:"), 3)
        self.assertEqual(console.count("Please re-enter your password to confirm:"), 1)
        # The wrong password is refused and the browser stays ...
        refused = console.split("Invalid Password", 1)
        self.assertEqual(len(refused), 2, "the wrong password was not refused")
        self.assertIn("Enter BIOS Administrator Password:", refused[1])
        # ... the right one restores the defaults, which resets: the browser is never left.
        self.assertNotIn("QZ-BROWSER-LEFT", console)

if __name__ == "__main__":
    unittest.main()
