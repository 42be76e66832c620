#!/usr/bin/env bash
# Bounded fuzz run (ASan + UBSan) of the synchroniser's flex-counter
# handlers: random keys and field lists through the requests and the tables
# of a running synchroniser in asynchronous mode, which must never ask for a
# shutdown. Uses the sanitizer build tree (built here if missing).
# FLEX_COUNTER_FUZZ_SECONDS overrides the default 60 s budget;
# FLEX_COUNTER_FUZZ_SEED repeats a run whose seed the output names.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
san=${ZUVEX_SAN_BUILD_DIR:-$top/build-san}
seconds=${FLEX_COUNTER_FUZZ_SECONDS:-60}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

. "$top/scripts/build-env.sh"
if [ ! -f "$san/CMakeCache.txt" ]; then
    configure "$san" -DCMAKE_BUILD_TYPE=Debug -DZUVEX_SANITIZE=ON -DZUVEX_KMOD=OFF -DZUVEX_BENCH=OFF
fi
cmake --build "$san" -j"$jobs" --target vexord_flex_counter_service_tests

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    FLEX_COUNTER_FUZZ_SECONDS=$seconds \
    timeout $((seconds + 120)) "$san/vexord/counters/vexord_flex_counter_service_tests" \
    --gtest_filter='FlexCounterFuzz.*'
