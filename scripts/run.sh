#!/usr/bin/env bash
# The main job: set-up, a build, then OVMF boots the images under QEMU:
# startup.nsh dispatches the project's firmware volume and runs the boot manager
# stand-in, whose prompt starts the startup menu (LaunchMenuApp) on ESC.
#   scripts/run.sh              on a terminal: the terminal is the guest's serial
#                               console (the shell stays at its prompt; Ctrl-A X quits)
#   scripts/run.sh --headless   (or no terminal on stdin): runs to the end of the
#                               script, powers off and prints the console
#   scripts/run.sh --scenario MeScenario=q6   sets a stand-in scenario variable
#                               (here: a remote setup-entry request)
#   scripts/run.sh --trace      adds the stand-ins' developer trace lines
#                               (without it the console shows what a user sees)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --headless) args+=(--headless) ;;
    --trace) args+=(--trace) ;;
    --scenario) [ $# -ge 2 ] || { echo "run.sh: --scenario needs NAME=TOKENS" >&2; exit 2; }
                args+=(--scenario "$2"); shift ;;
    -h|--help) sed -n '2,11p' "$0" | cut -c3-; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
bash "$here/setup.sh" >/dev/null
bash "$here/build.sh" DEBUG
. "$here/env.sh"
export QZ_WORKSPACE QZ_CACHE
[ -t 0 ] || args+=(--headless)
exec /usr/bin/python3 "$QZ_REPO/Test/Firmware/main_job.py" --target DEBUG "${args[@]}"
