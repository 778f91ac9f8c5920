"""The system information texts in OVMF: QEMU's SMBIOS tables, published
unchanged by OVMF, reach the Main form set's System Information page in
EDK II's forms browser through the setup pages' fill."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402

VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
K = ovmf.Key

SMBIOS = [
    "-smbios", "type=0,vendor=QZ,version=QZ.01.23,date=11/22/2026",
    "-smbios", "type=1,manufacturer=QZ,product=Qz Tower 800,serial=SN-4711,"
               "uuid=8f2d1c34-5a6b-4c7d-9e0f-112233445566,sku=SKU-9,family=Towers",
    "-smp", "2,sockets=2",
]


class SystemInformationPage(unittest.TestCase):

    def test_smbios_values_appear_on_the_system_information_page(self):
        stand_ins = {name: ovmf.image(name, "DEBUG")
                     for name in ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")}
        screens = []

        def look_and_leave(vm):
            time.sleep(2)                             # the last values are drawn
            screens.append(vm.screen())
            vm.send_keys(K.ESC)

        steps = [
            ("System Diagnostics", K.ENTER),          # Main: open System Information
            ("Memory Size", look_and_leave),
            ("System Diagnostics", K.ESC),
        ]
        result = fv.boot(before="load SetupServicesStandIn.efi\n",
                         after="SetupBrowserStandIn.efi 3\n"
                               f"dmpstore QzCpuFlags -guid {VENDOR}\n",
                         boot_manager=False, steps=steps, disk_files=stand_ins,
                         extra_args=SMBIOS, timeout=180, name="system-information")
        self.assertNotRegex(result.console, r"ASSERT \[", "an image asserted")
        self.assertEqual(len(screens), 1, "the System Information page was not shown")
        page = screens[0].text()
        # (The release and installation dates are lines of the Update System
        # BIOS page, not of this one.)
        for value in ("Qz Tower 800", "SN-4711", "QZ.01.23  11/22/2026", "00/00/0000", "512 MB"):
            self.assertIn(value, page, value)
        # The UUID wraps in the value column: the two rows' values, joined.
        rows = page.splitlines()
        first = next(i for i, row in enumerate(rows) if "Universally Unique" in row)
        column = rows[first].index("8f2d")
        uuid = rows[first][column:].split()[0] + rows[first + 1][column:].split()[0]
        self.assertEqual(uuid, "8f2d1c34-5a6b-4c7d-9e0f-112233445566")
        # Two processor sockets: both marks set.
        dump = result.console.split("dmpstore QzCpuFlags", 1)[-1]
        self.assertRegex(dump, r"00000000: 01 01 ")


if __name__ == "__main__":
    unittest.main()
