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
	echo "=== kicks 6"
}

run_case load
dmesg -n 8
