#!/usr/bin/env bash
# The playground: the library built to WebAssembly with Debian's Emscripten,
# the site put together in build-playground/playground/site, and the browser
# test run in headless Chromium against a local static server, compared with
# the native library's answers (pg_answers and the regexp tool, built
# natively here). The screenshots and the load time stay in
# build-playground/playground/artefacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing emscripten chromium node-acorn

# The native answers: library, tool and pg_answers, nothing else.
cmake -S . -B build-playground-native -G Ninja -DREGEXP_BUILD_PLAYGROUND=ON \
  -DREGEXP_BUILD_TESTS=OFF -DREGEXP_BUILD_EXAMPLES=OFF
cmake --build build-playground-native -j8

emcmake cmake -S . -B build-playground -G Ninja -DREGEXP_BUILD_PLAYGROUND=ON \
  -DREGEXP_BUILD_TESTS=OFF -DREGEXP_BUILD_TOOLS=OFF -DREGEXP_BUILD_EXAMPLES=OFF
cmake --build build-playground -j8

root=$PWD
cd build-playground/playground/tests
node browser_test.mjs --site "$root/build-playground/playground/site" \
  --answers "$root/build-playground-native/playground/pg_answers" \
  --tool "$root/build-playground-native/tools/regexp" \
  --out "$root/build-playground/playground/artefacts"
