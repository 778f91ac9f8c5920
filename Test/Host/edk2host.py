#!/usr/bin/env python3
"""Host build generator for EDK II sources.

Reads EDK II package declarations (DEC) and module descriptions (INF) and
writes what EDK II's AutoGen would give a host build:

  guids   one C file defining every GUID, protocol and PPI of the DEC files
  pcds    a forced-include header with the PCD access macros for every PCD of
          the DEC files (DEC defaults, overridable), plus a C file holding the
          storage of PCDs that tests may change and a reset function
  module  a per-module identity file (gEfiCallerIdGuid, gEfiCallerBaseName)
          and a CMake fragment with a module's sources, include directories,
          constructor, destructor and entry point

Only X64/common sources of the GCC family are taken.
"""
import argparse
import os
import re
import sys

ARCH = "X64"


def strip_comment(line):
    # '#' starts a comment outside quotes.
    out, quote = [], None
    for ch in line:
        if quote:
            out.append(ch)
            if ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
            out.append(ch)
        elif ch == "#":
            break
        else:
            out.append(ch)
    return "".join(out).strip()


def read_sections(path):
    """Yields (section names [(kind, arch)], line) for a DEC/INF file."""
    sections = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = strip_comment(raw)
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                sections = []
                for part in line[1:-1].split(","):
                    bits = part.strip().split(".")
                    kind = bits[0].strip()
                    arch = bits[1].strip().upper() if len(bits) > 1 else "COMMON"
                    sections.append((kind, arch))
                continue
            yield sections, line


def arch_ok(arch):
    return arch in ("COMMON", ARCH)


class Dec:
    def __init__(self, path):
        self.path = path
        self.root = os.path.dirname(os.path.abspath(path))
        self.includes = []
        self.guids = []  # (name, value text)
        self.pcds = {}   # name -> dict
        for sections, line in read_sections(path):
            kinds = [(k, a) for k, a in sections if arch_ok(a)]
            if not kinds:
                continue
            kind_names = {k for k, _ in kinds}
            if "Includes" in kind_names:
                # Private includes are visible to the package's own modules;
                # the host build compiles those too.
                self.includes.append(os.path.join(self.root, line))
            elif kind_names & {"Guids", "Protocols", "Ppis"}:
                m = re.match(r"(\w+)\s*=\s*(\{.*\})", line)
                if m:
                    self.guids.append((m.group(1), m.group(2)))
            elif any(k.startswith("Pcds") for k in kind_names):
                m = re.match(r"(\w+)\.(\w+)\s*\|(.*)$", line)
                if not m:
                    continue
                fields = split_pcd_fields(m.group(3))
                if len(fields) < 3:
                    continue
                name = m.group(2)
                entry = self.pcds.setdefault(name, {
                    "space": m.group(1), "value": fields[0], "type": fields[1].strip(),
                    "token": fields[2].strip(), "kinds": set()})
                entry["kinds"] |= {k for k in kind_names if k.startswith("Pcds")}


def split_pcd_fields(text):
    fields, depth, quote, cur = [], 0, None, []
    for ch in text:
        if quote:
            cur.append(ch)
            if ch == quote:
                quote = None
            continue
        if ch in "\"'":
            quote = ch
        elif ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif ch == "|" and depth == 0:
            fields.append("".join(cur).strip())
            cur = []
            continue
        cur.append(ch)
    fields.append("".join(cur).strip())
    return fields


def c_guid(text):
    return text


SCALAR = {"BOOLEAN": ("BOOL", "BOOLEAN", 1), "UINT8": ("8", "UINT8", 1),
          "UINT16": ("16", "UINT16", 2), "UINT32": ("32", "UINT32", 4),
          "UINT64": ("64", "UINT64", 8)}


def scalar_value(text):
    t = text.strip()
    t2 = re.sub(r"\bTRUE\b", "1", re.sub(r"\bFALSE\b", "0", t))
    t2 = re.sub(r"(0x[0-9a-fA-F]+|\d+)[uUlL]+\b", r"\1", t2)
    try:
        v = eval(t2, {"__builtins__": {}}, {})  # numbers and operators only
        return int(v)
    except Exception:
        return None


