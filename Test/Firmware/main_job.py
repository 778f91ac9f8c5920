"""The main job: the built images on a FAT disk, booted in OVMF.

startup.nsh loads the two drivers, starts the application and prints the
application's exit status. The firmware tests boot the same disk, so what
`bash scripts/run.sh` shows is what the tests check.

    python3 Test/Firmware/main_job.py [--headless] [--target DEBUG|RELEASE]

Interactive (a terminal on stdin, no --headless): the terminal is the guest's
serial console and QEMU's monitor multiplexer; the shell stays at its prompt
after the script; Ctrl-A X quits QEMU. Headless: boots to the end of the
script, powers off and prints the console.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

DRIVERS = ("BootPolicyDxe", "SetupPagesDxe")
APPLICATION = "LaunchMenuApp"
IMAGES = DRIVERS + (APPLICATION,)

# Printed by the script after the application returns, with the shell's
# %lasterror% (the application's return status).
EXIT_LINE = f"QZ-EXIT {APPLICATION}"


def files(target: str = "DEBUG") -> dict:
    return {f"{name}.efi": ovmf.image(f"{name}.efi", target) for name in IMAGES}


def script() -> str:
    lines = [f"load {name}.efi" for name in DRIVERS]
    lines += [f"{APPLICATION}.efi", f"echo {EXIT_LINE} %lasterror%"]
    return "\n".join(lines) + "\n"


def boot(target: str = "DEBUG", timeout: float = 60.0, then: str = "") -> ovmf.BootResult:
    """Boots the main job's disk; `then` adds shell lines after the script."""
    return ovmf.boot(files(target), script() + then, timeout=timeout,
                     name=f"main-job-{target}")


def interactive(target: str) -> int:
    """Runs QEMU in the foreground on the user's terminal."""
    with tempfile.TemporaryDirectory(prefix="qzrun-") as tmp:
        body = script() + "echo The shell stays at its prompt: Ctrl-A X quits QEMU.\n"
        nsh = ovmf.startup_script(body).replace("reset -s\r\n", "")
        disk_files = dict(files(target))
        disk_files["startup.nsh"] = nsh
        disk_files[ovmf.DISK_TAG] = b"qz test disk\n"
        disk = ovmf.make_fat_image(Path(tmp) / "boot.img", disk_files)
        store = ovmf.VarStore.fresh(tmp)
        # The same machine as the tests, with the terminal as serial console
        # and monitor multiplexer, and without the QMP socket.
        vm = ovmf.Qemu(disk, store)
        args = []
        it = iter(vm.args)
        for a in it:
            if a == "-qmp":
                next(it)
                continue
            args.append("mon:stdio" if a == "stdio" else a)
        vm._tmp.cleanup()
        print("[run] booting OVMF; Ctrl-A X quits QEMU", file=sys.stderr, flush=True)
        return subprocess.call(args)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--headless", action="store_true", help="run to the end and print the console")
    ap.add_argument("--target", default="DEBUG", choices=("DEBUG", "RELEASE", "NOOPT"))
    ap.add_argument("--timeout", type=float, default=90.0)
    opts = ap.parse_args()
    if not opts.headless and sys.stdin.isatty():
        return interactive(opts.target)
    try:
        result = boot(opts.target, opts.timeout)
    except ovmf.BootError as err:
        print(err.console)
        print(f"[run] {str(err).splitlines()[0]}", file=sys.stderr)
        return 1
    print(result.console)
    print(f"[run] boot took {result.seconds:.1f} s", file=sys.stderr)
    return 0 if result.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
