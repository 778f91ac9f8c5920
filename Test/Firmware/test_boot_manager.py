"""The boot manager stand-in drives BootPolicyDxe's callbacks in OVMF: a
remote setup-entry request starts LaunchMenuApp from its firmware file only
when CheckAccess grants it; ESC at the boot prompt starts it too."""

import hashlib
import unittest

import fv_platform as fv
from ovmf import Key

# The startup menu's key line (the menu stand-in draws it under the items);
# Enter there chooses the highlighted first item, Continue Boot.
MENU_STARTED = "Up/Down/Home/End: move"
CONTINUE_BOOT = (MENU_STARTED, Key.ENTER)
PASSWORD_PROMPT = "Enter administrator password:"


def admin_password_setting(password: str) -> str:
    """The shell line storing an administrator password in the stand-ins'
    password store: per password a set byte, 16 bytes of salt and
    PBKDF2-HMAC-SHA256 (10000 rounds) of the UCS-2 password; non-volatile,
    boot-service access only."""
    salt = bytes(range(0x30, 0x40))
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, 10000)
    store = bytes([1]) + salt + digest + bytes(49)
    return f"setvar QzPasswordStore -guid {fv.SCENARIO_GUID} -nv -bs ={store.hex().upper()}\n"


class BootManagerCallbacks(unittest.TestCase):

    def test_setup_entry_request_granted_starts_launch_menu(self):
        result = fv.boot({"MeScenario": "q6", "PasswordScenario": "grant"}, name="bm-setup-granted",
                         steps=[CONTINUE_BOOT])
        console = result.console
        self.assertIn("[boot-manager] I: setup entry: TRUE", console)
        granted = console.find("[password-standin] CheckAccess granted")
        self.assertGreaterEqual(granted, 0)
        self.assertGreater(console.find(MENU_STARTED, granted), granted)
        self.assertIn("[boot-manager] D: remote request dispatch: Success", console)
        # A setup-entry request also asks for a full boot.
        self.assertIn("[boot-manager] full boot request: yes", console)

    def test_setup_entry_request_refused_does_not_start_launch_menu(self):
        result = fv.boot({"MeScenario": "q6", "PasswordScenario": "refuse"}, name="bm-setup-refused")
        console = result.console
        self.assertIn("[password-standin] CheckAccess refused", console)
        self.assertNotIn(MENU_STARTED, console)
        self.assertIn("[boot-manager] D: remote request dispatch: Access Denied", console)

    def test_setup_entry_asks_for_the_administrator_password(self):
        before = admin_password_setting("Qz-Admin1")
        result = fv.boot({"MeScenario": "q6"}, before=before, name="bm-password-right",
                         steps=[(PASSWORD_PROMPT, "Qz-Admin1" + Key.ENTER), CONTINUE_BOOT])
        console = result.console
        self.assertIn("[password-standin] accepted", console)
        self.assertIn(MENU_STARTED, console)
        self.assertNotIn("Qz-Admin1", console.split(PASSWORD_PROMPT, 1)[1], "the password was echoed")

    def test_wrong_administrator_password_refuses_setup_entry(self):
        before = admin_password_setting("Qz-Admin1")
        wrong = [(PASSWORD_PROMPT, "guess" + Key.ENTER)]
        result = fv.boot({"MeScenario": "q6"}, before=before, name="bm-password-wrong",
                         steps=[wrong[0], ("Invalid password", "guess2" + Key.ENTER),
                                ("Invalid password", "guess3" + Key.ENTER)])
        console = result.console
        self.assertEqual(console.count(PASSWORD_PROMPT), 3)
        self.assertIn("[password-standin] refused", console)
        self.assertNotIn(MENU_STARTED, console)
        self.assertIn("[boot-manager] D: remote request dispatch: Access Denied", console)

    def test_without_request_interface(self):
        result = fv.boot({"MeScenario": "no-request,q6"}, name="bm-no-request")
        console = result.console
        self.assertIn("[boot-manager] A: no remote boot: TRUE", console)
        self.assertIn("[boot-manager] I: setup entry: FALSE", console)
        self.assertIn("[boot-manager] D: remote request dispatch: Success", console)
        self.assertNotIn("CheckAccess", console)
        self.assertNotIn(MENU_STARTED, console)

    def test_pending_remote_boot_request(self):
        result = fv.boot({"MeScenario": "asf=1"}, name="bm-remote-boot")
        self.assertIn("[boot-manager] A: no remote boot: FALSE", result.console)
        # The storage redirection controller is connected and the request
        # handed on; nothing boots it yet.
        self.assertIn("[boot-manager] D: remote request dispatch: Not Found", result.console)

    def test_escape_at_prompt_starts_launch_menu(self):
        result = fv.boot({"BootManagerScenario": "prompt=30"},
                         steps=[("Press ESC for Startup Menu", Key.ESC), CONTINUE_BOOT], name="bm-escape")
        console = result.console
        prompt = console.find("Press ESC for Startup Menu")
        self.assertGreater(console.find("[boot-manager] starting the startup menu", prompt), prompt)
        self.assertIn(MENU_STARTED, console[prompt:])
        self.assertIn("[boot-manager] startup menu returned: Success", console)


if __name__ == "__main__":
    unittest.main()
