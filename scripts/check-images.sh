#!/usr/bin/env bash
# Checks the linked EFI images of the built targets:
#  - no unwind tables: neither the ELF .dll nor its link map has an
#    .eh_frame/.eh_frame_hdr/.gcc_except_table of non-zero size;
#  - no dynamic initializers: the link map shows no .init_array/.preinit_array/
#    .ctors (nor .fini_array/.dtors) input section of non-zero size. EDK II's
#    linker script keeps none of them, so a global object with a constructor
#    links and its constructor silently never runs;
#  - the .efi is a PE32+ X64 image of the module's subsystem;
#  - the module's file GUID, as the build generated it (AutoGen.c and the
#    copied INF), is the expected one;
#  - the DXE drivers that read and write variables in their entry cannot be
#    dispatched before the variable and variable-write architectural
#    protocols: their dependency expression requires both (AND only).
# One check per image and target; prints each and closes with "N passed, N failed".
#   scripts/check-images.sh [DEBUG|RELEASE ...]   (default: DEBUG RELEASE)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(DEBUG RELEASE)

# Module -> "FILE_GUID subsystem" (10 application, 11 boot-service driver).
declare -A EXPECTED=(
  [BootPolicyDxe]="D77C900D-A1C7-41C5-B989-0C3D37FCA432 11"
  [LaunchMenuApp]="9D8243E8-8381-453D-ACEB-C350EE7757CA 10"
  [SetupPagesDxe]="BA6E2377-013F-47A0-B7B2-A4ED0733C1A4 11"
)

# Protocols a driver's dependency expression must require.
VARIABLE_ARCH="1E5668E2-8481-11D4-BCF1-0080C73C8881 6441F818-6362-4E44-B570-7DBA31DD2453"
declare -A REQUIRED_DEPEX=(
  [BootPolicyDxe]=$VARIABLE_ARCH
  [SetupPagesDxe]=$VARIABLE_ARCH
)

passed=0 failed=0

# Checks a built dependency expression (PI opcodes): prints what is wrong,
# nothing when every GUID given is pushed and only AND combines them.
depex_requires() {  # depex-file guid...
  /usr/bin/python3 - "$@" <<'EOF'
import sys, uuid
data = open(sys.argv[1], "rb").read()
pushed, others, at = set(), set(), 0
while at < len(data):
    op = data[at]
    if op == 0x02:                      # PUSH <GUID>
        pushed.add(str(uuid.UUID(bytes_le=data[at + 1:at + 17])).upper()); at += 17
    elif op in (0x03, 0x08):            # AND, END
        at += 1
    else:                               # BEFORE, AFTER, OR, NOT, TRUE, FALSE, SOR
        others.add(op); at += 17 if op <= 0x01 else 1
missing = [g for g in sys.argv[2:] if g not in pushed]
if missing:
    print("does not require " + " ".join(missing))
if others:
    print("combines with opcodes " + " ".join(f"0x{o:02x}" for o in sorted(others)))
EOF
}

# Prints the names of non-empty unwind sections of an ELF file.
unwind_sections() {
  readelf -SW "$1" | sed -E 's/^ *\[ *[0-9]+\] +//' |
    awk '$1 ~ /^\.eh_frame(_hdr)?$/ && $5 !~ /^0+$/ { print $1 " (0x" $5 " bytes)" }'
}

# Prints the sections of non-zero size recorded in a link map whose names
# match an awk regex (output sections at column 0, input sections indented
# by one space; a long name puts its address and size on the next line).
map_sections() {  # map regex
  awk -v want="^ ?\\.($2)(\\.[^ ]*)?( |\$)" '
    function report(name, size) { if (size !~ /^0x0+$/) print name " size " size }
    pending != "" {
      if ($1 ~ /^0x/) report(pending, $2)
      pending = ""
    }
    $0 ~ want {
      if (NF >= 3 && $2 ~ /^0x/) report($1, $3); else pending = $1
    }' "$1"
}

# Prints "<magic> <machine> <subsystem>" of a PE image, in hex/decimal.
pe_header() {
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:2] != b"MZ":
    print("not-MZ 0 0"); sys.exit()
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    print("not-PE 0 0"); sys.exit()
machine = struct.unpack_from("<H", data, pe + 4)[0]
opt = pe + 24
magic = struct.unpack_from("<H", data, opt)[0]
subsystem = struct.unpack_from("<H", data, opt + 68)[0]
print(f"0x{magic:x} 0x{machine:x} {subsystem}")
EOF
}

