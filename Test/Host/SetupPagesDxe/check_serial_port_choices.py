#!/usr/bin/env python3
"""Checks the serial port address and interrupt questions of the compiled
Port Options form (Advanced form 7) against their rule.

    check_serial_port_choices.py <packages .c> <form set array>

For port X = A..D (i = 0..3) the address is byte 2i and the interrupt byte
2i + 1 of LockLegacyResources. Each port has one one-of per way the other
three ports can hold their values (nonzero values all different, all-Auto
included): shown only while the port is present (PlatformSupport byte 18 + i
nonzero) and the other three bytes hold exactly that way, offering "Auto"
and every value none of the others holds, in value order, without a default
mark. The questions stand after "Parallel Port B", address groups A..D then
interrupt groups A..D, each group's ids consecutive from its first id.

Every condition is evaluated over every value of the bytes it may depend on,
so the check does not rely on how the condition is written. The end of the
file evaluates the compiled conditions in one setting a person sees: ports A
and B present, A at 3F8, then B changed to 2F8. Exit status 1 lists every
difference.
"""
import sys

from check_form_tables import c_array, english_strings, read_ifr

ADDRESSES = ("Auto", "3F8", "2F8", "3E8", "2E8")
INTERRUPTS = ("Auto", "IRQ 3", "IRQ 4", "IRQ 5", "IRQ 10")

# Prompt, first question id, port, byte within the port's pair, option texts by value.
GROUPS = (
    ("I/O Address A", 0x87, 0, 0, ADDRESSES),
    ("I/O Address B", 0xD6, 1, 0, ADDRESSES),
    ("I/O Address C", 0x125, 2, 0, ADDRESSES),
    ("I/O Address D", 0x174, 3, 0, ADDRESSES),
    ("Interrupt A", 0x1C3, 0, 1, INTERRUPTS),
    ("Interrupt B", 0x20C, 1, 1, INTERRUPTS),
    ("Interrupt C", 0x255, 2, 1, INTERRUPTS),
    ("Interrupt D", 0x29E, 3, 1, INTERRUPTS),
)
PORT_OPTIONS_FORM = 7


def ways_of_three():
    """Values 0..4 of three ports where no two ports share a nonzero value."""
    ways = []
    for a in range(5):
        for b in range(5):
            for c in range(5):
                if all(x == 0 or y == 0 or x != y for x, y in ((a, b), (a, c), (b, c))):
                    ways.append((a, b, c))
    return ways


def evaluate(tree, value_of):
    word = tree[0]
    if word == "eq":
        return value_of(tree[1]) in tree[2]
    if word == "not":
        return not evaluate(tree[1], value_of)
    if word == "or":
        return any(evaluate(t, value_of) for t in tree[1:])
    if word == "and":
        return all(evaluate(t, value_of) for t in tree[1:])
    return word == "true"


def main():
    text = open(sys.argv[1]).read()
    strings = english_strings(c_array(text, "SetupPagesDxeStrings"))
    forms, stores, questions = read_ifr(c_array(text, sys.argv[2]))
    failures = []

    def byte_of(qid):
        q = questions.get(qid)
        return (stores.get(q.store, "?"), q.offset) if q else ("question 0x%x" % qid, 0)

    def shown(item, bytes_):
        value_of = lambda qid: bytes_.get(byte_of(qid), 0)
        return not any(evaluate(tree, value_of) for word, tree in item.conditions if word in ("hidden", "disabled"))

    ways = ways_of_three()
    if len(ways) != 73:
        failures.append("the rule gives %d ways, expected 73" % len(ways))

    items = [s for s in forms.get(PORT_OPTIONS_FORM, (0, []))[1] if s.qid is not None]
    qids = [s.qid for s in items]
    if 0x86 not in qids or 0x2E7 not in qids:
        sys.exit("form 7 has no Parallel Port B (0x86) or SATA0 (0x2e7)")
    choices = items[qids.index(0x86) + 1:qids.index(0x2E7)]
    want_ids = [first + n for _, first, _, _, _ in GROUPS for n in range(len(ways))]
    if [s.qid for s in choices] != want_ids:
        failures.append("question ids after Parallel Port B are not the groups' ids in order")

    by_id = {s.qid: s for s in choices}
    for prompt, first, port, within, texts in GROUPS:
        own = ("LockLegacyResources", 2 * port + within)
        others = [("LockLegacyResources", 2 * p + within) for p in range(4) if p != port]
        present = ("PlatformSupport", 18 + port)
        served = []
        for qid in range(first, first + len(ways)):
            where = "%s 0x%x" % (prompt, qid)
            q = by_id.get(qid)
            if q is None:
                failures.append("%s: missing" % where)
                continue
            got = (q.kind, strings.get(q.prompt), strings.get(q.help, ""), byte_of(qid), q.width, q.flags)
            if got != ("one-of", prompt, "", own, 1, 0):
                failures.append("%s: is %s %r help %r over %s width %d flags 0x%x" % ((where,) + got))
            visible_in = [way for way in ways if shown(q, {**dict(zip(others, way)), present: 1})]
            never_absent = all(not shown(q, {**dict(zip(others, way)), present: 0}) for way in ways)
            if len(visible_in) != 1 or not never_absent:
                failures.append("%s: shown for %s (port present) and %s while the port is absent" % (
                    where, visible_in, "never" if never_absent else "sometimes"))
                continue
            way = visible_in[0]
            served.append(way)
            want = [(0, "Auto", 0)] + [(v, texts[v], 0) for v in range(1, 5) if v not in way]
            got = [(v, strings.get(t), f) for v, t, f in q.options]
            if got != want:
                failures.append("%s (others at %s): options %s, expected %s" % (where, way, got, want))
            if q.defaults:
                failures.append("%s: has defaults %s" % (where, q.defaults))
        if sorted(served) != sorted(ways):
            missing = sorted(set(ways) - set(served))
            twice = sorted({w for w in served if served.count(w) > 1})
            failures.append("%s: ways without a question %s, ways with two %s" % (prompt, missing, twice))

    # Ports A and B present, A at 3F8, C and D at Auto; then B is set to 2F8.
    def offered(bytes_, prompt):
        visible = [q for q in choices if strings.get(q.prompt) == prompt and shown(q, bytes_)]
        if len(visible) != 1:
            failures.append("%s: %d questions shown for %s" % (prompt, len(visible), bytes_))
            return None
        return [strings.get(t) for _, t, _ in visible[0].options]

    setting = {("PlatformSupport", 18): 1, ("PlatformSupport", 19): 1, ("LockLegacyResources", 0): 1}
    got = offered(setting, "I/O Address B")
    if got != ["Auto", "2F8", "3E8", "2E8"]:
        failures.append("B with A at 3F8 offers %s" % got)
    setting[("LockLegacyResources", 2)] = 2
    got = offered(setting, "I/O Address A")
    if got != ["Auto", "3F8", "3E8", "2E8"]:
        failures.append("A with B at 2F8 offers %s" % got)
    for prompt in ("I/O Address C", "I/O Address D", "Interrupt C", "Interrupt D"):
        if any(strings.get(q.prompt) == prompt and shown(q, setting) for q in choices):
            failures.append("%s shown while its port is absent" % prompt)

    for failure in failures:
        print(failure)
    print("serial port choices: %d questions, %d differences" % (len(choices), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
