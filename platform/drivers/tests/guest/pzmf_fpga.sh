# The PZMF FPGA modules on the core stand-in's fake PCI FPGA 10ee:7021
# (slot 3, BAR 0 of 64 KiB): pzmf_k11 stages the description and hands it
# to the core, pzmf_k05 reads and writes the mapped registers, and
# pzmf_k04 drives the AXI IIC channels at 0x4000 and 0x5000 (adapters 20
# and 21), each with a register device at 0x50.
SUITE=pzmf_fpga
W=p03b0
AX=/sys/kernel/debug/axi_iic_model
PF=/sys/kernel/debug/pzmf_fpgapci
FD=/sys/kernel/pzmf/fpgapci
K05=/sys/devices/platform/fpga_sysfs

insmod $MODS/i2c-dev.ko
modprobe fake_pci
echo "3 10ee:7021 0000:0000 058000 m10000" > $FP/add || echo "no fake FPGA"
insmod $MODS/axi_iic_model.ko
echo "$W 4000" > $AX/attach
echo "$W 5000" > $AX/attach
echo "$W 4000 50" > $AX/dev
echo "$W 5000 50" > $AX/dev
DEV0=$AX/$W-4000-50
insmod $MODS/pzmf_client_module.ko
insmod $MODS/pzmf_fpgapci_driver.ko
insmod $MODS/pzmf_k04.ko

# txlog: the TX FIFO words since the last clear
tx_clear() { echo > $AX/txlog; }
tx_get() { cat $AX/txlog; }
img_set() { kmodtool write $DEV0 $(($1)) $2 > /dev/null; }	# OFF HEX
img_get() { kmodtool read $DEV0 $(($1)) $2; }			# OFF LEN
starts() { cat $AX/starts; }

describe() {
	expect_files $FD "vendor_id 644 device_id 644 virt_bus 644
		data_base_offset 644 data_size 644 i2c_ch_base_offset 644
		i2c_ch_size 644 virt_i2c_ch 644 dev_ops 644"
	for row in "vendor_id 10ee" "device_id 0x7021" "virt_bus 0x14" \
		"data_base_offset 0" "data_size 2000" "i2c_ch_base_offset 4000" \
		"i2c_ch_size 1000" "virt_i2c_ch 2"; do
		set -- $row
		echo $2 > $FD/$1
	done
	expect_show $FD/vendor_id 0x10ee
	expect_store $FD/virt_i2c_ch zz EINVAL
	expect_show $FD/virt_i2c_ch 0x2
	klog_clear
	expect_store $FD/dev_ops bogus OK
	klog_has "Invalid value for dev_ops bogus" || fail "no dev_ops message"
	[ -e $PCIDEV/driver ] && fail "bound before the description"
	expect_store $FD/dev_ops fpgapci_init_now OK
	klog_has "pzmf_fpga_ops_data vendor_id=0x10ee device_id=0x7021 virt_bus=0x14:20  data_base_offset=0x0 data_size=0x2000 i2c_ch_base_offset=0x4000 i2c_ch_size=0x1000 virt_i2c_ch=2" ||
		fail "no description line"
	expect_eq "bound driver" pzmf_fpgapci "$(basename $(readlink $PCIDEV/driver) 2>/dev/null)"
	expect_eq "description" "10ee:7021 bus 20 ch 2 data 0+2000 i2c 4000+1000" "$(cat $PF/desc)"
	for b in 20 21; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "no adapter $b"
	done
	expect_eq "pointers" "1 1 1" "$(cat $PF/ptrs)"
	# the core's register access through pzmf_k04's routines
	mem_set $W 0x0 0x01020304
	echo "r 0" > $PF/reg
	expect_eq "core read" 0x01020304 "$(cat $PF/reg)"
	echo "w 8 0x55aa" > $PF/reg
	expect_eq "core write" 0x000055aa "$(mem_get $W 0x8)"
}

regs() {
	mem_set $W 0x0 0x00a10203
	insmod $MODS/pzmf_k05.ko || { fail "load pzmf_k05"; return; }
	klog_has "FPGA version: 0xa10203" || fail "no version line"
	expect_files $K05 "driver_override 644 getreg 600 setreg 200 scratch 600 version 400
		stv_temp_fpga 400 stv_temp 400 dump 444"
	expect_show $K05/version 0x00a10203
	expect_store $K05/scratch a5a5 OK
	expect_eq "scratch register" 0x0000a5a5 "$(mem_get $W 0x4)"
	expect_show $K05/scratch 0x0000a5a5
	for bad in 0x xyz ""; do expect_store $K05/scratch "$bad" EINVAL; done
	expect_show $K05/scratch 0x0000a5a5
	# getreg: nothing before an offset; offsets inside the window only
	expect_show $K05/getreg EINVAL
	mem_set $W 0x1ffc 0xcafe0001
	expect_store $K05/getreg 1ffc OK
	expect_show $K05/getreg 0xcafe0001
	expect_store $K05/getreg 1ffd EINVAL
	expect_store $K05/getreg 2000 EINVAL
	expect_show $K05/getreg 0xcafe0001
	mem_set $W 0x1c 0xfffc0123
	expect_show $K05/stv_temp_fpga 0x00000123
	mem_set $W 0x80 0xffffffab
	mem_set $W 0x78 0x000000cd
	expect_show $K05/stv_temp 0xabcd
}