def pointer_bytes(text):
    """Returns the byte list of a VOID* PCD default, or None."""
    t = text.strip()
    m = re.fullmatch(r'L"(.*)"', t)
    if m:
        data = bytes(m.group(1), "utf-8").decode("unicode_escape").encode("utf-16-le") + b"\0\0"
        return list(data)
    m = re.fullmatch(r'"(.*)"', t)
    if m:
        return list(bytes(m.group(1), "utf-8").decode("unicode_escape").encode("latin-1") + b"\0")
    m = re.fullmatch(r"\{(.*)\}", t, re.S)
    if m:
        out = []
        for item in m.group(1).split(","):
            item = item.strip()
            if not item:
                continue
            v = scalar_value(item)
            if v is None:
                return None
            out.append(v & 0xFF)
        return out
    return None


def gen_guids(decs, out, header):
    seen = set()
    lines = ["/* Generated by edk2host.py: GUIDs of the DEC files. */",
             "#include <Uefi.h>", ""]
    decls = ["/* Generated by edk2host.py: declarations of the DEC files' GUIDs. */",
             "#pragma once", "#ifdef __cplusplus", 'extern "C" {', "#endif"]
    for dec in decs:
        for name, value in dec.guids:
            if name in seen:
                continue
            seen.add(name)
            lines.append("EFI_GUID %s = %s;" % (name, value))
            decls.append("extern EFI_GUID %s;" % name)
    decls += ["#ifdef __cplusplus", "}", "#endif", ""]
    write(out, "\n".join(lines) + "\n")
    write(header, "\n".join(decls))


def gen_pcds(decs, overrides, mutable, header, source):
    pcds = {}
    for dec in decs:
        for name, entry in dec.pcds.items():
            pcds.setdefault(name, entry)
    h = ["/* Generated by edk2host.py: PCD access as a host build's AutoGen.h gives it. */",
         "#pragma once", "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    c = ["/* Generated by edk2host.py: storage of the PCDs tests may change. */",
         "#include <Uefi.h>", ""]
    reset = []
    for name in sorted(pcds):
        e = pcds[name]
        value = overrides.get(name, e["value"])
        typ = e["type"]
        fixed_ok = bool(e["kinds"] & {"PcdsFixedAtBuild", "PcdsFeatureFlag"})
        is_mutable = name in mutable or not fixed_ok
        h.append("#define _PCD_TOKEN_%s %sU" % (name, e["token"]))
        if typ in SCALAR:
            suffix, ctype, size = SCALAR[typ]
            v = scalar_value(value)
            if v is None:
                print("edk2host: PCD %s: cannot read default %r, using 0" % (name, value), file=sys.stderr)
                v = 0
            lit = "%#xULL" % v if typ == "UINT64" else ("%#xU" % v if typ != "BOOLEAN" else ("1" if v else "0"))
            h.append("#define _PCD_SIZE_%s %d" % (name, size))
            h.append("#define _PCD_GET_MODE_SIZE_%s %d" % (name, size))
            if is_mutable:
                h.append("extern %s _gPcd_Host_%s;" % (ctype, name))
                h.append("#define _PCD_VALUE_%s _gPcd_Host_%s" % (name, name))
                h.append("#define _PCD_GET_MODE_%s_%s _gPcd_Host_%s" % (suffix, name, name))
                h.append("#define _gPcd_BinaryPatch_%s _gPcd_Host_%s" % (name, name))
                h.append("#define _PCD_SET_MODE_%s_%s(Value) (_gPcd_Host_%s = (Value))" % (suffix, name, name))
                h.append("#define _PCD_SET_MODE_%s_S_%s(Value) ((_gPcd_Host_%s = (Value)), RETURN_SUCCESS)" % (suffix, name, name))
                c.append("%s _gPcd_Host_%s = %s;" % (ctype, name, lit))
                reset.append("  _gPcd_Host_%s = %s;" % (name, lit))
            else:
                h.append("#define _PCD_VALUE_%s %s" % (name, lit))
                h.append("#define _PCD_GET_MODE_%s_%s ((%s)_PCD_VALUE_%s)" % (suffix, name, ctype, name))
        elif typ == "VOID*":
            data = pointer_bytes(value)
            if data is None:
                print("edk2host: PCD %s: cannot read default %r, using an empty buffer" % (name, value), file=sys.stderr)
                data = [0]
            size = len(data)
            init = "{ %s }" % ", ".join("0x%02X" % b for b in data)
            cap = max(size, 64) if is_mutable else size
            h.append("extern UINT8 _gPcd_Host_%s[%d];" % (name, cap))
            h.append("extern UINTN _gPcd_HostSize_%s;" % name)
            h.append("#define _PCD_VALUE_%s ((VOID *)_gPcd_Host_%s)" % (name, name))
            h.append("#define _PCD_GET_MODE_PTR_%s ((VOID *)_gPcd_Host_%s)" % (name, name))
            h.append("#define _PCD_SIZE_%s %d" % (name, size))
            h.append("#define _PCD_GET_MODE_SIZE_%s _gPcd_HostSize_%s" % (name, name))
            # Aligned, as firmware reads CHAR16 and GUID values from these.
            c.append("UINT8 _gPcd_Host_%s[%d] __attribute__ ((aligned (8))) = %s;" % (name, cap, init))
            c.append("UINTN _gPcd_HostSize_%s = %d;" % (name, size))
            if is_mutable:
                h.append("RETURN_STATUS EdkHostPcdSetPtr (UINT8 *Storage, UINTN Capacity, UINTN *SizeStorage, UINTN *SizeOfBuffer, CONST VOID *Buffer);")
                h.append("#define _PCD_SET_MODE_PTR_S_%s(SizeOfBuffer, Buffer) EdkHostPcdSetPtr (_gPcd_Host_%s, %d, &_gPcd_HostSize_%s, (SizeOfBuffer), (Buffer))" % (name, name, cap, name))
                reset.append("  { static const UINT8 Init[] = %s; CopyMem (_gPcd_Host_%s, Init, sizeof (Init)); _gPcd_HostSize_%s = %d; }" % (init, name, name, size))
        h.append("")
    h += ["VOID EdkHostPcdReset (VOID);", "", "#ifdef __cplusplus", "}", "#endif", ""]
    c += ["", "#include <Library/BaseMemoryLib.h>",
          "RETURN_STATUS",
          "EdkHostPcdSetPtr (UINT8 *Storage, UINTN Capacity, UINTN *SizeStorage, UINTN *SizeOfBuffer, CONST VOID *Buffer)",
          "{",
          "  if (*SizeOfBuffer > Capacity) {",
          "    *SizeOfBuffer = Capacity;",
          "    return RETURN_INVALID_PARAMETER;",
          "  }",
          "  CopyMem (Storage, Buffer, *SizeOfBuffer);",
          "  *SizeStorage = *SizeOfBuffer;",
          "  return RETURN_SUCCESS;",
          "}", "",
          "VOID", "EdkHostPcdReset (VOID)", "{"] + reset + ["}", ""]
    write(header, "\n".join(h))
    write(source, "\n".join(c))


