"""The stand-in platform on a test disk: the project's firmware volume, the
FV loader (which verifies the volume and hands it to OVMF's dispatcher) and
the boot manager stand-in; scenario variables switch the stand-ins without
a rebuild. Used by the main job and the firmware tests."""

from __future__ import annotations

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

SCENARIO_GUID = "996EE743-8546-4B39-9F6A-3D1969DE03EA"
ME_FACTORY_GUID = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"
BOOT_POLICY_PROTOCOL = "919383DE-EBAC-4924-0194-5259E00D657A"
LAUNCH_MENU_ENTRY_F4 = "86873C31-F144-411D-A088-F924A5E79EC8"
LAUNCH_MENU_ENTRY_F6 = "0A1697A9-D934-48A9-9C4D-B5B4D6BF7E46"
FULL_BOOT_MARKER = "43B3C11F-2B67-4261-AE45-7B81D2310067"
VOLUME = "QZBOOT.Fv"


def build_dir(target: str) -> Path:
    return ovmf.workspace() / "Build" / "QzBootPkg" / f"{target}_GCC5"


def files(target: str = "DEBUG") -> dict:
    d = build_dir(target)
    volume = d / "FV" / VOLUME
    if not volume.is_file():
        raise FileNotFoundError(f"{volume} is not built (run: bash scripts/build.sh {target})")
    return {
        VOLUME: volume,
        VOLUME + ".sha256": d / "FV" / (VOLUME + ".sha256"),
        "FvLoader.efi": ovmf.image("FvLoader.efi", target),
        "BootManagerStandIn.efi": ovmf.image("BootManagerStandIn.efi", target),
    }


def setvar(name: str, text: str, guid: str = SCENARIO_GUID) -> str:
    """A shell line setting a volatile ASCII scenario variable."""
    return f"setvar {name} -guid {guid} -bs =S{text}\n"


def script(scenarios: dict | None = None, before: str = "", after: str = "",
           boot_manager: bool = True, last: str = "", trace: bool = True) -> str:
    """Shell lines: `before`, the scenario variables, the FV loader, `after`,
    the boot manager stand-in, then `last`. With trace the stand-ins print
    their developer trace lines ("[boot-manager] ...")."""
    lines = before
    if trace:
        lines += setvar("StandInTrace", "on")
    for name, text in (scenarios or {}).items():
        lines += setvar(name, text)
    lines += f"FvLoader.efi \\{VOLUME}\n"
    lines += after
    if boot_manager:
        lines += "BootManagerStandIn.efi\n"
    return lines + last


def boot(scenarios: dict | None = None, target: str = "DEBUG", *, before: str = "",
         after: str = "", boot_manager: bool = True, last: str = "", steps=(),
         disk_files: dict | None = None, name: str = "fv", timeout: float = 90.0,
         trace: bool = True, **machine) -> ovmf.BootResult:
    """One boot of the stand-in platform; `machine` goes to ovmf.boot
    (vars_store, drives, extra_args, end). With trace the stand-ins print
    their developer trace lines."""
    f = files(target)
    f.update(disk_files or {})
    return ovmf.boot(f, script(scenarios, before, after, boot_manager, last, trace), steps=steps,
                     timeout=timeout, name=name, **machine)


GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"


def dump(name: str, guid: str = GLOBAL_GUID) -> str:
    """Shell lines that print one variable with dmpstore, behind a marker
    that variable() finds (the shell does not echo script lines)."""
    return f"echo QZ-DUMP {name}\ndmpstore {name} -guid {guid}\n"


def variable(console: str, name: str, guid: str = GLOBAL_GUID, occurrence: int = -1) -> bytes | None:
    """The bytes of a variable as a dump() printed it (the last dump of it by
    default), or None when that dump found no variable."""
    marks = [m.end() for m in re.finditer(rf"^QZ-DUMP {re.escape(name)}[ \t]*$", console, re.M)]
    if not marks:
        raise AssertionError(f"no dump of {name} in the console")
    start = marks[occurrence]
    following = [m.start() for m in re.finditer(r"^QZ-DUMP |^QZ-DONE", console, re.M) if m.start() > start]
    block = console[start:following[0] if following else len(console)]
    # dmpstore names the global variable GUID by its name.
    shown = "EFIGlobalVariable" if guid.upper() == GLOBAL_GUID else re.escape(guid)
    header = re.compile(rf"^Variable [A-Z+]+ '(?:{shown}):{re.escape(name)}' DataSize = 0x([0-9A-F]+)\s*$", re.M | re.I)
    found = header.search(block)
    if found is None:
        return None
    size = int(found.group(1), 16)
    data = bytearray()
    for line in block[found.end():].splitlines():
        row = re.match(r"^\s*[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", line + " ")
        if row is None:
            if data:
                break
            continue
        data += bytes.fromhex(row.group(1).replace("-", " "))
    return bytes(data[:size])


def instances(path: bytes) -> list[bytes]:
    """The instances of a multi-instance device path, each without its end node."""
    found, start, at = [], 0, 0
    while at + 4 <= len(path):
        kind, sub, length = path[at], path[at + 1], int.from_bytes(path[at + 2:at + 4], "little")
        if length < 4:
            raise AssertionError(f"bad device path node length {length}")
        if kind == 0x7F:
            found.append(path[start:at])
            if sub == 0xFF:
                break
            start = at + length
        at += length
    return found


def handles(console: str, guid: str) -> int:
    """Handles listed by the shell's 'dh -p GUID' (one block per call)."""
    block = console.split(f"Handle dump by protocol '{guid}'\n", 1)
    if len(block) < 2:
        return -1
    body = block[1].split("Handle dump by", 1)[0]
    return sum(1 for line in body.splitlines() if guid.lower() in line.lower())
