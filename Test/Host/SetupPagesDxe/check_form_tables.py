#!/usr/bin/env python3
"""Compares a compiled setup form set with its form table.

    check_form_tables.py <packages .c> <form set array> <table .md>...

The packages file holds the IFR and string package bytes of the firmware build
(firmware_forms.py collects them). The tables list the forms as a person sees
them, written by hand: one markdown table per form under a line
    Form <id> "<title>"
with the columns Item | Prompt | Id | Storage | Values | Condition (a label
row, an EDK II label opcode, gives its label number as Id); the last
form of the form set ends with a "hidden questions" row naming the condition
bytes (a form set without conditions has none). A family of rows made by a
rule is one row "for n = <a>..<b>: the subtitle "<text>" followed by n in
decimal, then the <count> questions below, then a blank subtitle" and the
rows of one member below it, their numbers written "<a> + <b>n". Help texts are two-column rows | <string id> | "<en-US text>" | under a
line starting "Help texts"; a form set's forms and help texts may be spread
over several files. Every statement of every
form is compared in order: kind, prompt (string id and en-US text), help,
question id, varstore and offset, width, options and their default marks,
explicit defaults of both default stores (a one-of has none unless its row
gives one in parentheses), callback and reset-required flags,
and every enclosing suppress-if / gray-out-if with the bytes its question
references reach. Exit status 1 lists every difference.
"""
import re
import struct
import sys

# IFR opcodes.
FORM, SUBTITLE, TEXT, ONE_OF, CHECKBOX, NUMERIC, ONE_OF_OPTION, SUPPRESS_IF = 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x09, 0x0A
ACTION, REF, EQ_ID_VAL, EQ_ID_VAL_LIST, AND, OR, NOT = 0x0C, 0x0F, 0x12, 0x14, 0x15, 0x16, 0x17
GRAY_OUT_IF, DATE, TIME, DISABLE_IF, END, TRUE, FALSE = 0x19, 0x1A, 0x1B, 0x1E, 0x29, 0x46, 0x47
VARSTORE, DEFAULT, GUID_OP = 0x24, 0x5B, 0x5F
# EDK II's extension opcodes: GUID {0F0B1735-87A0-4193-B266-538C38AF48CE}; extended opcode 0 is a label.
EDK2_EXTENSION_GUID = bytes.fromhex("35170b0fa0879341b266538c38af48ce")
CONDITIONS = {SUPPRESS_IF: "hidden", GRAY_OUT_IF: "grayed", DISABLE_IF: "disabled"}
EXPRESSIONS = {EQ_ID_VAL, EQ_ID_VAL_LIST, AND, OR, NOT, TRUE, FALSE}
QUESTIONS = {ONE_OF: "one-of", CHECKBOX: "checkbox", NUMERIC: "numeric", ACTION: "action", REF: "ref", DATE: "date", TIME: "time"}
FLAG_CALLBACK, FLAG_RESET_REQUIRED = 0x04, 0x10


def c_array(text, name):
    match = re.search(r"unsigned char\s+%s\[\]\s*=\s*\{(.*?)\};" % re.escape(name), text, re.S)
    if not match:
        sys.exit("no array %s" % name)
    body = re.sub(r"//[^\n]*|/\*.*?\*/", " ", match.group(1), flags=re.S)
    return bytes(int(v, 0) for v in body.split(",") if v.strip())


def english_strings(package_list):
    """String id -> en-US text of the string package list AutoGen writes."""
    offset = 4
    while offset < len(package_list):
        length = int.from_bytes(package_list[offset:offset + 3], "little")
        kind = package_list[offset + 3]
        if length == 0:
            break
        if kind == 0x04:
            header_size, info = struct.unpack_from("<II", package_list, offset + 4)
            language = package_list[offset + 46:offset + header_size].split(b"\0")[0].decode()
            if language == "en-US":
                return string_blocks(package_list[offset + info:offset + length])
        offset += length
    sys.exit("no en-US string package")


def string_blocks(blocks):
    strings, sid, at = {}, 1, 0

    def ucs2(at):
        end = at
        while blocks[end:end + 2] != b"\0\0":
            end += 2
        return blocks[at:end].decode("utf-16-le"), end + 2

    while at < len(blocks):
        kind = blocks[at]
        at += 1
        if kind == 0x00:
            break
        if kind == 0x14:
            strings[sid], at = ucs2(at)
            sid += 1
        elif kind == 0x16:
            (count,) = struct.unpack_from("<H", blocks, at)
            at += 2
            for _ in range(count):
                strings[sid], at = ucs2(at)
                sid += 1
        elif kind == 0x20:
            (source,) = struct.unpack_from("<H", blocks, at)
            strings[sid] = strings.get(source, "")
            at += 2
            sid += 1
        elif kind == 0x21:
            sid += struct.unpack_from("<H", blocks, at)[0]
            at += 2
        elif kind == 0x22:
            sid += blocks[at]
            at += 1
        else:
            sys.exit("string block type 0x%02x not read" % kind)
    return strings


