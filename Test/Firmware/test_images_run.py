"""The built images load and run in OVMF: the drivers' entries succeed and
leave their protocols installed, the application returns success; their
ASSERT messages would be on QEMU's debug console."""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

DRIVERS = ("BootPolicyDxe", "SetupPagesDxe")
APPLICATION = "LaunchMenuApp"

# Printed by the script after the application returns, with the shell's
# %lasterror% (the application's return status).
EXIT_LINE = f"QZ-EXIT {APPLICATION}"


def boot(target: str, then: str) -> ovmf.BootResult:
    """The built images loose on a FAT disk: startup.nsh loads the two
    drivers, starts the application, then runs `then`."""
    files = {f"{name}.efi": ovmf.image(f"{name}.efi", target) for name in (*DRIVERS, APPLICATION)}
    script = "".join(f"load {name}.efi\n" for name in DRIVERS)
    script += f"{APPLICATION}.efi\necho {EXIT_LINE} %lasterror%\n" + then
    return ovmf.boot(files, script, timeout=60.0, name=f"images-{target}")

# A protocol each driver's entry installs, looked up afterwards with the
# shell's "dh -p".
DRIVER_PROTOCOLS = {
    "BootPolicyDxe": "919383DE-EBAC-4924-0194-5259E00D657A",   # BootPolicyProtocol
    "SetupPagesDxe": "BD5C43F3-7BEB-4764-855C-22A1D793ADEC",   # SetupStringIndexProtocol
}
NO_SUCH_PROTOCOL = "11111111-2222-3333-4444-555555555555"


def load_result(console: str, name: str):
    # The shell's load prints "Image 'FS0:\X.efi' loaded at 1DE60000 - Success"
    # or, when the entry fails, "Image '...' error in StartImage: <status>".
    m = re.search(rf"^Image 'FS\d+:\\{name}\.efi' "
                  r"(?:loaded at [0-9A-F]+ - |error in StartImage: )(\S.*)$", console, re.M | re.I)
    return m and m.group(1).strip()


def protocol_handles(console: str, guid: str) -> list:
    # "dh -p GUID" prints a header line, then one "<handle>: GUID ..." line per handle.
    block = console.split(f"Handle dump by protocol '{guid}'\n", 1)
    if len(block) < 2:
        return []
    return re.findall(rf"^\s*([0-9A-F]+): .*{guid}", block[1].split("Handle dump by", 1)[0],
                      re.M | re.I)


class ImagesRunInOvmf(unittest.TestCase):

    def check_boot(self, target: str) -> None:
        # A GUID nobody installs shows that the probe does not find just anything.
        probes = "".join(f"dh -p {g}\n" for g in (*DRIVER_PROTOCOLS.values(), NO_SUCH_PROTOCOL))
        result = boot(target, then=probes)
        console = result.console
        self.assertNotRegex(result.debug, r"ASSERT \[", "an image asserted")
        for name, guid in DRIVER_PROTOCOLS.items():
            with self.subTest(target=target, driver=name):
                self.assertEqual(load_result(console, name), "Success")
                self.assertEqual(len(protocol_handles(console, guid)), 1,
                                 f"{name} left no handle with protocol {guid}")
        self.assertIn(f"Handle dump by protocol '{NO_SUCH_PROTOCOL}'", console)
        self.assertEqual(protocol_handles(console, NO_SUCH_PROTOCOL), [])
        status = re.search(rf"^{EXIT_LINE} (\S+)$", console, re.M)
        self.assertIsNotNone(status, "the application did not return to the shell")
        self.assertEqual(status.group(1), "0x0", "the application's return status")
        self.assertEqual(result.returncode, 0)

    def test_debug_images_run(self):
        self.check_boot("DEBUG")

    def test_release_images_run(self):
        self.check_boot("RELEASE")


if __name__ == "__main__":
    unittest.main()
