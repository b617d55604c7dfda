#!/usr/bin/env bash
# The suites that prove the plug-in holds under bad input and load:
#   - every test under AddressSanitizer + UndefinedBehaviorSanitizer;
#   - every test under ThreadSanitizer (the parallel-charts test among them);
#   - the plug-in tests under valgrind memcheck (no leaks, no invalid access);
#   - each libFuzzer target for FUZZ_SECONDS (default 60) from its corpus.
# Needs the default build (scripts/test.sh) for the memcheck step.
# Each step's time is printed as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
STEPS_PREFIX=hardening.sh
. scripts/steps.sh
seconds=${FUZZ_SECONDS:-60}
# The suites' tests side by side, one per core this script may use.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

step "asan" cmake --workflow --preset asan
step "tsan" cmake --workflow --preset tsan

memcheck() {
  cmake --build --preset default --target plugin_tests OBV
  valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect build/default/bin/plugin_tests --gtest_brief=1
}
step "memcheck" memcheck

step "fuzz: build" cmake --workflow --preset fuzz
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; steps_summary $status' EXIT
for target in csv execute; do
  mkdir -p "$work/$target"
  # New inputs go to the scratch folder; the committed corpus stays as it is.
  step "fuzz: $target" build/fuzz/bin/${target}_fuzzer -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 "$work/$target" \
    "fuzz/corpus/$target"
done