class Statement:
    def __init__(self, kind, prompt, help_id, conditions):
        self.kind, self.prompt, self.help = kind, prompt, help_id
        self.conditions = conditions     # outer to inner: (word, expression tree)
        self.qid = self.store = self.offset = None
        self.width, self.flags, self.value, self.target = 1, 0, None, None
        self.options, self.defaults = [], {}
        self.minimum = self.maximum = self.step = None


def read_ifr(package):
    """Forms (id -> (title, [Statement])), varstore id -> name, qid -> Statement."""
    forms, stores, questions = {}, {}, {}
    scopes, form, question, expression, depth = [], None, None, None, 0
    at = 8     # array length, then the form package header
    while at < len(package):
        op, length = package[at], package[at + 1] & 0x7F
        scope = package[at + 1] & 0x80
        body = package[at:at + length]
        at += length
        if expression is not None and op == END and depth > 0:
            depth -= 1         # VfrCompile gives a compound expression a scope of its own
            continue
        if expression is not None and op not in EXPRESSIONS:
            scopes[-1] = ("condition", scopes[-1][1], collapse(expression))
            expression = None
        if op == END:
            kind = scopes.pop()
            if kind[0] == "question":
                question = None
            continue
        if op in EXPRESSIONS:
            expression.append(body)
            depth += 1 if scope else 0
            continue
        elif op in CONDITIONS:
            expression = []
            scopes.append(("condition", CONDITIONS[op], None))
            continue
        elif op == GUID_OP and form is not None and body[2:18] == EDK2_EXTENSION_GUID and body[18] == 0:
            item = Statement("label", 0, 0, [(s[1], s[2]) for s in scopes if s[0] == "condition"])
            (item.qid,) = struct.unpack_from("<H", body, 19)
            form[1].append(item)
        elif op == VARSTORE:
            (store_id,) = struct.unpack_from("<H", body, 18)
            stores[store_id] = body[22:].split(b"\0")[0].decode()
        elif op == FORM:
            form_id, title = struct.unpack_from("<HH", body, 2)
            form = forms[form_id] = (title, [])
        elif op in (SUBTITLE, TEXT) or op in QUESTIONS:
            prompt, help_id = struct.unpack_from("<HH", body, 2)
            conditions = [(s[1], s[2]) for s in scopes if s[0] == "condition"]
            item = Statement(QUESTIONS.get(op, {SUBTITLE: "subtitle", TEXT: "text"}.get(op)), prompt, help_id, conditions)
            if op == TEXT:
                (item.value,) = struct.unpack_from("<H", body, 6)
            if op in QUESTIONS:
                item.qid, item.store, item.offset, item.flags = struct.unpack_from("<HHHB", body, 6)
                questions[item.qid] = item
                if op in (ONE_OF, NUMERIC):
                    size = body[13] & 0x03
                    item.width = 1 << size
                    fmt = "<" + "BHIQ"[size] * 3
                    item.minimum, item.maximum, item.step = struct.unpack_from(fmt, body, 14)
                elif op == REF and length >= 15:
                    (item.target,) = struct.unpack_from("<H", body, 13)
                if scope:
                    question = item
            form[1].append(item)
        elif op == ONE_OF_OPTION and question is not None:
            text, flags, kind = struct.unpack_from("<HBB", body, 2)
            value = int.from_bytes(body[6:6 + [1, 2, 4, 8][kind]], "little") if kind < 4 else None
            question.options.append((value, text, flags & 0x30))
        elif op == DEFAULT and question is not None:
            default_id, kind = struct.unpack_from("<HB", body, 2)
            question.defaults[default_id] = body[5:length].hex() if kind in (5, 6) else int.from_bytes(body[5:5 + [1, 2, 4, 8, 1][kind]], "little")
        if scope:
            scopes.append(("question" if op in QUESTIONS else "other", None, None))
    return forms, stores, questions


