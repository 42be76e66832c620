# qemu: -machine q35 -device pci-testdev
# qemu: -acpitable sig=ZVXT,oem_id=ZUVEX,oem_table_id=BENCHTST,data={guest}/bench.acpi
# qemu: -chardev file,id=aux,path={work}/aux.log -device isa-serial,chardev=aux
# append: zuvex.suite=bench
# modules: i2c-mux
# monitor: =MONITOR-NMI= nmi
# end: reboot
#
# The bench pieces the driver families rely on: the machine a header asks
# for, modprobe with dependencies, the fake PCI bus, the stand-in adapter's
# transfer kinds and mux routing, the test GPIO controller, a monitor
# command, a chardev file and a reboot checked by bench.host.
SUITE=bench
TG=/sys/kernel/debug/test_gpio
IO=0x1f00
A=48		# SMBus chip of the frame

machine() {
	# q35's ICH9 LPC bridge, the extra -device, the ACPI table, the command line
	expect_eq "LPC bridge" "0x8086 0x2918" \
		"$(cat /sys/bus/pci/devices/0000:00:1f.0/vendor /sys/bus/pci/devices/0000:00:1f.0/device | paste -sd ' ')"
	found=
	for d in /sys/bus/pci/devices/*; do
		[ "$(cat $d/vendor) $(cat $d/device)" = "0x1b36 0x0005" ] && found=$d
	done
	[ -n "$found" ] || fail "no pci-testdev on the bus"
	t=/sys/firmware/acpi/tables/ZVXT
	[ -r $t ] || fail "no ACPI table ZVXT"
	grep -q "zuvex bench suite" $t || fail "ACPI table body missing"
	expect_eq "table OEM" ZUVEX "$(dd if=$t bs=1 skip=10 count=5 2>/dev/null)"
	grep -q "zuvex.suite=bench" /proc/cmdline || fail "command line lacks the suite's text"
}

modprobe_deps() {
	# modprobe resolves the dependency list from modules.dep
	modprobe frame_test || fail "modprobe frame_test"
	mod_loaded regmodel || fail "regmodel not loaded as a dependency"
	modprobe -r frame_test || fail "modprobe -r frame_test"
	mod_loaded frame_test && fail "frame_test still loaded"
	# a Debian module pulled in by a tarball-built one
	modprobe i2c-mux-pca954x || fail "modprobe i2c-mux-pca954x"
	mod_loaded i2c_mux || fail "i2c-mux not loaded as a dependency"
}

setup() {
	insmod $MODS/cpld_stub.ko chips=0x$A,0x50,0x50,0x58,0x20 chan=-1,0,1,-1,-1 \
		chip_bus=0,0,0,0,1 mux=0x70 paged=0x58 nr=-1,30 names=cpld-stub,plain-i2c \
		funcs=0,0x1 || { fail "cpld_stub"; return; }
	stub_bus
	modprobe i2c-dev
	modprobe frame_test || fail "modprobe frame_test"
	modprobe fake_pci || fail "modprobe fake_pci"
	echo "3 ffee:0001 ffee:00a0 058000 m100" > $FP/add || fail "fake PCI add"
	[ -e $PCIDEV/driver ] || fail "fake PCI device not bound"
	R=$STUB/$A LOG=$STUB/log K=$A
}
rset() { echo "$2" > $R/$1; }
rget() { cat $R/$1; }
lclear() { echo > $LOG; }
presets() { for p in $1; do rset ${p%%=*} 0x${p#*=}; done; }

pci_device() {
	# ids, class, BAR and regions of the fake device; bind and unbind
	expect_eq "ids" "0xffee 0x0001 0xffee 0x00a0 0x058000" \
		"$(cat $PCIDEV/vendor $PCIDEV/device $PCIDEV/subsystem_vendor $PCIDEV/subsystem_device $PCIDEV/class | paste -sd ' ')"
	expect_eq "BAR 0 size" 256 "$(stat -c %s $PCIDEV/resource0)"
	grep -q "frame_test" /proc/iomem || fail "BAR region not requested"
	# config dwords beyond the first 64 bytes need CAP_SYS_ADMIN
	echo 0x12345678 > $FP/03/40
	expect_eq "config dword 0x40" 78563412 "$(kmodtool read $PCIDEV/config 0x40 4)"
	expect_eq "config dword 0x40 without capabilities" "" \
		"$(kmodtool nocap /bin/kmodtool read $PCIDEV/config 0x40 4)"
	echo 007e:00:03.0 > /sys/bus/pci/drivers/frame_test/unbind
	[ -e $PCIDEV/word ] && fail "files left after unbind"
	grep -q "frame_test" /proc/iomem && fail "region left after unbind"
	echo 007e:00:03.0 > /sys/bus/pci/drivers/frame_test/bind
	expect_mode $PCIDEV/word 644
	echo 3 > $FP/remove
	[ -e $PCIDEV ] && fail "device left after remove"
	[ -e $RM/p03b0 ] && fail "BAR model left after remove"
	echo "3 ffee:0001 ffee:00a0 058000 m100" > $FP/add
	[ -e $PCIDEV/driver ] || fail "device not bound again"
}

smbus_kinds() {
	# transfer kinds of the stand-in adapter through i2c-dev
	dev=/dev/i2c-$BUS
	expect_eq "functionality" "0 0xf7e0009" "$(kmodtool ioctl $dev 0x705 ptr)"
	presets "20=34 21=12 22=56 23=78"
	echo 3 > $R/block_len
	lclear
	expect_eq "word" 1234 "$(kmodtool xfer $dev 0x$A word r 0x20)"
	expect_eq "block" 341256 "$(kmodtool xfer $dev 0x$A block r 0x20)"
	expect_eq "i2c block" 34125678 "$(kmodtool xfer $dev 0x$A i2cblock r 0x20 04)"
	expect_eq "block write" ok "$(kmodtool xfer $dev 0x$A block w 0x60 a1a2)"
	expect_eq "kinds" "w B I B" "$(awk '{ printf "%s%s", s, $6; s = " " }' $LOG)"
	expect_eq "block written" "0xa1 0xa2" "$(rget 60) $(rget 61)"
	# send byte sets the address counter that receive byte reads on from
	kmodtool xfer $dev 0x$A byte w 0x22 > /dev/null
	expect_eq "receive bytes" "56 78" \
		"$( (kmodtool xfer $dev 0x$A byte r 0; kmodtool xfer $dev 0x$A byte r 0) | paste -sd ' ')"
	# PEC is flagged in the log; a chip with bad PEC fails with EBADMSG
	lclear
	kmodtool xfer $dev 0x$A data r 0x20 pec > /dev/null
	expect_eq "PEC transfer" "pec" "$(awk '{ print $NF }' $LOG)"
	echo 1 > $R/pec_bad
	expect_eq "bad PEC" "error EBADMSG" "$(kmodtool xfer $dev 0x$A data r 0x20 pec)"
	expect_eq "without PEC" 34 "$(kmodtool xfer $dev 0x$A data r 0x20)"
	echo 0 > $R/pec_bad
	# PAGE register: page 1 has its own map, a page the chip lacks is refused
	echo 0x99 > $STUB/58/p1/20
	echo 0x11 > $STUB/58/20
	kmodtool xfer $dev 0x58 data w 0x00 01 > /dev/null
	expect_eq "page 1" 99 "$(kmodtool xfer $dev 0x58 data r 0x20)"
	expect_eq "page 5" "error EIO" "$(kmodtool xfer $dev 0x58 data w 0x00 05)"
	kmodtool xfer $dev 0x58 data w 0x00 00 > /dev/null
	expect_eq "page 0" 11 "$(kmodtool xfer $dev 0x58 data r 0x20)"
	# the plain adapter at its number: the core emulates SMBus in messages
	expect_eq "plain adapter" plain-i2c "$(cat /sys/bus/i2c/devices/i2c-30/name)"
	# I2C_FUNC_I2C and the core's SMBus emulation
	expect_eq "plain functionality" "0 0xeff0009" \
		"$(kmodtool ioctl /dev/i2c-30 0x705 ptr)"
	echo 0x42 > $STUB/20/07
	lclear
	expect_eq "emulated read" 0x42 "$(i2cget -y 30 0x20 0x07)"
	expect_eq "plain messages" "W 20 x R 20 x" \
		"$(awk '{ printf "%s%s %s %s", s, $2, $3, $6; s = " " }' $LOG)"
}

mux_routing() {
	# two chips at 0x50 behind channels 0 and 1 of the kernel's PCA954x driver
	new_dev pca9548 70 > /dev/null
	[ -e /sys/bus/i2c/devices/$BUS-0070/driver ] || { fail "pca954x not bound"; return; }
	c0= c1=
	for d in /sys/bus/i2c/devices/i2c-*; do
		case "$(cat $d/name)" in
		"i2c-$BUS-mux (chan_id 0)") c0=${d##*-} ;;
		"i2c-$BUS-mux (chan_id 1)") c1=${d##*-} ;;
		esac
	done
	[ -n "$c0" ] && [ -n "$c1" ] || { fail "no channel adapters"; return; }
	echo 0xa0 > $STUB/50-c0/00
	echo 0xa1 > $STUB/50-c1/00
	log_clear
	expect_eq "channel 0" 0xa0 "$(i2cget -y $c0 0x50 0x00)"
	expect_eq "channel 1" 0xa1 "$(i2cget -y $c1 0x50 0x00)"
	expect_eq "routed reads" "ch0 ch1" \
		"$(awk '$3 == "50" { printf "%s%s", s, $7; s = " " }' $STUB/log)"
	# the switch keeps the last channel open, as a real one does; closed,
	# nothing answers at 0x50 on the parent
	expect_eq "parent, channel 1 open" 0xa1 "$(i2cget -y $BUS 0x50 0x00)"
	kmodtool xfer /dev/i2c-$BUS 0x70 byte w 0x00 > /dev/null
	expect_eq "parent, switch closed" ENXIO "$(errname "$(i2cget -y $BUS 0x50 0x00 2>&1)")"
	del_dev 70
}

register_channel() {
	# chips behind a channel that a register of another chip selects
	rmmod i2c_mux_pca954x
	rmmod cpld_stub
	insmod $MODS/cpld_stub.ko chips=0x77,0x50,0x50 chan=-1,2,3 sel_addr=0x77 sel_reg=0x10 ||
		{ fail "cpld_stub with a selector"; return; }
	stub_bus
	echo 0xc2 > $STUB/50-c2/00
	echo 0xc3 > $STUB/50-c3/00
	log_clear
	while read sel want; do
		i2cset -y $BUS 0x77 0x10 $sel
		expect_eq "channel $sel" "$want" "$(errname_or "$(i2cget -y $BUS 0x50 0x00 2>&1)")"
	done <<-T
	2 0xc2
	3 0xc3
	0xff ENXIO
	T
	expect_eq "routed reads" "ch2 ch3" \
		"$(awk '$3 == "50" { printf "%s%s", s, $7; s = " " }' $STUB/log)"
}
# the output when it is a value, else its errno name
errname_or() { case "$1" in 0x*) echo "$1" ;; *) errname "$1" ;; esac; }

gpio() {
	# levels and an edge interrupt of the test controller, and its outputs
	insmod $MODS/test_gpio.ko label=frame-gpio || { fail "test_gpio"; return; }
	base=
	for c in /sys/class/gpio/gpiochip*; do
		[ "$(cat $c/label)" = frame-gpio ] && base=$(cat $c/base)
	done
	[ -n "$base" ] || { fail "no chip labelled frame-gpio"; return; }
	in=$((base + 3)) out=$((base + 5))
	echo $in > /sys/class/gpio/export
	echo 0 > $TG/levels
	expect_show /sys/class/gpio/gpio$in/value 0
	echo 0x8 > $TG/levels
	expect_show /sys/class/gpio/gpio$in/value 1
	echo 0 > $TG/levels
	expect_store /sys/class/gpio/gpio$in/edge rising OK
	kmodtool poll /sys/class/gpio/gpio$in/value 5000 pri > /tmp/poll.out &
	p=$!
	sleep 0.3
	echo 0x8 > $TG/levels
	wait $p
	expect_eq "rising edge" ready "$(cut -d' ' -f1 /tmp/poll.out)"

	kmodtool poll /sys/class/gpio/gpio$in/value 300 pri > /tmp/poll.out
	expect_eq "no edge" timeout "$(cat /tmp/poll.out)"
	echo $out > /sys/class/gpio/export
	echo out > /sys/class/gpio/gpio$out/direction
	echo 1 > /sys/class/gpio/gpio$out/value
	expect_eq "output log" "5 0 5 1" "$(awk '{ printf "%s%s %s", s, $2, $3; s = " " }' $TG/outputs)"
	echo $in > /sys/class/gpio/unexport
	echo $out > /sys/class/gpio/unexport
	rmmod test_gpio
}

monitor_nmi() {
	# the host sends a monitor command when it sees the marker
	echo "=MONITOR-NMI="
	for i in $(seq 1 100); do
		dmesg | grep -q "NMI received" && break
		sleep 0.1
	done
	klog_has "NMI received" || fail "no NMI from the monitor"
}

aux_console() {
	# a line for the host check, on the second serial port's chardev file
	echo "bench aux line" > /dev/ttyS1 || fail "write to ttyS1"
}

unload() {
	# nothing left behind: modules, devices, regions
	for m in frame_test fake_pci cpld_stub regmodel; do
		rmmod $m || fail "rmmod $m"
		mod_loaded $m && fail "$m still loaded"
	done
	grep -qE "frame_test|fake_pci" /proc/iomem /proc/ioports && fail "regions left"
	[ -e $PCIDEV ] && fail "fake PCI device left"
	expect_klog_clean
}

run_case machine
run_case modprobe_deps
run_case setup
run_case pci_device
run_case smbus_kinds
run_case mux_routing
run_case register_channel
run_case gpio
run_case monitor_nmi
run_case aux_console
run_case unload
