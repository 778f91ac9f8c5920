#!/usr/bin/env bash
# One-step, idempotent set-up: Debian packages, the EDK II source tree from
# Debian's edk2 source package, and its BaseTools, all kept in a cache
# directory outside the clone ($QZ_CACHE, default ~/.cache/qzboot).
# Prints the cache path on success. Safe to run again; quick once done.
set -euo pipefail

CACHE=${QZ_CACHE:-$HOME/.cache/qzboot}
EDK2_DIR=$CACHE/edk2
STAMP=$CACHE/.setup-done-v1

log() { printf '[setup] %s\n' "$*" >&2; }
die() { printf '[setup] error: %s\n' "$*" >&2; exit 1; }

PACKAGES=(build-essential g++ cmake ninja-build python3 uuid-dev nasm acpica-tools
          googletest libgtest-dev libgmock-dev
          qemu-system-x86 ovmf mtools dosfstools gdisk fdisk xorriso ntfs-3g
          libefivar-dev libefiboot-dev efivar pkg-config dpkg-dev
          sbsigntool openssl patch clang libclang-rt-14-dev valgrind)

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "run as root or install sudo: cannot install $*"
    echo sudo
  fi
}

missing_packages() {
  local p out=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  echo "${out[@]:-}"
}

ensure_deb_src() {
  # A deb-src entry is needed for 'apt-get source'. Derive one from the
  # machine's own Debian entry rather than naming any mirror here.
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
    return 0
  fi
  local SUDO; SUDO=$(need_root deb-src)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      | $SUDO tee /etc/apt/sources.list.d/qzboot-deb-src.sources >/dev/null
  elif grep -qsE '^deb ' /etc/apt/sources.list; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' \
      | $SUDO tee /etc/apt/sources.list.d/qzboot-deb-src.list >/dev/null
  else
    die "no Debian apt source found to derive a deb-src entry from"
  fi
  APT_UPDATED=0
}

APT_UPDATED=0
apt_update() {
  [ "$APT_UPDATED" = 1 ] && return 0
  local SUDO; SUDO=$(need_root apt-get update)
  log "apt-get update"
  $SUDO apt-get update -qq >&2 || die "apt-get update failed"
  APT_UPDATED=1
}

install_packages() {
  local miss; miss=$(missing_packages)
  [ -z "$miss" ] && return 0
  local SUDO; SUDO=$(need_root $miss)
  apt_update
  log "installing: $miss"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $miss >&2 \
    || die "could not install: $miss (apt-get install $miss)"
}

fetch_edk2() {
  [ -f "$EDK2_DIR/edksetup.sh" ] && return 0
  ensure_deb_src
  apt_update
  local tmp; tmp=$(mktemp -d "$CACHE/fetch.XXXXXX")
  log "fetching Debian's edk2 source package"
  (cd "$tmp" && apt-get source --download-only -qq edk2 >&2) \
    || die "apt-get source edk2 failed (is a deb-src entry reachable?)"
  (cd "$tmp" && dpkg-source --no-check -x edk2_*.dsc src >/dev/null) || die "could not unpack edk2"
  # Debian's tarball has no brotli sources; the package's own patch drops
  # the brotli compressor from BaseTools.
  local patch=$tmp/src/debian/patches/brotlicompress-disable.diff
  if [ -f "$patch" ] && ! grep -q brotlicompress-disable "$tmp/src/debian/patches/series" 2>/dev/null; then
    (cd "$tmp/src" && patch -p1 -s < "$patch") || die "brotli patch failed"
  fi
  rm -rf "$EDK2_DIR"
  mv "$tmp/src" "$EDK2_DIR"
  rm -rf "$tmp"
}

# Fixes to EDK II sources the modules link, kept as patches beside this
# script and applied once (a patch that reverses cleanly is in already).
apply_project_patches() {
  local patch
  for patch in "$(dirname "${BASH_SOURCE[0]}")"/edk2-patches/*.patch; do
    [ -f "$patch" ] || continue
    if patch -d "$EDK2_DIR" -p1 -R --dry-run -s -f <"$patch" >/dev/null 2>&1; then
      continue
    fi
    patch -d "$EDK2_DIR" -p1 -s -f <"$patch" >&2 || die "EDK II patch does not apply: $patch"
  done
}

build_basetools() {
  [ -x "$EDK2_DIR/BaseTools/Source/C/bin/GenFw" ] && [ -x "$EDK2_DIR/BaseTools/Source/C/bin/VfrCompile" ] && return 0
  log "building BaseTools"
  make -s -C "$EDK2_DIR/BaseTools" -j"$(nproc)" PYTHON_COMMAND=/usr/bin/python3 >"$CACHE/basetools.log" 2>&1 \
    || { tail -20 "$CACHE/basetools.log" >&2; die "BaseTools build failed (log: $CACHE/basetools.log)"; }
}

# OVMF with SeaBIOS's CSM for the legacy firmware tests (cached by inputs).
build_csm_ovmf() {
  if ! ls -d "$CACHE"/seabios-src/seabios-*/ >/dev/null 2>&1; then
    ensure_deb_src
    apt_update
  fi
  QZ_CACHE=$CACHE bash "$(dirname "${BASH_SOURCE[0]}")/build-csm-ovmf.sh" >/dev/null || die "the CSM-enabled OVMF did not build"
}

mkdir -p "$CACHE"
if [ ! -f "$STAMP" ] || [ -n "$(missing_packages)" ]; then
  install_packages
fi
fetch_edk2
apply_project_patches
build_basetools
build_csm_ovmf
touch "$STAMP"
echo "$CACHE"
