"""The main job on the stand-in platform: OVMF boots a disk with the
project's firmware volume; startup.nsh runs the FV loader (OVMF's dispatcher
then runs the drivers inside) and the boot manager stand-in, which drives
BootPolicyDxe's callbacks and shows the boot prompt. ESC at the prompt
starts LaunchMenuApp from its firmware file.

    python3 Test/Firmware/main_job.py [--headless] [--trace] [--target DEBUG|RELEASE]
        [--scenario MeScenario=q6 ...]

Without --trace the console shows what a user of the firmware sees: the
boot prompt, the startup menu and what its items start. --trace adds the
stand-ins' developer trace lines ("[boot-manager] ...").

Interactive (a terminal on stdin, no --headless): the terminal is the
guest's serial console; the prompt waits 10 s; the shell stays at its prompt
afterwards; Ctrl-A X quits QEMU. Headless: runs to the end, powers off and
prints the console.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fv_platform  # noqa: E402
import ovmf  # noqa: E402


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--headless", action="store_true", help="run to the end and print the console")
    ap.add_argument("--target", default="DEBUG", choices=("DEBUG", "RELEASE", "NOOPT"))
    ap.add_argument("--timeout", type=float, default=90.0)
    ap.add_argument("--trace", action="store_true", help="show the stand-ins' developer trace lines")
    ap.add_argument("--scenario", action="append", default=[], metavar="NAME=TOKENS",
                    help="a stand-in scenario variable, e.g. MeScenario=q6 or PasswordScenario=grant")
    opts = ap.parse_args()
    scenarios = dict(s.split("=", 1) for s in opts.scenario)
    if not opts.headless and sys.stdin.isatty():
        print('[run] booting OVMF; press ESC at "Press ESC for Startup Menu"; Ctrl-A X quits QEMU',
              file=sys.stderr, flush=True)
        return ovmf.run_interactive(fv_platform.files(opts.target),
                                    fv_platform.script({"BootManagerScenario": "prompt=10", **scenarios},
                                                       trace=opts.trace))
    try:
        result = fv_platform.boot(scenarios, opts.target, timeout=opts.timeout, name="main-job",
                                  trace=opts.trace)
    except ovmf.BootError as err:
        print(err.console)
        print(f"[run] {str(err).splitlines()[0]}", file=sys.stderr)
        return 1
    print(result.console)
    print(f"[run] boot took {result.seconds:.1f} s", file=sys.stderr)
    return 0 if result.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
