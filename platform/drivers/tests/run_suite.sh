#!/bin/bash
# Boots Debian's 6.1 kernel under qemu (TCG, no KVM) with a busybox initramfs
# holding the modules and one guest suite, and checks the suite's summary.
#
#   run_suite.sh SUITE KBUILD_DIR WORK_DIR [KMODTOOL]
#
# SUITE names guest/SUITE.sh, or is the path of a suite script elsewhere
# (a benchmark's guest side).
# KBUILD_DIR is the built kbuild tree; every .ko in it goes to
# /lib/modules/<release>/extra with a modules.dep, so suites can modprobe,
# and to /modules for insmod.  KMODTOOL is the static guest tool.
# Environment: KMOD_KERNEL (vmlinuz), KMOD_RELEASE (its module directory
# name), KMOD_QEMU_TIMEOUT (seconds, default 300).
#
# Header lines at the top of a suite, each optional and repeatable:
#   # qemu: ARGS        more qemu arguments ({guest} and {work} expand to
#                       the suite directory and WORK_DIR)
#   # append: TEXT      more kernel command line
#   # modules: NAME...  Debian's modules copied into the image (and their
#                       own dependencies)
#   # monitor: MARKER COMMAND   when MARKER is on the console, the host sends
#                       COMMAND to the qemu monitor (several lines: each
#                       marker in turn)
#   # acpi: FILE.asl    an ACPI table of the suite directory, compiled with
#                       iasl and passed to qemu with -acpitable
#   # end: reboot       the guest reboots instead of powering off
#   # end: panic        the guest panics through sysrq instead (the console
#                       shows every message from then on)
#   # share: HOST GUEST  HOST directory mounted read-only at GUEST over
#                       virtio-9p before the suite runs ({build} expands to
#                       KMOD_BUILD_DIR, the project's build tree)
# A file guest/<suite>.host, when present, runs on the host after qemu with
# the console log and WORK_DIR: the console after the summary and any
# -chardev files are its to check.
set -euo pipefail

