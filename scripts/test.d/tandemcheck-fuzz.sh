#!/usr/bin/env bash
# Bounded libFuzzer run (ASan + UBSan, clang) over the comparison tool's dump
# reader and its renumbering, with the metadata library, the ASIC view and
# the logger they use built in. TANDEMCHECK_FUZZ_SECONDS overrides the
# default 60 s budget.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tandemcheck-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=${TANDEMCHECK_FUZZ_SECONDS:-60}

/usr/bin/python3 "$top/platform-shims/sai/gen_sai.py" "$top/platform-shims/sai/sai.def" \
    "$work/gen/sai" "$work/gen/minc" "$work/gen/msrc"

inc=(-I"$top/platform-shims/sai/include" -I"$work/gen/sai" -I"$work/gen/minc" -I"$top/platform-shims/mervash/include"
     -I"$top/platform-shims/vobs/include" -I"$top/platform-shims/brontel/include" -I"$top/vexord/codec/include"
     -I"$top/vexord/vendor" -I"$top/vexord/switch" -I"$top/vexord/core" -I"$top/vexord/compare" -I"$top/vexord/tools/tandemcheck"
     $(pkg-config --cflags hiredis libnl-3.0 libnl-route-3.0 libzmq))
san=(-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)

clang -std=c11 "${san[@]}" "${inc[@]}" -c "$work/gen/msrc/saimetadatatables.c" -o "$work/tables.o"

srcs=()
for f in values value_parse addresses entries notifications attrlist; do
    srcs+=("$top/platform-shims/mervash/src/$f.cpp")
done
srcs+=("$top"/platform-shims/vobs/src/*.cpp)
srcs+=("$top/vexord/codec/src/VirtualObjectIdManager.cpp" "$top/vexord/codec/src/SwitchConfigContainer.cpp"
       "$top/vexord/vendor/VidHelper.cpp"
       "$top/vexord/switch/SaiSwitchInterface.cpp" "$top/vexord/tools/tandemcheck/DumpTables.cpp"
       "$top/vexord/tools/tandemcheck/View.cpp")
# The comparison library, without its execution step (that one drives a
# vendor library).
for f in "$top"/vexord/compare/*.cpp; do
    [ "$(basename "$f")" = AsicExecution.cpp ] || srcs+=("$f")
done

# One object per source, named after its directory and file; four at a time.
printf '%s\n' "${srcs[@]}" | xargs -P4 -I{} sh -c '
    src=$1; shift; work=$1; shift
    obj=$work/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o
    exec clang++ -std=c++17 "$@" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"' sh {} "$work" "${san[@]}" "${inc[@]}"

# An archive, so that only what the reader reaches is linked.
ar rcs "$work/libdeps.a" "$work"/*.o
clang++ -std=c++17 "${san[@]}" -fsanitize=fuzzer "${inc[@]}" \
    "$top/vexord/tools/tandemcheck/fuzz/view_fuzz.cpp" "$work/libdeps.a" \
    $(pkg-config --libs hiredis libnl-3.0 libnl-route-3.0 libzmq) -lpthread -o "$work/view_fuzz"

mkdir -p "$work/corpus"
cp "$top/vexord/tools/tandemcheck/fuzz/corpus/"* "$work/corpus/"
cd "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./view_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    corpus