# setreg rows: text (written with a newline unless "raw"), result, then the
# 32-bit register at 0x10 and 0x1ffc afterwards.
setreg() {
	while read mode text want r10 r1ffc; do
		[ -n "$mode" ] || continue
		mem_set $W 0x10 0x11223344
		mem_set $W 0x1ffc 0x11223344
		text=$(echo "$text" | tr _ ' ')
		if [ $mode = raw ]; then
			got=$(store_raw $K05/setreg "$text")
		else
			got=$(store $K05/setreg "$text")
		fi
		expect_eq "setreg '$text'" $want "$got"
		expect_eq "0x10 after '$text'" $r10 "$(mem_get $W 0x10)"
		expect_eq "0x1ffc after '$text'" $r1ffc "$(mem_get $W 0x1ffc)"
	done <<-ROWS
	nl 0x10_0xff_8 OK 0x112233ff 0x11223344
	raw 0x10_0xff_8 EINVAL 0x11223344 0x11223344
	nl 0x10_0xcafe OK 0x0000cafe 0x11223344
	nl 0x10_0xcafe_32 OK 0x0000cafe 0x11223344
	nl 0x1ffc_0x5_32 OK 0x11223344 0x00000005
	nl 0x1fff_0x5_8 OK 0x11223344 0x05223344
	nl 0x1ffd_0x5_32 EINVAL 0x11223344 0x11223344
	nl 0x2000_0x5_8 EINVAL 0x11223344 0x11223344
	nl 0x10_0x5_16 EINVAL 0x11223344 0x11223344
	nl 0x10_0x5_0 EINVAL 0x11223344 0x11223344
	nl 0x10 EINVAL 0x11223344 0x11223344
	nl zz_0x5 EINVAL 0x11223344 0x11223344
	nl 0x10_0x_8 EINVAL 0x11223344 0x11223344
	ROWS
}

dump() {
	mem_set $W 0x1ff0 0x04030201
	expect_eq "dump tail" 01020304 "$(kmodtool read $K05/dump 8176 4)"
	expect_eq "16 bytes at 8184" "error EINVAL" "$(kmodtool read $K05/dump 8184 16)"
	expect_eq "whole dump" 8192 "$(cat $K05/dump | wc -c)"
	echo 0x0 > $RM/$W/fail_read
	expect_show $K05/version EIO
	echo 65537 > $RM/$W/fail_read
	# unbound while dumps run and with the dump held open
	P=/sys/bus/platform/drivers/fpga_sysfs
	busy_unbind $P fpga_sysfs cat $K05/dump
	echo fpga_sysfs > $P/bind || fail "bind fpga_sysfs"
	held_unbind $P fpga_sysfs $K05/dump
	expect_eq "dump tail, bound again" 01020304 "$(kmodtool read $K05/dump 8176 4)"
	rmmod pzmf_k05 || fail "rmmod pzmf_k05"
	klog_has "fpga drv_exit." || fail "no exit line"
}

# Transfers through i2c-dev on adapter 20.
axi_xfers() {
	img_set 0x10 a1a2a3a4
	tx_clear
	expect_eq "byte read" 0xa1 "$(i2cget -f -y 20 0x50 0x10)"
	expect_eq "byte read words" "1a0 010 1a1 201" "$(tx_get)"
	tx_clear
	i2cset -f -y 20 0x50 0x30 0x5a || fail "byte write"
	expect_eq "byte write words" "1a0 030 25a" "$(tx_get)"
	expect_eq "written" 5a "$(img_get 0x30 1)"
	# three bytes, then a read with a repeated START
	img_set 0x22 3344
	tx_clear
	expect_eq "write-read" "0x33 0x44" "$(i2ctransfer -f -y 20 w3@0x50 0x20 0x11 0x22 r2)"
	expect_eq "write-read words" "1a0 020 011 022 1a1 202" "$(tx_get)"
	expect_eq "written bytes" 1122 "$(img_get 0x20 2)"
	# the second channel is its own controller
	kmodtool write $AX/$W-5000-50 $((0x10)) 77 > /dev/null
	expect_eq "channel 1" 0x77 "$(i2cget -f -y 21 0x50 0x10)"
	# an address without a device answers with a transmit error
	i2cset -f -y 20 0x51 0x00 0x00 2> /dev/null && fail "write to no device"
	# an SMBus block read takes its count from the device: 0 or above 32
	# is a protocol error
	img_set 0x60 03b1b2b3
	expect_eq "block read" b1b2b3 "$(kmodtool xfer /dev/i2c-20 0x50 block r 0x60)"
	for c in ff 21 00; do
		img_set 0x60 ${c}b1b2b3
		expect_eq "block count 0x$c" "error EPROTO" "$(kmodtool xfer /dev/i2c-20 0x50 block r 0x60)"
	done
	expect_eq "byte read after a bad count" 0xa1 "$(i2cget -f -y 20 0x50 0x10)"
}

