#!/usr/bin/env python3
"""Collects the compiled form packages (<Name>Bin) and the string package
(SetupPagesDxeStrings) of SetupPagesDxe from an EDK II build output directory
into one C file, so that the host tests link the very bytes the firmware
image carries."""
import argparse
import pathlib
import re
import sys

ARRAY = re.compile(r"unsigned char\s+(\w+)\[\]\s*=\s*\{(.*?)\};", re.S)


def arrays(path, wanted):
    text = pathlib.Path(path).read_text(errors="replace")
    found = {}
    for name, body in ARRAY.findall(text):
        if wanted(name):
            found[name] = body
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module-output", required=True,
                        help="the module's DEBUG directory of the EDK II build")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    debug = pathlib.Path(args.module_output)

    collected = {}
    for vfr_c in sorted((debug / "forms").glob("*.c")):
        collected.update(arrays(vfr_c, lambda n: n.endswith("Bin")))
    collected.update(arrays(debug / "AutoGen.c", lambda n: n == "SetupPagesDxeStrings"))
    if "SetupPagesDxeStrings" not in collected or len(collected) < 5:
        sys.exit("firmware_forms.py: packages missing in %s (found %s)" % (debug, sorted(collected)))

    lines = ["/* Generated from the EDK II build of SetupPagesDxe: do not edit. */", ""]
    for name in sorted(collected):
        lines.append("unsigned char %s[] = {%s};" % (name, collected[name]))
        lines.append("")
    out = pathlib.Path(args.out)
    text = "\n".join(lines)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main()
