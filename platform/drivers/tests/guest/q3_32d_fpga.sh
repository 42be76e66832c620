# Q3-32D system FPGA (hvk14): a fake 1204:9C1D at slot 7 whose BAR is a
# register model with the SMBus command-block masters modelled and register
# chips behind them.
SUITE=q3_32d_fpga
FM=/sys/kernel/debug/fpga_model
W=p07b0
DEV=/sys/bus/pci/devices/007e:00:07.0
K=/sys/kernel/hvk14

modprobe regmodel && modprobe fake_pci && modprobe fpga_model && modprobe i2c-dev ||
	fail "bench modules"

expect_mem() {	# offset value
	expect_eq "register $1" "$(printf '0x%08x' $(($2)))" "$(mem_get $W $1)"
}
lclear() { echo > $RM/log; }
lwrites() {	# writes of the window at OFFSET, values only
	awk -v w=$W -v o="$1" '$2 == "W" && $3 == w && $4 == o { printf "%s%s", s, $5; s = " " }' $RM/log
}
chip() { echo $FM/$W-$1-$2; }	# master base, address
chip_get() { kmodtool read $(chip $1 $2) $(($3)) $4; }
chip_set() { kmodtool write $(chip $1 $2) $(($3)) $4 > /dev/null; }
xfer() {	# adapter-name addr kind r|w cmd [hex]
	b=$(bus_named "$1")
	shift
	kmodtool xfer /dev/i2c-$b "$@"
}
PLD="FPGA SMBUS - PLD"
hexrun() { printf '%02x' $(seq 1 $1); }	# bytes 01 to N as hex

no_device() {
	# loads and binds nothing where no FPGA exists
	insmod $MODS/hvk14.ko || fail "insmod"
	[ -e $K ] && fail "register directory without a device"
	[ -z "$(bus_named "$PLD")" ] || fail "adapter without a device"
	rmmod hvk14 || fail "rmmod"
}

bind() {
	echo "7 1204:9c1d 0000:0000 058000 m4000" > $FP/add || fail "fake FPGA"
	echo "$W smbus" > $FM/attach || fail "attach"
	for c in "1000 21" "1600 50"; do echo "$W $c" > $FM/plug || fail "plug $c"; done
	mem_set $W 0x84 0x12345670
	mem_set $W 0x04 0xffffff85
	insmod $MODS/hvk14.ko || fail "insmod"
	[ -e $DEV/driver ] || fail "not bound"
	for a in PLD PORT_0 PORT_1 PORT_2 PORT_3; do
		[ -n "$(bus_named "FPGA SMBUS - $a")" ] || fail "no adapter $a"
	done
}

reg_files() {
	n=$(ls $K | wc -l)
	expect_eq "register files" 19 "$n"
	expect_mode $K/fan-tray-led 660
	expect_show $K/hvk01-code-revision 0x5
	klog_clear
	expect_store $K/sysled 8 EINVAL
	klog_has "maximum data is = 0x7, but input data is 0x8" || fail "no maximum message"
	expect_mem 0x84 0x12345670
	expect_store $K/sysled 0x5 OK
	expect_mem 0x84 0x12345675
	expect_show $K/sysled 0x5
	expect_store $K/sysled 010 EINVAL	# octal 8
	expect_store $K/sysled abc EINVAL
	expect_store $K/sysled 3zz EINVAL
	expect_store $K/sysled "2 1" EINVAL
	expect_mem 0x84 0x12345675
	mem_set $W 0x20 0x00100000
	expect_show $K/psu-2-present 0x1
	expect_show $K/psu-1-present 0
	mem_set $W 0x20 0x0
	expect_show $K/psu-2-present 0
	expect_store $K/psu-1-present 1 OK
	expect_mem 0x20 0x00010000
	expect_store $K/fan-tray-led 0xffffffff OK
	expect_mem 0xa0 0xffffffff
	expect_show $K/fan-tray-led 0xffffffff
	expect_store $K/uart-mux-control-reg 0x100 EINVAL
	expect_store $K/port-cpld2-int 1 OK
	expect_mem 0x68 0x200
}

