"""Walks the setup form sets in EDK II's forms browser over the serial
console, checking each form against its hand-written form table
(Test/Host/SetupPagesDxe/form_tables/*.md, read with the same parser as the
IFR cross-check).

The condition bytes come from a configuration the test writes into the
variable store before the browser opens (setvars()); the table's conditions
are evaluated over those bytes (visible_rows()), so what the browser must
show follows from the tables and the configuration alone.

On the screen (EDK II's display engine, 80 columns): the form title in the
top box, then the statements, prompts from column 3 (a "> " before a goto),
values from column 30 and the help text from column 57; a highlighted prompt
is drawn white on black, a grayed one dark gray, a subtitle blue.
"""

from __future__ import annotations

import re
import sys
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ovmf  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
TABLES = REPO / "Test" / "Host" / "SetupPagesDxe" / "form_tables"
VARIABLES_HEADER = REPO / "Include" / "Guid" / "SetupVariables.h"
sys.path.insert(0, str(TABLES.parent))
import check_form_tables as tables  # noqa: E402

K = ovmf.Key
PROMPT_COLUMN, VALUE_COLUMN, HELP_COLUMN = 3, 30, 56
HIGHLIGHT = "0;37;40"
GRAYED = "1;30;47"
FILLED = "\0"
QUESTION_KINDS = {"one-of", "checkbox", "numeric", "action", "ref", "date", "time", "string", "password"}


# ---------------------------------------------------------------- tables


@dataclass
class Row:
    """One statement of a form table, as the browser must show it."""
    kind: str          # "subtitle", "text", "ref", "one-of", ...
    words: list        # the item column's words ("callback", "reset", ...)
    prompt: str        # the prompt as the screen shows it (normalized)
    target: int | None
    grayed: bool
    row: dict          # the table row as parsed

    @property
    def selectable(self) -> bool:
        """What EDK II's highlight stops at: every statement but subtitles,
        unless grayed (texts too)."""
        return self.kind != "subtitle" and not self.grayed


def form_set_tables(form_set: str) -> list:
    """The table files of a form set ("Main", "Security", "Advanced", ...)."""
    return sorted(TABLES.glob(f"{form_set}*.md"))


def read_form_set(form_set: str):
    """Forms (id -> (title, [table row])) and hidden question id -> byte."""
    forms, hidden, _, _ = tables.parse_tables(form_set_tables(form_set))
    return forms, hidden


def screen_text(text: str) -> str:
    """Text as the serial terminal shows it: runs of blanks as one, characters
    outside ASCII as '?'."""
    text = "".join(c if " " <= c <= "~" else "?" for c in text)
    return " ".join(text.split())


def prompt_of(row: dict) -> str:
    """The prompt as the screen shows it; FILLED for a blank the setup pages
    write at run time (a memory slot, a controller)."""
    prompt = re.sub(r"\s*\(help \d+\)$", "", row["prompt"])
    quoted = re.fullmatch(r'(?:\d+ )?"(.*)"', prompt)
    text = quoted.group(1) if quoted else prompt
    return FILLED if text and not text.strip() else screen_text(text)


class Configuration:
    """Variable bytes by name: every variable a table's conditions read, zero
    but for the bytes given, at the size the variable catalogue gives it."""

    def __init__(self, bytes_set: dict):
        self.layouts = variable_layouts()
        self.values = {}
        for name, (guid, size) in self.layouts.items():
            data = bytearray(size)
            for offset, value in bytes_set.get(name, {}).items():
                data[offset] = value
            self.values[name] = bytes(data)
        unknown = set(bytes_set) - set(self.layouts)
        if unknown:
            raise KeyError(f"not in the variable catalogue: {sorted(unknown)}")

    def value(self, name: str, offset: int, width: int = 1) -> int:
        return int.from_bytes(self.values[name][offset:offset + width], "little")


def variable_layouts() -> dict:
    """Name -> (vendor GUID text, size) from the catalogue header's comments."""
    text = VARIABLES_HEADER.read_text()
    guids = {}
    for macro, a, b, c, rest in re.findall(
            r"#define (QZ_\w+_VARIABLE_GUID) \\\s*\{ 0x(\w+), 0x(\w+), 0x(\w+), \{ ([^}]*) \} \}", text):
        tail = [int(x, 16) for x in rest.split(",")]
        guids[macro] = "%08X-%04X-%04X-%02X%02X-%s" % (int(a, 16), int(b, 16), int(c, 16), tail[0], tail[1],
                                                      "".join("%02X" % x for x in tail[2:]))
    return {name: (guids[macro], int(size))
            for name, macro, size in re.findall(r"^// (\w+): (QZ_\w+_VARIABLE_GUID), (\d+) bytes", text, re.M)}