def collapse(codes):
    """The condition's postfix expression as a tree of ("or"|"and"|"not", ...) and
    ("eq", qid, (values...)) / ("true",) leaves."""
    stack = []
    for code in codes:
        op = code[0]
        if op == EQ_ID_VAL:
            qid, value = struct.unpack_from("<HH", code, 2)
            stack.append(("eq", qid, (value,)))
        elif op == EQ_ID_VAL_LIST:
            qid, count = struct.unpack_from("<HH", code, 2)
            stack.append(("eq", qid, struct.unpack_from("<%dH" % count, code, 6)))
        elif op in (TRUE, FALSE):
            stack.append(("true",) if op == TRUE else ("false",))
        elif op == NOT:
            stack.append(("not", stack.pop()))
        else:
            right, left = stack.pop(), stack.pop()
            word = "or" if op == OR else "and"
            stack.append(flat(word, [left, right]))
    assert len(stack) == 1, "condition leaves %d values" % len(stack)
    return stack[0]


def flat(word, parts):
    out = []
    for part in parts:
        out.extend(part[1:] if part[0] == word else [part])
    return (word, *out)


def show(tree, byte_of):
    if tree[0] == "eq":
        values = tree[2]
        return "%s == %s" % (byte_of(tree[1]), values[0]) if len(values) == 1 else "%s in %s" % (byte_of(tree[1]), list(values))
    if tree[0] in ("or", "and"):
        return "(" + (" %s " % tree[0]).join(show(t, byte_of) for t in tree[1:]) + ")"
    if tree[0] == "not":
        return "not " + show(tree[1], byte_of)
    return tree[0]


# The table's own notation.
TERM = re.compile(r"(\w+)\[(\d+)\] (?:== (\d+)|in (\d+)\.\.(\d+))")


def parse_condition(text):
    """'A[1] == 0 or not (B[2] in 0..2 and C[0] == 1)' -> tree with ("byte", name, offset) leaves;
    "not" applies to the comparison or parenthesis after it."""
    tokens = re.findall(r"\(|\)|\w+\[\d+\] (?:== \d+|in \d+\.\.\d+)|\bor\b|\band\b|\bnot\b", text)
    pos = 0

    def expr():
        nonlocal pos
        parts, word = [term()], None
        while pos < len(tokens) and tokens[pos] in ("or", "and"):
            if word not in (None, tokens[pos]):
                raise ValueError("mixed and/or without parentheses: " + text)
            word = tokens[pos]
            pos += 1
            parts.append(term())
        return parts[0] if word is None else flat(word, parts)

    def term():
        nonlocal pos
        token = tokens[pos]
        pos += 1
        if token == "not":
            return ("not", term())
        if token == "(":
            inner = expr()
            pos += 1
            return inner
        name, offset, value, low, high = TERM.fullmatch(token).groups()
        values = (int(value),) if value is not None else tuple(range(int(low), int(high) + 1))
        return ("eq", (name, int(offset)), values)

    tree = expr()
    return tree


# A family of rows made by a rule: "for n = 0..23: the subtitle "<text>"
# followed by n in decimal, then the five questions below, then a blank
# subtitle"; the rows below it write their numbers as "<a> + <b>n".
FAMILY = re.compile(r'for (\w) = (\d+)\.\.(\d+): the subtitle "([^"]*)" followed by \1 in decimal.*'
                    r'then the (\w+) questions below, then a blank subtitle')
COUNTS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8}


def family_rows(family):
    """The rows of a rule-made family, its numbers worked out for each member."""
    name, low, high, subtitle, templates = family

    def at(text, value):
        def term(match):
            number = int(match.group(1), 0) + int(match.group(2) or 1) * value
            return "0x%x" % number if match.group(1).lower().startswith("0x") else str(number)
        return re.sub(r"(0x[0-9A-Fa-f]+|\d+) \+ (\d*)%s\b" % name, term, text)

    rows = []
    for value in range(low, high + 1):
        rows.append(dict(item="subtitle", prompt='"%s%d"' % (subtitle, value), qid="", storage="", values="", condition=""))
        rows += [{key: at(text, value) for key, text in row.items()} for row in templates]
        rows.append(dict(item="subtitle", prompt='""', qid="", storage="", values="", condition=""))
    return rows


