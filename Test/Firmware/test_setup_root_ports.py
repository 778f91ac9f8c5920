"""The chipset settings in OVMF, as a person uses them: with the chipset page
present and active, the Advanced form set leads to "Chipset Advanced Setup
Options" and from there to "Configure PCIE Root Port"; a root port that is
switched off shows its other settings grayed, switching it on makes them
available, and F10 stores the port's enable byte through the driver's
RouteConfig."""

import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402
import test_setup_pages as pages  # noqa: E402

K = ovmf.Key

# ChipsetAdvancedSetupoptions as the platform leaves it: byte 0 shows the
# chipset page, byte 1 makes its settings changeable, "Dynamic Video Memory
# Size" (bytes 3..6) and "GTT Stolen Memory Size" (7..8), which offer no 0, at
# their first choice; every root port (bytes 31..54) is off.
CHIPSET = "0101" + "00" + "01000000" + "0100" + "00" * 163

# Selectable items of the Advanced page above "Chipset Advanced Setup Options"
# with no graphics choice and no ME: Display Language, Scheduled Power-On,
# Boot Options, Secure Boot Configuration, System Options, Built-In Device
# Options, Port Options, Option ROM Launch Policy, Power Management Options.
ABOVE_CHIPSET = 9
# Selectable items of the chipset page above "Configure PCIE Root Port": the
# Active checkbox and the twenty SA and CPU policy settings.
ABOVE_ROOT_PORTS = 21


def highlighted(screen):
    """(row, prompt) of the questions of the form (inside no frame) whose
    value is drawn with the highlight's black background."""
    rows = []
    for row, line in enumerate(screen.lines()):
        prompt = line[:28].strip()
        if prompt and prompt[0] not in "│┌└" and "40" in [screen.attributes_at(row, column) for column in range(28, min(len(line), 48))]:
            rows.append((row, prompt))
    return rows


class RootPortsInTheFormsBrowser(unittest.TestCase):

    def test_a_port_switched_on_makes_its_settings_available_and_is_saved(self):
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in pages.STAND_INS}
        before = pages.before().replace(
            "load SetupServicesStandIn.efi",
            f"setvar ChipsetAdvancedSetupoptions -guid {pages.VENDOR} -bs -rt -nv ={CHIPSET}\n"
            "load SetupServicesStandIn.efi")
        screens = {}

        def keys(*typed):
            return lambda vm: vm.send_keys(*typed)

        def until(vm, shown):
            # The browser redraws only the rows it changes: wait for them.
            deadline = time.monotonic() + 20
            while not shown(vm.screen()) and time.monotonic() < deadline:
                time.sleep(0.2)
            return vm.screen()

        def move_with_the_port_off_and_on(vm):
            screens["port off"] = vm.screen()
            vm.send_keys(K.DOWN)
            screens["port off, down"] = until(vm, lambda screen: highlighted(screen) != [(6, "PCIE Port Enable")])
            vm.send_keys(K.UP, K.ENTER)   # back to "PCIE Port Enable" of port 0, switch it on
            until(vm, lambda screen: "[X]" in screen.lines()[6])
            vm.send_keys(K.DOWN)
            screens["port on, down"] = until(vm, lambda screen: highlighted(screen) != [(6, "PCIE Port Enable")])
            vm.send_keys(K.F10)

        steps = [
            ("Chipset Advanced Setup Options", keys(*[K.DOWN] * ABOVE_CHIPSET, K.ENTER)),
            ("IGD Aperture Size", keys(*[K.DOWN] * ABOVE_ROOT_PORTS, K.ENTER)),
            ("PCIE Root Port 1", move_with_the_port_off_and_on),
            ("Press 'Y'", "Y"),
            ("PCIE Root Port 1", K.ESC),
            ("Configure PCIE Root Port", K.ESC),
            ("Power Management Options", K.ESC),
        ]
        after = f"SetupBrowserStandIn.efi 1\ndmpstore ChipsetAdvancedSetupoptions -guid {pages.VENDOR}\n"
        result = fv.boot(before=before, after=after, boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=180, name="setup-root-ports")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        log_dir = os.environ.get("QZ_FW_LOG_DIR")
        if log_dir:
            Path(log_dir, "setup-root-ports.screen.txt").write_text(screens["port off"].text())

        off = screens["port off"].lines()
        self.assertEqual([line.strip() for line in off[5:13]],
                         ["PCIE Root Port 0", "PCIE Port Enable           [ ]", "CLKREQ Support             [ ]",
                          "ASPM                       <ASPM Disable>", "L1 Substates               <Disable>",
                          "GenSpeed                   <Auto>", "", "PCIE Root Port 1"])
        # The highlight skips the grayed settings of the port switched off and
        # stops at them once it is on.
        self.assertEqual(highlighted(screens["port off"]), [(6, "PCIE Port Enable")])
        self.assertEqual(highlighted(screens["port off, down"]), [(13, "PCIE Port Enable")])
        self.assertEqual(highlighted(screens["port on, down"]), [(7, "CLKREQ Support")])

        dump = result.console.split("dmpstore ChipsetAdvancedSetupoptions", 1)[-1]
        self.assertRegex(dump, r"00000000: 01 01 00", "the chipset page bytes are kept")
        self.assertRegex(dump, r"00000010: (00 ){7}00-(00 ){7}01", "port 0 enabled in byte 31")


if __name__ == "__main__":
    unittest.main()
