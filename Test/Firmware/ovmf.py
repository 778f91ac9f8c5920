"""Boots OVMF headless under QEMU with test files on a FAT disk.

The serial console is the only window on the guest: the harness captures it,
strips the terminal's escape sequences and lets a test wait for text, type on
the serial terminal (PC-ANSI key sequences, see Key) or press keys on the
emulated PS/2 keyboard through QEMU's QMP socket (press()).

Typical use:

    result = ovmf.boot({"BootPolicyDxe.efi": ovmf.image("BootPolicyDxe.efi")},
                       "load BootPolicyDxe.efi\ndh -p <protocol GUID>\n")
    assert "loaded at" in result.console

boot() writes a startup.nsh that connects all drivers, finds the test disk by
its tag file (file system numbers do not follow port order), makes it the
current directory, runs the test's script lines, prints the sentinel line
and powers off. The guest's variable store is a per-run copy of OVMF's
template; pass a VarStore to keep it across boots.

Python 3 standard library only.
"""

from __future__ import annotations

import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, Mapping, Sequence, Union

OVMF_DIR = Path(os.environ.get("QZ_OVMF_DIR", "/usr/share/OVMF"))
OVMF_CODE = OVMF_DIR / "OVMF_CODE_4M.fd"
OVMF_VARS_TEMPLATE = OVMF_DIR / "OVMF_VARS_4M.fd"
QEMU = os.environ.get("QZ_QEMU", "qemu-system-x86_64")
# OVMF with SeaBIOS's Compatibility Support Module, built by scripts/setup.sh.
CSM_DIR = Path(os.environ.get("QZ_CACHE", Path.home() / ".cache" / "qzboot")) / "ovmf-csm"


# Files every test disk gets besides the test's own (see firmware()).
BOOT_FILES: dict = {}


@contextlib.contextmanager
def firmware(code: os.PathLike, vars_template: os.PathLike, boot_files: Mapping | None = None):
    """Boots started inside the block run `code`, with fresh variable stores
    copied from `vars_template`, and `boot_files` on every test disk."""
    global OVMF_CODE, OVMF_VARS_TEMPLATE, BOOT_FILES
    saved = OVMF_CODE, OVMF_VARS_TEMPLATE, BOOT_FILES
    OVMF_CODE, OVMF_VARS_TEMPLATE, BOOT_FILES = Path(code), Path(vars_template), dict(boot_files or {})
    try:
        yield
    finally:
        OVMF_CODE, OVMF_VARS_TEMPLATE, BOOT_FILES = saved


def csm_firmware():
    """firmware() for the CSM-enabled OVMF. Its boot manager would try the
    test disk's legacy boot sector before the built-in shell (and wait there
    for a key), so the shell goes on the disk as its removable-media boot file."""
    return firmware(CSM_DIR / "OVMF_CODE.fd", CSM_DIR / "OVMF_VARS.fd",
                    {"EFI/BOOT/BOOTX64.EFI": CSM_DIR / "Shell.efi"})

# OVMF's serial terminal is PC-ANSI: ASCII plus the PC character set
# (box drawing, arrows) in bytes 0x80-0xFF.
CONSOLE_ENCODING = "cp437"

SENTINEL = "QZ-DONE"
DISK_TAG = "QZBOOT.TAG"
SHELL_COUNTDOWN = "any other key to continue"
REPO = Path(__file__).resolve().parents[2]

FileSource = Union[bytes, str, os.PathLike]


class BootError(AssertionError):
    """The guest did not reach the expected point; carries the console."""

    def __init__(self, message: str, console: str):
        tail = console[-4000:]
        super().__init__(f"{message}\n--- console (last {len(tail)} chars) ---\n{tail}")
        self.console = console


