#!/usr/bin/env bash
# The library and its tests build clean with clang++ too (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing clang

CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja
cmake --build build-clang
ctest --test-dir build-clang --output-on-failure --no-tests=error -j "$(nproc)"
