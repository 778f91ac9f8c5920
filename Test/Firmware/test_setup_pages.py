"""The setup pages in OVMF: dispatched from the project's firmware volume, the
driver registers its four form sets, EDK II's forms browser opens each of
them, and a question changed and saved in the browser reaches its variable
through the driver's RouteConfig."""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402

VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
MANUFACTURING = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"

# Variables the platform's drivers create before setup and the Advanced
# forms bind (name, size, vendor); zero bytes show the forms' questions.
ADVANCED_PLATFORM_VARIABLES = (
    ("QZ_SetupLanguage", 2, VENDOR), ("UefiCAState", 1, VENDOR), ("DeviceGuardState", 1, VENDOR),
    ("UefiCaAllowDisable", 1, VENDOR), ("AfterPowerLoss", 1, VENDOR), ("PwrOnFromKBPort", 1, VENDOR),
    ("ConfigChangePrompt", 14, VENDOR), ("QZ_AudioAlert", 2, VENDOR), ("QZ_UefiBootOrder", 104, VENDOR),
    ("QZ_LegacyBootOrder", 104, VENDOR), ("QZ_SecurityOptions", 15, VENDOR), ("HddOptions", 2, VENDOR),
    ("PromptRaidOROM", 1, VENDOR), ("IntelOptaneOptions", 4, VENDOR), ("IntelOptaneOptionsImplemented", 1, VENDOR),
    ("IntelTechnologiesOptions", 12, VENDOR), ("DeepS3", 1, VENDOR), ("DeepS3Support", 1, VENDOR),
    ("ExpansionSlotConfig", 6, VENDOR), ("ExpansionSlotInfo", 12, VENDOR), ("SerrDisableOptions", 2, VENDOR),
    ("PowerButtonOverrideConfig", 1, VENDOR), ("DustFilterSetup", 2, VENDOR), ("IgdPolicy2Setup", 17, VENDOR),
    ("UmaVideoMemory", 13, VENDOR), ("SystemAudioDevice", 4, VENDOR), ("SystemAudioInfo", 4, VENDOR),
    ("IncreaseIdleFanSpeed", 2, VENDOR), ("InternalUSBPortConfig", 1, VENDOR), ("InternalUSBImplement", 1, VENDOR),
    ("BiosPowerOn", 11, VENDOR), ("SoftwareGuardTech", 8, VENDOR), ("MeoptionsFactoryConfigFlags", 1, MANUFACTURING),
    ("MeOptions", 42, VENDOR), ("QZ_UsbTypeCController", 2, VENDOR), ("QZ_UsbTypeCCount", 1, VENDOR),
    ("MediaCardReaderImplemented", 1, VENDOR), ("ExUsbPortImplementation2", 30, VENDOR),
    ("SataPortImplemented", 7, VENDOR), ("ChipsetAdvancedSetupoptions", 172, VENDOR),
    ("QZ_GraphicsConfiguration", 2, VENDOR), ("LegacyPortOptions", 6, VENDOR), ("LockLegacyResources", 8, VENDOR),
    ("SataPortConfig", 6, VENDOR), ("ExUsbPortConfig2", 85, VENDOR), ("MediaCardReaderConfig", 2, VENDOR),
    ("QZ_UsbControlOptions", 1, VENDOR), ("CpuPwrMgmt", 2, VENDOR), ("S5MaxPowerSavings", 1, VENDOR),
    ("SataPowerManagement", 1, VENDOR), ("PciePwrMgmt", 1, VENDOR), ("UniqueSleepStateBlinkRatesOptions", 1, VENDOR),
)
STAND_INS = ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")
K = ovmf.Key


def before() -> str:
    return "\n".join([
        # Fast boot off, CD-ROM and USB boot on.
        f"setvar QZ_BootOptions -guid {VENDOR} -bs -rt -nv =010000000101",
        # Every varstore a question of the Advanced forms binds must exist to be saved.
        f"setvar QZ_DeviceOptions -guid {VENDOR} -bs -rt -nv =0000000000",
        *(f"setvar {name} -guid {guid} -bs -rt -nv ={'00' * size}" for name, size, guid in ADVANCED_PLATFORM_VARIABLES),
        # The platform services the setup pages call, present before dispatch.
        "load SetupServicesStandIn.efi",
    ]) + "\n"


def after() -> str:
    return "\n".join([
        "SetupBrowserStandIn.efi list",
        "SetupBrowserStandIn.efi 0",
        "SetupBrowserStandIn.efi 2",
        "SetupBrowserStandIn.efi 3",
        "SetupBrowserStandIn.efi 1",
        f"dmpstore QZ_BootOptions -guid {VENDOR}",
    ]) + "\n"


