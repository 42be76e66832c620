#!/bin/bash
# Runs the kernel's checkpatch.pl over every kernel C source of the tree and
# fails on any error.  checkpatch.pl and its data files come from Debian's
# linux-source-6.1 tarball, unpacked once into WORK.
#   checkpatch.sh SRC WORK
set -euo pipefail
src=$1
work=$2

tarball=$(ls /usr/src/linux-source-6.1.tar.xz 2>/dev/null || true)
[[ -n $tarball ]] || { echo "linux-source-6.1 is not installed" >&2; exit 1; }
tool=$work/linux-source-6.1/scripts/checkpatch.pl
if [[ ! -x $tool || $tarball -nt $tool ]]; then
	mkdir -p "$work"
	tar -xJf "$tarball" -C "$work" --wildcards \
		'linux-source-6.1/scripts/checkpatch.pl' \
		'linux-source-6.1/scripts/spelling.txt' \
		'linux-source-6.1/scripts/const_structs.checkpatch'
	touch "$tool"
fi

mapfile -t files < <(cd "$src" && find . \( -name '*.c' -o -name '*.h' \) \
	! -name '*.mod.c' ! -path './tests/guest/*' | sort)
[[ ${#files[@]} -gt 0 ]] || { echo "no sources under $src" >&2; exit 1; }
cd "$src"
# four checkers side by side, each over its share of the files: one takes
# minutes over the whole tree on a loaded machine
rm -f "$work"/batch.*
printf '%s\n' "${files[@]}" | split -n r/4 - "$work/batch."
set +e
for b in "$work"/batch.??; do
	mapfile -t part < "$b"
	"$tool" --no-tree --file --terse --show-types "${part[@]}" > "$b.out" 2>&1 &
done
wait
set -e
cat "$work"/batch.??.out > "$work/report.txt"
cat "$work/report.txt"
errors=$(grep -c ': ERROR:' "$work/report.txt" || true)
echo "checkpatch: ${#files[@]} files, $errors errors"
[[ $errors -eq 0 ]]
