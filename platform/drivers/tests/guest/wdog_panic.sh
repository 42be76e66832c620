# acpi: wdog.asl
# qemu: -chardev file,id=kick,path={work}/kick.log -device isa-debugcon,iobase=0xef0,chardev=kick
# modules: watchdog
# end: panic
#
# The shutdown hook on the panic chain (code 0, atomic) with AER on: the
# front-panel ports are left alone, the fabric bus steps run, the fabric
# FPGA's reset level is kept (wdog_panic.host reads the console).
SUITE=wdog_panic

iofpga_add

load() {
	hook_load || return
	exec 3> /dev/watchdog0
	exec 3>&-
	echo "=== kicks 1"
}

run_case load
