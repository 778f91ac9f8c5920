#!/usr/bin/env python3
"""Holds the fixed ids of the setup string package (FixedStringIds.txt says
how): writes the layout block of SetupPagesDxeStrings.uni and the header
SetupStringIds.h from the table.

    fixed_string_ids.py           rewrite both files
    fixed_string_ids.py --check   exit 1 when either is stale
    fixed_string_ids.py --table   print "<id> <name>" of every row
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "FixedStringIds.txt"
UNI = HERE / "SetupPagesDxeStrings.uni"
HEADER = HERE / "SetupStringIds.h"

BEGIN = "// Fixed string id layout (fixed_string_ids.py writes it from FixedStringIds.txt; do not edit)"
END = "// End of the fixed string id layout"

# The first id EDK II's string gathering gives a string of the file: 0 and 1
# are the language name strings.
FIRST_ID = 2


def rows():
    table = []
    for number, line in enumerate(TABLE.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 2 or not fields[0].isdigit() or not re.fullmatch(r"STR_[A-Z0-9_]+", fields[1]):
            sys.exit(f"{TABLE}:{number}: expected '<id> STR_<NAME>'")
        table.append((int(fields[0]), fields[1]))
    ids = [i for i, _ in table]
    names = [n for _, n in table]
    if ids != sorted(set(ids)) or len(set(names)) != len(names) or ids[0] < FIRST_ID:
        sys.exit(f"{TABLE}: ids must rise, names be unique, ids start at {FIRST_ID} or later")
    return table


def layout(table):
    by_id = dict(table)
    names = [by_id.get(i, f"STR_UNUSED_{i:04d}") for i in range(FIRST_ID, table[-1][0] + 1)]
    return names


def camel(name):
    return "".join(part.capitalize() if not part.isdigit() else part for part in name[4:].split("_"))


def uni_text(table):
    text = UNI.read_text()
    if BEGIN not in text or END not in text:
        sys.exit(f"{UNI}: the layout markers are missing")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    body = "".join(f'#string {name:<40} #language en-US ""\n' for name in layout(table))
    return head + BEGIN + "\n" + body + END + tail


def header_text(table):
    lines = [
        "/** @file",
        "  Fixed ids of the setup string package: written by",
        "  strings/fixed_string_ids.py from strings/FixedStringIds.txt, do not edit.",
        "",
        "  Copyright (c) 2026, QZ platform firmware team. All rights reserved.",
        "**/",
        "#pragma once",
        "",
        'extern "C" {',
        "#include <Uefi.h>",
        "}",
        "",
        "namespace SetupPages {",
        "",
        "enum class SetupStringId : EFI_STRING_ID {",
    ]
    lines += [f"  {camel(name):<32} = {number}," for number, name in table]
    lines += [
        "};",
        "",
        "} // namespace SetupPages",
        "",
        "//",
        "// In the EDK II build AutoGen.h defines the ids its string gathering gave.",
        "//",
        "#ifdef STR_EMPTY",
    ]
    lines += [f'static_assert ({name} == {number}, "{name} must be string id {number}");' for number, name in table]
    lines += [
        "#endif",
        "",
        "//",
        "// Every string of the layout, referenced so that EDK II's string gathering",
        "// numbers each in its place:",
    ]
    names = layout(table)
    for start in range(0, len(names), 4):
        lines.append("// " + " ".join(f"STRING_TOKEN({n})" for n in names[start:start + 4]))
    return "\n".join(lines) + "\n"


def main():
    table = rows()
    if "--table" in sys.argv:
        for number, name in table:
            print(number, name)
        return 0
    wanted = {UNI: uni_text(table), HEADER: header_text(table)}
    stale = [path for path, text in wanted.items() if not path.exists() or path.read_text() != text]
    if "--check" in sys.argv:
        for path in stale:
            print(f"{path} is stale: run python3 {pathlib.Path(__file__).name}", file=sys.stderr)
        return 1 if stale else 0
    for path in stale:
        path.write_text(wanted[path])
    return 0


if __name__ == "__main__":
    sys.exit(main())
