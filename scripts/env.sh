# Sourced by the project's scripts: locates the cache and the EDK II tree and
# prepares an EDK II workspace outside the clone.
#   QZ_CACHE      cache directory (default ~/.cache/qzboot)
#   QZ_WORKSPACE  EDK II workspace (default $QZ_CACHE/workspace-<hash of clone path>)
QZ_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QZ_CACHE=${QZ_CACHE:-$HOME/.cache/qzboot}
QZ_EDK2=$QZ_CACHE/edk2
QZ_WORKSPACE=${QZ_WORKSPACE:-$QZ_CACHE/workspace-$(printf '%s' "$QZ_REPO" | md5sum | cut -c1-8)}

qz_edk2_env() {
  mkdir -p "$QZ_WORKSPACE/Conf"
  # The package is found as QzBootPkg/ inside the workspace, whatever the
  # clone's own directory is called.
  ln -sfn "$QZ_REPO" "$QZ_WORKSPACE/QzBootPkg"
  export WORKSPACE=$QZ_WORKSPACE
  export EDK_TOOLS_PATH=$QZ_EDK2/BaseTools
  export PACKAGES_PATH=$QZ_EDK2:$QZ_WORKSPACE
  export PYTHON_COMMAND=/usr/bin/python3
  export CONF_PATH=$QZ_WORKSPACE/Conf
  # edksetup.sh reads unset variables and parses "$@": source it without -u
  # and without arguments.
  local had_u=0; case $- in *u*) had_u=1; set +u;; esac
  set --
  # shellcheck disable=SC1091
  . "$QZ_EDK2/edksetup.sh" >/dev/null
  [ $had_u = 1 ] && set -u
  return 0
}