class Key:
    """Key sequences of OVMF's serial terminal (PC-ANSI).

    PC-ANSI has no sequence for F11 and F12; press those on the PS/2
    keyboard with Qemu.press("f11"). A lone ESC is taken as the Escape key
    only after the terminal's escape timeout (about 2 s) unless another key
    follows, so send_keys() pauses after it.
    """

    ESC = "\x1b"
    ENTER = "\r"
    BACKSPACE = "\x08"
    TAB = "\t"
    UP = "\x1b[A"
    DOWN = "\x1b[B"
    RIGHT = "\x1b[C"
    LEFT = "\x1b[D"
    HOME = "\x1b[H"
    END = "\x1b[F"
    INSERT = "\x1b[@"
    DELETE = "\x1b[X"
    PAGE_UP = "\x1b[I"
    PAGE_DOWN = "\x1b[G"
    F1 = "\x1b[M"
    F2 = "\x1b[N"
    F3 = "\x1b[O"
    F4 = "\x1b[P"
    F5 = "\x1b[Q"
    F6 = "\x1b[R"
    F7 = "\x1b[S"
    F8 = "\x1b[T"
    F9 = "\x1b[U"
    F10 = "\x1b[V"


# Control sequences the terminal emits: CSI ... final byte, charset
# selections, and single-character escapes. Cursor positioning starts a new
# line so that text drawn at another row does not run into the previous one.
_CURSOR_POSITION = re.compile(r"\x1b\[[0-9;]*[Hf]")
_CSI = re.compile(r"\x1b\[[0-9;?=<>]*[ -/]*[@-~]")
_OTHER_ESCAPE = re.compile(r"\x1b[()][0-9A-Za-z]|\x1b[=>78cDEHMNOZ]")
_UNFINISHED_ESCAPE = re.compile(r"\x1b[^A-Za-z@`~]*$")


def strip_escapes(raw: str) -> str:
    """Returns console text without escape sequences, with "\\n" line ends."""
    text = _UNFINISHED_ESCAPE.sub("", raw)
    text = _CURSOR_POSITION.sub("\n", text)
    text = _CSI.sub("", text)
    text = _OTHER_ESCAPE.sub("", text)
    text = text.replace("\r\n", "\n").replace("\r", "")
    return "".join(c for c in text if c in "\n\t" or c >= " ")


