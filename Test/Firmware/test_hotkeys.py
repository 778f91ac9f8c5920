"""The remote-management hot keys in OVMF, as a person meets them at the
boot prompt: the F4/F6 line from BootPolicyDxe's GetPromptString when the
ME stand-in is ready, and F6 asking for the administrator password, whose
right answer alone confirms the MEBx request (ME request flags bit 11)."""

import re
import unittest

import fv_platform as fv
from ovmf import Key
from test_boot_manager import PASSWORD_PROMPT, admin_password_setting

F4_LINE = "Press [F4] to initiate CIRA."
F6_LINE = "Press [F6] to enter the MEBx Setup Menu."
ESC_LINE = "Press ESC for Startup Menu"
PASSWORD = "Qz-Admin1"
# The ME stand-in publishes its request flags here whenever they change.
SHOW_FLAGS = f"dmpstore MeRequestFlags -guid {fv.SCENARIO_GUID}\n"


def request_flags(console: str) -> int:
    """The ME request flags dmpstore printed (little-endian, 4 bytes)."""
    m = re.search(r"MeRequestFlags.*DataSize = 0x04\s*\n\s*00000000: ((?:[0-9A-F]{2} ){3}[0-9A-F]{2})", console)
    if not m:
        raise AssertionError("no MeRequestFlags in the console:\n" + console[-2000:])
    return int.from_bytes(bytes.fromhex(m.group(1).replace(" ", "")), "little")


def prompt_lines(console: str) -> list:
    """The lines the boot prompt showed, up to the boot manager's next line."""
    after = console.split(ESC_LINE, 1)[1]
    return [line for line in after.split("[boot-manager]", 1)[0].splitlines() if line.strip()]


class HotkeyPrompt(unittest.TestCase):

    def test_prompt_offers_the_keys_the_me_allows(self):
        cases = [
            ("amt-ready", [F4_LINE, F6_LINE]),
            ("amt-ready,me-flags=0x1000", [F6_LINE]),
            # The ME settings entry behind two others is found; in a table
            # whose length ends before it, it is not, and F4 is not offered.
            ("amt-ready,settings-before=2", [F4_LINE, F6_LINE]),
            ("amt-ready,settings-before=2,settings-length=0x50", [F6_LINE]),
            ("amt-ready,q12,mebx-sol", []),
            ("", []),
        ]
        for scenario, lines in cases:
            with self.subTest(scenario=scenario):
                result = fv.boot({"MeScenario": scenario}, name=f"hotkeys-prompt-{scenario or 'none'}")
                self.assertEqual(prompt_lines(result.console), lines)


class MebxHotkey(unittest.TestCase):

    def boot_with_f6(self, answers, name, mebx="mebx-ready", wait="stall 500000\n", more_steps=()):
        """F6 at the prompt, then the password answers typed in turn; the
        shell runs `wait` after the boot manager, then shows the flags."""
        steps = [(F6_LINE, Key.F6)]
        steps += [(PASSWORD_PROMPT if i == 0 else "Invalid password", answer + Key.ENTER)
                  for i, answer in enumerate(answers)]
        script = fv.script({"MeScenario": f"amt-ready,{mebx},me-flags=0x8",
                            "BootManagerScenario": "prompt=10"},
                           before=admin_password_setting(PASSWORD)) + wait + SHOW_FLAGS
        return fv.ovmf.boot(fv.files(), script, steps=steps + list(more_steps), timeout=120, name=name)

    def test_f6_with_the_right_password_confirms_the_mebx_request(self):
        result = self.boot_with_f6([PASSWORD], "hotkeys-f6-right")
        console = result.console
        self.assertIn("[password-standin] accepted", console)
        self.assertNotIn(PASSWORD, console.split(PASSWORD_PROMPT, 1)[1], "the password was echoed")
        # CIRA (bit 3) went, the confirmed MEBx request (bit 11) came.
        self.assertEqual(request_flags(console), 0x800)

    def test_f6_with_a_wrong_password_leaves_the_request_unconfirmed(self):
        result = self.boot_with_f6(["guess1", "guess2", "guess3"], "hotkeys-f6-wrong")
        console = result.console
        self.assertIn("[password-standin] refused", console)
        self.assertEqual(request_flags(console), 0x0)

    def test_f6_before_the_mebx_is_ready_asks_once_it_is(self):
        # The stand-in announces the MEBx 3 s after the boot start, at the
        # next wait for a key: the boot manager has gone on by then, and the
        # password is asked while the shell's pause waits.
        result = self.boot_with_f6([PASSWORD], "hotkeys-f6-late", mebx="mebx-late=3", wait="pause\n",
                                   more_steps=[("[password-standin] accepted", Key.ENTER)])
        console = result.console
        self.assertLess(console.index("[boot-manager] continuing normal boot"), console.index(PASSWORD_PROMPT))
        self.assertIn("[password-standin] accepted", console)
        self.assertEqual(request_flags(result.console), 0x800)


if __name__ == "__main__":
    unittest.main()
