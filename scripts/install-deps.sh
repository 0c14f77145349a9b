#!/usr/bin/env bash
# Installs the Debian packages that building libregexp needs and that are
# missing, and says which (nothing when all are there): cmake, ninja-build
# and g++ for the library, the tool and the examples; with --tests also
# GoogleTest and PCRE2's 16-bit library (the differential test's oracle).
# The quick start in README.md and .ci/run both begin with it.
# Usage: scripts/install-deps.sh [--tests]
set -euo pipefail
. "$(dirname "$0")/../.ci/install-missing.sh"

pkgs=(cmake ninja-build g++)
case "${1:-}" in
  "") ;;
  --tests) pkgs+=(libgtest-dev libpcre2-dev) ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
install_missing "${pkgs[@]}"