# Attempts: a one-byte read once, other transfers up to five times.
axi_retries() {
	while read what errors ok tries cmd; do
		[ -n "$what" ] || continue
		echo 0 > $AX/starts
		echo $errors > $AX/tx_error
		if $cmd > /dev/null 2>&1; then r=ok; else r=fail; fi
		echo 0 > $AX/tx_error
		expect_eq "$what result" $ok $r
		expect_eq "$what tries" $tries "$(starts)"
	done <<-ROWS
	one_byte 1 fail 1 i2ctransfer -f -y 20 r1@0x50
	two_bytes 2 ok 3 i2ctransfer -f -y 20 r2@0x50
	two_bytes_lost 5 fail 5 i2ctransfer -f -y 20 r2@0x50
	byte_data 4 ok 6 i2cget -f -y 20 0x50 0x10
	ROWS
}

# Arbitration loss: MSMS cleared, ISR bit 0 cleared, reset, retried.
axi_arb_lost() {
	echo > $RM/log
	klog_clear
	echo 1 > $AX/arb_lost
	echo 0 > $AX/starts
	expect_eq "read after the loss" 0xa1 "$(i2cget -f -y 20 0x50 0x10)"
	expect_eq "STARTs" 3 "$(starts)"
	klog_has "TRANSFER STATUS ERROR, ISR: bit 0x1 happens" || fail "no loss message"
	# after the first START: CR without MSMS (enable alone), ISR bit 0
	# written back, SOFTR reset
	seq=$(awk -v w=$W '$2 == "W" && $3 == w && ($4 == "4100" || $4 == "4020" || $4 == "4040" || $4 == "4108") { printf "%s%s=%s", s, $4, $5; s = " " }' $RM/log)
	case "$seq" in
	*"4108=000001a0 4100=00000001 4020=00000001 4040=0000000a"*) ;;
	*) fail "loss handling: $seq" ;;
	esac
}

# Adapters without a channel fail their transfers with -ENODEV.
axi_no_channel() {
	klog_clear
	echo "30 5" > $PF/add_bus || fail "add bus 30"
	klog_has "i2c_ch_index=5 max_ch_index=2 out of range: 16" || fail "no range message"
	echo "31 orphan" > $PF/add_bus || fail "add bus 31"
	klog_has "ERROR pci_privdata is 0" || fail "no devdata message"
	for b in 30 31; do
		expect_eq "bus $b" "error ENODEV" "$(kmodtool xfer /dev/i2c-$b 0x50 data r 0x10)"
	done
}

unload() {
	# the adapters keep pzmf_k04's algorithm: no unload while they are there
	command rmmod pzmf_k04 2> /dev/null && fail "pzmf_k04 unloaded under its adapters"
	expect_eq "pointers kept" "1 1 1" "$(cat $PF/ptrs)"
	expect_eq "bus 20 still served" 0xa1 "$(i2cget -f -y 20 0x50 0x10)"
	# the FPGA removed while transfers run on its channel
	while_busy "echo 3 > $FP/remove" i2cget -f -y 20 0x50 0x10
	[ -e /sys/bus/i2c/devices/i2c-20 ] && fail "adapter 20 left"
	rmmod pzmf_k04 || fail "rmmod pzmf_k04"
	expect_eq "pointers after unload" "0 0 0" "$(cat $PF/ptrs)"
	for m in pzmf_k11 pzmf_fpgapci_driver axi_iic_model pzmf_client_module; do
		rmmod $m || fail "rmmod $m"
	done
}

insmod $MODS/pzmf_k11.ko || echo "insmod pzmf_k11 failed"
run_case describe describe
run_case regs regs
run_case setreg setreg
run_case dump dump
run_case axi_xfers axi_xfers
run_case axi_retries axi_retries
run_case axi_arb_lost axi_arb_lost
run_case axi_no_channel axi_no_channel
run_case unload unload
summary
