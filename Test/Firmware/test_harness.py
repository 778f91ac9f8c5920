"""The harness itself: variables kept across boots, keys reaching the guest,
escape sequences removed from the console."""

import re
import tempfile
import unittest
from pathlib import Path

import ovmf

PROBE_GUID = "5A7B3C1D-0E2F-4A6B-8C9D-0123456789AB"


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
        # The shell's pause waits for a key; without one the boot times out.
        script = ("echo QZ-WAIT-SERIAL\npause\necho QZ-GOT-SERIAL\n"
                  "echo QZ-WAIT-PS2\npause\necho QZ-GOT-PS2\n")
        result = ovmf.boot({}, script, timeout=45, name="harness-keys", steps=[
            ("QZ-WAIT-SERIAL", ovmf.Key.DOWN),
            ("QZ-WAIT-PS2", lambda vm: vm.press("ret")),
        ])
        self.assertIn("QZ-GOT-SERIAL", result.console)
        self.assertIn("QZ-GOT-PS2", result.console)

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