def declared_varstores(form_set: str) -> set:
    """The variables a form set's VFR declares as varstores: each must exist
    for the browser to save the form set (a store it could not read counts
    as changed, and its RouteConfig fails)."""
    vfr = REPO / "SetupPagesDxe" / "forms" / f"{form_set}FormSet.vfr"
    return set(re.findall(r"^\s*QZ_VARSTORE \((\w+)\)", vfr.read_text(), re.M))


def condition_names(forms: dict) -> set:
    names = set()
    for _, rows in forms.values():
        for row in rows:
            names.update(re.findall(r"(\w+)\[\d+\]", row["condition"]))
    return names


def storage_names(forms: dict) -> set:
    names = set()
    for _, rows in forms.values():
        for row in rows:
            names.update(re.findall(r"`(\w+)`\[\d+\]", row["storage"]))
    return names


def evaluate(tree, config: Configuration, widths: dict) -> bool:
    if tree[0] == "eq":
        name, offset = tree[1]
        return config.value(name, offset, widths.get((name, offset), 1)) in tree[2]
    if tree[0] == "or":
        return any(evaluate(t, config, widths) for t in tree[1:])
    if tree[0] == "and":
        return all(evaluate(t, config, widths) for t in tree[1:])
    raise ValueError(f"condition {tree!r} not read")


def hidden_widths(hidden: dict) -> dict:
    """(name, offset) -> width of the bytes the hidden block reads."""
    widths = {}
    for byte in hidden.values():
        name, offset, wide = re.fullmatch(r"(\w+)\[(\d+)\]( w2)?", byte).groups()
        widths[(name, int(offset))] = 2 if wide else 1
    return widths


def visible_rows(rows: list, config: Configuration, widths: dict) -> list:
    """The rows the browser shows for the configuration, in order: those no
    "hidden if" condition holds for, marked grayed where a "grayed if" does."""
    shown = []
    for row in rows:
        parts = [p.strip() for p in row["condition"].split(";") if p.strip()]
        hidden = grayed = False
        for part in parts:
            word, expression = re.fullmatch(r"(hidden|grayed) if (.*)", part).groups()
            holds = evaluate(tables.parse_condition(expression), config, widths)
            hidden |= holds and word == "hidden"
            grayed |= holds and word == "grayed"
        if hidden:
            continue
        words = row["item"].replace(",", "").split()
        target = re.fullmatch(r"to form (\d+)", row["values"].strip())
        shown.append(Row(words[0], words, prompt_of(row), int(target.group(1)) if target else None, grayed, row))
    return shown


def setvars(config: Configuration, names) -> str:
    """Shell lines that write the configuration's bytes of `names`: each
    variable deleted first (it may exist with other attributes), then set
    volatile with boot-service and runtime access, as the setup pages write
    their condition variables."""
    lines = []
    for name in sorted(names):
        guid, _ = config.layouts[name]
        lines.append(f"dmpstore -d {name} -guid {guid} > nul")
        lines.append(f"setvar {name} -guid {guid} -bs -rt ={config.values[name].hex().upper()}")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- screen


class FormScreen(ovmf.Screen):
    """The terminal's screen with each cell's full colour: EDK II's terminal
    sets brightness, foreground and background as three sequences, and a
    grayed prompt differs from a plain one by its brightness only."""

    def __init__(self, raw: str = "", rows: int = 25, columns: int = 80):
        self._sgr = ["0", "", ""]
        super().__init__(raw, rows, columns)

    def _csi(self, params: str, final: str) -> None:
        if final != "m":
            super()._csi(params, final)
            return
        for part in (params or "0").split(";"):
            code = int(part) if part.isdigit() else 0
            if code in (0, 1):
                self._sgr = [str(code), self._sgr[1] if code else "", self._sgr[2] if code else ""]
            elif 30 <= code <= 37:
                self._sgr[1] = str(code)
            elif 40 <= code <= 47:
                self._sgr[2] = str(code)
        self.attr = ";".join(self._sgr)

    def cell(self, row: int, column: int):
        return self._cells[row][column]


