#!/usr/bin/env bash
# Bounded libFuzzer run (ASan + UBSan, clang) over the TACACS+ client's
# authorisation reply parser: header fields, body lengths, argument counts
# and lengths, bodies obfuscated with the right key, another key or none.
# TACACS_FUZZ_SECONDS overrides the default 30 s budget.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
src=$top/platform-shims/libtac
work=$(mktemp -d /tmp/tacacs-fuzz-lane.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=${TACACS_FUZZ_SECONDS:-30}

clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/include" "$src/src/connect.cpp" "$src/src/author.cpp" "$src/src/attrib.cpp" "$src/fuzz/reply_fuzz.cpp" \
    $(pkg-config --cflags --libs nettle) -o "$work/reply_fuzz"

# Seeds: one well-formed reply (status, two arguments, a message) in each
# key mode, and one with a length field of its own.
mkdir -p "$work/corpus"
body='\x01\x02\x00\x03\x00\x00\x05\x06heyaa=bbcc=ddd'
for mode in '\x00' '\x01' '\x02'; do printf "$mode$body" >"$work/corpus/reply-$RANDOM"; done
printf '\x05\x00\x00\x00\x16'"$body" >"$work/corpus/given-length"
printf '\x03\xc0\x02\x02\x01\x5a\x17\xc0\xde\x00\x00\x00\x16'"$body" >"$work/corpus/raw"
cd "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./reply_fuzz -max_total_time="$seconds" -max_len=70000 -timeout=10 -print_final_stats=1 corpus
