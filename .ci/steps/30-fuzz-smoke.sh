#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short fixed
# time on its seed corpus and its regression inputs (fuzz/regressions/); a
# crash, a sanitizer report, a leak or a failed check fails the step. Longer
# runs: see the README.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-20}
out=build-fuzz-smoke
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DREGEXP_BUILD_FUZZ=ON \
  -DREGEXP_BUILD_TESTS=OFF -DREGEXP_BUILD_TOOLS=OFF -DREGEXP_BUILD_EXAMPLES=OFF \
  -DREGEXP_BUILD_BENCH=OFF
cmake --build "$out" --target fuzz_compile fuzz_match fuzz_replace fuzz_setters fuzz_match_small_stack
for target in compile match replace setters match_small_stack; do
  echo "--- fuzz_$target, ${seconds}s"
  work="$out/corpus/$target"
  mkdir -p "$work" "$out/artifacts"
  "$out/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -max_len=4096 \
    -dict=fuzz/regexp.dict -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    "$work" "fuzz/corpus/fuzz_$target" "fuzz/regressions/fuzz_$target" \
    $([ "$target" = match_small_stack ] && echo fuzz/corpus/fuzz_match fuzz/regressions/fuzz_match)
done