class Browser:
    """The browser's screen as the keys drive it; the screen is fed from the
    console as it grows."""

    def __init__(self, vm: ovmf.Qemu, columns: int = 80):
        self.vm = vm
        self.screen = FormScreen(columns=columns)
        self._fed = 0

    def settle(self, since: int | None = None, quiet: float = 0.3, first: float = 3.0,
               longest: float = 15.0) -> FormScreen:
        """Waits for the guest to draw past `since` (console length; up to
        `first` seconds), then until the console is quiet, and brings the
        screen up to date."""
        start = time.monotonic()
        size = len(self.vm.raw) if since is None else since
        while len(self.vm.raw) == size and time.monotonic() - start < first:
            time.sleep(0.05)
        while time.monotonic() - start < longest:
            time.sleep(quiet)
            now = len(self.vm.raw)
            if now == size:
                break
            size = now
        raw = self.vm.raw
        # Hold back an escape sequence cut by the read.
        end = len(raw)
        cut = raw.rfind("\x1b", max(self._fed, end - 16))
        if cut >= 0 and not re.match(r"\x1b(\[[0-9;?=]*[ -/]*[@-~]|[()][0-9A-Za-z]|[^\[()])", raw[cut:]):
            end = cut
        self.screen.feed(raw[self._fed:end])
        self._fed = end
        return self.screen

    def press(self, key: str) -> FormScreen:
        since = len(self.vm.raw)
        self.vm.send_keys(key)
        return self.settle(since)

    def highlight(self, prompt: str, presses: int = 60) -> None:
        """Moves the highlight down to the row that starts with `prompt`."""
        for _ in range(presses):
            rows = self.menu_rows()
            if any(lit and starts(prompt, column, whole) for column, whole, _, lit in rows):
                return
            self.press(K.DOWN)
        raise AssertionError(f"{prompt!r} never highlighted on form {self.title()!r}")

    def value_of(self, prompt: str) -> str:
        """The value column's text on the row that starts with `prompt`."""
        lines = self.screen.lines()
        for r, (column, whole, _, _) in enumerate(self.menu_rows()):
            if starts(prompt, column, whole):
                return screen_text(lines[r + 3][VALUE_COLUMN:HELP_COLUMN])
        raise AssertionError(f"{prompt!r} is not on form {self.title()!r}")

    def title(self) -> str:
        line = self.screen.lines()[1] if self.screen.rows > 1 else ""
        return screen_text(line.strip("│ "))

    def menu_rows(self) -> list:
        """(prompt column text, whole menu text, colour of the first character,
        highlighted) for each row between the title box and the key box."""
        lines = self.screen.lines()
        bottom = next((r for r in range(3, len(lines)) if lines[r].startswith("┌")), len(lines))
        rows = []
        for r in range(3, bottom):
            cells = [self.screen.cell(r, c) for c in range(min(HELP_COLUMN, self.screen.columns))]
            text = "".join(ch for ch, _ in cells)
            first = next((a for ch, a in cells[PROMPT_COLUMN:] if ch != " "), "")
            lit = any(a == HIGHLIGHT and ch != " " for ch, a in cells[1:])
            rows.append((screen_text(text[PROMPT_COLUMN:VALUE_COLUMN]), screen_text(text[PROMPT_COLUMN:]), first, lit))
        return rows


def starts(prompt: str, column: str, whole: str) -> bool:
    """Whether a row is the first of `prompt` (which may wrap in the prompt column)."""
    return whole.startswith(prompt) or bool(column) and prompt.startswith(column + " ")


def match_window(rows: list, items: list, first_item: int, first_row: int):
    """Places items[first_item:] on the rows from first_row on; every row with
    a prompt must be one of them. Returns [(item index, first row, colour)]
    or None. The last item may be cut by the bottom of the screen."""
    placed, at, k = [], first_row, first_item
    while True:
        while at < len(rows) and not rows[at][0]:
            at += 1                      # blank lines, and values below their prompt
        if at >= len(rows):
            return placed
        if k >= len(items):
            return None                  # a prompt the table does not show
        if not items[k].prompt:
            placed.append((k, None, ""))   # a line without prompt: only its value shows
            k += 1
            continue
        if items[k].prompt == FILLED:
            # One line whatever it says, unless it already starts the next prompt.
            following = next((i.prompt for i in items[k + 1:] if i.prompt not in ("", FILLED)), None)
            if following and following.startswith(rows[at][0]):
                placed.append((k, None, ""))
            else:
                placed.append((k, at, rows[at][2]))
                at += 1
            k += 1
            continue
        remaining, start = items[k].prompt, at
        while remaining:
            if at >= len(rows):
                return placed + [(k, start, rows[start][2])]
            column, whole = rows[at][0], rows[at][1]
            piece = whole if whole and remaining.startswith(whole) else column
            if not piece or not remaining.startswith(piece):
                return None
            remaining = remaining[len(piece):].lstrip()
            at += 1
        placed.append((k, start, rows[start][2]))
        k += 1


