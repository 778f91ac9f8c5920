"""Expansion slot questions of the System Options form: six slot groups, each
a byte of ExpansionSlotConfig (the slot hidden from the OS) with one checkbox
per slot kind; ExpansionSlotInfo byte <group> says whether the group exists,
byte 6 + <group> which kind it is, and only the checkbox of that kind shows.
Group <group>'s checkboxes have the question ids 0x1f + 13 * <group> onwards,
except the x16 slot's, which a platform driver serves."""

# The slot kinds in ExpansionSlotInfo's numbering: prompt string.
SLOT_KINDS = (
    "STR_EXPANSION_SLOT_0",
    "STR_PCIE_X1_SLOT_1",
    "STR_PCIE_X1_SLOT_2",
    "STR_PCIE_X1_SLOT_3",
    "STR_PCIE_X4_SLOT_1",
    "STR_PCIE_X4_SLOT_2",
    "STR_PCIE_X16_SLOT_1",
    "STR_PCI_SLOT_1",
    "STR_PCI_SLOT_2",
    "STR_PCI_SLOT_3",
    "STR_M2_SSD",
    "STR_M2_SSD_1",
    "STR_M2_SSD_2",
    "STR_M2_WLAN_BT",
)
X16_KIND = 6
X16_QUESTION_IDS = (0x8700, 0x8701, 0x8702, 0x8703, 0x8704, 0x8707)
GROUPS = 6
FIRST_QUESTION_ID = 0x1F


def statements():
    text = []
    for group in range(GROUPS):
        next_id = FIRST_QUESTION_ID + 13 * group
        for kind, prompt in enumerate(SLOT_KINDS):
            if kind == X16_KIND:
                qid, flags = X16_QUESTION_IDS[group], "\n        flags = INTERACTIVE,"
            else:
                qid, flags, next_id = next_id, "", next_id + 1
            text.append(
                "    grayoutif ideqval SetupMiscMemFlags.UserMayChange == 0;\n"
                "    suppressif ideqval ExpansionSlotInfo.Data[%d] == 0;\n"
                "    suppressif NOT ideqval ExpansionSlotInfo.Data[%d] == %d;\n"
                "      checkbox varid = ExpansionSlotConfig.Data[%d], questionid = 0x%x,\n"
                "        prompt = STRING_TOKEN(%s), help = STRING_TOKEN(STR_HIDE_SLOT_HELP),%s\n"
                "        QZ_DEFAULTS (0)\n"
                "      endcheckbox;\n"
                "    endif; endif; endif;\n" % (group, 6 + group, kind, group, qid, prompt, flags))
    return "".join(text)