# Prints the gEfiCallerIdGuid of a generated AutoGen.c in registry form.
autogen_guid() {
  /usr/bin/python3 - "$1" <<'EOF'
import re, sys
m = re.search(r"gEfiCallerIdGuid\s*=\s*\{([^{}]*)\{([^{}]*)\}", open(sys.argv[1]).read())
if m:
    a, b, c = (int(x, 16) for x in m.group(1).replace(",", " ").split())
    d = [int(x, 16) for x in m.group(2).replace(",", " ").split()]
    print(f"{a:08X}-{b:04X}-{c:04X}-{d[0]:02X}{d[1]:02X}-" + "".join(f"{x:02X}" for x in d[2:]))
EOF
}

check_image() {  # target module dir
  local t=$1 m=$2 dir=$3 problems=() dll map efi s
  dll=$dir/DEBUG/$m.dll map=$dir/DEBUG/$m.map efi=$dir/DEBUG/$m.efi
  for f in "$dll" "$map" "$efi"; do
    [ -f "$f" ] || problems+=("missing $f")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    s=$(unwind_sections "$dll"; map_sections "$map" 'eh_frame|eh_frame_hdr|gcc_except_table')
    [ -z "$s" ] || problems+=("unwind tables: $(echo $s)")
    s=$(map_sections "$map" 'init_array|preinit_array|ctors|fini_array|dtors')
    [ -z "$s" ] || problems+=("dynamic initializers: $(echo $s)")
    read -r magic machine subsystem < <(pe_header "$efi")
    [ "$magic" = 0x20b ] || problems+=("not PE32+ (optional header magic $magic)")
    [ "$machine" = 0x8664 ] || problems+=("not X64 (machine $machine)")
    if [ -n "${EXPECTED[$m]:-}" ]; then
      local guid want_guid want_sub inf_guid
      read -r want_guid want_sub <<<"${EXPECTED[$m]}"
      [ "$subsystem" = "$want_sub" ] || problems+=("subsystem $subsystem, expected $want_sub")
      guid=$(autogen_guid "$dir/DEBUG/AutoGen.c")
      [ "$guid" = "$want_guid" ] || problems+=("AutoGen.c file GUID '$guid', expected $want_guid")
      inf_guid=$(sed -nE 's/^ *FILE_GUID *= *([0-9A-Fa-f-]+).*/\1/p' "$dir/OUTPUT/$m.inf" 2>/dev/null | tr a-f A-F)
      [ "$inf_guid" = "$want_guid" ] || problems+=("INF file GUID '$inf_guid', expected $want_guid")
    else
      case $subsystem in 10|11|12) ;; *) problems+=("subsystem $subsystem is not an EFI one");; esac
    fi
    if [ -n "${REQUIRED_DEPEX[$m]:-}" ]; then
      if [ -f "$dir/OUTPUT/$m.depex" ]; then
        # shellcheck disable=SC2086
        s=$(depex_requires "$dir/OUTPUT/$m.depex" ${REQUIRED_DEPEX[$m]})
        [ -z "$s" ] || problems+=("dependency expression: $(echo $s)")
      else
        problems+=("missing $dir/OUTPUT/$m.depex")
      fi
    fi
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $t $m"
    passed=$((passed + 1))
  else
    echo "FAIL $t $m"
    printf '       %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
}

for t in "${targets[@]}"; do
  root=$QZ_WORKSPACE/Build/QzBootPkg/${t}_GCC5/X64/QzBootPkg
  declare -A seen=()
  # Every module of the package that linked an image, and the expected ones
  # even when they did not build.
  while IFS= read -r dll; do
    m=$(basename "$dll" .dll)
    seen[$m]=1
    check_image "$t" "$m" "$(dirname "$(dirname "$dll")")"
  done < <(find "$root" -path '*/DEBUG/*.dll' 2>/dev/null | sort)
  for m in "${!EXPECTED[@]}"; do
    [ -n "${seen[$m]:-}" ] || check_image "$t" "$m" "$root/$m/$m"
  done
  unset seen
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
