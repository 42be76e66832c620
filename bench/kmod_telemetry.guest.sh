# Guest side of bench/kmod_telemetry: one rail of zt_k11's sequencer on
# the stand-in adapter, read through the driver's in1_input and, as the
# floor, through i2c-dev with the same word read and the same conversion
# to millivolt text, in turns, and a sysfs file of the kernel's own that
# touches no bus.
# It boots on Debian's default command line, or with KMOD_CMDLINE added
# (the bench's context run: "apparmor=0 hardened_usercopy=off" leaves out
# AppArmor's file permission hook, which a read pays and an ioctl does not,
# and the usercopy object checks).
SUITE=kmod_telemetry
N=${KMOD_TELEMETRY_READS:-5000}

measure() {
	if [ -n "$KMOD_CMDLINE" ]; then
		expect_cmdline $KMOD_CMDLINE || return
	elif grep -qw -e apparmor=0 -e hardened_usercopy=off /proc/cmdline; then
		fail "not Debian's default command line"
		return
	fi
	insmod $MODS/cpld_stub.ko chips=0x42 flash=0x42 || { fail "cpld_stub"; return; }
	stub_bus
	modprobe i2c-dev
	modprobe zt_k11 || { fail "zt_k11"; return; }
	d=$(new_dev zt_k11 42)
	h=$(echo $d/hwmon/hwmon*)
	reg_set 42 00 0x02
	reg_set 42 01 0x00
	expect_show $h/in1_input 1650
	for round in $(seq 10); do
		echo "attr: $(kmodtool sysread $h/in1_input $N)"
		echo "smbus: $(kmodtool railread /dev/i2c-$BUS 0x42 0x00 3300 $N)"
		echo "plain: $(kmodtool sysread /sys/module/zt_k11/refcnt $N)"
	done
	del_dev 42
}

run_case measure
