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

import os
import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402
import form_walk as fw  # noqa: E402
from test_startup_menu import write_png  # noqa: E402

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


# The Advanced questions changed and saved: (form, prompt, variable, byte,
# value chosen, the listed default), and the keys that choose the value.
FAST_BOOT = ("Boot Options", "Fast Boot", "QZ_BootOptions", 2, 1, 0)
OPTION_ROM_POLICY = ("Option ROM Launch Policy", "Configure Option ROM Launch Policy", "QZ_DeviceOptions", 3, 1, 0)
BOOT_OPTIONS = bytes.fromhex("010000000101")     # network, CD-ROM and USB boot on, fast boot off
DEVICE_OPTIONS = bytes.fromhex("0000000000")
ADVANCED_BYTES = {
    "SetupMiscMemFlags": {0: 1},                  # settings may change; no power-on password
    "QZ_SecurityOptions": {0: 8, 7: 1},           # the option ROM policy may change
}


def listed_default(form: str, prompt: str, fallback: int) -> int:
    """The default the Advanced form tables list for a question, where they
    list the form already; else the default the setup pages are specified with."""
    forms, _ = fw.read_form_set("Advanced") if fw.form_set_tables("Advanced") else ({}, {})
    for title, rows in forms.values():
        for row in rows:
            if title == form and fw.prompt_of(row) == prompt:
                starred = fw.re.search(r'(\d+) "[^"]*"\*', row["values"])
                ticked = fw.re.search(r"default (\d+)", row["values"])
                return int((starred or ticked).group(1))
    return fallback


