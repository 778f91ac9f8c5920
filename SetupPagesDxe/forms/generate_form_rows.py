#!/usr/bin/env python3
"""Pre-build step: writes the form statements that follow a rule rather than
a list (one rule per module in rows/, each with a function statements()
returning VFR text) as <module>.hfr into Build/QzBootPkg/GeneratedForms of
the EDK II workspace, where the form sets include them from. Called by EDK
II's build with the build's own arguments, which it does not need.

The generated files stay out of the clone; a file is rewritten only when its
text changes, so an unchanged rule does not rebuild the form sets."""

import importlib.util
import os
import sys
from pathlib import Path


def main():
    out = Path(os.environ.get("WORKSPACE", ".")) / "Build" / "QzBootPkg" / "GeneratedForms"
    out.mkdir(parents=True, exist_ok=True)
    for rule in sorted((Path(__file__).resolve().parent / "rows").glob("*.py")):
        spec = importlib.util.spec_from_file_location(rule.stem, rule)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        text = "// Generated from SetupPagesDxe/forms/rows/%s; do not edit.\n%s" % (rule.name, module.statements())
        target = out / (rule.stem + ".hfr")
        if not target.exists() or target.read_text(encoding="utf-8") != text:
            target.write_text(text, encoding="utf-8")
            print("[form-rows] %s" % target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
