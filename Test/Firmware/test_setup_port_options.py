"""The Port Options form in OVMF: EDK II's forms browser shows each serial
port only the addresses no other port holds, follows a change at once, and
a save reaches the port variable through the driver's RouteConfig."""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402
from test_setup_pages import STAND_INS, VENDOR, before  # noqa: E402

K = ovmf.Key


def options(*texts: str) -> re.Pattern:
    """A popup list holding exactly these options, one after the other."""
    return re.compile(r"\W+".join(re.escape(t) for t in texts) + r"\W")


class PortOptionsInTheFormsBrowser(unittest.TestCase):

    def test_serial_port_addresses_exclude_each_other_and_are_saved(self):
        stand_ins = {name: ovmf.image(name, "DEBUG") for name in STAND_INS}
        # Every port present (the platform stand-in's answer); A at 3F8.
        setup = before() + f"setvar LockLegacyResources -guid {VENDOR} -bs -rt -nv =0100000000000000\n"
        after = "\n".join([
            "SetupBrowserStandIn.efi 1",
            f"dmpstore LockLegacyResources -guid {VENDOR}",
        ]) + "\n"
        steps = [
            ("Power Management Options", K.DOWN * 6 + K.ENTER),    # Advanced: open Port Options
            ("Interrupt D", K.DOWN * 7 + K.ENTER),                 # past the port switches to I/O Address B
            (options("Auto", "2F8", "3E8", "2E8"), K.DOWN + K.ENTER),   # B without A's 3F8; choose 2F8
            ("Interrupt D", K.UP + K.ENTER),                       # the form again: open I/O Address A
            (options("Auto", "3F8", "3E8", "2E8"), K.ENTER),       # A without B's 2F8; keep 3F8
            ("Interrupt D", K.F10),
            ("Press 'Y'", "Y"),
            ("Interrupt D", K.ESC),
            ("Power Management Options", K.ESC),
        ]
        result = fv.boot(before=setup, after=after, boot_manager=False, steps=steps,
                         disk_files=stand_ins, timeout=180, name="setup-port-options")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        self.assertRegex(result.console, r"LockLegacyResources' DataSize = 0x08\s+00000000: 01 00 02 00 00 00 00 00",
                         "A at 3F8 and B at 2F8 saved")


if __name__ == "__main__":
    unittest.main()
