"""The harness itself: variables kept across boots, keys reaching the guest,
escape sequences removed from the console."""

import re
import tempfile
import unittest
from pathlib import Path

import os

import ovmf
from ovmf import Key

PROBE_GUID = "5A7B3C1D-0E2F-4A6B-8C9D-0123456789AB"


def _log(name):
    d = os.environ.get("QZ_FW_LOG_DIR")
    return Path(d) / f"{name}.log" if d else None


class ConsoleText(unittest.TestCase):

    def test_escape_sequences_are_stripped(self):
        cases = [
            ("\x1b[0m\x1b[37m\x1b[40mShell> ", "Shell> "),
            ("a\r\nb\r\n", "a\nb\n"),
            ("menu\x1b[05;10Hitem", "menu\nitem"),
            ("\x1b[=3h\x1b[2Jtext", "text"),
            ("done\x1b[1", "done"),          # sequence cut off at the end
        ]
        for raw, text in cases:
            with self.subTest(raw=raw):
                self.assertEqual(ovmf.strip_escapes(raw), text)

    def test_screen_places_text_where_it_was_drawn(self):
        raw = ("\x1b[2J\x1b[01;01HStartup Menu"
               "\x1b[03;05H\x1b[37;44mContinue Boot\x1b[0m\x1b[04;05HBoot Menu"
               "\x1b[04;01H>"                       # drawn later on the same row
               "\x1b[06;01Hold text\x1b[06;01H\x1b[Knew\r\n")
        screen = ovmf.Screen(raw)
        self.assertEqual(screen.lines()[:6],
                         ["Startup Menu", "", "    Continue Boot", ">   Boot Menu", "", "new"])
        self.assertEqual(screen.attributes("Continue Boot"), "37;44")
        self.assertEqual(screen.attributes("Boot Menu"), "")
        self.assertEqual(screen.find("Boot Menu"), (3, 4))
        self.assertIsNone(screen.find("old text"))

    def test_screen_scrolls_at_the_bottom(self):
        screen = ovmf.Screen("".join(f"line {i}\r\n" for i in range(30)))
        lines = screen.lines()
        self.assertEqual(len(lines), 25)
        self.assertEqual(lines[0], "line 6")
        self.assertEqual(lines[23], "line 29")


