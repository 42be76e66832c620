#!/bin/bash
# Compares each deliverable module's "modinfo depends" with the table.
#   depends.sh KBUILD_DIR TABLE
# Test-only modules (under tests/) are not deliverables and are skipped.
set -euo pipefail
kbuild=$1
table=$2

declare -A want
while read -r mod deps; do
	[[ -z $mod || $mod == \#* ]] && continue
	want[$mod]=$deps
done < "$table"

bad=0
declare -A seen
while read -r ko; do
	mod=$(basename "$ko" .ko)
	seen[$mod]=1
	got=$(modinfo -F depends "$ko" | tr ',' '\n' | sed '/^$/d' | sort | paste -sd, -)
	[[ -n $got ]] || got=-
	if [[ -z ${want[$mod]+x} ]]; then
		echo "$mod: not in the table (depends: $got)"
		bad=1
		continue
	fi
	exp=$(tr ',' '\n' <<< "${want[$mod]}" | sed '/^$/d' | sort | paste -sd, -)
	if [[ $got != "$exp" ]]; then
		echo "$mod: depends '$got', expected '$exp'"
		bad=1
	fi
done < <(find "$kbuild" -name '*.ko' ! -path "$kbuild/tests/*" | sort)
for mod in "${!want[@]}"; do
	[[ -n ${seen[$mod]:-} ]] || { echo "$mod: listed but not built"; bad=1; }
done
[[ ${#seen[@]} -gt 0 ]] || { echo "no modules under $kbuild"; exit 1; }
echo "depends: ${#seen[@]} modules checked"
exit $bad
