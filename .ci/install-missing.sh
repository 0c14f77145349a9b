# Sourced by .ci/run and the steps: install_missing PKG... installs, in one
# apt-get call, those of the Debian packages that are not installed yet.
# Extra apt-get options may come first (e.g. --no-install-recommends).
install_missing() {
  local opts=() need=() pkg
  while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do opts+=("$1"); shift; done
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
  [ ${#need[@]} -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${opts[@]}" "${need[@]}"
}
