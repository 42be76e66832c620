# acpi: wdog.asl
# qemu: -chardev file,id=kick,path={work}/kick.log -device isa-debugcon,iobase=0xef0,chardev=kick
# append: pci=noaer
# modules: watchdog
# end: reboot
#
# ACPI watchdog and shutdown hook (hvk28) with the IO-control FPGA on the
# fake PCI bus: pings reach the KICK method, a stop leaves the watchdog
# running, and the reboot after the summary runs the hook (acpi_wdog.host
# checks the kicks and the FPGA accesses the console shows).
SUITE=acpi_wdog
WD=/sys/class/watchdog/watchdog0

iofpga_add

load() {
	hook_load || return
	klog_has "hvk28:  pci_aer_available() found at " || fail "AER query not found"
	klog_has "WDOG0001:00: Watchdog enabled" || fail "not bound"
	expect_eq identity "Halvo GPIO Watchdog" "$(cat $WD/identity)"
	klog_has "iofpga:" && fail "the FPGA was touched at load"
}

pings() {
	# the open starts it (one kick), then one kick a write
	exec 3> /dev/watchdog0
	for i in 1 2 3 4 5 6 7 8 9 10; do
		printf x >&3
	done
	exec 3>&-
	klog_has "watchdog did not stop" && fail "stop refused"
	# the stopped watchdog still runs: the core keeps the module in use
	expect_eq "references while running" 1 "$(cat /sys/module/hvk28/refcnt)"
	rmmod hvk28 2> /dev/null && fail "unloaded a running watchdog"
	# a new open only pings the running watchdog
	exec 3> /dev/watchdog0
	exec 3>&-
	echo "=== kicks 12"
}

run_case load
run_case pings
dmesg -n 8
