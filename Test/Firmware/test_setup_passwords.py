"""The setup pages' password actions in OVMF, in EDK II's forms browser:
an administrator password created on the Security page through the
password service and dialog stand-ins is asked for by "Restore Security
Settings to Factory Defaults", which refuses a wrong one and goes on (a
reset) with the right one; saved with F10 it lives through a reset, stored
as a salted hash in a variable the operating system cannot reach; a
password created and left without a save is dropped; changed (the old
password required) and then cleared (both new entries left empty), each
saved with F10 across a reset, the store holds a hash of the new password
under a new salt and then nothing. In the main job, BIOS Setup from the
startup menu saves a password created on the Security page with F10."""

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


# Minimum length 8, no other rule, spaces allowed, jumper honoured; bytes 7
# and 9 are condition bytes that no Security question binds.
SECURITY_OPTIONS = bytes([8, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0])


def security_options() -> str:
    return f"setvar QZ_SecurityOptions -guid {VENDOR} -nv -bs -rt ={SECURITY_OPTIONS.hex().upper()}\n"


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


def change_admin_password(old: str, new: str) -> list:
    """The change action from the top of the Security page; `new` empty
    leaves both new entries empty (which clears the password)."""
    return [
        ("Change BIOS Administrator Password", lambda vm: (time.sleep(1), vm.send_keys(K.ENTER))),
        ("Please type in your old password:", old + K.ENTER),
        ("Please type in your new password:", new + K.ENTER),
        ("Please re-enter your password to confirm:", new + K.ENTER),
    ]


def refused_old_password(wrong: str) -> list:
    return [
        ("Change BIOS Administrator Password", lambda vm: (time.sleep(1), vm.send_keys(K.ENTER))),
        ("Please type in your old password:", wrong + K.ENTER),
        ("Invalid Password", K.ENTER),
    ]


