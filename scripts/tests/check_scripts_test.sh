#!/usr/bin/env bash
# The tree's own checks must be able to fail: a mis-formatted file fails the
# style check, and a stand-in that reaches into the product fails the
# layering check, through its includes and through its link lines.
set -uo pipefail
scripts="$(cd "$(dirname "$0")/.." && pwd)"
pass=0 failed=0
expect() { # NAME WANT-RC GOT-RC
    if [ "$2" = "$3" ]; then pass=$((pass + 1)); else failed=$((failed + 1)); echo "FAIL $1: exit $3, want $2"; fi
}
work=$(mktemp -d /tmp/zuvex-checks.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$scripts/../.clang-format" "$work/"

printf 'int add(int a, int b) { return a + b; }\n' >"$work/good.cpp"
printf 'int add(int a,int b)\n{\n  return a+b;\n}\n' >"$work/bad.cpp"
bash "$scripts/check-style" "$work/good.cpp" >/dev/null 2>&1; expect "style: formatted file" 0 $?
out=$(bash "$scripts/check-style" "$work/good.cpp" "$work/bad.cpp" 2>&1); expect "style: mis-formatted file" 1 $?
grep -q "bad.cpp" <<<"$out" || { failed=$((failed + 1)); echo "FAIL style: bad.cpp not named"; }

# layering: a tree with one stand-in, the codec, and a product library.
tree() {
    rm -rf "$work/t"
    mkdir -p "$work/t/platform-shims/lib/include/lib" "$work/t/platform-shims/lib/src" \
        "$work/t/vexord/codec/include/codec" "$work/t/vexord/core" "$work/t/scripts"
    echo '#pragma once' >"$work/t/platform-shims/lib/include/lib/lib.h"
    echo '#pragma once' >"$work/t/vexord/codec/include/codec/Codec.h"
    echo '#pragma once' >"$work/t/vexord/core/Core.h"
    echo 'add_library(vexord_core STATIC Core.cpp)' >"$work/t/vexord/core/CMakeLists.txt"
    echo 'add_library(vexord_codec STATIC Codec.cpp)' >"$work/t/vexord/codec/CMakeLists.txt"
    printf '#include <lib/lib.h>\n#include <codec/Codec.h>\n#include <string>\n' >"$work/t/platform-shims/lib/src/lib.cpp"
    echo 'add_library(lib SHARED src/lib.cpp)
target_link_libraries(lib PUBLIC vexord_codec Threads::Threads)' >"$work/t/platform-shims/lib/CMakeLists.txt"
}
layering() { /usr/bin/python3 "$scripts/check-layering" --root "$work/t" 2>&1; }

tree
layering >/dev/null; expect "layering: clean tree" 0 $?

tree
echo '#include "Core.h"' >>"$work/t/platform-shims/lib/src/lib.cpp"
out=$(layering); expect "layering: include by name" 1 $?
grep -q "vexord/core/Core.h" <<<"$out" || { failed=$((failed + 1)); echo "FAIL layering: include not named: $out"; }

tree
echo '#include "../../../vexord/core/Core.h"' >>"$work/t/platform-shims/lib/src/lib.cpp"
layering >/dev/null; expect "layering: relative include" 1 $?

tree
echo 'target_link_libraries(lib PRIVATE vexord_core)' >>"$work/t/platform-shims/lib/CMakeLists.txt"
out=$(layering); expect "layering: link line" 1 $?
grep -q "links vexord_core" <<<"$out" || { failed=$((failed + 1)); echo "FAIL layering: link not named: $out"; }

tree
echo 'target_include_directories(lib PRIVATE ${PROJECT_SOURCE_DIR}/tethrond/src)' >>"$work/t/platform-shims/lib/CMakeLists.txt"
layering >/dev/null; expect "layering: include directory" 1 $?

echo "$pass passed, $failed failed"
[ "$failed" -eq 0 ]
