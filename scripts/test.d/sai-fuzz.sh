#!/usr/bin/env bash
# Bounded libFuzzer run (ASan + UBSan, clang) over the SAI metadata
# deserialisers. SAI_FUZZ_SECONDS overrides the default 60 s budget.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/sai-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=${SAI_FUZZ_SECONDS:-60}

/usr/bin/python3 "$top/platform-shims/sai/gen_sai.py" "$top/platform-shims/sai/sai.def" \
    "$work/gen/sai" "$work/gen/minc" "$work/gen/msrc"

inc=(-I"$top/platform-shims/sai/include" -I"$work/gen/sai" -I"$work/gen/minc" -I"$top/platform-shims/mervash/include")
san=(-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)

clang -std=c11 "${san[@]}" "${inc[@]}" -c "$work/gen/msrc/saimetadatatables.c" -o "$work/tables.o"
objs=("$work/tables.o")
for src in values value_parse addresses entries notifications attrlist; do
    clang++ -std=c++17 "${san[@]}" -fsanitize=fuzzer-no-link "${inc[@]}" \
        -c "$top/platform-shims/mervash/src/$src.cpp" -o "$work/$src.o"
    objs+=("$work/$src.o")
done
clang++ -std=c++17 "${san[@]}" -fsanitize=fuzzer "${inc[@]}" \
    "$top/platform-shims/mervash/fuzz/deserialize_fuzz.cpp" "${objs[@]}" -o "$work/sai_fuzz"

mkdir -p "$work/corpus"
cp "$top/platform-shims/mervash/fuzz/corpus/"* "$work/corpus/"
cd "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./sai_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 corpus
