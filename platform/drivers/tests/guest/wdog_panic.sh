# acpi: wdog.asl
# qemu: -chardev file,id=kick,path={work}/kick.log -device isa-debugcon,iobase=0xef0,chardev=kick
# modules: watchdog
# end: panic
#
# The shutdown hook on the panic chain (code 0, atomic) with AER on: the
# front-panel ports are left alone, the fabric bus steps run, the fabric
# FPGA's reset level is kept (wdog_panic.host reads the console).
SUITE=wdog_panic

modprobe fake_pci || fail "fake_pci"
echo "5 1064:001a 0000:0000 058000 m4000000" > $FP/add || fail "fake FPGA"
insmod $MODS/iofpga_model.ko || fail "FPGA model"

load() {
	modprobe hvk28 || { fail "modprobe"; return; }
	bar=$(printf '0x%x' $(cut -d' ' -f1 /sys/bus/pci/devices/007e:00:05.0/resource | head -n 1))
	klog_has "IOCTL BAR is $bar" || fail "no BAR line"
	echo "=== bar $bar"
	exec 3> /dev/watchdog0
	exec 3>&-
	echo "=== kicks 1"
}

run_case load
