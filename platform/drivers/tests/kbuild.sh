#!/bin/bash
# Copies the kbuild tree to OUT and builds it there against KDIR; fails when
# the compiler or modpost warns, so warnings cannot creep in unnoticed.
#   kbuild.sh SRC OUT KDIR [JOBS]
# JOBS (default 6) is the make job count: the caller decides, not nproc.
set -euo pipefail
src=$1
out=$2
kdir=$3
jobs=${4:-6}

mkdir -p "$out"
# Mirror the sources only; objects of an earlier build in OUT stay for make.
(cd "$src" && find . -path ./tests/guest -prune -o -name '*.mod.c' -prune -o \
	\( -name 'Kbuild*' -o -name Makefile -o -name '*.c' -o -name '*.h' \) -print) |
while read -r f; do
	mkdir -p "$out/$(dirname "$f")"
	cmp -s "$src/$f" "$out/$f" || cp "$src/$f" "$out/$f"
done

# Test-only modules built from the kernel's own source (Debian's linux-source
# tarball), for kernel drivers Debian's image does not ship; unpacked once.
up=$out/tests/upstream
tarball=/usr/src/linux-source-6.1.tar.xz
upstream=(drivers/hwmon/pmbus/pmbus.h drivers/hwmon/pmbus/pmbus_core.c
	drivers/i2c/muxes/i2c-mux-pca954x.c drivers/i2c/busses/i2c-gpio.c
	drivers/net/mdio/mdio-gpio.c drivers/net/mdio/mdio-bitbang.c)
if [[ -r $tarball && ( ! -f $up/.unpacked || $tarball -nt $up/.unpacked ) ]]; then
	rm -rf "$up"
	mkdir -p "$up"
	tar -xJf "$tarball" -C "$up" --transform 's|.*/||' \
		"${upstream[@]/#/linux-source-6.1/}"
	echo 'obj-m += pmbus_core.o i2c-mux-pca954x.o i2c-gpio.o mdio-gpio.o mdio-bitbang.o' \
		> "$up/Kbuild"
	touch "$up/.unpacked"
fi

own_pass=(pzmf/k02 bus/pmbus)
log=$out/kbuild.log
# A parent make's jobserver is not ours to use from here.
unset MAKEFLAGS MFLAGS MAKELEVEL
set +e
make -j"$jobs" -C "$kdir" M="$out" CONFIG_DEBUG_INFO_BTF_MODULES= modules > "$log" 2>&1
rc=$?
# Modules exporting the names of another module of the tree: a pass of
# their own against the tree's symbols, so modpost binds the others to the
# first provider.
if [[ $rc -eq 0 ]]; then
	for d in "${own_pass[@]}"; do
		make -j"$jobs" -C "$kdir" M="$out/$d" CONFIG_DEBUG_INFO_BTF_MODULES= \
			KBUILD_EXTRA_SYMBOLS="$out/Module.symvers" modules >> "$log" 2>&1 || rc=$?
		[[ $rc -eq 0 ]] || break
	done
fi
set -e
cat "$log"
[[ $rc -eq 0 ]] || exit $rc
if grep -v '^make' "$log" | grep -qE ': warning:|^WARNING'; then
	echo "kbuild: warnings in the module build (see above)" >&2
	exit 1
fi
