# Guest side of bench/kmod_attr: one register of frame_test's SMBus chip,
# read through the frame's sysfs attribute and through i2c-dev, in turns,
# and a sysfs file of the kernel's own that touches no bus.
# It boots on Debian's default command line, or with KMOD_CMDLINE added
# (the bench's context run: "apparmor=0 hardened_usercopy=off" leaves out
# AppArmor's file permission hook, which a read pays and an ioctl does not,
# and the usercopy object checks).
SUITE=kmod_attr
N=${KMOD_ATTR_READS:-5000}

measure() {
	if [ -n "$KMOD_CMDLINE" ]; then
		expect_cmdline $KMOD_CMDLINE || return
	elif grep -qw -e apparmor=0 -e hardened_usercopy=off /proc/cmdline; then
		fail "not Debian's default command line"
		return
	fi
	stub_load 48 || { fail "cpld_stub"; return; }
	modprobe i2c-dev
	modprobe frame_test || { fail "frame_test"; return; }
	d=$(new_dev frame_test 48)
	echo 0x08 > $STUB/48/10
	expect_show $d/bit 1
	expect_eq "i2c-dev read" 0x08 "$(i2cget -f -y $BUS 0x48 0x10)"
	for round in $(seq 10); do
		echo "attr: $(kmodtool sysread $d/bit $N)"
		echo "smbus: $(kmodtool smbus /dev/i2c-$BUS 0x48 0x10 $N)"
		echo "plain: $(kmodtool sysread /sys/module/frame_test/refcnt $N)"
	done
	del_dev 48
}

run_case measure
