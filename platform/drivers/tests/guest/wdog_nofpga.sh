# acpi: wdog.asl
# qemu: -chardev file,id=kick,path={work}/kick.log -device isa-debugcon,iobase=0xef0,chardev=kick
# modules: watchdog
# end: reboot
#
# A board without the IO-control FPGA: the watchdog still works and the
# reboot hook only says so (wdog_nofpga.host reads the console).
SUITE=wdog_nofpga

load() {
	modprobe hvk28 || { fail "modprobe"; return; }
	klog_has "cannot locate IOCTL device!" || fail "no missing-FPGA line"
	klog_has "Watchdog enabled" || fail "not bound"
	exec 3> /dev/watchdog0
	for i in 1 2 3 4 5; do
		printf x >&3
	done
	exec 3>&-
}

# Unbound with /dev/watchdog0 open: the held file's write reaches no
# device (the core takes it and kicks nothing: the host counts the kicks),
# and binding again brings the watchdog back.  The open and the one write
# before the unbind kick once each.
held_open() {
	P=/sys/bus/platform/drivers/hvk28
	dev=$(basename $(readlink -f $P/WDOG0001:*))
	exec 3> /dev/watchdog0
	printf x >&3
	echo $dev > $P/unbind || fail "unbind $dev"
	printf x >&3 2> /dev/null
	exec 3>&-
	expect_klog_clean
	echo $dev > $P/bind || fail "bind $dev"
	[ -e /dev/watchdog0 ] || fail "no watchdog after binding again"
	echo "=== kicks 8"
}

run_case load
run_case held_open
dmesg -n 8
