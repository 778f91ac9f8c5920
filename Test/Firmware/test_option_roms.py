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


CARD_NIC = "QZ-OPTION-ROM card-nic initialised"
CARD_STORAGE = "QZ-OPTION-ROM card-storage initialised"
PLATFORM_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"


def card_rom(name: str) -> str:
    return str(fv.build_dir("DEBUG").parent / "OptionRoms" / name)


# A network card (rtl8139) and a RAID controller (megasas) behind PCI Express
# root ports (bus 1 and 2), each with a legacy ROM of its own.
ADD_IN_CARDS = [
    "-device", "pcie-root-port,id=rp1,bus=pcie.0,chassis=1,addr=1c.0,multifunction=on",
    "-device", "pcie-root-port,id=rp2,bus=pcie.0,chassis=2,addr=1c.1",
    "-device", f"rtl8139,bus=rp1,romfile={card_rom('QzCardNicRom.bin')}",
    "-device", f"megasas,bus=rp2,romfile={card_rom('QzCardStorageRom.bin')}",
]


class AddInCardRoms(unittest.TestCase):

    def test_cards_are_shadowed_by_class_and_the_ethernet_policy(self):
        rows = [
            # (what, storage, other, QZ_DeviceOptions byte 3 or None, texts shown)
            ("storage only", 1, 0, None, [CARD_STORAGE]),
            ("other only", 0, 1, None, [CARD_NIC]),
            ("both, ethernet policy all legacy", 1, 1, 0, [CARD_STORAGE, CARD_NIC]),
            ("both, ethernet policy UEFI", 1, 1, 1, [CARD_STORAGE]),
        ]
        for what, storage, other, policy, shown in rows:
            with self.subTest(what):
                before = ""
                if policy is not None:
                    before = f"setvar QZ_DeviceOptions -guid {PLATFORM_GUID} -bs -rt -nv =000000{policy:02X}00\n"
                with ovmf.csm_firmware():
                    result = fv.boot({"BootManagerScenario": f"roms=0,storage-roms={storage},other-roms={other}"},
                                     before=before, extra_args=ADD_IN_CARDS, timeout=150,
                                     name=f"option-rom-cards-{storage}{other}{policy}")
                for text in (CARD_STORAGE, CARD_NIC):
                    self.assertEqual(result.console.count(text), shown.count(text), text)


if __name__ == "__main__":
    unittest.main()
