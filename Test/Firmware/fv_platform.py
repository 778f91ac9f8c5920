"""The stand-in platform on a test disk: the project's firmware volume, the
FV loader (which verifies the volume and hands it to OVMF's dispatcher) and
the boot manager stand-in; scenario variables switch the stand-ins without
a rebuild. Used by the main job and the firmware tests."""

from __future__ import annotations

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
           boot_manager: bool = True) -> str:
    lines = before
    for name, text in (scenarios or {}).items():
        lines += setvar(name, text)
    lines += f"FvLoader.efi \\{VOLUME}\n"
    lines += after
    if boot_manager:
        lines += "BootManagerStandIn.efi\n"
    return lines


def boot(scenarios: dict | None = None, target: str = "DEBUG", *, before: str = "",
         after: str = "", boot_manager: bool = True, steps=(), disk_files: dict | None = None,
         name: str = "fv", timeout: float = 90.0, extra_args=(),
         vars_store: ovmf.VarStore | None = None, end: str = "sentinel") -> ovmf.BootResult:
    f = files(target)
    f.update(disk_files or {})
    return ovmf.boot(f, script(scenarios, before, after, boot_manager), steps=steps,
                     timeout=timeout, name=name, extra_args=extra_args,
                     vars_store=vars_store, end=end)


def handles(console: str, guid: str) -> int:
    """Handles listed by the shell's 'dh -p GUID' (one block per call)."""
    block = console.split(f"Handle dump by protocol '{guid}'\n", 1)
    if len(block) < 2:
        return -1
    body = block[1].split("Handle dump by", 1)[0]
    return sum(1 for line in body.splitlines() if guid.lower() in line.lower())