def save_with_f10(after: str) -> list:
    return [(after, lambda vm: (time.sleep(1), vm.send_keys(K.F10))), ("Save configuration changes and exit?", "Y")]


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
        result = fv.boot(before="load SetupServicesStandIn.efi\n" + fv.dump(STORE, fv.SCENARIO_GUID)
                         + fv.dump("QZ_SecurityOptions", VENDOR),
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
        # The save stored the form set's variables as they were, bytes no question binds too.
        self.assertEqual(fv.variable(console, "QZ_SecurityOptions", VENDOR), SECURITY_OPTIONS)
        # The change action shows instead of create; the restore refuses the
        # wrong password and resets after the right one.
        page = console.split(fv.VOLUME, 1)[-1]
        self.assertNotIn("Create BIOS Administrator Password", page)
        refused = console.split("Invalid Password", 1)
        self.assertEqual(len(refused), 2, "the wrong password was not refused")
        self.assertIn("Enter BIOS Administrator Password:", refused[1])
        self.assertNotIn("QZ-BROWSER-LEFT", console)

    def test_password_created_changed_and_cleared_reach_the_store_only_with_f10(self):
        discarded, first, second = "Dropped-7", "Secret-1", "Newer-22"
        store = ovmf.VarStore.fresh(tempfile.mkdtemp(prefix="qz-passwords-change-"))

        def session(name: str, steps: list, save: bool = True):
            result = fv.boot(before="load SetupServicesStandIn.efi\n" + fv.dump(STORE, fv.SCENARIO_GUID),
                             after=f"SetupBrowserStandIn.efi 2{' save' if save else ''}\necho QZ-BROWSER-LEFT\n",
                             boot_manager=False, disk_files=stand_ins(), extra_args=RNG, vars_store=store,
                             steps=steps, end="exit" if save else "sentinel", timeout=240, name=name)
            self.assertNotRegex(result.debug, r"ASSERT \[", f"{name}: an image asserted")
            if save:
                self.assertIn("QZ-SAVED 2", result.console, name)
                self.assertNotIn("QZ-BROWSER-LEFT", result.console, f"{name}: no reset after the save")
            return result

        def stored_admin(result, name: str) -> bytes:
            attributes, data = password_store(result.console)
            self.assertEqual(attributes, "NV+BS", f"{name}: non-volatile, boot-service access only")
            self.assertEqual(len(data), 2 * 49, name)
            self.assertEqual(data[49:], bytes(49), f"{name}: the power-on slot stays empty")
            for password in (discarded, first, second):
                for clear in (password.encode("utf-16-le"), password.encode("ascii")):
                    self.assertNotIn(clear, data, f"{name}: {password} in clear text")
            return data[:49]

        def pbkdf2(password: str, salt: bytes) -> bytes:
            return hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, 10000)

        # Boot 1: a password created and left with ESC is dropped: setup
        # entered again offers to create one; the one created then is saved.
        fv.boot(before=security_options() + "load SetupServicesStandIn.efi\n",
                after="SetupBrowserStandIn.efi 2\nSetupBrowserStandIn.efi 2 save\n", boot_manager=False,
                disk_files=stand_ins(), extra_args=RNG, vars_store=store,
                steps=create_admin_password(discarded)
                + [("[password-notify] AdminPW set", lambda vm: (time.sleep(1), vm.send_keys(K.ESC))),
                   ("QZ-SENDFORM 2", lambda vm: None)]
                + create_admin_password(first) + save_with_f10("[password-notify] AdminPW set"),
                end="exit", timeout=180, name="setup-passwords-change-created")

        # Boot 2: a wrong old password is refused before any new one is asked
        # for; the right one changes the password, saved with F10.
        changed = session("setup-passwords-change-changed",
                          refused_old_password("Wrong-99") + change_admin_password(first, second)
                          + save_with_f10("Change BIOS Administrator Password"))
        created = stored_admin(changed, "after create")
        self.assertEqual(created[0], 1)
        self.assertEqual(created[17:], pbkdf2(first, created[1:17]))
        refused = changed.console.split("Invalid Password", 1)
        self.assertEqual(len(refused), 2, "the wrong old password was not refused")
        self.assertNotIn("Please type in your new password:", refused[0])

        # Boot 3: the first password no longer opens the change; the second
        # does, and two empty new entries clear it, saved with F10.
        cleared = session("setup-passwords-change-cleared",
                          refused_old_password(first) + change_admin_password(second, "")
                          + save_with_f10("[password-notify] AdminPW cleared"))
        after_change = stored_admin(cleared, "after change")
        salt = after_change[1:17]
        self.assertEqual(after_change[0], 1)
        self.assertNotEqual(salt, created[1:17], "the new password has a salt of its own")
        self.assertEqual(after_change[17:], pbkdf2(second, salt))
        self.assertEqual(len(cleared.console.split("Invalid Password")), 2, "the replaced password was not refused")

        # Boot 4: nothing stored, and the Security page offers to create a password again.
        result = session("setup-passwords-change-after-clear",
                         [("Create BIOS Administrator Password", K.ESC)], save=False)
        self.assertEqual(stored_admin(result, "after clear"), bytes(49))
        page = result.console.split(fv.VOLUME, 1)[-1]
        self.assertNotIn("Change BIOS Administrator Password", page)
        self.assertRegex(result.console, r"QZ-SENDFORM 2 Success")


    def test_bios_setup_from_the_startup_menu_saves_a_created_password_with_f10(self):
        password = "Secret-1"
        store = ovmf.VarStore.fresh(tempfile.mkdtemp(prefix="qz-passwords-menu-"))
        # Boot 1: ESC, F10 (BIOS Setup): Main, left with ESC, then Security.
        saved = fv.boot({"BootManagerScenario": "prompt=30"},
                        before=security_options() + "load SetupServicesStandIn.efi\n",
                        disk_files={"SetupServicesStandIn.efi": ovmf.image("SetupServicesStandIn.efi")},
                        extra_args=RNG, vars_store=store,
                        steps=[("Press ESC for Startup Menu", K.ESC), ("Update System BIOS", K.F10),
                               ("Change Date And Time", K.ESC)]
                        + create_admin_password(password) + save_with_f10("[password-notify] AdminPW set"),
                        end="exit", timeout=180, name="setup-passwords-startup-menu")
        self.assertNotRegex(saved.debug, r"ASSERT \[", "an image asserted")
        self.assertNotIn("[boot-manager] startup menu returned", saved.console, "no reset after the save")
        result = fv.boot(before=fv.dump(STORE, fv.SCENARIO_GUID), boot_manager=False, vars_store=store,
                         timeout=90, name="setup-passwords-startup-menu-after-reset")
        attributes, data = password_store(result.console)
        self.assertEqual(attributes, "NV+BS")
        self.assertEqual(data[0], 1)
        self.assertEqual(data[17:49], hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), data[1:17], 10000))


if __name__ == "__main__":
    unittest.main()
