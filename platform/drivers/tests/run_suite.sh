#!/bin/bash
# Boots Debian's 6.1 kernel under qemu (TCG, no KVM) with a busybox initramfs
# holding the modules and one guest suite, and checks the suite's summary.
#
#   run_suite.sh SUITE KBUILD_DIR WORK_DIR
#
# KBUILD_DIR is the built kbuild tree (maker_a/*.ko, tests/stub/*.ko).
# Environment: KMOD_KERNEL (vmlinuz), KMOD_RELEASE (its module directory
# name), KMOD_QEMU_TIMEOUT (seconds, default 300).
set -euo pipefail

suite=$1
kbuild=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)

release=${KMOD_RELEASE:-}
if [[ -z $release ]]; then
	for d in /lib/modules/6.1*-amd64; do
		[[ -d $d/kernel ]] && release=$(basename "$d")
	done
fi
kernel=${KMOD_KERNEL:-/boot/vmlinuz-$release}
[[ -n $release && -r $kernel ]] || { echo "no 6.1 kernel image found" >&2; exit 1; }
debmods=/lib/modules/$release/kernel
[[ -r $here/guest/$suite.sh ]] || { echo "no suite $suite" >&2; exit 1; }

rm -rf "$work"
stage=$work/root
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,modules,tests}
cp /bin/busybox "$stage/bin/busybox"
cp "$kbuild"/maker_a/*.ko "$kbuild"/tests/stub/*.ko "$stage/modules/"
# Debian's own modules the suites use.
for m in drivers/i2c/i2c-stub.ko drivers/i2c/i2c-dev.ko; do
	cp "$debmods/$m" "$stage/modules/"
done
cp "$here"/guest/lib.sh "$here/guest/$suite.sh" "$stage/tests/"
cat > "$stage/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
echo "=== suite $suite"
# The suite runs in a child shell: a script error ends it without a summary
# line, which the host reports as a failure, instead of killing init.
sh -c '. /tests/lib.sh; . /tests/$suite.sh; summary' || echo "=== suite aborted (\$?)"
poweroff -f
INIT
chmod +x "$stage/init"
(cd "$stage" && find . | cpio --quiet -o -H newc) | gzip -1 > "$work/initrd.gz"

console=$work/console.log
set +e
timeout --kill-after=10 "${KMOD_QEMU_TIMEOUT:-300}" \
	qemu-system-x86_64 -accel tcg -m 384 -smp 2 -nic none -no-reboot \
	-monitor none -serial "file:$console" -display none \
	-kernel "$kernel" -initrd "$work/initrd.gz" \
	-append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init"
rc=$?
set -e
tr -d '\r' < "$console" | grep -E '^(=== |PASS |FAIL |  |sh: |[0-9]+ passed)' || true
if [[ $rc -ne 0 ]]; then
	echo "qemu exited with $rc (timeout or crash); console in $console"
	tail -n 30 "$console"
	exit 1
fi
summary=$(tr -d '\r' < "$console" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
if [[ -z $summary ]]; then
	echo "suite $suite ended without a summary; console in $console"
	tail -n 30 "$console"
	exit 1
fi
[[ $summary == *" 0 failed" ]]
