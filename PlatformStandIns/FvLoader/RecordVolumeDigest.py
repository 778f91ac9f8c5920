#!/usr/bin/env python3
"""Post-build step: records the SHA-256 of each built QZBOOT.Fv beside it
(QZBOOT.Fv.sha256), the digest the FV loader checks before handing the
volume to the DXE core. Called by EDK II's build with the build's own
arguments; a build without the volume (a single module) records nothing."""

import hashlib
import os
import sys
from pathlib import Path


def main(argv):
    workspace = Path(os.environ.get("WORKSPACE", "."))
    for volume in workspace.glob("Build/QzBootPkg/*/FV/QZBOOT.Fv"):
        digest = hashlib.sha256(volume.read_bytes()).hexdigest()
        volume.with_name(volume.name + ".sha256").write_text(digest + "\n")
        print(f"[fv-digest] {volume}: {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
