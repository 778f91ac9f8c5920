"""Serial-over-LAN and the console lock in OVMF: a real PCI UART at 00:16.3
stands in for the ME's redirection function; BootPolicyDxe edits ConIn,
ConOut and ErrOut when the boot manager stand-in announces the console
connect, and the lock carries ConIn across boots."""

import os
import tempfile
import unittest
import uuid

import fv_platform as fv
import ovmf

PLATFORM_GUID = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
LOCK_GUID = "D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8"
VT100_PLUS = "7BAEC70B-57E0-4C76-8E87-2F9E28088343"
PC_ANSI = "E0C14753-F9BE-11D2-9A0C-0090273FC14D"


def terminal_path(terminal_guid: str) -> bytes:
    """PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/Ven...() without its end
    node, written from the UEFI node layouts."""
    root = bytes([0x02, 0x01, 0x0C, 0x00]) + (0x0A0341D0).to_bytes(4, "little") + (0).to_bytes(4, "little")
    pci = bytes([0x01, 0x01, 0x06, 0x00, 0x03, 0x16])
    uart = bytes([0x03, 0x0E, 0x13, 0x00]) + bytes(4) + (115200).to_bytes(8, "little") + bytes([8, 1, 1])
    vendor = bytes([0x03, 0x0A, 0x14, 0x00]) + uuid.UUID(terminal_guid).bytes_le
    return root + pci + uart + vendor


def sol_uart(log: str) -> list:
    """The redirection function: a UART at 00:16.3 (function 0 must exist)."""
    return ["-device", "pci-testdev,addr=16.0,multifunction=on",
            "-chardev", f"file,id=sol,path={log}",
            "-device", "pci-serial,chardev=sol,addr=16.3"]


def me_options(terminal_type: int) -> str:
    data = bytearray(42)
    data[1] = terminal_type
    return f"setvar MeOptions -guid {PLATFORM_GUID} -bs -rt -nv ={data.hex().upper()}\n"


DUMP_CONSOLES = fv.dump("ConIn") + fv.dump("ConOut") + fv.dump("ErrOut")


class SerialOverLan(unittest.TestCase):

    def test_redirection_adds_one_vt100_plus_terminal_to_each_console_and_the_next_boot_uses_it(self):
        vt100 = terminal_path(VT100_PLUS)
        with tempfile.TemporaryDirectory() as tmp:
            store = ovmf.VarStore.fresh(tmp)
            args = sol_uart(os.path.join(tmp, "sol.log"))
            first = fv.boot({"MeScenario": "q12"}, before=me_options(1),
                            last=DUMP_CONSOLES + "BootManagerStandIn.efi\n" + DUMP_CONSOLES,
                            vars_store=store, extra_args=args, name="sol-redirect", timeout=150)
            for name in ("ConIn", "ConOut", "ErrOut"):
                for occurrence in (0, 1):    # after the first and the second console set-up
                    with self.subTest(variable=name, run=occurrence + 1):
                        value = fv.variable(first.console, name, occurrence=occurrence)
                        self.assertIsNotNone(value, f"{name} missing")
                        found = fv.instances(value)
                        self.assertEqual(found[-1], vt100, f"{name} does not end with the VT100+ terminal")
                        self.assertEqual(found.count(vt100), 1)

            # The next boot connects a VT100+ terminal on that UART.
            second = ovmf.boot(fv.files(), "devices\n", vars_store=store, extra_args=args,
                               name="sol-next-boot", timeout=90)
            self.assertIn("VT-100+ Serial Console", second.console)

    def test_without_the_request_the_terminal_leaves_the_consoles(self):
        with tempfile.TemporaryDirectory() as tmp:
            store = ovmf.VarStore.fresh(tmp)
            args = sol_uart(os.path.join(tmp, "sol.log"))
            ansi = terminal_path(PC_ANSI)
            added = fv.boot({"MeScenario": "q12"}, before=me_options(0), last=DUMP_CONSOLES, vars_store=store,
                            extra_args=args, name="sol-before-removal", timeout=120)
            # (OVMF itself lists the UART as a PC-ANSI terminal at every boot.)
            self.assertIn(ansi, fv.instances(fv.variable(added.console, "ConOut")))
            # OVMF's own boot manager adds every PCI UART to the consoles at
            # each boot, so the check is made in the same boot, after the set-up.
            result = fv.boot({}, before=me_options(0), last=DUMP_CONSOLES,
                             vars_store=store, extra_args=args, name="sol-removed", timeout=120)
            for name in ("ConIn", "ConOut", "ErrOut"):
                with self.subTest(variable=name):
                    value = fv.variable(result.console, name)
                    self.assertNotIn(ansi, fv.instances(value) if value else [])


