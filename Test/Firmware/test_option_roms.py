"""Legacy option ROMs in OVMF with SeaBIOS's Compatibility Support Module:
the firmware volume carries legacy ROM images for two Intel network
controllers; the boot manager stand-in's option ROM callback makes
BootPolicyDxe hand the matching image to the CSM, which runs its
initialisation entry (the stand-in ROM announces itself on COM1)."""

import unittest

import fv_platform as fv
import ovmf

NIC_ROM = "QZ-OPTION-ROM nic initialised"
NIC2_ROM = "QZ-OPTION-ROM nic2 initialised"


class FirmwareOptionRoms(unittest.TestCase):

    def test_the_enabled_table_entry_is_shadowed_for_its_device_only(self):
        with ovmf.csm_firmware():
            # e1000 (8086:100E) matches table entry 0; e1000e (8086:10D3)
            # matches entry 1, which the table keeps disabled.
            result = fv.boot(name="option-rom-firmware", timeout=150,
                             extra_args=["-device", "e1000,romfile=", "-device", "e1000e,romfile="])
        console = result.console
        self.assertEqual(console.count(NIC_ROM), 1)
        self.assertNotIn(NIC2_ROM, console)
        # The ROM ran during the option ROM callback, before the ME status one.
        self.assertLess(console.find(NIC_ROM), console.find("[boot-manager] J:"))

    def test_without_a_matching_device_nothing_is_shadowed(self):
        with ovmf.csm_firmware():
            result = fv.boot(name="option-rom-none", timeout=150,
                             extra_args=["-device", "e1000e,romfile="])
        self.assertNotIn("QZ-OPTION-ROM", result.console)

    def test_stock_ovmf_has_no_compatibility_module_and_shadows_nothing(self):
        result = fv.boot(name="option-rom-stock", timeout=120, extra_args=["-device", "e1000,romfile="])
        self.assertNotIn("QZ-OPTION-ROM", result.console)
        self.assertIn("[boot-manager] J:", result.console)


if __name__ == "__main__":
    unittest.main()