class Inf:
    def __init__(self, path, decs_by_name, edk2, extra_roots):
        self.path = os.path.abspath(path)
        self.dir = os.path.dirname(self.path)
        self.defines = {}
        self.sources = []
        self.packages = []
        self.constructors = []
        self.destructors = []
        self.entry = None
        for sections, line in read_sections(path):
            kinds = [(k, a) for k, a in sections if arch_ok(a)]
            if not kinds:
                continue
            kind = kinds[0][0]
            if kind == "Defines":
                m = re.match(r"(\w+)\s*=\s*(.*)$", line)
                if m:
                    key, value = m.group(1), m.group(2).strip()
                    if key == "CONSTRUCTOR":
                        self.constructors.append(value)
                    elif key == "DESTRUCTOR":
                        self.destructors.append(value)
                    elif key == "ENTRY_POINT":
                        self.entry = value
                    else:
                        self.defines.setdefault(key, value)
            elif kind == "Sources":
                parts = [p.strip() for p in line.split("|")]
                src = parts[0]
                family = parts[1].upper() if len(parts) > 1 else ""
                if family and family not in ("GCC",):
                    continue
                if os.path.splitext(src)[1].lower() in (".c", ".cpp"):
                    self.sources.append(os.path.join(self.dir, src))
            elif kind == "Packages":
                self.packages.append(line.strip())
        self.includes = [self.dir]
        for pkg in self.packages:
            dec_path = find_package(pkg, edk2, extra_roots)
            if dec_path is None:
                raise SystemExit("edk2host: %s: package %s not found" % (path, pkg))
            self.includes += Dec(dec_path).includes


def find_package(pkg, edk2, extra_roots):
    for root in [edk2] + extra_roots:
        p = os.path.join(root, pkg)
        if os.path.exists(p):
            return p
    return None


def cmake_list(values):
    return " ".join('"%s"' % v for v in values)


