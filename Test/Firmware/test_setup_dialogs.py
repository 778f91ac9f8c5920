"""The setup pages' machine data dialogs in OVMF, in EDK II's forms browser:
the asset tracking number typed on the Main form set's System IDs page
through the text input dialog is saved with F10, lives through a reset in
characters 0..80 of QZ_TAGS (the ownership tag beside it untouched) and is
the current setting the dialog shows afterwards; a serial number typed on
the Set Machine Unique Data page changes its field of QZ_MUD and nothing
else, the characters that belong to no field included."""

import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402
from test_setup_passwords import choose  # noqa: E402

VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
MANUFACTURING = fv.ME_FACTORY_GUID
K = ovmf.Key
TAG_CHARS = 81          # asset tracking number 0..80, ownership tag 81..161
TAGS_SIZE = 324


def tags(asset: str, owner: str) -> bytes:
    field = lambda text: text.encode("utf-16-le").ljust(2 * TAG_CHARS, b"\0")
    return (field(asset) + field(owner)).ljust(TAGS_SIZE, b"\0")


def stand_ins() -> dict:
    return {name: ovmf.image(name, "DEBUG") for name in ("SetupServicesStandIn.efi", "SetupBrowserStandIn.efi")}


def open_asset_tracking_number() -> list:
    """Main: System IDs, whose first item (highlighted on entry) is the asset tracking number."""
    return [
        ("Save Changes and Exit", choose("System IDs")),
        ("Ownership Tag", lambda vm: (time.sleep(1), vm.send_keys(K.ENTER))),
        ("Asset Tracking Number", lambda vm: None),
    ]


class SystemIdsInTheBrowser(unittest.TestCase):

    def test_asset_tracking_number_saved_with_f10_reaches_qz_tags(self):
        before = tags("", "Qz Corp Facilities")
        store = ovmf.VarStore.fresh(tempfile.mkdtemp(prefix="qz-tags-"))
        setvar = f"setvar QZ_TAGS -guid {VENDOR} -nv -bs -rt ={before.hex().upper()}\n"
        # Boot 1: type the number in the dialog, save with F10 (which resets).
        saved = fv.boot(before=setvar + "load SetupServicesStandIn.efi\n",
                        after="SetupBrowserStandIn.efi 3 save\necho QZ-BROWSER-LEFT\n",
                        boot_manager=False, disk_files=stand_ins(), vars_store=store,
                        steps=open_asset_tracking_number() + [
                            ("Current Setting:", "QZ-ASSET-42" + K.ENTER),
                            ("Ownership Tag", lambda vm: (time.sleep(1), vm.send_keys(K.F10))),
                            ("Save configuration changes and exit?", "Y"),
                        ], end="exit", timeout=180, name="setup-dialogs-tag-saved")
        self.assertNotRegex(saved.debug, r"ASSERT \[", "an image asserted")
        self.assertIn("QZ-SAVED 3", saved.console)
        self.assertNotIn("QZ-BROWSER-LEFT", saved.console, "no reset after the save")
        # Boot 2: the variable, then the dialog's current setting.
        result = fv.boot(before="load SetupServicesStandIn.efi\n" + fv.dump("QZ_TAGS", VENDOR),
                         after="SetupBrowserStandIn.efi 3\n",
                         boot_manager=False, disk_files=stand_ins(), vars_store=store,
                         steps=open_asset_tracking_number() + [
                             ("Current Setting:", K.ESC),
                             ("Ownership Tag", K.ESC),
                             ("Save Changes and Exit", K.ESC),
                         ], timeout=180, name="setup-dialogs-tag-after-reset")
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        self.assertEqual(fv.variable(result.console, "QZ_TAGS", VENDOR), tags("QZ-ASSET-42", "Qz Corp Facilities"))
        self.assertRegex(result.console, r"Current Setting: QZ-ASSET-42")
        self.assertRegex(result.console, r"QZ-SENDFORM 3 Success")


    def test_serial_number_saved_with_f10_changes_its_field_of_qz_mud_only(self):
        # Serial number 0..32, SKU 33..81, family 82..130, board CT 131..145,
        # product name 146..186; characters 187..194 belong to no field.
        def mud(serial: str) -> bytes:
            fields = [(serial, 33), ("SKU-77", 49), ("Qz Desk", 49), ("CT0042", 15), ("Qz 800 G9", 41)]
            data = b"".join(text.encode("utf-16-le").ljust(2 * chars, b"\0") for text, chars in fields)
            return data + bytes(range(1, 17))
        store = ovmf.VarStore.fresh(tempfile.mkdtemp(prefix="qz-mud-"))
        setvar = f"setvar QZ_MUD -guid {MANUFACTURING} -nv -bs -rt ={mud('SN-0001').hex().upper()}\n"
        saved = fv.boot(before=setvar + "load SetupServicesStandIn.efi\n",
                        after="SetupBrowserStandIn.efi 3 save\necho QZ-BROWSER-LEFT\n",
                        boot_manager=False, disk_files=stand_ins(), vars_store=store,
                        steps=[
                            ("Save Changes and Exit", choose("Set Machine Unique Data")),
                            ("Product Name", choose("Serial Number")),
                            ("Current Setting: SN-0001", "SN-2026-X" + K.ENTER),
                            ("Product Name", lambda vm: (time.sleep(1), vm.send_keys(K.F10))),
                            ("Save configuration changes and exit?", "Y"),
                        ], end="exit", timeout=180, name="setup-dialogs-mud-saved")
        self.assertNotRegex(saved.debug, r"ASSERT \[", "an image asserted")
        self.assertIn("QZ-SAVED 3", saved.console)
        result = fv.boot(before=fv.dump("QZ_MUD", MANUFACTURING), boot_manager=False, disk_files=stand_ins(),
                         vars_store=store, timeout=90, name="setup-dialogs-mud-after-reset")
        self.assertEqual(fv.variable(result.console, "QZ_MUD", MANUFACTURING), mud("SN-2026-X"))


if __name__ == "__main__":
    unittest.main()
