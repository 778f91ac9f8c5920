"""The setup form sets in EDK II's forms browser, walked over the serial
console as a person would: each form set opened once, every form its
configuration shows entered by keys, and every form compared with its form
table (form_walk.py): the rows the table's conditions hide are absent, the
grayed ones present but drawn grayed and skipped by the highlight, the rest
present in order.

The configuration: the condition and storage variables of a form set are
written by the test after the setup pages driver started (zeros but for the
bytes below), so what each form must show follows from the tables and these
bytes alone. The front-end stand-in sets SetupMiscMemFlags byte 0 (the user
may change settings), as the platform does."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402
import form_walk as fw  # noqa: E402

STAND_INS = ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")
# SetupBrowserStandIn.efi's form set numbers.
FORM_SET_NUMBER = {"UefiDrivers": 0, "Advanced": 1, "Security": 2, "Main": 3}

MAIN_BYTES = {
    "SetupMiscMemFlags": {0: 1},                  # settings may change; no passwords
    "SecurtiyMemFlags": {7: 1},                   # machine unique data editable
    "RestoreApplyDisplay": {0: 1, 2: 1},          # restore from USB and apply custom defaults grayed
    "QzNetUpdateBiosViaNetwork": {0: 1},          # network BIOS updates allowed
    "QzNetBiosUpdateFrequencyType": {0: 2},
    "QzNetworkTransferOptDataTransferTimeout": {0: 30},
    # The basic system information view; feature bytes on one line. (Lines
    # the setup pages fill in at run time, memory slots and USB-C
    # controllers, stay hidden: their prompts are not in the tables.)
    "SetupMemFlags": {1: 1},
    "QzCpuFlags": {0: 1, 1: 1},                   # two processors
    "PlatformSupport": {0: 1, 7: 1, 26: 1, 31: 1},
}

SECURITY_BYTES = {
    "SetupMiscMemFlags": {0: 1},
    "SecurtiyMemFlags": {0: 1},
    "PlatformSupport": {24: 1, 25: 1, 27: 1},     # TPM form and clear-password jumper present
    "TovrinInfo": {1: 1},                         # the cover lock is there
    "IntelTechnologiesOptions": {0: 1, 5: 1},     # TXT offered, VT-d off: TXT grayed
    "MeoptionsFactoryConfigFlags": {0: 1},
    "TpmOptions": {0: 1},
    "SoftwareGuardTech": {0: 1, 1: 2},
    "QZ_MbrSaveRestore": {1: 1},                  # an MBR disk, no GPT disk
    "QZ_SecurityOptions": {0: 8},
    "WakeOnLanPowerOnPasswordPolicy": {0: 1},
}


def walk_form_set(test: unittest.TestCase, form_set: str, bytes_set: dict, name: str) -> fw.FormWalk:
    """One boot: the configuration written, the form set opened, every form
    it shows walked from its first form, then left with Esc."""
    forms, hidden = fw.read_form_set(form_set)
    test.assertTrue(forms, f"no form table of {form_set}")
    config = fw.Configuration(bytes_set)
    widths = fw.hidden_widths(hidden)
    names = fw.condition_names(forms) | fw.storage_names(forms)
    top = min(forms)
    first = next(r for r in fw.visible_rows(forms[top][1], config, widths) if r.prompt)
    walks = []

    def walk(vm):
        browser = fw.Browser(vm)
        browser.settle()
        walker = fw.FormWalk(browser, forms, config, widths)
        walker.run(top)
        walks.append(walker)
        vm.send_keys(*[ovmf.Key.ESC] * (walker.depth + 1))

    after = (fw.setvars(config, names)
             + f"SetupBrowserStandIn.efi {FORM_SET_NUMBER[form_set]}\n"
             + "".join(fv.dump(n, config.layouts[n][0]) for n in sorted(names)))
    stand_ins = {n: ovmf.image(n, "DEBUG") for n in STAND_INS}
    result = fv.boot(before="load SetupServicesStandIn.efi\n", after=after, boot_manager=False,
                     steps=[(first.prompt, walk)], disk_files=stand_ins, timeout=240, name=name)
    test.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
    test.assertRegex(result.console, rf"QZ-SENDFORM {FORM_SET_NUMBER[form_set]} Success")
    # The walk's premise: nothing rewrote the configuration while the browser ran.
    for n in sorted(names):
        test.assertEqual(fv.variable(result.console, n, config.layouts[n][0]), config.values[n], n)
    walker = walks[0]
    test.assertEqual(walker.failures, [], "\n\n".join(walker.failures))
    print(f"{form_set}: walked forms {walker.walked}")
    return walker


class SetupFormsInTheBrowser(unittest.TestCase):

    def test_main_forms_show_what_their_tables_say(self):
        walker = walk_form_set(self, "Main", MAIN_BYTES, "setup-forms-main")
        # "Apply Custom Defaults and Exit" is grayed: its form is never entered.
        self.assertEqual(sorted(walker.walked), [1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 32785, 32787])

    def test_security_forms_show_what_their_tables_say(self):
        walker = walk_form_set(self, "Security", SECURITY_BYTES, "setup-forms-security")
        # Password Policies is grayed without passwords; Tovrin is reached by a callback.
        self.assertEqual(sorted(walker.walked), [1, 3, 7, 8, 10, 12])


if __name__ == "__main__":
    unittest.main()
