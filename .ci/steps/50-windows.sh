#!/usr/bin/env bash
# The real 32-bit Windows regexp.dll, cross-built with MinGW-w64, and the whole
# test suite run under Wine, headless.
#
# Wine's traps, each guarded here:
# - a wineserver started anew for every test program costs seconds each time:
#   one persistent wineserver serves the whole run, in a prefix of its own;
# - a Wine that cannot run the program (no 32-bit loader, a DLL missing beside
#   the executable) may exit 0 and print nothing: every test must print
#   GoogleTest's PASSED line (set in tests/CMakeLists.txt), ctest fails when it
#   finds no tests, and the number of tests must equal the native build's;
# - a hung Wine must not hang CI: every Wine call and ctest run has a timeout.
set -euo pipefail
cd "$(dirname "$0")/../.."

# ------------------------------------------------------------ packages
# wine32:i386 needs the i386 architecture before apt-get's update, which
# install_missing runs when anything is missing.
. .ci/install-missing.sh
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
install_missing --no-install-recommends g++-mingw-w64-i686-posix wine wine32:i386

# --------------------------------------------------------------- build
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)"
cmake --build build-win32

# The native build gives the number of tests that Windows must run too.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null
expected=$(build/tests/regexp_tests --gtest_list_tests | grep -c '^  ')

# ---------------------------------------------------------------- Wine
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/regexp-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all                  # no Wine diagnostics in the test output
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or HTML engine install prompts
unset DISPLAY WAYLAND_DISPLAY          # headless
stop_wine() {
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
# Persistent, but gone a minute after its last client should this script be
# killed before it can stop the server.
wineserver -p60
timeout -k 10 180 wineboot -i

# --------------------------------------------------------------- tests
# Under load Wine has been seen to crash a test program while it exits,
# after its test passed; a test is run once more before it fails (a real
# failure fails both times, and the whole binary runs once more below).
timeout -k 10 900 ctest --test-dir build-win32 --output-on-failure --no-tests=error \
  -j "$(nproc)" --timeout 60 --repeat until-pass:2

found=$(timeout -k 10 120 ctest --test-dir build-win32 -N -L gtest | sed -n 's/^Total Tests: //p')
if [ "$found" != "$expected" ]; then
  echo "Windows ran ${found:-no} GoogleTest tests, the native build has $expected" >&2
  exit 1
fi

# The whole binary once more, for the exit code (a PASSED line alone decides
# each ctest test above) and the total.
log="build-win32/regexp_tests.log"
if ! timeout -k 10 300 wine build-win32/bin/regexp_tests.exe >"$log" 2>&1; then
  cat "$log" >&2
  echo "regexp_tests.exe failed under Wine" >&2
  exit 1
fi
# Every test passed, or skipped where the platform lacks what it needs (a
# test that maps 2^32 units, one that places an unreadable page).
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" | tail -n 1)
if [ -z "$passed" ] || [ "$((passed + ${skipped:-0}))" != "$expected" ]; then
  cat "$log" >&2
  echo "regexp_tests.exe did not pass $expected tests under Wine (${passed:-no} passed, ${skipped:-0} skipped)" >&2
  exit 1
fi
echo "Windows: $passed GoogleTest tests passed and ${skipped:-0} skipped under Wine, exports and imports as expected"
