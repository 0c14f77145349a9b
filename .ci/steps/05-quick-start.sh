#!/usr/bin/env bash
# The README's two quick-start commands, exactly as written there, in a fresh
# clone of this repository (its last commit), in the order a newcomer types
# them: the first must print the sample's three error lines, the second must
# run the whole suite. Then the same clone without GoogleTest (hidden from
# find_package): configure must say that the tests are off and why, the
# library and the tool must still build and work, and ctest must fail with
# that message.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing git

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "quick start: $*" >&2; exit 1; }

# The first sh block after the "## Quick start" heading.
mapfile -t commands < <(awk '
  /^## Quick start$/ { section = 1; next }
  section && /^## / { exit }
  section && !block && /^```sh$/ { block = 1; next }
  block && /^```$/ { exit }
  block { print }' README.md)
[ ${#commands[@]} -eq 2 ] || fail "README.md's quick start has ${#commands[@]} commands, not 2"

git -c advice.detachedHead=false clone -q . "$tmp/libregexp"
cd "$tmp/libregexp"

echo "--- ${commands[0]}"
bash -c "${commands[0]}" 2>&1 | tee "$tmp/first.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the first command failed"
for line in 4 6 8; do
  grep -q "^$line:2026-03-01 .* [Ee][Rr][Rr][Oo][Rr] " "$tmp/first.log" || fail "the first command did not print line $line"
done

echo "--- ${commands[1]}"
bash -c "${commands[1]}" 2>&1 | tee "$tmp/second.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the second command failed"
grep -q '^100% tests passed, 0 tests failed out of [0-9]' "$tmp/second.log" || fail "the second command did not pass every test"
if grep -q tests_are_off "$tmp/second.log"; then fail "the second command ran without GoogleTest"; fi

# Without GoogleTest.
echo "--- without GoogleTest"
cmake -S . -B build-nogtest -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/configure.log" 2>&1 \
  || { cat "$tmp/configure.log" >&2; fail "configure failed without GoogleTest"; }
grep -q 'Tests are off: GoogleTest (libgtest-dev) not found' "$tmp/configure.log" \
  || { cat "$tmp/configure.log" >&2; fail "configure did not say that the tests are off"; }
cmake --build build-nogtest >/dev/null
[ "$(build-nogtest/tools/regexp -c -i ' error ' examples/sample.log)" = 3 ] || fail "the tool built without GoogleTest does not work"
if ctest --test-dir build-nogtest --output-on-failure >"$tmp/ctest.log" 2>&1; then
  cat "$tmp/ctest.log" >&2
  fail "ctest passed without GoogleTest"
fi
grep -q '^tests are off: GoogleTest (libgtest-dev) not found' "$tmp/ctest.log" \
  || { cat "$tmp/ctest.log" >&2; fail "ctest did not say why it failed"; }
echo "quick start: both commands work as written; without GoogleTest the tests are off and ctest says so"
