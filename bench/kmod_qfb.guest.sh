# Guest side of bench/kmod_qfb: hvk11 on the QFB window model with a slot
# that acknowledges at once, on Debian's default command line; 4-byte QFB
# reads through the ioctl and, as the floor, bench_floor issuing the same
# register accesses on the same window from a kernel loop, in turns; for
# context, the version ioctl with the same record (no bus).
SUITE=kmod_qfb
N=${KMOD_QFB_READS:-4000}
D=/dev/hvk11
P0=0x8000000000
BF=/sys/kernel/debug/bench_floor/run

# floor N: the kernel loop's rate line
floor() {
	echo "qfb $P0 0x18000000 3 0x2000 $1" > $BF && cat $BF
}

measure() {
	modprobe regmodel && insmod $MODS/qfb_model.ko start=$P0 ||
		{ fail "QFB model"; return; }
	echo "present 8" > /sys/kernel/debug/qfb_model/ctl
	echo "log off" > /sys/kernel/debug/qfb_model/ctl
	insmod $MODS/hvk11.ko || { fail "hvk11"; return; }
	mknod $D c 119 0
	kmodtool record $D 0x4c65 1 p0=$P0 d0=0x18000000 > /dev/null
	a=$(kmodtool record $D 0x4c66 1 dev=3 d0=0x2000 d1=4)
	case "$a" in "rc 0 "*) ;; *) fail "QFB read: $a"; return ;; esac
	insmod $MODS/bench_floor.ko || { fail "bench_floor"; return; }
	floor 1 > /dev/null || { fail "kernel loop"; return; }
	for round in $(seq 15); do
		echo "qfb: $(kmodtool record $D 0x4c66 $N dev=3 d0=0x2000 d1=4 | tail -n 1)"
		echo "floor: $(floor $N)"
		echo "version: $(kmodtool record $D 0x4c00 $N dev=3 d0=0x2000 d1=4 | tail -n 1)"
	done
	rmmod bench_floor || fail "rmmod bench_floor"
	rmmod hvk11
}

run_case measure