class AdvancedSaveAndDefaults(unittest.TestCase):

    def test_f10_saves_only_the_changed_bytes_and_f9_restores_the_listed_defaults(self):
        vendor = fw.variable_layouts()["QZ_BootOptions"][0]
        config = fw.Configuration(ADVANCED_BYTES)
        shown = {}

        def change_and_save(vm):
            browser = fw.Browser(vm)
            browser.settle()
            browser.highlight(FAST_BOOT[0])
            browser.press(ovmf.Key.ENTER)
            browser.highlight(FAST_BOOT[1])
            browser.press(" ")                                   # tick the box
            shown["ticked"] = browser.value_of(FAST_BOOT[1])
            browser.press(ovmf.Key.ESC)
            browser.highlight(OPTION_ROM_POLICY[0])
            browser.press(ovmf.Key.ENTER)
            browser.highlight(OPTION_ROM_POLICY[1])
            browser.press(ovmf.Key.ENTER)                        # the option list
            browser.press(ovmf.Key.DOWN)
            browser.press(ovmf.Key.ENTER)
            shown["chosen"] = browser.value_of(OPTION_ROM_POLICY[1])
            vm.send_keys(ovmf.Key.F10)
            vm.expect("Press 'Y'")
            vm.send_keys("Y")
            browser.settle()
            vm.send_keys(ovmf.Key.ESC, ovmf.Key.ESC)

        def load_defaults(vm):
            browser = fw.Browser(vm)
            browser.settle()
            browser.highlight(OPTION_ROM_POLICY[0])
            browser.press(ovmf.Key.ENTER)
            shown["reloaded"] = browser.value_of(OPTION_ROM_POLICY[1])
            vm.send_keys(ovmf.Key.F9)
            vm.expect("Load default configuration?")
            browser.press("Y")
            shown["default"] = browser.value_of(OPTION_ROM_POLICY[1])
            browser.press(ovmf.Key.ESC)
            browser.highlight(FAST_BOOT[0])
            browser.press(ovmf.Key.ENTER)
            shown["cleared"] = browser.value_of(FAST_BOOT[1])
            vm.send_keys(ovmf.Key.F10)
            vm.expect("Press 'Y'")
            vm.send_keys("Y")
            browser.settle()
            vm.send_keys(ovmf.Key.ESC, ovmf.Key.ESC)

        before = (f"setvar QZ_BootOptions -guid {vendor} -bs -rt -nv ={BOOT_OPTIONS.hex()}\n"
                  f"setvar QZ_DeviceOptions -guid {vendor} -bs -rt -nv ={DEVICE_OPTIONS.hex()}\n"
                  "load SetupServicesStandIn.efi\n")
        stores = fw.declared_varstores("Advanced") - {"QZ_BootOptions", "QZ_DeviceOptions"}
        after = (fw.setvars(config, stores | set(ADVANCED_BYTES))
                 + "SetupBrowserStandIn.efi 1\n" + fv.dump("QZ_BootOptions", vendor) + fv.dump("QZ_DeviceOptions", vendor)
                 + "SetupBrowserStandIn.efi 1\n" + fv.dump("QZ_BootOptions", vendor) + fv.dump("QZ_DeviceOptions", vendor))
        stand_ins = {n: ovmf.image(n, "DEBUG") for n in STAND_INS}
        result = fv.boot(before=before, after=after, boot_manager=False, disk_files=stand_ins,
                         steps=[(FAST_BOOT[0], change_and_save), ("QZ-DUMP QZ_DeviceOptions", lambda vm: None),
                                (FAST_BOOT[0], load_defaults)],
                         timeout=240, name="setup-forms-save-defaults")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        self.assertEqual(shown["ticked"], "[X]")
        self.assertEqual(shown["chosen"], "<All UEFI>")

        # F10: RouteConfig stored the two changed bytes and nothing else.
        saved_boot = bytearray(BOOT_OPTIONS)
        saved_boot[FAST_BOOT[3]] = FAST_BOOT[4]
        saved_device = bytearray(DEVICE_OPTIONS)
        saved_device[OPTION_ROM_POLICY[3]] = OPTION_ROM_POLICY[4]
        self.assertEqual(fv.variable(result.console, "QZ_BootOptions", vendor, 0), bytes(saved_boot))
        self.assertEqual(fv.variable(result.console, "QZ_DeviceOptions", vendor, 0), bytes(saved_device))

        # F9: the listed defaults, on the form and, after F10, in the variables.
        self.assertEqual(shown["reloaded"], "<All UEFI>", "the saved choice read back")
        self.assertEqual(shown["default"], "<All Legacy>")
        self.assertEqual(shown["cleared"], "[ ]")
        for form, prompt, name, offset, _, fallback in (FAST_BOOT, OPTION_ROM_POLICY):
            stored = fv.variable(result.console, name, vendor, 1)
            self.assertEqual(stored[offset], listed_default(form, prompt, fallback), prompt)

    def test_screenshot_of_an_advanced_form_on_the_graphics_console(self):
        # With a graphics console the browser draws 100 columns, on both consoles.
        log_dir = Path(os.environ.get("QZ_FW_LOG_DIR") or tempfile.mkdtemp(prefix="qz-shot-"))
        log_dir.mkdir(parents=True, exist_ok=True)
        png = log_dir / "setup-forms-option-rom-policy.png"

        def shoot(vm):
            browser = fw.Browser(vm, columns=100)
            browser.settle()
            browser.highlight(OPTION_ROM_POLICY[0])
            browser.press(ovmf.Key.ENTER)
            self.assertTrue(browser.screen.find("Configure Option ROM"), "the form is not shown")
            ppm = log_dir / "setup-forms-option-rom-policy.ppm"
            vm.screendump(ppm)
            write_png(ppm.read_bytes(), png)
            ppm.unlink()
            vm.send_keys(ovmf.Key.ESC, ovmf.Key.ESC)

        stand_ins = {n: ovmf.image(n, "DEBUG") for n in STAND_INS}
        fv.boot(before="load SetupServicesStandIn.efi\n", after="SetupBrowserStandIn.efi 1\n", boot_manager=False,
                disk_files=stand_ins, steps=[(FAST_BOOT[0], shoot)], extra_args=["-device", "VGA"],
                timeout=180, name="setup-forms-screenshot")
        print(f"screenshot: {png}")
        data = png.read_bytes()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertGreaterEqual(struct.unpack(">II", data[16:24]), (640, 480))

if __name__ == "__main__":
    unittest.main()