class ConsoleLock(unittest.TestCase):

    def test_a_lock_keeps_the_first_boots_con_in_until_a_boot_without_it(self):
        dump = fv.dump("ConIn") + fv.dump("ConInBackup", LOCK_GUID) + fv.dump("ConInModify", LOCK_GUID)
        with tempfile.TemporaryDirectory() as tmp:
            store = ovmf.VarStore.fresh(tmp)
            first = fv.boot({"MeScenario": "q10"}, before=fv.dump("ConIn"), last=dump, vars_store=store,
                            name="lock-1", timeout=120)
            original = fv.variable(first.console, "ConIn", occurrence=0)
            self.assertIsNotNone(original, "OVMF wrote no ConIn")
            self.assertEqual(fv.variable(first.console, "ConInBackup", LOCK_GUID), original)
            self.assertEqual(fv.variable(first.console, "ConInModify", LOCK_GUID), b"\x01")
            self.assertIsNone(fv.variable(first.console, "ConIn"), "ConIn is not emptied")

            second = fv.boot({"MeScenario": "q10"}, last=dump, vars_store=store, name="lock-2", timeout=120)
            self.assertEqual(fv.variable(second.console, "ConInBackup", LOCK_GUID), original)

            third = fv.boot({}, last=dump, vars_store=store, name="lock-3", timeout=120)
            self.assertEqual(fv.variable(third.console, "ConIn"), original)
            self.assertIsNone(fv.variable(third.console, "ConInBackup", LOCK_GUID))
            self.assertIsNone(fv.variable(third.console, "ConInModify", LOCK_GUID))


WARNING = "WARNING!! - Machine is not in committed state!"
SOFT_DISABLE = "Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup"
HMRFPO = "HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME."
ASSERTED = "Asserted HDA_SDO."
HDA_SDO = "HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI."
FORBIDDEN = "ME Unlock is forbidden in production mode."
ALL_TEXTS = (WARNING, SOFT_DISABLE, HMRFPO, ASSERTED, HDA_SDO, FORBIDDEN)


def status_word(state: int, bit4: bool, error: int, mode: int) -> str:
    return hex(state | (0x10 if bit4 else 0) | (error << 12) | (mode << 16))


class MeFirmwareStatus(unittest.TestCase):
    """The ME firmware status word comes from the ME drivers' HOB: q35 has
    no function at 00:16.0, so its configuration space reads all ones."""

    def test_each_status_word_prints_exactly_its_messages(self):
        rows = [
            ("soft temporary disable", status_word(5, False, 0, 3), "1", [SOFT_DISABLE]),
            ("uncommitted, HMRFPO", status_word(5, True, 0, 5), "1", [WARNING, HMRFPO]),
            ("unlock allowed, bit 4 set", status_word(5, True, 0, 4), "1", [ASSERTED]),
            ("unlock allowed, bit 4 clear", status_word(5, False, 0, 4), "1", [HDA_SDO]),
            ("state 4, error 2, mode 2", status_word(4, True, 2, 2), "1", []),
        ]
        for what, word, unlock, texts in rows:
            with self.subTest(what):
                result = fv.boot({"MeScenario": f"fw-status={word},unlock={unlock}"},
                                 name=f"me-status-{word}", timeout=90)
                shown = result.console.split("[boot-manager] D:", 1)[1].split("[boot-manager] J:", 1)[0]
                for text in ALL_TEXTS:
                    self.assertEqual(shown.count(text), texts.count(text), text)

    def test_a_forbidden_unlock_in_production_mode_powers_the_machine_off(self):
        result = fv.boot({"MeScenario": f"fw-status={status_word(5, False, 0, 4)},unlock=0"},
                         end="exit", name="me-status-power-off", timeout=90)
        self.assertIn(FORBIDDEN, result.console)
        self.assertNotIn("[boot-manager] J:", result.console, "the boot went on after the message")
        self.assertNotIn("QZ-DONE", result.console)


class Watchdog(unittest.TestCase):

    def test_the_boot_start_stops_the_watchdog_when_the_policy_allows_it(self):
        stop = "[me-standin] message (4 bytes): 02 02 14 10"
        allowed = fv.boot({"MeScenario": "me-type=0,policy=6,bios-wd=0x1234,me-flags=0x10"},
                          name="watchdog-stop", timeout=90)
        self.assertEqual(allowed.console.count(stop), 1)
        refused = fv.boot({"MeScenario": "me-type=0,policy=6,bios-wd=0x1234,me-flags=0x10,me-status=0x40"},
                          name="watchdog-me-status", timeout=90)
        self.assertNotIn("[me-standin] message", refused.console)


if __name__ == "__main__":
    unittest.main()
