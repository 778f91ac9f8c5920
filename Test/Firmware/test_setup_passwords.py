"""The setup pages' password actions in OVMF, in EDK II's forms browser:
an administrator password created on the Security page through the
password service and dialog stand-ins is asked for by "Restore Security
Settings to Factory Defaults", which refuses a wrong one and goes on (a
reset) with the right one; saved with F10 it lives through a reset, stored
as a salted hash in a variable the operating system cannot reach."""

import hashlib
import re
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402

VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
STORE = "QzPasswordStore"    # PlatformStandIns/Include/PasswordStore.h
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


def stand_ins() -> dict:
    return {name: ovmf.image(name, "DEBUG") for name in ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")}


def create_admin_password(password: str) -> list:
    return [
        ("Create BIOS Administrator Password", K.ENTER),
        ("Enter BIOS Administrator Password:", password + K.ENTER),
        ("Please re-enter your password to confirm:", password + K.ENTER),
    ]


def restore_asks_for(wrong: str, right: str) -> list:
    """The restore action refuses `wrong`, then takes `right` (and resets)."""
    return [
        ("Enter BIOS Administrator Password:", wrong + K.ENTER),
        ("Invalid Password", K.ENTER),
        ("Restore Security Settings", K.ENTER),
        ("Enter BIOS Administrator Password:", right + K.ENTER),
    ]


def password_store(console: str) -> tuple:
    """The attributes dmpstore shows for the password store and its bytes."""
    header = re.search(rf"^Variable ([A-Z+]+) '{fv.SCENARIO_GUID}:{STORE}'", console, re.M | re.I)
    return (header.group(1) if header else None), fv.variable(console, STORE, fv.SCENARIO_GUID)


class AdministratorPasswordInTheBrowser(unittest.TestCase):

    def test_created_password_guards_the_security_defaults(self):
        steps = create_admin_password("Secret-1") + [
            ("[password-notify] AdminPW set", choose("Restore Security Settings")),
        ] + restore_asks_for("Wrong-99", "Secret-1")
        result = fv.boot(before=security_options() + "load SetupServicesStandIn.efi\n",
                         after="SetupBrowserStandIn.efi 2\necho QZ-BROWSER-LEFT\n",
                         boot_manager=False, steps=steps, disk_files=stand_ins(),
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

    def test_password_saved_with_f10_lives_through_a_reset_as_a_salted_hash(self):
        password = "Secret-1"
        store = ovmf.VarStore.fresh(tempfile.mkdtemp(prefix="qz-passwords-"))
        # Boot 1: create the password, save with F10; leaving setup with a save resets.
        saved = fv.boot(before=security_options() + "load SetupServicesStandIn.efi\n",
                        after="SetupBrowserStandIn.efi 2 save\necho QZ-BROWSER-LEFT\n",
                        boot_manager=False, disk_files=stand_ins(), extra_args=RNG, vars_store=store,
                        steps=create_admin_password(password) + [
                            ("[password-notify] AdminPW set", lambda vm: (time.sleep(1), vm.send_keys(K.F10))),
                            ("Save configuration changes and exit?", "Y"),
                        ], end="exit", timeout=180, name="setup-passwords-saved")
        self.assertIn("QZ-SAVED 2", saved.console)
        self.assertNotIn("QZ-BROWSER-LEFT", saved.console, "no reset after the save")
        # Boot 2: the stored password, then the Security page asks for it.
        result = fv.boot(before="load SetupServicesStandIn.efi\n" + fv.dump(STORE, fv.SCENARIO_GUID),
                         after="SetupBrowserStandIn.efi 2\necho QZ-BROWSER-LEFT\n",
                         boot_manager=False, disk_files=stand_ins(), extra_args=RNG, vars_store=store,
                         steps=[("Change BIOS Administrator Password", choose("Restore Security Settings"))]
                         + restore_asks_for("Wrong-99", password),
                         end="exit", timeout=180, name="setup-passwords-after-reset")
        console = result.console
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        attributes, data = password_store(console)
        self.assertEqual(attributes, "NV+BS", "non-volatile, boot-service access only")
        # Two slots (administrator, power-on) of: set flag, 16-byte salt, 32-byte hash.
        self.assertEqual(len(data), 2 * (1 + 16 + 32))
        admin, power_on = data[:49], data[49:]
        self.assertEqual(admin[0], 1)
        self.assertEqual(power_on, bytes(49))
        salt, digest = admin[1:17], admin[17:49]
        self.assertEqual(digest, hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, 10000))
        for clear in (password.encode("utf-16-le"), password.encode("ascii")):
            self.assertNotIn(clear, data)
        # The change action shows instead of create; the restore refuses the
        # wrong password and resets after the right one.
        page = console.split(fv.VOLUME, 1)[-1]
        self.assertNotIn("Create BIOS Administrator Password", page)
        refused = console.split("Invalid Password", 1)
        self.assertEqual(len(refused), 2, "the wrong password was not refused")
        self.assertIn("Enter BIOS Administrator Password:", refused[1])
        self.assertNotIn("QZ-BROWSER-LEFT", console)

if __name__ == "__main__":
    unittest.main()
