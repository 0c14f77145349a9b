#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: leak detection on, and any report fails the run
# (no recovery). g++ brings the sanitizer runtimes with it.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing g++ libasan8 libubsan1

san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DREGEXP_BUILD_BENCH=OFF
cmake --build build-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Everything runs, the fuzz targets' regression inputs included; the tool's
# test checks its peak RSS only without AddressSanitizer (it prints the skip).
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$(nproc)"