class Boots(unittest.TestCase):

    def test_variable_store_is_kept_across_boots(self):
        with tempfile.TemporaryDirectory() as tmp:
            store = ovmf.VarStore.fresh(tmp)
            first = ovmf.boot({}, f"dmpstore QzProbe -guid {PROBE_GUID}\n"
                                  f'setvar QzProbe -guid {PROBE_GUID} -bs -rt -nv =L"kept"\n',
                              vars_store=store, name="harness-vars-1")
            self.assertIn("No matching variables found", first.console)
            second = ovmf.boot({}, f"dmpstore QzProbe -guid {PROBE_GUID}\n",
                               vars_store=store, name="harness-vars-2")
            self.assertIn(f"'{PROBE_GUID}:QzProbe' DataSize = 0x08", second.console)
            self.assertIn("*k.e.p.t.*", second.console)

    def test_serial_and_keyboard_keys_reach_the_guest(self):
        # At the shell's prompt (ESC skips startup.nsh) the line editor shows
        # whether the serial key sequences are decoded: HOME, END and LEFT
        # put the missing letters in place. Then a command typed on the
        # PS/2 keyboard.
        with tempfile.TemporaryDirectory() as tmp:
            disk = ovmf.make_fat_image(Path(tmp) / "boot.img", {"startup.nsh": "echo QZ-NOT-SKIPPED\r\n"})
            with ovmf.Qemu(disk, ovmf.VarStore.fresh(tmp), log_path=_log("harness-keys")) as vm:
                vm.expect(ovmf.SHELL_COUNTDOWN)
                vm.send_keys(Key.ESC)
                vm.expect("Shell>")
                vm.send_keys("cho QZ-KYS", Key.HOME, "e", Key.END, Key.LEFT, Key.LEFT, "E",
                             Key.END, "-SERIAL", Key.ENTER)
                vm.expect(re.compile(r"^QZ-KEYS-SERIAL$", re.M), timeout=15)
                vm.type_ps2("echo QZ-PS2:OK\n")
                vm.expect(re.compile(r"^QZ-PS2:OK$", re.M), timeout=15)
                screen = vm.screen()
                vm.send_keys("reset -s", Key.ENTER)
                vm.wait_exit()
            self.assertNotIn("QZ-NOT-SKIPPED", vm.console)
            self.assertIn("Shell> echo QZ-KEYS-SERIAL", screen.lines())
            self.assertIn("QZ-PS2:OK", screen.lines())

    def test_extra_drives_are_reachable_and_the_test_disk_is_found(self):
        # Once every controller is connected the boot disk is no longer fs0:
        # the script must still run on it, and each fixture disk must show up.
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            drives = [
                ovmf.Drive(ovmf.make_fat_image(tmp / "nvme.img", {"ON_NVME.TXT": "x"}, 8), "nvme"),
                ovmf.Drive(ovmf.make_fat_image(tmp / "usb.img", {"ON_USB.TXT": "x"}, 8), "usb"),
                ovmf.Drive(ovmf.make_fat_image(tmp / "sata.img", {"ON_SATA.TXT": "x"}, 8), "sata"),
                ovmf.Drive(ovmf.make_el_torito_iso(tmp / "cd.iso", {"ON_CD.TXT": "x"}), "sata",
                           media="cdrom"),
            ]
            script = ["echo QZ-CWD-HAS-TAG", f"if exist {ovmf.DISK_TAG} then", "  echo QZ-YES",
                      "endif", "for %i run (0 15)"]
            for f in ("ON_NVME", "ON_USB", "ON_SATA", "ON_CD"):
                script += [f"  if exist fs%i:\\{f}.TXT then", f"    echo QZ-FOUND {f}", "  endif"]
            script += ["endfor"]
            result = ovmf.boot({}, "\n".join(script), drives=drives, name="harness-drives")
        console = result.console
        self.assertRegex(console, r"QZ-CWD-HAS-TAG\nQZ-YES\n")
        for f in ("ON_NVME", "ON_USB", "ON_SATA", "ON_CD"):
            self.assertEqual(len(re.findall(rf"^QZ-FOUND {f}$", console, re.M)), 1, f)
        self.assertIn("/NVMe(", console)
        self.assertIn("/USB(", console)
        self.assertIn("/CDROM(", console)

    def test_power_off_before_the_sentinel_fails_with_the_console(self):
        with self.assertRaises(ovmf.BootError) as caught:
            ovmf.boot({}, "echo QZ-EARLY\nreset -s\n", name="harness-early")
        self.assertIn("QZ-EARLY", caught.exception.console)
        self.assertIn("QEMU exited", str(caught.exception))

    def test_reset_ends_a_boot_that_expects_it(self):
        # Code that ends in a reset: QEMU stops instead of rebooting.
        result = ovmf.boot({}, "echo QZ-BEFORE-RESET\nreset\necho QZ-AFTER-RESET\n",
                           end="exit", timeout=40, name="harness-reset")
        self.assertIn("QZ-BEFORE-RESET", result.console)
        self.assertNotIn("QZ-AFTER-RESET", result.console)
        self.assertEqual(result.console.count("UEFI Interactive Shell"), 1)

    def test_wait_times_out_and_qemu_is_killed(self):
        with tempfile.TemporaryDirectory() as tmp:
            disk = ovmf.make_fat_image(Path(tmp) / "boot.img", {
                "startup.nsh": ovmf.startup_script("echo QZ-STUCK\npause\n")})
            with ovmf.Qemu(disk, ovmf.VarStore.fresh(tmp)) as vm:
                vm.skip_countdown()
                vm.expect("QZ-STUCK")
                with self.assertRaises(ovmf.BootError) as caught:
                    vm.expect("QZ-NEVER", timeout=2)
            self.assertIn("timed out", str(caught.exception))
            self.assertIsNotNone(vm.proc.poll(), "QEMU still runs after the with block")


if __name__ == "__main__":
    unittest.main()
