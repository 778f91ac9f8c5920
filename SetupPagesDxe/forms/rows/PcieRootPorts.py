"""The 24 PCIe root port blocks of the "Configure PCIE Root Port" form: for
each port n a subtitle "PCIE Root Port <n>", its enable checkbox, the four
settings that are grayed while the port is disabled, and a blank line.

Question n of a port has the id QUESTION_BASE + 5 * port + n and is stored in
ChipsetAdvancedSetupoptions at the field of that setting, element port."""

PORTS = 24
QUESTION_BASE = 0x35E

# Setting, field (one byte per port), prompt and options (value, text) in
# form order; the first is the port's enable switch.
SETTINGS = (
    ("checkbox", "RootPortEnable", "STR_PCIE_PORT_ENABLE", ()),
    ("checkbox", "RootPortClkReq", "STR_CLKREQ_SUPPORT", ()),
    ("oneof", "RootPortAspm", "STR_ROOT_PORT_ASPM",
     ((0, "STR_ASPM_DISABLE"), (1, "STR_ROOT_PORT_L0S_ENABLE"), (2, "STR_L1_ENABLE"),
      (3, "STR_ROOT_PORT_L0S_L1_ENABLE"), (4, "STR_ASPM_AUTO"))),
    ("oneof", "RootPortL1Substates", "STR_L1_SUBSTATES",
     ((0, "STR_DISABLE"), (1, "STR_L1_1"), (2, "STR_L1_2"), (3, "STR_L1_1_2"))),
    ("oneof", "RootPortGenSpeed", "STR_GEN_SPEED",
     ((0, "STR_AUTO"), (1, "STR_GEN1"), (2, "STR_GEN2"), (3, "STR_GEN3"))),
)


def question(port, index, indent):
    kind, field, prompt, options = SETTINGS[index]
    pad = " " * indent
    lines = ["%s%s varid = ChipsetAdvancedSetupoptions.%s[%d], questionid = 0x%x,"
             % (pad, kind, field, port, QUESTION_BASE + 5 * port + index),
             "%s  prompt = STRING_TOKEN(%s), help = STRING_TOKEN(STR_EMPTY)," % (pad, prompt)]
    if kind == "checkbox":
        lines += ["%s  QZ_DEFAULTS (0)" % pad, "%sendcheckbox;" % pad]
    else:
        lines += ["%s  option text = STRING_TOKEN(%s), value = %d, flags = 0;" % (pad, text, value)
                  for value, text in options]
        lines += ["%sendoneof;" % pad]
    return lines


def statements():
    lines = []
    for port in range(PORTS):
        enable = "ChipsetAdvancedSetupoptions.%s[%d]" % (SETTINGS[0][1], port)
        lines.append("    subtitle text = STRING_TOKEN(STR_PCIE_ROOT_PORT_%d);" % port)
        lines += question(port, 0, 4)
        lines.append("    grayoutif ideqval %s == 0;" % enable)
        for index in range(1, len(SETTINGS)):
            lines += question(port, index, 6)
        lines.append("    endif;")
        lines.append("    subtitle text = STRING_TOKEN(STR_EMPTY);")
    return "\n".join(lines) + "\n"