class Screen:
    """The terminal's screen as a grid of characters, rebuilt from the raw
    console: cursor positioning, clearing, line feeds and scrolling are
    applied, so text drawn at a row and column (menus, forms) reads as the
    user sees it. Each cell keeps the SGR attributes it was drawn with, so a
    test can tell a highlighted item from the others (attributes()).
    """

    _TOKEN = re.compile(r"\x1b\[([0-9;?=]*)([ -/]*[@-~])|\x1b[()][0-9A-Za-z]|\x1b.|[\x00-\x1f]|[^\x00-\x1f\x1b]+")

    def __init__(self, raw: str = "", rows: int = 25, columns: int = 80):
        self.rows, self.columns = rows, columns
        self.row = self.col = 0
        self.attr = ""
        self._cells = [[(" ", "")] * columns for _ in range(rows)]
        self.feed(raw)

    def _grow(self, row: int, col: int) -> None:
        if col >= self.columns:
            self.columns = col + 1
            self._cells = [line + [(" ", "")] * (self.columns - len(line)) for line in self._cells]
        while row >= self.rows:
            self._cells.append([(" ", "")] * self.columns)
            self.rows += 1

    def _line_feed(self) -> None:
        if self.row + 1 >= self.rows:
            self._cells.pop(0)
            self._cells.append([(" ", "")] * self.columns)
        else:
            self.row += 1

    def feed(self, raw: str) -> None:
        for m in self._TOKEN.finditer(raw):
            tok = m.group(0)
            if m.group(2) is not None:
                self._csi(m.group(1), m.group(2))
            elif tok[0] == "\x1b":
                continue
            elif tok == "\r":
                self.col = 0
            elif tok == "\n":
                self._line_feed()
            elif tok == "\b":
                self.col = max(0, self.col - 1)
            elif tok == "\t":
                self.col = min(self.columns - 1, (self.col // 8 + 1) * 8)
            elif tok[0] >= " ":
                for ch in tok:
                    if self.col >= self.columns:
                        self.col = 0
                        self._line_feed()
                    self._cells[self.row][self.col] = (ch, self.attr)
                    self.col += 1

    def _csi(self, params: str, final: str) -> None:
        nums = [int(p) if p.isdigit() else 0 for p in params.lstrip("?=").split(";")] if params else []
        n = nums[0] if nums and nums[0] > 0 else 1
        if final in "Hf":
            r = (nums[0] if nums and nums[0] else 1) - 1
            c = (nums[1] if len(nums) > 1 and nums[1] else 1) - 1
            self._grow(r, c)
            self.row, self.col = r, c
        elif final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self._grow(self.row + n, 0)
            self.row += n
        elif final == "C":
            self.col = min(self.columns - 1, self.col + n)
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final == "J":
            mode = nums[0] if nums else 0
            if mode == 2:
                self._cells = [[(" ", "")] * self.columns for _ in range(self.rows)]
            elif mode == 0:
                self._cells[self.row][self.col:] = [(" ", "")] * (self.columns - self.col)
                for r in range(self.row + 1, self.rows):
                    self._cells[r] = [(" ", "")] * self.columns
        elif final == "K":
            self._cells[self.row][self.col:] = [(" ", "")] * (self.columns - self.col)
        elif final == "m":
            self.attr = "" if params in ("", "0") else params

    def lines(self) -> list:
        """The screen's rows as text, trailing blanks removed."""
        return ["".join(ch for ch, _ in line).rstrip() for line in self._cells]

    def text(self) -> str:
        return "\n".join(self.lines()).rstrip("\n") + "\n"

    def find(self, text: str):
        """(row, column) of the first occurrence of `text`, or None."""
        for r, line in enumerate(self.lines()):
            c = line.find(text)
            if c >= 0:
                return r, c
        return None

    def attributes(self, text: str) -> str:
        """The SGR attributes `text` was last drawn with ("" = default)."""
        pos = self.find(text)
        if pos is None:
            raise KeyError(f"{text!r} is not on the screen")
        return self._cells[pos[0]][pos[1]][1]

    def attributes_at(self, row: int, column: int) -> str:
        """The SGR attributes the cell at `row`, `column` was drawn with."""
        return self._cells[row][column][1]


# ---------------------------------------------------------------- disks


def _env_mtools() -> dict:
    env = dict(os.environ)
    env["MTOOLS_SKIP_CHECK"] = "1"
    return env


def make_fat_image(path: os.PathLike, files: Mapping[str, FileSource],
                   size_mib: int = 32, label: str = "QZTEST") -> Path:
    """Creates a raw FAT disk image (no partition table) holding `files`.

    Keys are paths on the disk ("EFI/BOOT/BOOTX64.EFI", "startup.nsh");
    values are bytes, text (a str, written as UTF-8) or a host file to copy
    (a pathlib.Path or other os.PathLike).
    Uses mkfs.vfat and mtools: no mounts, no root.
    """
    path = Path(path)
    if path.exists():
        path.unlink()
    subprocess.run(["mkfs.vfat", "-C", "-n", label, str(path), str(size_mib * 1024)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    env = _env_mtools()
    dirs = set()
    for name in files:
        parts = Path(name.replace("\\", "/")).parts[:-1]
        for i in range(1, len(parts) + 1):
            dirs.add("/".join(parts[:i]))
    for d in sorted(dirs, key=lambda s: s.count("/")):
        subprocess.run(["mmd", "-i", str(path), "::/" + d], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with tempfile.TemporaryDirectory(prefix="qzfat-") as tmp:
        for i, (name, src) in enumerate(files.items()):
            if isinstance(src, (bytes, bytearray, str)):
                staged = Path(tmp) / f"f{i}"
                staged.write_bytes(src.encode() if isinstance(src, str) else bytes(src))
                src = staged
            src = Path(src)
            if not src.is_file():
                raise FileNotFoundError(f"file for the test disk is missing: {src}")
            dest = "::/" + name.replace("\\", "/")
            subprocess.run(["mcopy", "-o", "-i", str(path), str(src), dest], check=True,
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return path


def make_el_torito_iso(path: os.PathLike, files: Mapping[str, FileSource],
                       size_mib: int = 4) -> Path:
    """Creates an ISO 9660 image whose El Torito EFI boot image is a FAT
    image holding `files` (the firmware shows it as a CDROM() partition with
    a file system). Uses xorriso."""
    path = Path(path)
    with tempfile.TemporaryDirectory(prefix="qziso-") as tmp:
        root = Path(tmp) / "root"
        root.mkdir()
        make_fat_image(root / "efiboot.img", files, size_mib=size_mib, label="QZCDBOOT")
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-e", "efiboot.img",
                        "-no-emul-boot", "-o", str(path), str(root)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return path


def startup_script(body: str, sentinel: str = SENTINEL) -> str:
    """Wraps shell script lines so that they run on the test disk.

    The script connects every driver and remaps, then makes the file system
    holding DISK_TAG the current directory, runs `body`, prints `sentinel`
    on a line of its own and powers the machine off.
    """
    lines = [
        "@echo -off",
        "connect -r",
        "map -r",
        "for %i run (0 15)",
        f"  if exist fs%i:\\{DISK_TAG} then",
        "    fs%i:",
        "  endif",
        "endfor",
        f"if not exist \\{DISK_TAG} then",
        "  echo QZ-NO-TEST-DISK",
        "endif",
    ]
    lines += body.strip("\n").splitlines()
    lines += [f"echo {sentinel}", "reset -s"]
    return "\r\n".join(lines) + "\r\n"


@dataclass
class VarStore:
    """A writable copy of OVMF's variable store.

    Made from OVMF's empty template unless `path` already exists, so one
    VarStore passed to several boots carries UEFI variables from one boot to
    the next.
    """

    path: Path

    @classmethod
    def fresh(cls, directory: os.PathLike) -> "VarStore":
        path = Path(directory) / "OVMF_VARS.fd"
        shutil.copyfile(OVMF_VARS_TEMPLATE, path)
        os.chmod(path, 0o644)
        return cls(path)


@dataclass
class Drive:
    """An extra disk for the guest. `interface` is "sata" (AHCI port) or
    "nvme" or "usb" (a USB stick behind an xHCI controller)."""

    path: Path
    interface: str = "sata"
    fmt: str = "raw"
    readonly: bool = False
    media: str = "disk"   # "disk" or "cdrom" (SATA only)
    # SATA port 0, ahead of the test disk (a legacy BIOS boots the disk on
    # the first port it finds when no priority says otherwise).
    first_port: bool = False


# ---------------------------------------------------------------- QEMU


def _die_with_parent() -> None:
    """Runs in the child before exec: QEMU gets SIGKILL when the test
    process that started it dies, so no guest outlives a killed test run."""
    try:
        import ctypes
        import signal
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


class Qemu:
    """One QEMU process running OVMF; always killed on exit from `with`."""

    def __init__(self, boot_disk: os.PathLike, vars_store: VarStore,
                 drives: Sequence[Drive] = (), memory_mib: int = 512,
                 allow_reboot: bool = False, extra_args: Sequence[str] = (),
                 log_path: os.PathLike | None = None):
        self._tmp = tempfile.TemporaryDirectory(prefix="qzqemu-")
        self._qmp_path = Path(self._tmp.name) / "qmp.sock"
        self._qmp: socket.socket | None = None
        self._raw = bytearray()
        self._lock = threading.Condition()
        self._eof = False
        self._pos = 0
        self._log_path = Path(log_path) if log_path else None
        self._debug_path = Path(self._tmp.name) / "debug.log"
        self._debug = ""
        self.args = self._command(Path(boot_disk), vars_store, drives, memory_mib,
                                  allow_reboot, extra_args)
        self.proc: subprocess.Popen | None = None

    def _command(self, boot_disk, vars_store, drives, memory_mib, allow_reboot, extra_args):
        args = [
            QEMU, "-machine", "q35,accel=tcg", "-m", str(memory_mib),
            "-nodefaults", "-display", "none", "-serial", "stdio",
            # DEBUG () output of the images goes to QEMU's debug console
            # (OvmfPkg's PlatformDebugLibIoPort), never to the screen.
            "-debugcon", f"file:{self._debug_path}", "-global", "isa-debugcon.iobase=0x402",
            "-qmp", f"unix:{self._qmp_path},server=on,wait=off",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
            "-drive", f"if=pflash,format=raw,unit=1,file={vars_store.path}",
        ]
        first = [d for d in drives if d.interface == "sata" and d.first_port]
        boot_port = len(first[:1])
        args += ["-drive", f"if=none,id=qzboot,format=raw,file={boot_disk}",
                 "-device", f"ide-hd,drive=qzboot,bus=ide.{boot_port},bootindex=0"]
        if not allow_reboot:
            args.append("-no-reboot")
        sata_port = boot_port + 1
        for n, d in enumerate(drives):
            drive_id = f"qzdisk{n}"
            ro = ",readonly=on" if d.readonly or d.media == "cdrom" else ""
            args += ["-drive", f"if=none,id={drive_id},format={d.fmt},file={d.path}{ro}"]
            if d.interface == "sata":
                dev = "ide-cd" if d.media == "cdrom" else "ide-hd"
                on_first = bool(first) and d is first[0]
                args += ["-device", f"{dev},drive={drive_id},bus=ide.{0 if on_first else sata_port}"]
                sata_port += 0 if on_first else 1
            elif d.interface == "nvme":
                args += ["-device", f"nvme,drive={drive_id},serial=QZNVME{n}"]
            elif d.interface == "usb":
                if "qzxhci" not in " ".join(args):
                    args += ["-device", "qemu-xhci,id=qzxhci"]
                args += ["-device", f"usb-storage,bus=qzxhci.0,drive={drive_id}"]
            else:
                raise ValueError(f"unknown drive interface {d.interface!r}")
        return args + list(extra_args)

    # -- life cycle

    def __enter__(self) -> "Qemu":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.kill()

    def start(self) -> None:
        for f in (OVMF_CODE, OVMF_VARS_TEMPLATE):
            if not f.is_file():
                raise FileNotFoundError(f"{f} is missing (Debian package ovmf; scripts/setup.sh for the CSM build)")
        self.proc = subprocess.Popen(self.args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     bufsize=0, start_new_session=True,
                                     preexec_fn=_die_with_parent)
        threading.Thread(target=self._reader, daemon=True).start()

    def _reader(self) -> None:
        assert self.proc and self.proc.stdout
        while True:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
            except OSError:
                chunk = b""
            with self._lock:
                if not chunk:
                    self._eof = True
                    self._lock.notify_all()
                    return
                self._raw += chunk
                self._lock.notify_all()

    def kill(self) -> None:
        if self._qmp:
            try:
                self._qmp.close()
            except OSError:
                pass
            self._qmp = None
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            for pipe in (self.proc.stdin, self.proc.stdout):
                try:
                    pipe and pipe.close()
                except OSError:
                    pass
        self._debug = self.debug_output
        if self._log_path:
            self._log_path.parent.mkdir(parents=True, exist_ok=True)
            self._log_path.write_text(self.console)
            self._log_path.with_suffix(".debug.log").write_text(self._debug)
        self._tmp.cleanup()

    @property
    def debug_output(self) -> str:
        """What the images wrote to QEMU's debug console (DEBUG () and
        ASSERT messages), so far; kept after the VM is gone."""
        try:
            return self._debug_path.read_bytes().decode("latin-1")
        except OSError:
            return self._debug

    # -- console

    @property
    def raw(self) -> str:
        with self._lock:
            return self._raw.decode(CONSOLE_ENCODING)

    @property
    def console(self) -> str:
        """Everything the guest printed so far, escape sequences stripped."""
        return strip_escapes(self.raw)

    def screen(self) -> Screen:
        """The terminal's screen as the guest has drawn it so far."""
        return Screen(self.raw)

    def expect(self, pattern: Union[str, re.Pattern], timeout: float = 30.0) -> re.Match:
        """Waits until `pattern` (literal text or compiled regex) appears in
        the console after the previous match; returns the match."""
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = strip_escapes(self._raw.decode(CONSOLE_ENCODING))
                m = regex.search(text, self._pos)
                if m:
                    self._pos = m.end()
                    return m
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    why = "QEMU exited" if self._eof else f"timed out after {timeout:.0f} s"
                    raise BootError(f"waiting for {regex.pattern!r}: {why}", text)
                self._lock.wait(min(left, 0.5))

    def send(self, data: Union[str, bytes]) -> None:
        """Types `data` on the serial terminal."""
        assert self.proc and self.proc.stdin
        self.proc.stdin.write(data.encode() if isinstance(data, str) else data)
        self.proc.stdin.flush()

    def send_keys(self, *keys: str, gap: float = 0.1) -> None:
        """Types keys one at a time; a lone ESC is followed by the pause the
        terminal needs to take it as the Escape key."""
        for k in keys:
            self.send(k)
            time.sleep(2.5 if k == Key.ESC else gap)

    def press(self, *qcodes: str, hold_ms: int = 100) -> None:
        """Presses keys on the PS/2 keyboard (QEMU qcodes: "esc", "ret",
        "f11", "up", "a", ...); several qcodes are pressed together."""
        self._qmp_command("send-key", {"keys": [{"type": "qcode", "data": q} for q in qcodes],
                                       "hold-time": hold_ms})

    _PS2_NAMES = {" ": "spc", "-": "minus", ".": "dot", "/": "slash", "\\": "backslash",
                  "=": "equal", ",": "comma", ";": "semicolon", "\n": "ret", "\r": "ret"}
    _PS2_SHIFTED = {":": "semicolon", "_": "minus", "\"": "apostrophe", "%": "5", "*": "8"}

    def type_ps2(self, text: str) -> None:
        """Types `text` on the PS/2 keyboard (letters, digits and the
        punctuation of shell command lines)."""
        for ch in text:
            if ch in self._PS2_SHIFTED:
                self.press("shift", self._PS2_SHIFTED[ch])
            elif ch.isupper():
                self.press("shift", ch.lower())
            elif ch.isalnum():
                self.press(ch)
            elif ch in self._PS2_NAMES:
                self.press(self._PS2_NAMES[ch])
            else:
                raise ValueError(f"no PS/2 key for {ch!r}")
            time.sleep(0.05)

    def screendump(self, path: os.PathLike) -> None:
        """Saves the graphics console (a VGA device must be given with
        extra_args) as a binary PPM file."""
        self._qmp_command("screendump", {"filename": str(path)})

    def _qmp_command(self, command: str, arguments: dict | None = None) -> dict:
        if self._qmp is None:
            deadline = time.monotonic() + 10
            while True:
                try:
                    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    s.connect(str(self._qmp_path))
                    break
                except OSError:
                    s.close()
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
            self._qmp = s
            self._qmp_file = s.makefile("rwb")
            self._qmp_read()                    # greeting
            self._qmp_exchange("qmp_capabilities", None)
        return self._qmp_exchange(command, arguments)

    def _qmp_exchange(self, command: str, arguments: dict | None) -> dict:
        msg = {"execute": command}
        if arguments is not None:
            msg["arguments"] = arguments
        self._qmp_file.write(json.dumps(msg).encode() + b"\n")
        self._qmp_file.flush()
        while True:
            reply = self._qmp_read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError(f"QMP {command}: {reply['error']}")

    def _qmp_read(self) -> dict:
        line = self._qmp_file.readline()
        if not line:
            raise RuntimeError("QMP connection closed")
        return json.loads(line)

    def wait_exit(self, timeout: float = 15.0) -> int:
        """Waits for QEMU to end (power-off, or a reset under -no-reboot)."""
        assert self.proc
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise BootError(f"QEMU still running {timeout:.0f} s after the end", self.console)
        with self._lock:
            deadline = time.monotonic() + 5
            while not self._eof and time.monotonic() < deadline:
                self._lock.wait(0.2)
        return rc

    def skip_countdown(self, timeout: float = 30.0) -> None:
        """Waits for the shell's startup countdown and ends it with a key."""
        self.expect(SHELL_COUNTDOWN, timeout)
        self.send(" ")


# ---------------------------------------------------------------- one boot


@dataclass
class BootResult:
    console: str
    returncode: int
    seconds: float
    lines: list = field(default_factory=list)
    debug: str = ""   # the debug console: DEBUG () and ASSERT messages

    def after(self, text: str) -> str:
        """The console from the first occurrence of `text` on."""
        i = self.console.find(text)
        return self.console[i:] if i >= 0 else ""


KeyStep = tuple  # (text or regex to wait for, keys to type) or (text, callable(Qemu))


def boot(files: Mapping[str, FileSource], script: str, *,
         vars_store: VarStore | None = None, drives: Sequence[Drive] = (),
         steps: Iterable[KeyStep] = (), sentinel: str = SENTINEL,
         timeout: float = 60.0, allow_reboot: bool = False, end: str = "sentinel",
         extra_args: Sequence[str] = (), name: str | None = None) -> BootResult:
    """Boots once with `files` and a startup.nsh running `script`.

    `steps` are (wait-for, action) pairs run in order after the shell
    started: the action is a key string typed on the serial terminal, or a
    callable given the Qemu object. With end="sentinel" the boot must print
    the sentinel line; with end="exit" it must only end (a reset or power-off
    that the code under test makes: QEMU runs with -no-reboot unless
    allow_reboot). Either within `timeout` seconds; on failure BootError
    carries the console. Console logs go to $QZ_FW_LOG_DIR/<name>.log when set,
    the debug console's to <name>.debug.log beside them.
    """
    if end not in ("sentinel", "exit"):
        raise ValueError(f"end must be 'sentinel' or 'exit', not {end!r}")
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="qzboot-") as tmp:
        disk_files = {**BOOT_FILES, **files}
        disk_files["startup.nsh"] = startup_script(script, sentinel)
        disk_files[DISK_TAG] = b"qz test disk\n"
        disk = make_fat_image(Path(tmp) / "boot.img", disk_files)
        store = vars_store or VarStore.fresh(tmp)
        log_dir = os.environ.get("QZ_FW_LOG_DIR")
        log_path = Path(log_dir) / f"{name or 'boot'}.log" if log_dir else None
        with Qemu(disk, store, drives=drives, allow_reboot=allow_reboot,
                  extra_args=extra_args, log_path=log_path) as vm:
            deadline = started + timeout

            def left() -> float:
                return max(1.0, deadline - time.monotonic())

            vm.skip_countdown(timeout=left())
            for wait_for, action in steps:
                vm.expect(wait_for, timeout=left())
                if callable(action):
                    action(vm)
                else:
                    vm.send_keys(action)
            if end == "sentinel":
                vm.expect(re.compile(rf"^{re.escape(sentinel)}[ \t]*$", re.M), timeout=left())
                rc = vm.wait_exit(timeout=min(15.0, left()))
            else:
                rc = vm.wait_exit(timeout=left())
            console = vm.console
        debug = vm.debug_output
    return BootResult(console=console, returncode=rc, seconds=time.monotonic() - started,
                      lines=console.splitlines(), debug=debug)


def run_interactive(files: Mapping[str, FileSource], script: str) -> int:
    """Boots once in the foreground on the user's terminal: the terminal is
    the guest's serial console and QEMU's monitor multiplexer (Ctrl-A X
    quits); startup.nsh runs `script` and leaves the shell at its prompt."""
    with tempfile.TemporaryDirectory(prefix="qzrun-") as tmp:
        disk_files = dict(files)
        disk_files["startup.nsh"] = startup_script(
            script + "echo The shell stays at its prompt: Ctrl-A X quits QEMU.\n"
        ).replace("reset -s\r\n", "")
        disk_files[DISK_TAG] = b"qz test disk\n"
        disk = make_fat_image(Path(tmp) / "boot.img", disk_files)
        vm = Qemu(disk, VarStore.fresh(tmp))
        # The same machine as the tests, without the QMP socket; the debug
        # console's file lives as long as this run.
        debug_log = Path(tmp) / "debug.log"
        args, it = [], iter(vm.args)
        for a in it:
            if a == "-qmp":
                next(it)
                continue
            if a.startswith("file:") and a.endswith("debug.log"):
                a = f"file:{debug_log}"
            args.append("mon:stdio" if a == "stdio" else a)
        vm._tmp.cleanup()
        return subprocess.call(args)


# ---------------------------------------------------------------- images


def workspace() -> Path:
    """The EDK II workspace the project's scripts build into."""
    ws = os.environ.get("QZ_WORKSPACE")
    if ws:
        return Path(ws)
    out = subprocess.run(["bash", "-c", '. "$1/scripts/env.sh" && printf %s "$QZ_WORKSPACE"',
                          "env", str(REPO)], check=True, capture_output=True, text=True)
    return Path(out.stdout)


def image_dir(target: str = "DEBUG") -> Path:
    return workspace() / "Build" / "QzBootPkg" / f"{target}_GCC5" / "X64"


def image(name: str, target: str = "DEBUG") -> Path:
    """Path of a built image (e.g. "BootPolicyDxe.efi"); fails if missing."""
    path = image_dir(target) / name
    if not path.is_file():
        raise FileNotFoundError(f"{path} is not built (run: bash scripts/build.sh {target})")
    return path
