#!/usr/bin/env bash
# Builds the Debian packages libregexp1, libregexp-dev and regexp from this
# tree, as Debian builds its own: installed under /usr (multiarch libdir),
# with dpkg-buildflags' flags and all hardening, tests and examples left
# out, then cpack -G DEB. Installs the build tools that are missing first.
# Usage: scripts/build-debs.sh [BUILD_DIR]   (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/install-missing.sh
install_missing cmake ninja-build g++ dpkg-dev file

out=${1:-build-deb}
# The changelog's date: the last commit's, so that a rebuild is the same.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS, but not CPPFLAGS.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

rm -rf "$out"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DREGEXP_BUILD_TESTS=OFF -DREGEXP_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$out"
(cd "$out" && cpack -G DEB >/dev/null)
ls -l "$out"/*.deb