gpio_lines() {
	base=
	for c in /sys/class/gpio/gpiochip*; do
		[ "$(cat $c/label)" = "fpga-gpio chip" ] && base=$(cat $c/base) && n=$(cat $c/ngpio)
	done
	[ -n "$base" ] || { fail "no GPIO chip"; return; }
	expect_eq "lines" 32 "$n"
	mem_set $W 0x104 0xf0
	expect_store /sys/class/gpio/export $((base + 5)) OK
	g=/sys/class/gpio/gpio$((base + 5))
	expect_show $g/direction out
	expect_store $g/direction in EINVAL
	expect_store $g/direction out OK
	expect_store $g/value 1 OK
	expect_mem 0x104 0xf2
	expect_show $g/value 1
	expect_store $g/value 0 OK
	expect_mem 0x104 0xf0
	echo $((base + 5)) > /sys/class/gpio/unexport
	expect_store /sys/class/gpio/export $((base + 20)) EINVAL
	[ -e /sys/class/gpio/gpio$((base + 20)) ] && fail "line 20 exported"
	# line 0: the JTAG_0 enable; line 4: JTAG_0 TDO, an input
	mem_set $W 0x100 0x100
	expect_store /sys/class/gpio/export $base OK
	expect_show /sys/class/gpio/gpio$base/value 1
	echo $base > /sys/class/gpio/unexport
	mem_set $W 0x104 0x4
	expect_store /sys/class/gpio/export $((base + 4)) OK
	expect_show /sys/class/gpio/gpio$((base + 4))/direction in
	expect_show /sys/class/gpio/gpio$((base + 4))/value 1
	expect_store /sys/class/gpio/gpio$((base + 4))/direction out EINVAL
	echo $((base + 4)) > /sys/class/gpio/unexport
}

smbus_xfers() {
	chip_set 1000 21 0x10 42
	lclear
	expect_eq "byte-data read" 42 "$(xfer "$PLD" 0x21 data r 0x10)"
	expect_eq "register address" 00000010 "$(lwrites 1008)"
	expect_eq "control" 42008101 "$(lwrites 1004)"
	lclear
	expect_eq "byte-data write" ok "$(xfer "$PLD" 0x21 data w 0x30 5a)"
	expect_eq "written" 5a "$(chip_get 1000 21 0x30 1)"
	expect_eq "write control" 42008109 "$(lwrites 1004)"
	expect_eq "word write" ok "$(xfer "$PLD" 0x21 word w 0x40 3412)"
	expect_eq "word at its command" 3412 "$(chip_get 1000 21 0x40 2)"
	expect_eq "word read" 1234 "$(xfer "$PLD" 0x21 word r 0x40)"
	expect_eq "block write" ok "$(xfer "$PLD" 0x21 block w 0x50 a1a2a3a4a5)"
	expect_eq "count and bytes" 05a1a2a3a4a5 "$(chip_get 1000 21 0x50 6)"
	expect_eq "block read" a1a2a3a4a5 "$(xfer "$PLD" 0x21 block r 0x50)"
	expect_eq "i2c block read" "$(chip_get 1000 21 0x4f 3)" "$(xfer "$PLD" 0x21 i2cblock r 0x4f 03)"
	expect_eq "send byte" ok "$(xfer "$PLD" 0x21 byte w 0x60)"
	expect_eq "receive byte" "$(chip_get 1000 21 0x60 1)" "$(xfer "$PLD" 0x21 byte r 0x60)"
	# each adapter drives its own master
	chip_set 1600 50 0x00 77
	expect_eq "PORT_0 read" 77 "$(xfer "FPGA SMBUS - PORT_0" 0x50 data r 0)"
	expect_eq "PORT_1 has no chip" "error EPERM" "$(xfer "FPGA SMBUS - PORT_1" 0x50 data r 0)"
}