def gen_module_cmake(infs, out, edk2, extra_roots):
    lines = ["# Generated by edk2host.py: EDK II module descriptions."]
    for var, path in infs:
        inf = Inf(path, None, edk2, extra_roots)
        lines.append("set(%s_SOURCES %s)" % (var, cmake_list(inf.sources)))
        lines.append("set(%s_INCLUDES %s)" % (var, cmake_list(dict.fromkeys(inf.includes))))
        lines.append("set(%s_CONSTRUCTORS %s)" % (var, cmake_list(inf.constructors)))
        lines.append("set(%s_DESTRUCTORS %s)" % (var, cmake_list(inf.destructors)))
        lines.append('set(%s_ENTRY "%s")' % (var, inf.entry or ""))
        lines.append('set(%s_BASE_NAME "%s")' % (var, inf.defines.get("BASE_NAME", "")))
        lines.append('set(%s_FILE_GUID "%s")' % (var, inf.defines.get("FILE_GUID", "")))
        lines.append('set(%s_MODULE_TYPE "%s")' % (var, inf.defines.get("MODULE_TYPE", "")))
    write(out, "\n".join(lines) + "\n")


def guid_initializer(text):
    m = re.fullmatch(r"([0-9a-fA-F]{8})-([0-9a-fA-F]{4})-([0-9a-fA-F]{4})-([0-9a-fA-F]{4})-([0-9a-fA-F]{12})", text.strip())
    if not m:
        raise SystemExit("edk2host: bad GUID %r" % text)
    d4 = m.group(4) + m.group(5)
    return "{ 0x%s, 0x%s, 0x%s, { %s } }" % (m.group(1), m.group(2), m.group(3),
                                            ", ".join("0x" + d4[i:i + 2] for i in range(0, 16, 2)))


def gen_identity(file_guid, base_name, out):
    guid = guid_initializer(file_guid) if file_guid else "{ 0 }"
    text = "\n".join([
        "/* Generated by edk2host.py: identity of one module in a host build. */",
        "#include <Uefi.h>",
        "GUID  gEfiCallerIdGuid = %s;" % guid,
        "GUID  gEdkiiDscPlatformGuid = { 0 };",
        'CHAR8 *gEfiCallerBaseName = (CHAR8 *)"%s";' % base_name,
        "const UINT32 _gUefiDriverRevision = 0x00010000U;",
        "const UINT32 _gDxeRevision = 0x00010000U;",
        "const UINT8  _gDriverUnloadImageCount = 1U;",
        "UINT64 _gPcd_SkuId_Array[] = { 0x0 };",
        ""])
    write(out, text)


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--edk2", required=True, help="EDK II tree")
    ap.add_argument("--root", action="append", default=[], help="further package roots (workspace)")
    sub = ap.add_subparsers(dest="cmd", required=True)
    g = sub.add_parser("platform", help="GUIDs and PCDs of the DEC files")
    g.add_argument("--dec", action="append", required=True)
    g.add_argument("--pcd", action="append", default=[], help="Name=Value default override")
    g.add_argument("--mutable", action="append", default=[], help="PCD tests may change")
    g.add_argument("--out", required=True)
    m = sub.add_parser("modules", help="CMake description of INF modules")
    m.add_argument("--inf", action="append", required=True, help="VAR=path/to/Module.inf")
    m.add_argument("--out", required=True)
    i = sub.add_parser("identity", help="module identity C file")
    i.add_argument("--inf", default="", help="module whose FILE_GUID and BASE_NAME to use")
    i.add_argument("--file-guid", default="")
    i.add_argument("--base-name", default="HostTest")
    i.add_argument("--out", required=True)
    a = ap.parse_args()

    if a.cmd == "platform":
        decs = [Dec(p) for p in a.dec]
        overrides = dict(kv.split("=", 1) for kv in a.pcd)
        gen_guids(decs, os.path.join(a.out, "EdkHostGuids.c"), os.path.join(a.out, "EdkHostGuids.h"))
        gen_pcds(decs, overrides, set(a.mutable), os.path.join(a.out, "EdkHostPcd.h"),
                 os.path.join(a.out, "EdkHostPcd.c"))
        write(os.path.join(a.out, "EdkHostIncludes.cmake"),
              "set(EDK2HOST_DEC_INCLUDES %s)\n" % cmake_list(dict.fromkeys(x for d in decs for x in d.includes)))
    elif a.cmd == "modules":
        infs = [kv.split("=", 1) for kv in a.inf]
        gen_module_cmake(infs, a.out, a.edk2, a.root)
    elif a.cmd == "identity":
        guid, name = a.file_guid, a.base_name
        if a.inf:
            inf = Inf(a.inf, None, a.edk2, a.root)
            guid = inf.defines.get("FILE_GUID", guid)
            name = inf.defines.get("BASE_NAME", name)
        gen_identity(guid, name, a.out)


if __name__ == "__main__":
    main()
