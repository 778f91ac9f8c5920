"""The harness itself: variables kept across boots, keys reaching the guest,
escape sequences removed from the console."""

import tempfile
import unittest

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

    def test_missing_sentinel_fails_with_the_console(self):
        # A script that never finishes must fail within its time limit.
        with self.assertRaises(ovmf.BootError) as caught:
            ovmf.boot({}, "echo QZ-STUCK\npause\n", timeout=15, name="harness-stuck")
        self.assertIn("QZ-STUCK", caught.exception.console)
        self.assertIn("timed out", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
