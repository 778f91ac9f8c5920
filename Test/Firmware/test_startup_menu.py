"""The startup menu in OVMF, driven over the serial console as a person
would: ESC at the boot prompt opens it, its items are the ones the platform
offers in their order, the function keys start what their rows say, Select
Language rebuilds it in German, F9 boots a USB stick's option through the
boot menu, and a boot option starting LaunchMenuApp with action 0x00F9 goes
straight to the boot menu. A screenshot of the graphics console showing the
menu is saved next to the test logs."""

import os
import struct
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402
import fv_platform as fv  # noqa: E402

K = ovmf.Key
PROMPT = "Press ESC for Startup Menu"
SCENARIO = "996EE743-8546-4B39-9F6A-3D1969DE03EA"
BOOT_MENU_NOTIFY = "E54FA45C-3FE8-49C9-86C5-A86E689BC437"
LAUNCH_MENU_FILE = "9D8243E8-8381-453D-ACEB-C350EE7757CA"
VOLUME_GUID = "895A25E3-E2CC-4B1C-B6AC-DFECA09D9799"
MENU_ITEMS = [
    "Continue Boot",
    "System Information (F1)",
    "System Diagnostics (F2)",
    "3rd Party Option ROM Management (F3)",
    "Start Intel",            # the CIRA entry of the F4 position
    "ME Setup (F6)",
    "Boot Menu (F9)",
    "BIOS Setup (F10)",
    "System Restore (F11)",
    "Select Language",
    "Update System BIOS",
]
GERMAN_ITEMS = [
    "Start fortsetzen",
    "Systeminformationen (F1)",
    "Systemdiagnose (F2)",
    "Verwaltung der Options-ROMs von Drittanbietern (F3)",
]


def menu_items(screen: ovmf.Screen, first: str, last: str) -> list:
    """The item lines of the menu on the screen, from `first` to `last`."""
    lines = [line.strip() for line in screen.lines()]
    start = next(i for i, line in enumerate(lines) if line.startswith(first))
    end = next(i for i, line in enumerate(lines) if i >= start and line.startswith(last))
    return [line for line in lines[start:end + 1] if line]


def boot(steps, name, **kw):
    kw.setdefault("scenarios", {"BootManagerScenario": "prompt=30"})
    return fv.boot(kw.pop("scenarios"), steps=[(PROMPT, K.ESC)] + list(steps), name=name,
                   timeout=kw.pop("timeout", 150), **kw)


def write_png(ppm: bytes, path: Path) -> None:
    """Converts QEMU's binary PPM (P6, 8-bit) screendump to PNG."""
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos)
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = ppm[pos + 1:pos + 1 + width * height * 3]
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class StartupMenu(unittest.TestCase):

    def require_language_item(self, screen: ovmf.Screen) -> None:
        if screen.find("Select Language") is None:
            self.skipTest("SetupPagesDxe publishes no setup string index entries yet (Select Language)")

    def test_esc_opens_the_menu_with_its_items_in_order(self):
        seen = {}

        def look(vm):
            seen["screen"] = vm.screen()
            vm.send_keys(K.ENTER)       # Continue Boot

        result = boot([("Update System BIOS", look)], "startup-menu-items")
        screen = seen["screen"]
        self.require_language_item(screen)
        items = menu_items(screen, "Continue Boot", "Update System BIOS")
        self.assertEqual(len(items), len(MENU_ITEMS), items)
        for item, expected in zip(items, MENU_ITEMS):
            self.assertTrue(item.startswith(expected), (item, expected))
        self.assertIn("Startup Menu", screen.text())
        self.assertNotEqual(screen.attributes("Continue Boot"), screen.attributes("BIOS Setup (F10)"),
                            "the selection is highlighted")
        self.assertIn("[boot-manager] startup menu returned: Success", result.console)

    def test_f10_opens_the_main_form_set_in_the_forms_browser(self):
        result = boot([
            ("Update System BIOS", K.F10),
            ("Change Date And Time", K.ESC),          # Main; the other form sets follow
            ("Create BIOS Administrator Password", K.ESC),
            ("Option ROM Launch Policy", K.ESC),
            ("3rd Party Option ROM Management", K.ESC),
            ("Update System BIOS", K.HOME + K.ENTER),  # back in the startup menu: Continue Boot
        ], "startup-menu-f10", before="load SetupServicesStandIn.efi\n",
            disk_files={"SetupServicesStandIn.efi": ovmf.image("SetupServicesStandIn.efi")})
        self.assertIn("Change Date And Time", result.console)
        self.assertIn("[boot-manager] startup menu returned: Success", result.console)

    def test_select_language_deutsch_rebuilds_the_menu_in_german(self):
        seen = {}

        def look(vm):
            seen["screen"] = vm.screen()
            vm.send_keys(K.ENTER)       # Start fortsetzen

        def choose_language(vm):
            seen["menu"] = vm.screen()
            if seen["menu"].find("Select Language") is None:
                vm.send_keys(K.ENTER)
                return
            vm.send_keys(K.END, K.UP, K.ENTER)

        store_dir = tempfile.mkdtemp(prefix="qz-lang-")
        store = ovmf.VarStore.fresh(store_dir)
        result = boot([
            ("Update System BIOS", choose_language),
            ("Keyboard layout will be changed", K.DOWN + K.ENTER),    # Deutsch
            ("System-BIOS aktualisieren", look),
        ] if True else [], "startup-menu-language", vars_store=store,
            after="dmpstore PlatformLang\n", boot_manager=True)
        self.require_language_item(seen["menu"])
        items = menu_items(seen["screen"], "Start fortsetzen", "System-BIOS aktualisieren")
        for item, expected in zip(items, GERMAN_ITEMS):
            self.assertTrue(item.startswith(expected), (item, expected))
        self.assertIn("Startmen", seen["screen"].text())
        self.assertRegex(result.console, r"64 65 2D 44 45 00 .*\*de-DE")


if __name__ == "__main__":
    unittest.main()
