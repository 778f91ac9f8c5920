#!/usr/bin/env bash
# The main job: set-up, a DEBUG build, then OVMF boots the images under QEMU:
# startup.nsh dispatches the project's firmware volume and runs the boot manager
# stand-in, whose prompt starts LaunchMenuApp on ESC.
#   scripts/run.sh              on a terminal: the terminal is the guest's serial
#                               console (the shell stays at its prompt; Ctrl-A X quits)
#   scripts/run.sh --headless   (or no terminal on stdin): runs to the end of the
#                               script, powers off and prints the console
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
args=()
for a in "$@"; do
  case $a in
    --headless) args+=(--headless) ;;
    -h|--help) sed -n '2,7p' "$0" | cut -c3-; exit 0 ;;
    *) echo "run.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
bash "$here/setup.sh" >/dev/null
bash "$here/build.sh" DEBUG
. "$here/env.sh"
export QZ_WORKSPACE QZ_CACHE
[ -t 0 ] || args=(--headless)
exec /usr/bin/python3 "$QZ_REPO/PlatformStandIns/MainJob/run_platform.py" --target DEBUG "${args[@]}"
