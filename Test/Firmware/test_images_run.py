"""The built images load and run in OVMF."""

import re
import unittest

import main_job


def load_line(name: str) -> re.Pattern:
    # The shell's load command prints "Image 'FS0:\X.efi' loaded at 1DE60000 -
    # Success" or, when the entry fails, "Image '...' error in StartImage: <status>".
    return re.compile(rf"^Image 'FS\d+:\\{name}\.efi' "
                      r"(?:loaded at [0-9A-F]+ - |error in StartImage: )(\S.*)$", re.M | re.I)


class ImagesRunInOvmf(unittest.TestCase):

    def test_debug_images_enter_and_succeed(self):
        result = main_job.boot("DEBUG")
        console = result.console
        for name in main_job.DRIVERS:
            with self.subTest(driver=name):
                entry = console.find(f"{name}: entry\n")
                self.assertGreaterEqual(entry, 0, f"{name} printed no entry line")
                loaded = load_line(name).search(console)
                self.assertIsNotNone(loaded, f"no load result for {name}")
                self.assertEqual(loaded.group(1).strip(), "Success")
                # The entry runs inside load, before the shell reports it.
                self.assertLess(entry, loaded.start())
        app = main_job.APPLICATION
        entry = console.find(f"{app}: entry\n")
        self.assertGreaterEqual(entry, 0, f"{app} printed no entry line")
        status = re.search(rf"^{main_job.EXIT_LINE} (\S+)$", console, re.M)
        self.assertIsNotNone(status, "the application did not return to the shell")
        self.assertEqual(status.group(1), "0x0")
        self.assertLess(entry, status.start())
        self.assertEqual(result.returncode, 0)

    def test_release_images_load_and_succeed(self):
        # RELEASE images print nothing themselves: the shell's results show
        # that they load, that the drivers' entries succeed and that the
        # application returns success.
        console = main_job.boot("RELEASE").console
        for name in main_job.DRIVERS:
            with self.subTest(driver=name):
                loaded = load_line(name).search(console)
                self.assertIsNotNone(loaded, f"no load result for {name}")
                self.assertEqual(loaded.group(1).strip(), "Success")
        status = re.search(rf"^{main_job.EXIT_LINE} (\S+)$", console, re.M)
        self.assertIsNotNone(status, "the application did not return to the shell")
        self.assertEqual(status.group(1), "0x0")


if __name__ == "__main__":
    unittest.main()