class SetupPagesInTheFormsBrowser(unittest.TestCase):

    def test_form_sets_open_and_a_saved_question_reaches_its_variable(self):
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in STAND_INS}
        steps = [
            ("3rd Party Option ROM Management", K.ESC),           # UEFI Drivers
            ("Create BIOS Administrator Password", K.ESC),        # Security
            ("System Diagnostics", K.ESC),                        # Main
            ("Option ROM Launch Policy", K.DOWN + K.DOWN + K.ENTER),  # Advanced: open Boot Options
            ("Fast Boot", K.DOWN + K.ENTER),                      # past Startup Delay, tick it
            ("F10", K.F10),
            ("Press 'Y'", "Y"),
            ("Fast Boot", K.ESC),
            ("Option ROM Launch Policy", K.ESC),
        ]
        result = fv.boot(before=before(), after=after(), boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=180, name="setup-pages-browser")
        console = result.console
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        for index in range(4):
            self.assertIn(f"QZ-FORMSET {index} found", console)
            self.assertRegex(console, rf"QZ-SENDFORM {index} Success")
        dump = console.split("dmpstore QZ_BootOptions", 1)[-1]
        self.assertRegex(dump, r"00000000: 01 00 01 00 01 01", "Fast Boot saved in byte 2")

    def test_main_system_information_shows_the_basic_view(self):
        # Right after the driver starts the advanced view is off
        # (SetupMemFlags byte 2 is 0): the basic page shows its heading and
        # link, and the lines only the advanced view has stay hidden.
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in STAND_INS}
        steps = [
            ("Save Changes and Exit", K.ENTER),                  # Main: open System Information
            ("Press Escape to Return", K.ESC),
            ("Save Changes and Exit", K.ESC),
        ]
        result = fv.boot(before=before(), after="SetupBrowserStandIn.efi 3\n", boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=180, name="setup-pages-main-information")
        console = result.console
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        self.assertRegex(console, r"QZ-SENDFORM 3 Success")
        page = console.split("Save Changes and Exit", 1)[-1]
        for shown in ("BASIC SYSTEM INFORMATION", "Show Advanced System Information", "Product Name",
                      "Memory Size", "System BIOS", "Born On Date", "Serial Number", "SKU Number",
                      "Universally Unique", "Asset Tracking Number", "Press Escape to Return"):
            self.assertIn(shown, page)
        for hidden in ("Feature Byte", "System Board ID", "System Board CT Number"):
            self.assertNotIn(hidden, page)

    def test_advanced_forms_show_what_the_platform_bytes_allow(self):
        # The platform variables are all zero: no graphics choice, no ME, no
        # chipset page, no slots, no processor features, no internal USB, no
        # audio alerts; the audio devices are present. The Boot Options page
        # is kept in the logs as the user saw it.
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in STAND_INS}
        screens = {}

        def keep(form, keys):
            def step(vm):
                screens[form] = vm.screen()
                vm.send_keys(*keys)
            return step

        steps = [
            ("Power Management Options", keep("Advanced", [K.ENTER])),
            ("Select Keyboard Layout", keep("Display Language", [K.ESC])),
            ("Option ROM Launch Policy", K.DOWN + K.ENTER),
            ("Minute", keep("Scheduled Power-On", [K.ESC])),
            ("Option ROM Launch Policy", K.DOWN + K.ENTER),
            ("Legacy Boot Order", keep("Boot Options", [K.ESC])),
            ("Option ROM Launch Policy", K.DOWN + K.ENTER),
            ("Ready BIOS for Device", keep("Secure Boot Configuration", [K.ESC])),
            ("Option ROM Launch Policy", K.DOWN + K.ENTER),
            ("Power Button Override", keep("System Options", [K.ESC])),
            ("Option ROM Launch Policy", K.DOWN + K.ENTER),
            ("Increase Idle Fan", keep("Built-In Device Options", [K.ESC])),
            ("Option ROM Launch Policy", K.ESC),
        ]
        result = fv.boot(before=before(), after="SetupBrowserStandIn.efi 1\n", boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=180, name="setup-pages-advanced-forms")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        self.assertRegex(result.console, r"QZ-SENDFORM 1 Success")
        log_dir = os.environ.get("QZ_FW_LOG_DIR")
        if log_dir:
            Path(log_dir, "setup-pages-advanced-boot-options.screen.txt").write_text(screens["Boot Options"].text())
        shown = {
            "Advanced": ("Display Language", "Scheduled Power-On", "Boot Options", "Secure Boot Configuration",
                         "System Options", "Built-In Device Options", "Port Options", "Option ROM Launch Policy",
                         "Power Management Options"),
            "Display Language": ("Select Language", "Select Keyboard Layout"),
            "Scheduled Power-On": ("Sunday", "Wednesday", "Saturday", "Hour", "Minute"),
            "Boot Options": ("Startup Delay (sec.)", "Fast Boot", "Network (PXE) Boot", "After Power Loss",
                             "NumLock on at boot", "UEFI Boot Order", "Legacy Boot Order"),
            "Secure Boot Configuration": ("Secure Boot Key Management", "Enable MS UEFI CA key",
                                          "Not ready to disable MS UEFI CA Key."),
            "System Options": ("Power Button Override",),
            "Built-In Device Options": ("Audio Device", "Integrated Microphone", "Internal Speakers",
                                        "Headphone Output", "Increase Idle Fan"),
        }
        hidden = {
            "Advanced": ("Graphics Configuration", "Remote Management Options", "Chipset Advanced Setup Options"),
            "Boot Options": ("Audio Alerts During Boot",),
            "Secure Boot Configuration": ("This selection will disable secure boot",),
            "System Options": ("Turbo-boost", "Hyperthreading", "Multi-processor", "Virtualization", "Expansion Slot",
                               "PCI Express", "PCI Slot", "M.2", "SERR#", "Intel Optane"),
            "Built-In Device Options": ("Integrated Video", "Video memory size", "USB / Bluetooth"),
        }
        for form, prompts in shown.items():
            page = screens[form].text()
            for prompt in prompts:
                self.assertIn(prompt, page, form)
            for prompt in hidden.get(form, ()):
                self.assertNotIn(prompt, page, form)
        self.assertEqual(screens["Boot Options"].text().count("After Power Loss"), 1, "one of the two questions shows")

    def test_load_defaults_and_save_restore_the_listed_defaults_of_the_advanced_forms(self):
        # Fast boot on, network, CD-ROM and USB boot off, a 15 s startup
        # delay, the power button override off, power-on from the keyboard
        # ports on, power-on on Mondays at 5:30.
        changed = "\n".join([
            f"setvar QZ_BootOptions -guid {VENDOR} -bs -rt -nv =000001030000",
            f"setvar PowerButtonOverrideConfig -guid {VENDOR} -bs -rt -nv =00",
            f"setvar PwrOnFromKBPort -guid {VENDOR} -bs -rt -nv =01",
            f"setvar BiosPowerOn -guid {VENDOR} -bs -rt -nv =0001000000000005001e00",
        ]) + "\n"
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in STAND_INS}
        steps = [
            ("Power Management Options", K.DOWN + K.DOWN + K.ENTER),   # Boot Options
            ("Legacy Boot Order", K.F9),
            ("Load default configuration?", "Y"),
            ("Legacy Boot Order", K.F10),
            ("Save configuration changes?", "Y"),
            ("Legacy Boot Order", K.ESC),
            ("Power Management Options", K.ESC),
        ]
        after = "SetupBrowserStandIn.efi 1\n" + "".join(
            fv.dump(name, VENDOR) for name in ("QZ_BootOptions", "PowerButtonOverrideConfig", "PwrOnFromKBPort",
                                               "BiosPowerOn"))
        result = fv.boot(before=before() + changed, after=after, boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=90, name="setup-pages-advanced-defaults")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        boot = fv.variable(result.console, "QZ_BootOptions", VENDOR)
        self.assertEqual((boot[0], boot[2], boot[4], boot[5]), (1, 0, 1, 1), "network, fast, CD-ROM and USB boot")
        self.assertEqual(fv.variable(result.console, "PowerButtonOverrideConfig", VENDOR), bytes([1]), "4 sec")
        self.assertEqual(fv.variable(result.console, "BiosPowerOn", VENDOR), bytes(11), "no day, 0:00")
        # The After Power Loss line that follows the keyboard setting takes
        # that setting's default (off), not its one choice.
        self.assertEqual(fv.variable(result.console, "PwrOnFromKBPort", VENDOR), bytes([0]))

    def test_option_rom_management_goto_restarts_when_confirmed(self):
        # EDK II's browser calls a goto question with CHANGING only; the
        # confirmed restart ends the boot (QEMU runs with -no-reboot).
        files = fv.files("DEBUG")
        files.update({name: ovmf.image(name, "DEBUG") for name in STAND_INS})
        script = fv.script({"SetupScenario": "orom-restart"}, before=before(),
                           after="SetupBrowserStandIn.efi 0\n", boot_manager=False)
        steps = [("3rd Party Option ROM Management", K.ENTER)]
        result = ovmf.boot(files, script, steps=steps, end="exit", timeout=120,
                           name="setup-pages-orom-restart")
        self.assertNotRegex(result.console, r"ASSERT \[", "an image asserted")
        self.assertNotIn("QZ-SENDFORM 0", result.console, "the browser returned instead of the reset")
        self.assertNotIn(ovmf.SENTINEL, result.after("3rd Party Option ROM Management"))


if __name__ == "__main__":
    unittest.main()
