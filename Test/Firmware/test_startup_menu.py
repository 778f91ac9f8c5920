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
VENDOR = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
# The platform's boot settings let UEFI options and USB sticks boot (an
# enabled UEFI boot list, USB storage boot on); a Boot#### for the USB
# stick's default boot file goes to the end of BootOrder.
USB_STICK_OPTION = "\n".join([
    f"setvar QZ_BootOptions -guid {VENDOR} -bs -rt -nv =000000000101",
    f"setvar QZ_UefiBootOrder -guid {VENDOR} -bs -rt -nv ={'00' * 77}01{'00' * 26}",
    "for %i run (0 15)",
    "  if exist fs%i:\\EFI\\BOOT\\BOOTLINE.TXT then",
    '    bcfg boot add 9 fs%i:\\EFI\\BOOT\\BOOTX64.EFI "USB stick"',
    "  endif",
    "endfor",
]) + "\n"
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

    def test_esc_opens_the_menu_with_its_items_in_order(self):
        seen = {}

        def look(vm):
            seen["screen"] = vm.screen()
            vm.send_keys(K.ENTER)       # Continue Boot

        result = boot([("Update System BIOS", look)], "startup-menu-items")
        screen = seen["screen"]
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

    def test_f1_shows_only_the_main_form_set(self):
        seen = {}

        def back_in_menu(vm):
            seen["after-main"] = vm.console
            vm.send_keys(K.HOME, K.ENTER)

        result = boot([
            ("Update System BIOS", K.F1),
            ("Change Date And Time", K.ESC),
            ("Startup Menu", back_in_menu),           # the startup menu, not the Security form set
        ], "startup-menu-f1", before="load SetupServicesStandIn.efi\n",
            disk_files={"SetupServicesStandIn.efi": ovmf.image("SetupServicesStandIn.efi")})
        self.assertNotIn("Create BIOS Administrator Password", seen["after-main"])
        self.assertIn("[boot-manager] startup menu returned: Success", result.console)

    def test_system_restore_without_a_recovery_partition_continues_the_boot(self):
        # No key sequence for F11 over serial: up from the last item.
        result = boot([("Update System BIOS", K.END + K.UP + K.UP + K.ENTER)], "startup-menu-f11")
        after = result.console.split("[boot-manager] starting the startup menu", 1)[1]
        self.assertEqual(after.count("Up/Down/Home/End: move"), 1, "the menu was not shown again")
        self.assertIn("[boot-manager] startup menu returned: Success", after)

    def test_select_language_deutsch_rebuilds_the_menu_in_german(self):
        seen = {}

        def choose_language(vm):
            vm.send_keys(K.END, K.UP, K.ENTER)      # Select Language, above Update System BIOS

        def look(vm):
            seen["german"] = vm.screen()
            vm.send_keys(K.HOME, K.ENTER)           # Start fortsetzen

        result = boot([
            ("Update System BIOS", choose_language),
            ("Keyboard layout will be changed", K.DOWN + K.ENTER),    # Deutsch
            ("System-BIOS aktualisieren", look),
        ], "startup-menu-language", last=fv.dump("PlatformLang"))
        items = menu_items(seen["german"], "Start fortsetzen", "System-BIOS aktualisieren")
        for item, expected in zip(items, GERMAN_ITEMS):
            self.assertTrue(item.startswith(expected), (item, expected))
        self.assertEqual(len(items), len(MENU_ITEMS))
        # The language item's text comes from the setup pages' string index.
        self.assertTrue(items[-2].startswith("Sprache ausw"), items[-2])
        self.assertIn("Startmen", seen["german"].text())
        self.assertEqual(fv.variable(result.console, "PlatformLang"), b"de-DE\0")

    def test_f9_announces_the_boot_menu_which_boots_the_usb_stick(self):
        with tempfile.TemporaryDirectory(prefix="qz-usb-") as tmp:
            stick = ovmf.make_fat_image(Path(tmp) / "stick.img", {
                "EFI/BOOT/BOOTX64.EFI": ovmf.image("BootLine.efi"),
                "EFI/BOOT/BOOTLINE.TXT": "usb-stick\n",
            })

            def choose_usb(vm):
                lines = [line.strip() for line in vm.screen().lines()]
                title = max(i for i, line in enumerate(lines) if line == "Boot Menu")
                items = [line for line in lines[title + 1:] if line and not line.startswith("Up/Down")]
                usb = next(i for i, line in enumerate(items) if "USB" in line)
                vm.send_keys(*([K.DOWN] * usb), K.ENTER)

            result = boot([
                ("Update System BIOS", K.F9),
                ("Esc: back", choose_usb),
                ("[boot-image] usb-stick", lambda vm: None),
                ("Update System BIOS", K.HOME + K.ENTER),
            ], "startup-menu-f9", drives=[ovmf.Drive(stick, "usb")], before=USB_STICK_OPTION,
                last=f"dh -p {BOOT_MENU_NOTIFY}\n")
        console = result.console
        self.assertLess(console.index("[menu-standin] boot menu entry notified"), console.index("Booting "))
        self.assertRegex(console, r"\[boot-image\] usb-stick options=\d+")
        self.assertEqual(fv.handles(console.split("startup menu returned", 1)[1], BOOT_MENU_NOTIFY), 0,
                         "the notification is gone again")

    def test_a_boot_option_with_action_f9_skips_the_menu_for_its_first_cycle(self):
        def node(kind: int, sub: int, data: bytes) -> bytes:
            return struct.pack("<BBH", kind, sub, 4 + len(data)) + data

        import uuid
        path = (node(4, 7, uuid.UUID(VOLUME_GUID).bytes_le) + node(4, 6, uuid.UUID(LAUNCH_MENU_FILE).bytes_le)
                + node(0x7F, 0xFF, b""))
        option = (struct.pack("<IH", 1, len(path)) + "Startup Menu".encode("utf-16-le") + b"\0\0"
                  + path + bytes([0xF9, 0x00]))
        global_guid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
        before = (f"setvar Boot0100 -guid {global_guid} -nv -bs -rt ={option.hex()}\n"
                  f"setvar BootNext -guid {global_guid} -nv -bs -rt =0001\n")
        seen = {}

        def look(vm):
            seen["before-menu"] = vm.console
            vm.send_keys(K.ESC)

        result = fv.boot({"BootManagerScenario": "prompt=1"}, before=before, steps=[
            ("Esc: back", look),                      # the boot menu, drawn first
            ("Update System BIOS", K.HOME + K.ENTER),  # then the startup menu
        ], name="startup-menu-boot-option", timeout=150)
        shown = seen["before-menu"].split("continuing normal boot", 1)[1]
        self.assertIn("Boot Menu", shown)
        self.assertNotIn("Startup Menu", shown, "the first cycle shows no startup menu")
        self.assertIn("[menu-standin] boot menu entry notified", shown)
        self.assertIn("Startup Menu", result.console.split("continuing normal boot", 1)[1])

    def test_screenshot_of_the_startup_menu_on_the_graphics_console(self):
        log_dir = Path(os.environ.get("QZ_FW_LOG_DIR") or tempfile.mkdtemp(prefix="qz-shot-"))
        log_dir.mkdir(parents=True, exist_ok=True)
        png = log_dir / "startup-menu.png"

        def shoot(vm):
            ppm = log_dir / "startup-menu.ppm"
            vm.screendump(ppm)
            write_png(ppm.read_bytes(), png)
            ppm.unlink()
            vm.send_keys(K.ENTER)

        boot([("Update System BIOS", shoot)], "startup-menu-screenshot", extra_args=["-device", "VGA"])
        data = png.read_bytes()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        self.assertGreaterEqual((width, height), (640, 480))


if __name__ == "__main__":
    unittest.main()
