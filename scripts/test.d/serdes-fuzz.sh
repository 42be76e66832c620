#!/usr/bin/env bash
# Bounded libFuzzer run (ASan + UBSan, clang) over the serdes settings
# loader: the line tokeniser and the file processor. SERDES_FUZZ_SECONDS
# overrides the default 30 s budget.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
src=$top/platform/utils/pltfm-serdes
work=$(mktemp -d /tmp/serdes-fuzz-lane.XXXXXX)
trap 'rm -rf "$work" /dev/shm/serdes-fuzz.* /tmp/serdes-fuzz.?????? 2>/dev/null || true' EXIT
seconds=${SERDES_FUZZ_SECONDS:-30}

clang -std=gnu11 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/include" -I"$src/src" \
    "$src/src/pi_log.c" "$src/src/pi_csvfile.c" "$src/src/pi_database.c" "$src/src/pi_index.c" "$src/fuzz/serdes_fuzz.c" \
    -lpthread -o "$work/serdes_fuzz"

mkdir -p "$work/corpus"
cp "$src/fuzz/corpus/"* "$work/corpus/"
cd "$work"
# The loader reports every bad input on stderr by design; keep the lane's
# output to libFuzzer's own lines; a crash still fails the lane and leaves its
# input as crash-*, which the harness replays with its report when run on it.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./serdes_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
    -close_fd_mask=2 corpus
