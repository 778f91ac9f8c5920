"""The boot manager stand-in drives BootPolicyDxe's callbacks in OVMF: a
remote setup-entry request starts LaunchMenuApp from its firmware file only
when CheckAccess grants it; ESC at the boot prompt starts it too.

Each scenario is one boot: the stand-ins' scenario variables, shell lines
before the boot manager runs, the keys typed at the lines they wait for, the
lines the console must show (`present` anywhere, `in_order` one after the
other) and the texts it must not show (`absent`, or `absent_after` a line)."""

from __future__ import annotations

import dataclasses
import hashlib
import unittest

import fv_platform as fv
from ovmf import Key

# The startup menu's key line (the menu stand-in draws it under the items);
# Enter there chooses the highlighted first item, Continue Boot.
MENU_STARTED = "Up/Down/Home/End: move"
CONTINUE_BOOT = (MENU_STARTED, Key.ENTER)
PASSWORD_PROMPT = "Enter administrator password:"
ESC_PROMPT = "Press ESC for Startup Menu"


def admin_password_setting(password: str) -> str:
    """The shell line storing an administrator password in the stand-ins'
    password store: per password a set byte, 16 bytes of salt and
    PBKDF2-HMAC-SHA256 (10000 rounds) of the UCS-2 password; non-volatile,
    boot-service access only."""
    salt = bytes(range(0x30, 0x40))
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, 10000)
    store = bytes([1]) + salt + digest + bytes(49)
    return f"setvar QzPasswordStore -guid {fv.SCENARIO_GUID} -nv -bs ={store.hex().upper()}\n"


@dataclasses.dataclass
class Scenario:
    name: str
    scenarios: dict
    before: str = ""
    keys: list = dataclasses.field(default_factory=list)
    present: list = dataclasses.field(default_factory=list)
    in_order: list = dataclasses.field(default_factory=list)
    absent: list = dataclasses.field(default_factory=list)
    absent_after: tuple | None = None     # (line, text not shown after it)
    counts: dict = dataclasses.field(default_factory=dict)


SCENARIOS = [
    Scenario("setup_entry_request_granted_starts_launch_menu",
             {"MeScenario": "q6", "PasswordScenario": "grant"},
             keys=[CONTINUE_BOOT],
             present=["[boot-manager] I: setup entry: TRUE",
                      "[boot-manager] D: remote request dispatch: Success",
                      # A setup-entry request also asks for a full boot.
                      "[boot-manager] full boot request: yes"],
             in_order=["[password-standin] CheckAccess granted", MENU_STARTED]),
    Scenario("setup_entry_request_refused_does_not_start_launch_menu",
             {"MeScenario": "q6", "PasswordScenario": "refuse"},
             present=["[password-standin] CheckAccess refused",
                      "[boot-manager] D: remote request dispatch: Access Denied"],
             absent=[MENU_STARTED]),
    Scenario("setup_entry_asks_for_the_administrator_password",
             {"MeScenario": "q6"}, before=admin_password_setting("Qz-Admin1"),
             keys=[(PASSWORD_PROMPT, "Qz-Admin1" + Key.ENTER), CONTINUE_BOOT],
             in_order=[PASSWORD_PROMPT, "[password-standin] accepted", MENU_STARTED],
             absent_after=(PASSWORD_PROMPT, "Qz-Admin1")),
    Scenario("wrong_administrator_password_refuses_setup_entry",
             {"MeScenario": "q6"}, before=admin_password_setting("Qz-Admin1"),
             keys=[(PASSWORD_PROMPT, "guess" + Key.ENTER), ("Invalid password", "guess2" + Key.ENTER),
                   ("Invalid password", "guess3" + Key.ENTER)],
             present=["[password-standin] refused",
                      "[boot-manager] D: remote request dispatch: Access Denied"],
             absent=[MENU_STARTED],
             counts={PASSWORD_PROMPT: 3}),
    Scenario("without_request_interface",
             {"MeScenario": "no-request,q6"},
             present=["[boot-manager] A: no remote boot: TRUE",
                      "[boot-manager] I: setup entry: FALSE",
                      "[boot-manager] D: remote request dispatch: Success"],
             absent=["CheckAccess", MENU_STARTED]),
    # The storage redirection controller is connected and the request handed
    # on; nothing boots it yet.
    Scenario("pending_remote_boot_request",
             {"MeScenario": "asf=1"},
             present=["[boot-manager] A: no remote boot: FALSE",
                      "[boot-manager] D: remote request dispatch: Not Found"]),
    Scenario("escape_at_prompt_starts_launch_menu",
             {"BootManagerScenario": "prompt=30"},
             keys=[(ESC_PROMPT, Key.ESC), CONTINUE_BOOT],
             present=["[boot-manager] startup menu returned: Success"],
             in_order=[ESC_PROMPT, "[boot-manager] starting the startup menu", MENU_STARTED]),
]


class BootManagerCallbacks(unittest.TestCase):

    def check(self, scenario: Scenario):
        result = fv.boot(scenario.scenarios, before=scenario.before, steps=scenario.keys,
                         name="bm-" + scenario.name.replace("_", "-"))
        console = result.console
        for line in scenario.present:
            self.assertIn(line, console)
        position = -1
        for line in scenario.in_order:
            found = console.find(line, position + 1)
            self.assertGreater(found, position, f"{line!r} missing, or not after the line before it")
            position = found
        for text in scenario.absent:
            self.assertNotIn(text, console)
        if scenario.absent_after:
            line, text = scenario.absent_after
            self.assertIn(line, console)
            self.assertNotIn(text, console.split(line, 1)[1], f"{text!r} shown after {line!r}")
        for line, count in scenario.counts.items():
            self.assertEqual(console.count(line), count, line)


def _add_test(scenario: Scenario):
    # One test per scenario, so that each boots in its own process.
    setattr(BootManagerCallbacks, "test_" + scenario.name, lambda self: self.check(scenario))


for _scenario in SCENARIOS:
    _add_test(_scenario)


if __name__ == "__main__":
    unittest.main()