def parse_tables(paths):
    """Forms (id -> (title, [row])), hidden question id -> byte, the form the
    hidden block ends, help text id -> text."""
    forms, hidden, help_texts, hidden_form = {}, {}, {}, None
    for path in paths:
        current, in_help, family, wanted = None, False, None, 0
        for line in open(path, encoding="utf-8"):
            line = line.rstrip("\n")
            header = re.match(r'^Form (\d+) "(.*)"$', line)
            if header:
                current = forms[int(header.group(1))] = (header.group(2), [])
                in_help = False
                continue
            if line.startswith("Help texts"):
                current, in_help = None, True
                continue
            if not line.startswith("| ") or line.startswith("| Item") or line.startswith("| Id"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if in_help or (current is None and len(cells) == 2):
                if cells[0].isdigit():
                    help_texts[int(cells[0])] = cells[1][1:-1].replace("\\r\\n", "\r\n")
                continue
            if current is None:
                continue
            item, prompt, qid, storage, values, condition = (cells + [""] * 6)[:6]
            rule = FAMILY.search(prompt)
            if rule:
                family = (rule.group(1), int(rule.group(2)), int(rule.group(3)), rule.group(4), [])
                wanted = COUNTS[rule.group(5)]
                continue
            if item == "hidden questions":
                for qid_text, byte in re.findall(r"(0x[0-9a-f]+) = (\w+\[\d+\](?: w2)?)", values):
                    hidden[int(qid_text, 16)] = byte
                hidden_form = [k for k, v in forms.items() if v is current][0]
                continue
            row = dict(item=item, prompt=prompt, qid=qid, storage=storage, values=values, condition=condition)
            if family is not None:
                family[4].append(row)
                if len(family[4]) == wanted:
                    current[1].extend(family_rows(family))
                    family = None
                continue
            current[1].append(row)
    return forms, hidden, hidden_form, help_texts


def main():
    packages_c, array, table_paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = open(packages_c).read()
    strings = english_strings(c_array(text, "SetupPagesDxeStrings"))
    forms, stores, questions = read_ifr(c_array(text, array))
    expected_forms, hidden, last_form, help_texts = parse_tables(table_paths)
    failures = []

    def byte_of(qid):
        q = questions.get(qid)
        return "%s[%d]" % (stores.get(q.store, "?"), q.offset) if q else "question 0x%x" % qid

    def text_of(sid):
        if sid == 0:
            return ""
        return strings.get(sid, "<no string %d>" % sid)

    def check(where, what, got, want):
        if got != want:
            failures.append("%s: %s is %r, expected %r" % (where, what, got, want))

    check("form set", "form ids", sorted(forms), sorted(expected_forms))
    for form_id, (title, rows) in expected_forms.items():
        if form_id not in forms:
            continue
        got_title, items = forms[form_id]
        check("form %d" % form_id, "title", text_of(got_title), title)
        visible = [s for s in items if not any(w == "disabled" for w, _ in s.conditions)]
        visible, rows = rule_made_rows(visible, rows, check, form_id)
        check("form %d" % form_id, "number of statements", len(visible), len(rows))
        for index, (row, item) in enumerate(zip(rows, visible)):
            compare_row("form %d row %d (%s)" % (form_id, index + 1, row["prompt"][:40]), row, item,
                        check, text_of, byte_of, help_texts, stores)

    # The hidden block: one numeric per condition byte, disabled, of the field's width.
    for qid, byte in hidden.items():
        q = questions.get(qid)
        if q is None:
            failures.append("hidden question 0x%x missing" % qid)
            continue
        name, offset, wide = re.fullmatch(r"(\w+)\[(\d+)\]( w2)?", byte).groups()
        check("hidden 0x%x" % qid, "kind", q.kind, "numeric")
        check("hidden 0x%x" % qid, "storage", byte_of(qid), "%s[%s]" % (name, offset))
        check("hidden 0x%x" % qid, "width", q.width, 2 if wide else 1)
        check("hidden 0x%x" % qid, "conditions", [w for w, _ in q.conditions], ["disabled"])
    disabled = [q.qid for q in questions.values() if any(w == "disabled" for w, _ in q.conditions)]
    if last_form is None:
        # A form set without conditions has no hidden block.
        check("form set", "hidden questions without a hidden questions row", disabled, [])
    else:
        in_last = [s.qid for s in forms.get(last_form, (0, []))[1] if any(w == "disabled" for w, _ in s.conditions)]
        check("hidden block", "question ids at the end of form %d" % last_form, in_last, list(hidden))

    for failure in failures:
        print(failure)
    print("%s: %d forms, %d differences" % (" ".join(table_paths), len(expected_forms), len(failures)))
    return 1 if failures else 0


def rule_made_rows(visible, rows, check, form_id):
    """A row "(<family>)" with an id range "0x<first>..0x<last>" stands for the
    questions a rule makes (checked on their own by the family's checker): it
    takes the run of statements whose question ids lie in that range."""
    kept_items, kept_rows, at = [], [], 0
    for row in rows:
        family = re.fullmatch(r"0x([0-9a-f]+)\.\.0x([0-9a-f]+)", row["qid"]) if row["item"].startswith("(") else None
        if not family:
            kept_rows.append(row)
            if at < len(visible):
                kept_items.append(visible[at])
            at += 1
            continue
        first, last = int(family.group(1), 16), int(family.group(2), 16)
        start = at
        while at < len(visible) and visible[at].qid is not None and first <= visible[at].qid <= last:
            at += 1
        check("form %d %s" % (form_id, row["item"]), "questions made by the rule", at > start, True)
    return kept_items + visible[at:], kept_rows


def compare_row(where, row, item, check, text_of, byte_of, help_texts, stores):
    words = row["item"].replace(",", "").split()
    kind = words[0]
    check(where, "kind", item.kind, kind)
    if kind == "label":
        check(where, "label number", item.qid if item.kind == "label" else None, int(row["qid"], 16))
        check_conditions(where, row, item, check, byte_of)
        return
    prompt = row["prompt"]
    help_match = re.search(r"\(help (\d+)\)", prompt)
    prompt = re.sub(r"\s*\(help \d+\)", "", prompt)
    text_match = re.fullmatch(r'(\d+) "(.*)"', prompt)
    if text_match:
        check(where, "prompt id", item.prompt, int(text_match.group(1)))
        prompt = '"%s"' % text_match.group(2)
    check(where, "prompt", text_of(item.prompt), prompt[1:-1])
    if help_match:
        check(where, "help id", item.help, int(help_match.group(1)))
        check(where, "help", text_of(item.help), help_texts[int(help_match.group(1))])
    else:
        check(where, "help", text_of(item.help), "")
    if row["qid"]:
        check(where, "question id", item.qid, int(row["qid"], 16))
    if kind in ("action", "ref", "checkbox", "one-of", "numeric", "date", "time"):
        check(where, "callback", bool(item.flags & FLAG_CALLBACK), "callback" in words)
        check(where, "reset required", bool(item.flags & FLAG_RESET_REQUIRED), "reset" in words)
    storage = re.fullmatch(r"`(\w+)`\[(\d+)\](?: w(\d))?", row["storage"])
    if storage:
        check(where, "storage", "%s[%d]" % (stores.get(item.store, "?"), item.offset),
              "%s[%s]" % (storage.group(1), storage.group(2)))
        check(where, "width", item.width, int(storage.group(3) or 1))
    values = row["values"]
    if kind == "ref":
        check(where, "target form", item.target, int(values.split()[-1]))
    elif kind == "text":
        match = re.match(r'(\d+) "(.*)"', values)
        check(where, "value id", item.value, int(match.group(1)) if match else 0)
    elif kind == "one-of":
        options = re.findall(r'(\d+) "([^"]*)"(\*?)', values)
        check(where, "options", [(v, text_of(t), bool(f)) for v, t, f in item.options],
              [(int(v), t, bool(star)) for v, t, star in options])
        marks = {f for v, t, f in item.options if f}
        if marks:
            check(where, "default marks", marks, {0x30})   # standard and manufacturing
        # An explicit default outranks the option marks in the browser's "load
        # defaults": only the one the table gives in parentheses may be there.
        explicit = re.search(r"\(default (\d+)\)", values)
        check(where, "explicit defaults", item.defaults,
              {0: int(explicit.group(1)), 1: int(explicit.group(1))} if explicit else {})
    elif kind == "checkbox":
        want = int(re.search(r"default (\d+)", values).group(1))
        check(where, "defaults", item.defaults, {0: want, 1: want})
    elif kind == "numeric":
        low, high, step, want = map(int, re.fullmatch(r"(\d+)\.\.(\d+) step (\d+) \(default (\d+)\)", values).groups())
        check(where, "range", (item.minimum, item.maximum, item.step), (low, high, step))
        check(where, "defaults", item.defaults, {0: want, 1: want})
    elif kind in ("date", "time"):
        want = re.search(r"default ([0-9a-f]+)", values).group(1)
        check(where, "defaults", item.defaults, {0: want, 1: want})
    check_conditions(where, row, item, check, byte_of)


def check_conditions(where, row, item, check, byte_of):
    got = [(w, show(t, byte_of)) for w, t in item.conditions]
    want = []
    for part in [p.strip() for p in row["condition"].split(";") if p.strip()]:
        word, expression = re.fullmatch(r"(hidden|grayed) if (.*)", part).groups()
        want.append((word, show(parse_condition(expression), lambda b: "%s[%d]" % b)))
    check(where, "conditions", got, want)


if __name__ == "__main__":
    sys.exit(main())