suite=$1
kbuild=$2
work=$3
kmodtool=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
guest=$here/guest
if [[ $suite == */* ]]; then
	guest=$(cd "$(dirname "$suite")" && pwd)
	suite=$(basename "$suite" .sh)
fi

release=${KMOD_RELEASE:-}
if [[ -z $release ]]; then
	for d in /lib/modules/6.1*-amd64; do
		[[ -d $d/kernel ]] && release=$(basename "$d")
	done
fi
kernel=${KMOD_KERNEL:-/boot/vmlinuz-$release}
[[ -n $release && -r $kernel ]] || { echo "no 6.1 kernel image found" >&2; exit 1; }
debmods=/lib/modules/$release
[[ -r $guest/$suite.sh ]] || { echo "no suite $suite" >&2; exit 1; }

# header "key" prints the values of "# key:" lines of the suite's header
header() {
	awk -v k="# $1:" '!/^#/ { exit } index($0, k) == 1 { print substr($0, length(k) + 2) }' \
		"$guest/$suite.sh"
}
expand() { sed -e "s|{guest}|$guest|g" -e "s|{work}|$work|g" -e "s|{build}|${KMOD_BUILD_DIR:-}|g"; }

# Read-only 9p shares: qemu arguments and the guest's mount lines.
shares=()
mounts=""
n=0
while read -r host_dir guest_dir; do
	[[ -n $host_dir ]] || continue
	shares+=(-virtfs "local,path=$host_dir,mount_tag=share$n,security_model=none,readonly=on")
	mounts+="mkdir -p $guest_dir && mount -t 9p -o trans=virtio,version=9p2000.L,ro share$n $guest_dir"$'\n'
	n=$((n + 1))
done < <(header share | expand)

rm -rf "$work"
stage=$work/root
moddir=$stage/lib/modules/$release
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,modules,tests} "$moddir/extra"
cp /bin/busybox "$stage/bin/busybox"
[[ -z $kmodtool ]] || cp "$kmodtool" "$stage/bin/kmodtool"
find "$kbuild" -name '*.ko' -exec cp {} "$moddir/extra/" \;
# Debug info is most of a module's size and of the image's unpacking time.
strip --strip-debug "$moddir"/extra/*.ko

# Debian's own modules: the ones every suite uses, the header's, and what
# they need.
want="i2c-stub i2c-dev $(header modules | tr '\n' ' ')"
[[ ${#shares[@]} -eq 0 ]] || want+=" virtio_pci 9pnet_virtio 9p"
for m in $want; do
	deps=$(modprobe -S "$release" --show-depends "$m") ||
		{ echo "no Debian module $m" >&2; exit 1; }
	for f in $(awk '$1 == "insmod" { print $2 }' <<< "$deps"); do
		mkdir -p "$stage/$(dirname "$f")"
		cp "$f" "$stage/$f"
	done
done
cp "$debmods"/modules.{order,builtin,builtin.modinfo} "$moddir/" 2>/dev/null || true
depmod -b "$stage" "$release"
(cd "$stage/modules" && find "../lib/modules/$release" -name '*.ko' -exec ln -sf {} . \;)

cp "$here/guest/lib.sh" "$guest/$suite.sh" "$stage/tests/"
# the suite's table files of register rows
for t in "$guest/$suite".rows "$guest/$suite"-*.rows; do
	[[ ! -e $t ]] || cp "$t" "$stage/tests/"
done
case "$(header end)" in
reboot) finish="reboot -f" ;;
panic) finish="dmesg -n 8; echo c > /proc/sysrq-trigger" ;;
*) finish="poweroff -f" ;;
esac
cat > "$stage/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
${mounts:+modprobe virtio_pci; modprobe 9pnet_virtio; modprobe 9p}
$mounts
echo "=== suite $suite"
# The suite runs in a child shell: a script error ends it without a summary
# line, which the host reports as a failure, instead of killing init.
sh -c '. /tests/lib.sh; . /tests/$suite.sh; summary' || echo "=== suite aborted (\$?)"
$finish
INIT
chmod +x "$stage/init"
(cd "$stage" && find . | cpio --quiet -o -H newc) | gzip -1 > "$work/initrd.gz"

console=$work/console.log
: > "$console"
read -r -a extra <<< "$(header qemu | expand | tr '\n' ' ')"
for asl in $(header acpi); do
	iasl -p "$work/${asl%.asl}" "$guest/$asl" > "$work/iasl.log" 2>&1 ||
		{ echo "iasl failed on $asl"; cat "$work/iasl.log"; exit 1; }
	extra+=(-acpitable "file=$work/${asl%.asl}.aml")
done
# An emulated guest on a loaded host can be too slow for the IO-APIC timer
# check at boot, which then panics: no_timer_check skips it. The kernel's
# crypto self-tests at boot can spin for minutes under emulation on a loaded
# host (soft lockups in cryptomgr_test) and test nothing of ours:
# cryptomgr.notests skips them.
append="console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check cryptomgr.notests rdinit=/init $(header append | tr '\n' ' ')"
monitor=(-monitor none)
if [[ -n $(header monitor) ]]; then
	monitor=(-monitor "unix:$work/monitor.sock,server=on,wait=off")
	# waits for each marker on the console in turn, then speaks to the
	# monitor
	(
		while read -r marker command; do
			for _ in $(seq 1 3000); do
				grep -qF "$marker" "$console" 2>/dev/null && break
				sleep 0.1
			done
			/usr/bin/python3 - "$work/monitor.sock" "$command" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
time.sleep(0.5)
s.close()
PY
		done < <(header monitor)
	) > "$work/monitor.log" 2>&1 &
	watcher=$!
fi

set +e
# The suite's own devices come before the shares, whose PCI functions take
# whatever slots are left over.
timeout --kill-after=10 "${KMOD_QEMU_TIMEOUT:-300}" \
	qemu-system-x86_64 -accel tcg -m 384 -smp 2 -nic none -no-reboot \
	"${monitor[@]}" -serial "file:$console" -display none "${extra[@]}" "${shares[@]}" \
	-kernel "$kernel" -initrd "$work/initrd.gz" -append "$append"
rc=$?
set -e
[[ -z ${watcher:-} ]] || kill "$watcher" 2>/dev/null || true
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
[[ $summary == *" 0 failed" ]] || exit 1
if [[ -x $guest/$suite.host ]]; then
	"$guest/$suite.host" "$console" "$work" || { echo "host check of $suite failed"; exit 1; }
fi
