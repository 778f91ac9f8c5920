"""The pre-boot authentication step in OVMF: a hard drive request (the ME
stand-in's scenario) boots the SATA disk, a local disk, so the boot attempt
runs the step first. The test disk holds the authentication application
stand-in as EFI\\Winmagic\\wmsinit64.efi, which prints the task priority it
runs at and the data it was given and answers what its scenario says; the
message box stand-in prints its lines and waits for Enter on the serial
terminal."""

from __future__ import annotations

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fv_platform as fv  # noqa: E402
import ovmf  # noqa: E402
from test_remote_boot import DISK, STICK, booted, device_args, make_disks, settings  # noqa: E402

FILTER_GUID = "AD3DD830-54C9-4335-BE28-CDCA33618713"
APP = {"EFI/Winmagic/wmsinit64.efi": ovmf.image("PreBootAuthStandIn.efi")}
ERROR_LINES = [
    "[message-box] title \"\", 4 lines",
    "[message-box] | An error was reported by the preboot authentication application.",
    "[message-box] | If it occurs again, please contact an QZ support representative.",
    "[message-box] |",
    "[message-box] | Press Enter key to attempt boot without authenticating.",
    "[message-box] waiting for a key",
]


def startup_menu_boot_menu_option() -> str:
    """A Boot#### that starts LaunchMenuApp from the firmware volume with its
    Boot Menu action (load option F9 00)."""
    import struct
    import uuid

    def node(kind: int, sub: int, data: bytes) -> bytes:
        return struct.pack("<BBH", kind, sub, 4 + len(data)) + data

    path = (node(4, 7, uuid.UUID("895A25E3-E2CC-4B1C-B6AC-DFECA09D9799").bytes_le)
            + node(4, 6, uuid.UUID("9D8243E8-8381-453D-ACEB-C350EE7757CA").bytes_le) + node(0x7F, 0xFF, b""))
    option = (struct.pack("<IH", 1, len(path)) + "Startup Menu".encode("utf-16-le") + b"\0\0"
              + path + bytes([0xF9, 0x00]))
    return f"setvar Boot0100 -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C -nv -bs -rt ={option.hex()}\n"


def local_disk_boot(name: str, answer: int, filter_boot_order: bool = True, steps=(), before: str = "",
                    boot_order=(DISK,)) -> str:
    with tempfile.TemporaryDirectory(prefix="qzpba-") as tmp:
        disks = make_disks(Path(tmp))
        files = fv.files()
        files.update(APP)
        before = before + settings([STICK, DISK], list(boot_order))
        if filter_boot_order:
            before += f"setvar FilterBootOrder -guid {FILTER_GUID} -nv -bs -rt =00\n"
        script = fv.script({"MeScenario": "asf=2", "PreBootAuthScenario": f"answer={answer:#x}"},
                           before=before, boot_manager=False)
        script += "BootManagerStandIn.efi\n"
        script += f"dmpstore FilterBootOrderSupport -guid {FILTER_GUID}\n"
        result = ovmf.boot(files, script, extra_args=device_args(disks), steps=steps, name=name, timeout=90)
    return result.console


def lines_after(console: str, marker: str) -> list:
    return [line.rstrip() for line in console.split(marker, 1)[-1].splitlines()]


class PreBootAuthenticationInOvmf(unittest.TestCase):

    def check_support_written(self, console: str) -> None:
        # Volatile, boot-service and runtime access, one byte 1.
        self.assertRegex(console, r"Variable RT\+BS '[^']*:FilterBootOrderSupport' DataSize = 0x01\s+00000000: 01 ",
                         console)

    def test_error_answer_shows_the_message_and_the_boot_goes_on_after_enter(self):
        console = local_disk_boot("pre-boot-auth-error", 0xFF0F, steps=[("[message-box] waiting for a key", "\r")])
        run = lines_after(console, "[boot-manager] I: setup entry")
        app = [line for line in run if line.startswith("[preboot-auth] running")]
        self.assertEqual(app, ['[preboot-auth] running at TPL 4, data 11 bytes "QZ-PBA-DATA"'], console)
        first = run.index(ERROR_LINES[0])
        self.assertEqual(run[first:first + len(ERROR_LINES)], ERROR_LINES, console)
        self.assertLess(run.index("[dialog] ended for D77C900D-A1C7-41C5-B989-0C3D37FCA432"), first)
        self.assertIn("[message-box] key accepted", run)
        self.assertEqual(booted(console), ["sata-disk"], console)
        self.assertLess(run.index("[message-box] key accepted"), run.index("[boot-image] sata-disk options=0"))
        self.check_support_written(console)

    def test_other_answers_boot_on_without_a_message(self):
        console = local_disk_boot("pre-boot-auth-other", 0)
        self.assertIn("[preboot-auth] answering 0x0", console)
        self.assertNotIn("[message-box]", console)
        self.assertEqual(booted(console), ["sata-disk"], console)

    def test_boot_menu_answer_boots_the_startup_menus_boot_menu_option(self):
        # The Boot Menu comes up (startup menu option with action F9); ESC
        # there leaves it, and the local-disk boot goes on.
        console = local_disk_boot("pre-boot-auth-boot-menu", 0xFF02, before=startup_menu_boot_menu_option(),
                                  boot_order=(DISK, 0x100),
                                  steps=[("Esc: back", ovmf.Key.ESC),
                                         ("Update System BIOS", ovmf.Key.HOME + ovmf.Key.ENTER)])
        run = lines_after(console, "[preboot-auth] answering 0xFF02")
        shown = "\n".join(run)
        # LaunchMenuApp ran its Boot Menu action: the notification, then the menu.
        self.assertIn("[menu-standin] boot menu entry notified", shown, console)
        self.assertLess(shown.index("[menu-standin] boot menu entry notified"), shown.index("[boot-image] sata-disk"))
        self.assertEqual(booted(console), ["sata-disk"], console)

    def test_without_filter_boot_order_only_support_is_written(self):
        console = local_disk_boot("pre-boot-auth-not-asked", 0xFF0F, filter_boot_order=False)
        self.assertNotIn("[preboot-auth]", console)
        self.assertNotIn("[message-box]", console)
        self.assertEqual(booted(console), ["sata-disk"], console)
        self.check_support_written(console)


if __name__ == "__main__":
    unittest.main()
