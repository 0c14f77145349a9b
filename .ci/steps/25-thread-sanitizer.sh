#!/usr/bin/env bash
# The library and the test binary built with ThreadSanitizer: eight threads
# compile, match, replace and delete patterns of their own at once
# (tests/threads_test.cpp), and any data race in the library fails the run
# at its first report. Then the regexp tool, built the same way, searches
# many files with eight workers (the parallel checks of
# tools/tests/search_test.cpp). Only these binaries are built, for the CI
# machines' few cores.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing g++ libtsan2

tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DREGEXP_BUILD_BENCH=OFF -DREGEXP_BUILD_TOOLS=ON -DREGEXP_BUILD_EXAMPLES=OFF
cmake --build build-tsan --target regexp_tests regexp_tool regexp_search_tests

# exitcode=66 (TSan's own) marks a report even where a test would pass.
# 2,500 matches per thread instead of 10,000: under TSan the Ignore Case
# work alone would take half a minute of two cores.
export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
REGEXP_THREADS_ITERATIONS=2500 \
  build-tsan/tests/regexp_tests --gtest_filter='ThreadsTest.*:Options/ThreadsWork.*:MatchLimitThreads.*'

# The tool's workers: any report makes the tool exit 66, which the checks
# see as a wrong status.
build-tsan/tools/regexp_search_tests build-tsan/tools/regexp parallel
