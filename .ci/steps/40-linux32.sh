#!/usr/bin/env bash
# The library and the whole test suite as a 32-bit Linux build: pointers are
# 4 bytes there, so this checks the memory layer's 8-byte header and every
# size computation against a second data model. GoogleTest is built in-tree
# from the distribution's sources, since libgtest-dev ships only 64-bit
# libraries. -m32 goes on the compiler itself: a CMAKE_CXX_FLAGS given on the
# command line would silently replace any other flags. PCRE2's 16-bit
# library for i386 (multilib) lets the differential test run here too.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing g++-multilib googletest libpcre2-dev:i386

CC="gcc -m32" CXX="g++ -m32" cmake -S . -B build-linux32 -G Ninja -DREGEXP_GTEST_FROM_SOURCE=ON
cmake --build build-linux32

# The objects really are 32-bit: a silently 64-bit build would prove nothing.
for bin in build-linux32/libregexp.so build-linux32/tests/regexp_tests; do
  objdump -f "$bin" | grep -q 'file format elf32-i386' || { echo "$bin is not 32-bit" >&2; exit 1; }
done
# The differential test is built, not skipped: the tests link PCRE2.
objdump -p build-linux32/tests/regexp_tests | grep -q 'NEEDED.*libpcre2-16' ||
  { echo "the 32-bit tests do not link PCRE2's 16-bit library: the differential test is skipped" >&2; exit 1; }

ctest --test-dir build-linux32 --output-on-failure --no-tests=error -j "$(nproc)" --timeout 120