def locate(rows: list, items: list, earliest: int):
    """The window of items the screen shows (scrolled screens may start with
    the rest of a cut item)."""
    for k in range(earliest, len(items)):
        for skip in range(0, 4):
            placed = match_window(rows, items, k, skip)
            if placed:
                return placed
    return None


class WalkStopped(Exception):
    """The walk met a difference: the screen no longer follows the tables."""


class FormWalk:
    """Enters every form the configuration shows, starting at the open top
    form: each form's prompts are compared with its visible rows, grayed
    ones must be drawn grayed, and Down must take the highlight through
    exactly the selectable ones in order."""

    def __init__(self, browser: Browser, forms: dict, config: Configuration, widths: dict):
        self.browser, self.forms, self.config, self.widths = browser, forms, config, widths
        self.walked = []          # form ids in the order entered
        self.trace = []
        self.failures = []

    def fail(self, form_id: int, message: str) -> None:
        screen = self.browser.screen
        lit = [f"row {r} column {c}" for r in range(screen.rows) for c in range(min(HELP_COLUMN, screen.columns))
               if screen.cell(r, c)[1] == HIGHLIGHT and screen.cell(r, c)[0] != " "][:3]
        text = "\n".join(screen.lines()[:48]).rstrip()
        self.failures.append(f"form {form_id}: {message} (highlight at {lit}) {self.trace[-8:]}\n{text}")
        raise WalkStopped()

    def run(self, form_id: int) -> None:
        """Walks from the open form; a difference ends the walk (failures)."""
        self.depth = 0
        try:
            self.walk(form_id)
        except WalkStopped:
            pass

    def walk(self, form_id: int, parents=()) -> None:
        title, table_rows = self.forms[form_id]
        self.walked.append(form_id)
        if self.browser.title() != screen_text(title):
            self.fail(form_id, f"title {self.browser.title()!r}, expected {title!r}")
            return
        items = visible_rows(table_rows, self.config, self.widths)
        selectable = [i for i, r in enumerate(items) if r.selectable]
        seen, earliest = {}, 0
        lit = []
        for step, wanted in enumerate(selectable):
            before = lit
            for _ in range(12 if step else 1):
                if step:
                    self.browser.press(K.DOWN)
                placed = self.place(form_id, items, earliest, seen)
                earliest = placed[0][0]
                rows = self.browser.menu_rows()
                lit = [k for k, start, _ in placed if start is not None and rows[start][3]]
                # Down first scrolls the next selectable row into view, a line at a time.
                if not before or lit != before:
                    break
            self.trace.append((items[wanted].prompt, [r for r, row in enumerate(rows) if row[3]], placed[0][0]))
            if lit != ([wanted] if items[wanted].prompt not in ("", FILLED) else []) and lit != [wanted]:
                self.fail(form_id, f"highlight on {[items[k].prompt for k in lit]}, expected {items[wanted].prompt!r}")
                return
            row = items[wanted]
            if row.kind == "ref" and "callback" not in row.words and row.target in self.forms \
                    and row.target not in self.walked and row.target not in parents:
                self.browser.press(K.ENTER)
                self.depth += 1
                self.walk(row.target, parents + (form_id,))
                self.browser.press(K.ESC)
                self.depth -= 1
                if self.browser.title() != screen_text(title):
                    self.fail(form_id, f"Esc from form {row.target} did not come back")
                    return
        # Statements below the last selectable one: scroll on until all were seen.
        for _ in range(4):
            if len(seen) == len(items):
                break
            self.browser.press(K.PAGE_DOWN)
            if self.place(form_id, items, earliest, seen) is None:
                return
        missing = [items[k].prompt for k in range(len(items)) if k not in seen and items[k].prompt not in ("", FILLED)]
        if missing:
            self.fail(form_id, f"never shown: {missing}")

    def place(self, form_id: int, items: list, earliest: int, seen: dict):
        rows = self.browser.menu_rows()
        placed = locate(rows, items, earliest)
        if placed is None:
            self.fail(form_id, "the screen does not show the table's visible rows in order: "
                      + " | ".join(r.prompt for r in items))
            return None
        for k, start, colour in placed:
            seen[k] = colour
            if start is None:
                continue
            want_gray = items[k].grayed
            if (items[k].kind in QUESTION_KINDS or items[k].kind == "text") and (colour == GRAYED) != want_gray:
                self.fail(form_id, f"{items[k].prompt!r} drawn {colour}, expected "
                          + ("grayed" if want_gray else "not grayed"))
        return placed