smbus_errors() {
	lclear
	expect_eq "process call" "error EPERM" "$(xfer "$PLD" 0x21 proc w 0x10 0102)"
	expect_eq "nothing started" "" "$(lwrites 1004)"
	expect_eq "NAK read" "error EPERM" "$(xfer "$PLD" 0x22 data r 0x10)"
	expect_eq "NAK write" "error EIO" "$(xfer "$PLD" 0x22 data w 0x10 01)"
	echo 1 > $FM/stall
	klog_clear
	expect_eq "stalled read" "error EPERM" "$(xfer "$PLD" 0x21 data r 0x10)"
	expect_eq "stalled write" "error EBUSY" "$(xfer "$PLD" 0x21 data w 0x10 01)"
	echo 0 > $FM/stall
	klog_has "i2c wait for complete timeout: time=100100 us" || fail "no time-out message"
	klog_has "i2c transaction completion timeout" || fail "no transaction message"
	# the master still works afterwards
	mem_set $W 0x1004 0
	expect_eq "after the stall" 42 "$(xfer "$PLD" 0x21 data r 0x10)"
	# the block count is the device's: 0 or above 32 is a protocol error
	for c in ff 21 00; do
		chip_set 1000 21 0x70 ${c}a1a2a3
		expect_eq "block count 0x$c" "error EPROTO" "$(xfer "$PLD" 0x21 block r 0x70)"
	done
	chip_set 1000 21 0x70 20
	expect_eq "block count 32" 32 "$(xfer "$PLD" 0x21 block r 0x70 | awk '{ print length($0) / 2 }')"
	# the longest block a caller may write goes whole
	expect_eq "block write of 32" ok "$(xfer "$PLD" 0x21 block w 0x80 $(hexrun 32))"
	expect_eq "count and 32 bytes" 20$(hexrun 32) "$(chip_get 1000 21 0x80 33)"
}

second_fpga() {
	klog_clear
	echo "8 1204:9c1d 0000:0000 058000 m4000" > $FP/add || fail "second fake FPGA"
	[ -e /sys/bus/pci/devices/007e:00:08.0/driver ] && fail "second FPGA bound"
	dmesg | grep -q "error -16" || fail "no -EBUSY"
	echo 8 > $FP/remove
	[ -e $K/sysled ] || fail "first FPGA's files gone"
}

# Unbinding the FPGA while a transfer waits on a master, and while an
# adapter's i2c-dev file is open: the unbind waits for both, and a bind
# brings it all back.
unbind_busy() {
	PD=/sys/bus/pci/drivers/hvk14
	b=$(bus_named "$PLD")
	echo 1 > $FM/stall
	kmodtool xfer /dev/i2c-$b 0x21 data r 0x10 > /tmp/xfer.out &
	sleep 0.02
	echo 007e:00:07.0 > $PD/unbind || fail "unbind"
	wait
	echo 0 > $FM/stall
	[ -z "$(bus_named "$PLD")" ] || fail "adapter left after the unbind"
	[ -e $K ] && fail "register directory left after the unbind"
	expect_klog_clean
	echo 007e:00:07.0 > $PD/bind || fail "bind"
	expect_eq "transfer after a bind" 42 "$(xfer "$PLD" 0x21 data r 0x10)"
	b=$(bus_named "$PLD")
	exec 3<> /dev/i2c-$b
	# the unbinding shell must not hold the file itself
	(exec 3>&-; echo 007e:00:07.0 > $PD/unbind) &
	sleep 0.3
	exec 3>&-
	wait
	[ -z "$(bus_named "$PLD")" ] || fail "adapter left after an unbind with i2c-dev open"
	expect_klog_clean
	echo 007e:00:07.0 > $PD/bind || fail "second bind"
	expect_show $K/sysled 0x5
}

unload() {
	rmmod hvk14 || fail "rmmod"
	[ -e $K ] && fail "register directory left"
	[ -z "$(bus_named "$PLD")" ] || fail "adapter left"
	grep -q hvk14 /proc/iomem && fail "region left"
	for c in /sys/class/gpio/gpiochip*; do
		[ "$(cat $c/label 2>/dev/null)" = "fpga-gpio chip" ] && fail "GPIO chip left"
	done
	# and binds again
	insmod $MODS/hvk14.ko || fail "insmod again"
	expect_show $K/sysled 0x5
	rmmod hvk14 || fail "rmmod again"
}

run_case no_device
run_case bind
run_case reg_files
run_case gpio_lines
run_case smbus_xfers
run_case smbus_errors
run_case second_fpga
run_case unbind_busy
run_case unload
