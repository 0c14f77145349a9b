# Sourced by scripts/install-deps.sh, .ci/run and the steps: install_missing
# PKG... installs, in one apt-get call, those of the Debian packages that are
# not installed yet, and says which; it installs nothing when all are there.
# Extra apt-get options may come first (e.g. --no-install-recommends).
# apt-get needs root: as another user it goes through sudo when there is one.
install_missing() {
  local opts=() need=() pkg sudo=()
  while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do opts+=("$1"); shift; done
  for pkg in "$@"; do
    # "installed" only: a removed package whose configuration is left is
    # still known to dpkg -s.
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" = installed ] || need+=("$pkg")
  done
  if [ ${#need[@]} -eq 0 ]; then
    echo "install_missing: already installed: $*" >&2
    return 0
  fi
  echo "install_missing: installing ${need[*]} (not installed yet)" >&2
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install_missing: apt-get needs root and there is no sudo: as root, run" >&2
      echo "  apt-get update && apt-get install -y ${need[*]}" >&2
      return 1
    fi
    echo "install_missing: not root, so apt-get runs through sudo" >&2
    sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${opts[@]}" "${need[@]}"
}
