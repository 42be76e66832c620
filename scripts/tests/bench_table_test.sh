#!/usr/bin/env bash
# scripts/bench's table: a bench's figure, baseline, goal and ratio lines
# make its row (labelled figures rows of their own), a met goal says yes
# and a missed one no, and a bench that fails, prints no ratio or is not
# built is a row that says so and fails the run.
set -uo pipefail
scripts="$(cd "$(dirname "$0")/.." && pwd)"
failed=0
work=$(mktemp -d /tmp/zuvex-bench-table.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/bench"

# fake NAME BODY: a bench program of the build tree
fake() {
    printf '#!/bin/sh\n%s\n' "$2" >"$work/build/bench/$1"
    chmod +x "$work/build/bench/$1"
}
fake sai_codec 'echo "figure: 10 ops/s"; echo "baseline: 4 ops/s"; echo "goal: >= 2"; echo "ratio: 2.5"'
fake translator 'echo "figure[hit]: 30 ns"; echo "baseline[hit]: 3 ns"; echo "goal[hit]: >= 0.5"
echo "ratio[hit]: 0.1"; echo "figure: 9 ns"; echo "goal: none"; echo "ratio: 0.9"'
fake mdio_ipc 'echo "figure: 5 reads/s"; exit 3'
fake vobs_pipeline 'echo "nothing to say"'

check() { # NAME WANT GOT
    [ "$2" = "$3" ] || { failed=$((failed + 1)); echo "FAIL $1: got '$3', want '$2'"; }
}
ZUVEX_BUILD_DIR=$work/build ZUVEX_BENCH_LOGS=$work/logs \
    bash "$scripts/bench" --no-build sai_codec translator mdio_ipc vobs_pipeline droxapi >"$work/out" 2>/dev/null
check "exit status" 1 $?
rows=$work/logs/rows.tsv
field() { awk -F'\t' -v n="$1" -v f="$2" '$1 == n { print $f }' "$rows"; }
check "met row" "10 ops/s|4 ops/s|2.5|>= 2|yes" "$(field sai_codec 2)|$(field sai_codec 3)|$(field sai_codec 4)|$(field sai_codec 5)|$(field sai_codec 6)"
check "labelled row" "30 ns|0.1|>= 0.5|no" "$(field 'translator[hit]' 2)|$(field 'translator[hit]' 4)|$(field 'translator[hit]' 5)|$(field 'translator[hit]' 6)"
check "headline without a goal" "0.9|none|-" "$(field translator 4)|$(field translator 5)|$(field translator 6)"
check "failed bench" "FAILED (exit 3" "$(field mdio_ipc 2 | cut -c1-14)"
check "failed bench's ratio" "no ratio" "$(field mdio_ipc 4)"
check "no ratio" "no ratio|(not printed)" "$(field vobs_pipeline 4)|$(field vobs_pipeline 2)"
check "not built" "no ratio" "$(field droxapi 4)"
grep -q "^droxapi .*not built" "$work/out" || { failed=$((failed + 1)); echo "FAIL not built: no row in the table"; }
check "rows" 6 "$(wc -l <"$rows")"
[ $failed -eq 0 ] && echo "bench table: all checks passed"
[ $failed -eq 0 ]
