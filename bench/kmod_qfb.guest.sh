# Guest side of bench/kmod_qfb: hvk11 on the QFB window model with a slot
# that acknowledges at once; 4-byte QFB reads and, as the floor, the version
# ioctl with the same record, in turns.
# append: apparmor=0 hardened_usercopy=off
# The guest runs no AppArmor policy and is not a hardened target, so
# AppArmor's file permission hook (a read pays it, an ioctl does not) and the
# usercopy object checks are off: the figures leave out those two costs,
# which Debian's default command line adds to every file read.
SUITE=kmod_qfb
N=${KMOD_QFB_READS:-4000}
D=/dev/hvk11
P0=0x8000000000

measure() {
	expect_cmdline apparmor=0 hardened_usercopy=off || return
	modprobe regmodel && insmod $MODS/qfb_model.ko start=$P0 ||
		{ fail "QFB model"; return; }
	echo "present 8" > /sys/kernel/debug/qfb_model/ctl
	echo "log off" > /sys/kernel/debug/qfb_model/ctl
	insmod $MODS/hvk11.ko || { fail "hvk11"; return; }
	mknod $D c 119 0
	kmodtool record $D 0x4c65 1 p0=$P0 d0=0x18000000 > /dev/null
	a=$(kmodtool record $D 0x4c66 1 dev=3 d0=0x2000 d1=4)
	case "$a" in "rc 0 "*) ;; *) fail "QFB read: $a"; return ;; esac
	for round in $(seq 15); do
		echo "qfb: $(kmodtool record $D 0x4c66 $N dev=3 d0=0x2000 d1=4 | tail -n 1)"
		echo "version: $(kmodtool record $D 0x4c00 $N dev=3 d0=0x2000 d1=4 | tail -n 1)"
	done
	rmmod hvk11
}

run_case measure
