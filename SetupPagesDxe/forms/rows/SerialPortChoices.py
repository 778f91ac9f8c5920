"""Address and interrupt choices of the serial ports A..D on the Port Options
form.

A port's address is byte 2i and its interrupt byte 2i + 1 of
LockLegacyResources. For every way the other three ports can hold their
values (all different where not Auto, all Auto included: 73 ways) the form
holds one one-of over the port's byte, shown only while the port is present
and the other three bytes hold exactly that way; it offers Auto and every
value none of the other three holds. So one address and one interrupt
question of a present port is visible at a time, and two ports are never
given the same address or interrupt. No option is a default."""

from itertools import product

PORTS = "ABCD"

# Group: prompt string (by port letter), byte within the port's pair, first
# question id of each port, option strings by value (0 is Auto).
GROUPS = (
    ("STR_IO_ADDRESS_%s", 0, (0x87, 0xD6, 0x125, 0x174),
     ("STR_AUTO", "STR_ADDRESS_3F8", "STR_ADDRESS_2F8", "STR_ADDRESS_3E8", "STR_ADDRESS_2E8")),
    ("STR_INTERRUPT_%s", 1, (0x1C3, 0x20C, 0x255, 0x29E),
     ("STR_AUTO", "STR_IRQ_3", "STR_IRQ_4", "STR_IRQ_5", "STR_IRQ_10")),
)


def byte(port, within):
    return "LockLegacyResources.Data[%d]" % (2 * port + within)


def combinations(count):
    """The values the other ports can hold together, in value order."""
    return [c for c in product(range(count), repeat=3) if len({v for v in c if v}) == sum(1 for v in c if v)]


def question(port, within, qid, prompt, options, held):
    others = [p for p in range(4) if p != port]
    holds = " AND ".join("ideqval %s == %d" % (byte(p, within), v) for p, v in zip(others, held))
    lines = [
        "      suppressif NOT (%s);" % holds,
        "        oneof varid = %s, questionid = 0x%x," % (byte(port, within), qid),
        "          prompt = STRING_TOKEN(%s), help = STRING_TOKEN(STR_EMPTY)," % (prompt % PORTS[port]),
    ]
    for value, text in enumerate(options):
        if value == 0 or value not in held:
            lines.append("          option text = STRING_TOKEN(%s), value = %d, flags = 0;" % (text, value))
    lines += ["        endoneof;", "      endif;"]
    return lines


def statements():
    lines = []
    for prompt, within, first_ids, options in GROUPS:
        for port, first in enumerate(first_ids):
            lines.append("    suppressif ideqval PlatformSupport.SerialPortPresent[%d] == 0;" % port)
            for index, held in enumerate(combinations(len(options))):
                lines += question(port, within, first + index, prompt, options, held)
            lines.append("    endif;")
    return "\n".join(lines) + "\n"
