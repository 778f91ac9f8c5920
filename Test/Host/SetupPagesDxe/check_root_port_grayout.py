#!/usr/bin/env python3
"""A PCIe root port whose "PCIE Port Enable" is off shows its other four
questions grayed, and only those: the compiled gray-out and suppress
conditions of the "Configure PCIE Root Port" form, evaluated with one port
switched off at a time and every other port on.

    check_root_port_grayout.py <packages .c> <form set array>

A port's block is found by what a person sees: the subtitle "PCIE Root Port
<n>", then "PCIE Port Enable" and the port's other settings up to the blank
line. Exit status 1 lists every difference."""
import struct
import sys

from check_form_tables import c_array, english_strings, read_ifr

FORM_ID = 34817
PORTS = 24


def evaluate(tree, value_of):
    word = tree[0]
    if word == "eq":
        return value_of(tree[1]) in tree[2]
    if word == "or":
        return any(evaluate(t, value_of) for t in tree[1:])
    if word == "and":
        return all(evaluate(t, value_of) for t in tree[1:])
    if word == "not":
        return not evaluate(tree[1], value_of)
    return word == "true"


def blocks(items, text_of):
    """Port number -> (enable question, [its other questions])."""
    found, port = {}, None
    for item in items:
        text = text_of(item.prompt)
        if item.kind == "subtitle":
            port = int(text.rsplit(" ", 1)[1]) if text.startswith("PCIE Root Port ") else None
            continue
        if port is None or item.qid is None:
            continue
        if text == "PCIE Port Enable":
            found[port] = (item, [])
        elif port in found:
            found[port][1].append(item)
    return found


def main():
    text = open(sys.argv[1]).read()
    strings = english_strings(c_array(text, "SetupPagesDxeStrings"))
    forms, stores, questions = read_ifr(c_array(text, sys.argv[2]))
    items = forms[FORM_ID][1]
    ports = blocks(items, lambda sid: strings.get(sid, ""))
    failures = []
    if sorted(ports) != list(range(PORTS)) or any(len(others) != 4 for _, others in ports.values()):
        failures.append("port blocks found: %s" % {p: len(o) for p, (_, o) in ports.items()})

    enables = {(q.store, q.offset) for q, _ in ports.values()}
    for off in [None] + sorted(ports):
        off_byte = (ports[off][0].store, ports[off][0].offset) if off is not None else None

        def value_of(qid):
            q = questions[qid]
            byte = (q.store, q.offset)
            if byte not in enables:
                failures.append("a root port question depends on question 0x%x" % qid)
                return 1
            return 0 if byte == off_byte else 1

        for item in items:
            if item.qid is None:
                continue
            grayed = any(evaluate(t, value_of) for w, t in item.conditions if w == "grayed")
            hidden = any(evaluate(t, value_of) for w, t in item.conditions if w == "hidden")
            expected = off is not None and item in ports[off][1]
            if grayed != expected or hidden:
                failures.append("port %s off: question 0x%x is %s" % (
                    off, item.qid, "hidden" if hidden else "grayed" if grayed else "not grayed"))

    for failure in failures:
        print(failure)
    print("root port gray-out: %d ports, %d differences" % (len(ports), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
