# qemu: -object memory-backend-ram,id=shm,size=1M -device ivshmem-plain,memdev=shm
# Morvant switchboard FPGA (mrqk01): a fake 10EE:7021 at slot 7 whose
# 32 KiB BAR 0 is a register model with the I2C masters, switches, CPLDs and
# a few cage EEPROMs modelled, and qemu's ivshmem-plain (also in the id
# table) with its 256-byte register BAR, which binds but is too short.
SUITE=mrqk01
W=p07b0
DEV=/sys/bus/pci/devices/007e:00:07.0
P=/sys/devices/platform/haldrun2
F=$P/FPGA
MM=/sys/kernel/debug/mrqk_model
FW=/dev/fwupgrade
SFF=/sys/devices/virtual/haldrun2_fpga/sff_device

modprobe regmodel && modprobe fake_pci && modprobe mrqk_model && modprobe i2c-dev ||
	fail "bench modules"

# The ivshmem function, kept away from the driver unless a case wants it.
IVSHMEM=
for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = "0x1af4:0x1110" ] && IVSHMEM=$d
done
[ -n "$IVSHMEM" ] && echo none > $IVSHMEM/driver_override

expect_mem() {
	expect_eq "register $1" "$(printf '0x%08x' $(($2)))" "$(mem_get $W $1)"
}
chip() { echo $MM/m$1-$2-$3-$4; }	# master switch channel address
CPLD1=$(chip 3 0 0 30)
CPLD2=$(chip 3 0 0 31)
SFP1EE=$(chip 10 72 0 50)
chip_get() { kmodtool read $1 $(($2)) 1; }
chip_set() { kmodtool write $1 $(($2)) $3 > /dev/null; }
mlog() { cat $MM/log; }
mlog_clear() { echo > $MM/log; }
hexrun() { printf '%02x' $(seq 1 $1); }	# bytes 01 to N as hex
# xfer PORTID ADDR KIND r|w CMD [HEX]: one transfer on the row's adapter
xfer() {
	b=$(($1 + 2))
	shift
	kmodtool xfer /dev/i2c-$b "$@" 2>&1
}
load_err() { if err=$(insmod $MODS/mrqk01.ko 2>&1); then echo OK; else errname "$err"; fi; }
# reg_ioctl CMD ADDR [VALUE]: the record after the ioctl as "VALUE ADDR"
# (hex, eight digits each), or the errno name
reg_ioctl() {
	out=$(kmodtool ioctl $FW $1 u64:0x$(printf '%08x%08x' $(($3 + 0)) $(($2))) 2>&1) ||
		{ echo "${out#error }"; return; }
	printf '%16s\n' "${out#* 0x}" | tr ' ' 0 | sed 's/^\(........\)/\1 /'
}

no_device() {
	[ -n "$IVSHMEM" ] || fail "no ivshmem function"
	klog_clear
	expect_eq "load without FPGA" ENODEV "$(load_err)"
	klog_has "FPGA PCIe device not found!" || fail "no not-found message"
	mod_loaded mrqk01 && fail "module left loaded"
}

ivshmem() {
	echo > $IVSHMEM/driver_override
	klog_clear
	insmod $MODS/mrqk01.ko || { fail "insmod"; return; }
	expect_eq "bound to" haldrun2_fpga_pci "$(basename $(readlink $IVSHMEM/driver))"
	for m in "data_mmio_start = " "data_mmio_len = 256" "FPGA PCIe driver probe OK." \
		"FPGA ioremap registers of size 256" "FPGA VERSION : " \
		"Initializing the switchboard driver" \
		"FPGA fw upgrade device node created correctly"; do
		klog_has "$m" || fail "no probe line '$m'"
	done
	klog_has "BAR 0 of 256 bytes cannot hold the registers" || fail "short BAR taken"
	[ -e $F ] && fail "register files on a short BAR"
	# the node reaches the 256 bytes there are, and nothing beyond
	expect_eq "ivshmem read beyond" EINVAL "$(reg_ioctl 0 0x100)"
	reg_ioctl 0 0xfc | grep -q "^........ 000000fc$" || fail "ivshmem last register"
	rmmod mrqk01 || fail "rmmod"
	grep -q haldrun2_fpga_pci /proc/iomem && fail "ivshmem regions left"
	echo none > $IVSHMEM/driver_override
}

bind() {
	echo "7 10ee:7021 0000:0000 058000 m8000" > $FP/add || fail "fake FPGA"
	echo $W > $MM/attach || fail "attach"
	for s in "10 72" "10 73" "10 74" "10 75" "10 76" "10 77" "2 74" "7 77"; do
		echo "$s" > $MM/switch || fail "switch $s"
	done
	for c in "3 0 0 30" "3 0 0 31" "10 72 0 50" "10 72 1 50" "10 73 0 50" \
		"2 74 4 50"; do
		echo "$c" > $MM/plug || fail "plug $c"
	done
	chip_set $CPLD1 0 a1
	chip_set $CPLD2 0 b2
	mem_set $W 0x00 0x00020005
	mem_set $W 0x0c 0xfffffffe
	klog_clear
	insmod $MODS/mrqk01.ko || { fail "insmod"; return; }
	[ -e $DEV/driver ] || fail "not bound"
	grep -q haldrun2_fpga_pci /proc/iomem || fail "regions not claimed"
	klog_has "FPGA VERSION : 00020005" || fail "no version line"
	for m in "Virtual I2C buses created" "CPLD1 VERSON: a1" "CPLD2 VERSON: b2"; do
		klog_has "$m" || fail "no probe line '$m'"
	done
	# the close of every switch, one each, and nothing to the general call
	expect_eq "switches closed" "10 72 w 00|10 73 w 00|10 74 w 00|10 75 w 00|10 76 w 00|10 77 w 00|2 74 w 00|7 77 w 00" \
		"$(mlog | grep -v "^3 " | tr '\n' '|' | sed 's/|$//')"
	mlog | grep -q "^[0-9]* 00 " && fail "general call addressed"
	[ -c $FW ] || fail "no fwupgrade node"
	for d in CPLD1 CPLD2; do
		expect_eq "$d files" "dump getreg scratch setreg" "$(ls $P/$d | tr '\n' ' ' | sed 's/ $//')"
	done
	expect_eq "FPGA files" "dump getreg ready scratch setreg" "$(ls $F | tr '\n' ' ' | sed 's/ $//')"
	expect_mode $F/getreg 600
	expect_mode $F/setreg 200
	expect_mode $F/ready 444
	[ -e $P/SFF/SFP1 ] || fail "no SFF link to the cages"
}

fpga_files() {
	expect_show $F/ready 0
	mem_set $W 0x0c 1
	expect_show $F/ready 1
	mem_set $W 0x04 0xdeadbeef
	expect_show $F/scratch 0xdeadbeef
	expect_store $F/scratch 1234abcd OK
	expect_mem 0x04 0x1234abcd
	expect_store $F/scratch xyz EINVAL
	expect_mem 0x04 0x1234abcd
	expect_show $F/getreg 0x00020005	# offset 0 at probe
	expect_store $F/getreg 4 OK
	expect_show $F/getreg 0x1234abcd
	mem_set $W 0x7ffc 0xa5a5a5a5
	expect_store $F/getreg 7ffc OK
	expect_show $F/getreg 0xa5a5a5a5
	for bad in 8000 7ffd 6 zz; do
		expect_store $F/getreg $bad EINVAL
	done
	expect_show $F/getreg 0xa5a5a5a5
}

setreg() {
	mem_set $W 0x4000 0xffffff00
	expect_store $F/setreg "4000 10" OK
	expect_mem 0x4000 0x10
	mem_set $W 0x4000 0xffffffff
	expect_store $F/setreg "4000 10 8" OK
	expect_mem 0x4000 0xffffff10
	expect_store $F/setreg "4001 22 8" OK	# a byte needs no alignment
	expect_mem 0x4000 0xffff2210
	mem_set $W 0x4000 0
	for bad in "4000 10 16" "4000" "" "zz 10" "4002 10" "8000 1 8" "7ffd 1"; do
		expect_store $F/setreg "$bad" EINVAL
	done
	expect_mem 0x4000 0
	expect_store $F/setreg "7fff 5a 8" OK
	expect_eq "last byte" "5a" "$(kmodtool read $RM/$W/mem 0x7fff 1)"
}

dump() {
	mem_set $W 0x4000 0x04030201
	mem_set $W 0x4ffc 0xddccbbaa
	expect_eq "dump head" "01020304" "$(kmodtool read $F/dump 0 4)"
	expect_eq "dump tail" "aabbccdd" "$(kmodtool read $F/dump 4092 4)"
	expect_eq "dump past the end" "error EINVAL" "$(kmodtool read $F/dump 4090 16 2>&1)"
	expect_eq "whole dump" 4096 "$(cat $F/dump | wc -c)"
}

ioctls() {
	mem_set $W 0x10 0x11223344
	expect_eq "READREG" "11223344 00000010" "$(reg_ioctl 0 0x10)"
	expect_eq "WRITEREG" "cafef00d 00000014" "$(reg_ioctl 1 0x14 0xcafef00d)"
	expect_mem 0x14 0xcafef00d
	expect_eq "last register" "5aa5a5a5 00007ffc" "$(reg_ioctl 0 0x7ffc)"
	mem_set $W 0x0 0x55
	# (command 2 is the VFS's own block-size query and never gets here)
	for c in "3 0" "0x100 0" "0 0x8000" "1 0x8000" "0 0x7ffe" "1 2"; do
		expect_eq "ioctl $c" EINVAL "$(reg_ioctl $c 0x99)"
	done
	expect_mem 0x0 0x55
	expect_mem 0x14 0xcafef00d
	expect_eq "bad pointer" "error EFAULT" "$(kmodtool ioctl $FW 0 int:1 2>&1)"
}

ports() {
	n=$(ls -d $SFF/SFP* $SFF/QSFP* | wc -l)
	expect_eq "port devices" 56 "$n"
	for row in "SFP1 2-0050 sfpee2" "SFP48 49-0050 sfpee2" "QSFP1 50-0050 sfpee1" \
		"QSFP8 57-0050 sfpee1"; do
		set -- $row
		expect_eq "$1 client" $2 "$(basename $(readlink $SFF/$1/i2c))"
		expect_eq "$1 client type" $3 "$(cat $SFF/$1/i2c/name)"
	done
	for p in SFP48 QSFP1 QSFP8; do [ -d $SFF/$p ] || fail "no $p"; done
	for a in qsfp_modirq qsfp_modprs sfp_txfault sfp_rxlos sfp_modabs; do
		expect_mode $SFF/QSFP3/$a 444
	done
	for a in qsfp_lpmode qsfp_reset sfp_txdisable; do
		expect_mode $SFF/SFP2/$a 644
	done
	# status of port 5 (SFP5) at 0x4044, of port 56 (QSFP8) at 0x4374
	mem_set $W 0x4044 0x00000025
	mem_set $W 0x4374 0x00000012
	for row in "SFP5 qsfp_modirq 1" "SFP5 qsfp_modprs 0" "SFP5 sfp_txfault 1" \
		"SFP5 sfp_rxlos 0" "SFP5 sfp_modabs 1" "QSFP8 qsfp_modprs 1" \
		"QSFP8 sfp_rxlos 1" "QSFP8 sfp_modabs 0" "SFP4 qsfp_modprs 0"; do
		set -- $row
		expect_show $SFF/$1/$2 $3
	done
	mem_set $W 0x4040 0x80000001
	expect_store $SFF/SFP5/qsfp_reset 1 OK
	expect_mem 0x4040 0x80000011
	expect_show $SFF/SFP5/qsfp_reset 1
	expect_store $SFF/SFP5/sfp_txdisable 0 OK
	expect_mem 0x4040 0x80000010
	expect_store $SFF/QSFP8/qsfp_lpmode 0x2 OK
	expect_mem 0x4370 0x40
	expect_store $SFF/QSFP8/qsfp_lpmode -1 OK
	expect_mem 0x4370 0x40
	expect_store $SFF/QSFP8/qsfp_lpmode 0 OK
	expect_mem 0x4370 0
	expect_store $SFF/SFP5/qsfp_reset on EINVAL
	expect_mem 0x4040 0x80000010
	expect_mem 0x4030 0
}

adapters() {
	n=$(grep -l "^SMBus I2C Adapter PortID: " /sys/bus/i2c/devices/i2c-*/name | wc -l)
	expect_eq "adapters" 66 "$n"
	for row in "2 SFP1" "49 SFP48" "50 QSFP1" "57 QSFP8" "58 CPLD" "59 POWER" \
		"60 CPLD_B" "61 PSU" "62 FAN5" "65 FAN1" "66 UCD90120" "67 LM75"; do
		set -- $row
		expect_eq "adapter $1" "SMBus I2C Adapter PortID: $2" \
			"$(cat /sys/bus/i2c/devices/i2c-$1/name)"
	done
}

cpld_files() {
	C=$P/CPLD1
	chip_set $CPLD1 0x10 5c
	expect_show $C/getreg 0xa1	# register 0 at probe
	expect_store $C/getreg 0x10 OK
	expect_show $C/getreg 0x5c
	expect_store $C/getreg 0x100 ERANGE
	expect_store $C/dump 11 OK
	chip_set $CPLD1 0x11 7e
	expect_show $C/dump 0x7e
	expect_store $C/dump zz EINVAL
	expect_store $C/scratch 3c OK
	expect_eq "CPLD1 scratch" 3c "$(chip_get $CPLD1 1)"
	expect_show $C/scratch 0x3c
	expect_store $P/CPLD2/setreg "20 9d" OK
	expect_eq "CPLD2 register 0x20" 9d "$(chip_get $CPLD2 0x20)"
	expect_eq "CPLD1 register 0x20" 00 "$(chip_get $CPLD1 0x20)"
	for bad in "20" "" "zz 1" "20 zz"; do
		expect_store $P/CPLD2/setreg "$bad" EINVAL
	done
	# a CPLD that does not answer
	echo 30 > $MM/nak
	expect_show $C/getreg ENXIO
	expect_show $C/scratch ENXIO
	expect_show $C/dump 0x00
	expect_store $C/setreg "1 2" ENXIO
	expect_store $SFF/port_led_mode test ENXIO
	echo 0 > $MM/nak
}

leds() {
	chip_set $CPLD1 0x0a 00
	chip_set $CPLD2 0x0a 00
	expect_store $SFF/port_led_color amber OK
	expect_eq "CPLD1 colour" 01 "$(chip_get $CPLD1 0x0a)"
	expect_eq "CPLD2 colour" 01 "$(chip_get $CPLD2 0x0a)"
	expect_show $SFF/port_led_color "amber amber"
	for row in "off 03" "green 02" "both 00"; do
		set -- $row
		expect_store $SFF/port_led_color $1 OK
		expect_eq "$1 colour" $2 "$(chip_get $CPLD2 0x0a)"
	done
	chip_set $CPLD2 0x0a 07
	expect_show $SFF/port_led_color "both both"
	expect_store $SFF/port_led_color purple EINVAL
	expect_eq "colour after refusal" 00 "$(chip_get $CPLD1 0x0a)"
	expect_store $SFF/port_led_mode test OK
	chip_set $CPLD2 0x09 00
	expect_show $SFF/port_led_mode "test normal"
	expect_store $SFF/port_led_mode normal OK
	expect_eq "CPLD1 mode" 00 "$(chip_get $CPLD1 0x09)"
	expect_store $SFF/port_led_mode on EINVAL
}

selection() {
	chip_set $SFP1EE 0 11
	chip_set $(chip 10 72 1 50) 0 22
	chip_set $(chip 10 73 0 50) 0 33
	mlog_clear
	expect_eq "SFP1 read" 11 "$(xfer 0 0x50 data r 0)"
	expect_eq "SFP2 read" 22 "$(xfer 1 0x50 data r 0)"
	expect_eq "SFP2 again" 22 "$(xfer 1 0x50 data r 0)"
	expect_eq "SFP9 read" 33 "$(xfer 8 0x50 data r 0)"
	expect_eq "selections" "10 72 w 01|10 50 w 00|10 50 r 11|10 72 w 02|10 50 w 00|10 50 r 22|10 50 w 00|10 50 r 22|10 72 w 00|10 73 w 01|10 50 w 00|10 50 r 33" \
		"$(mlog | tr '\n' '|' | sed 's/|$//')"
	# a failed selection fails the transfer and is made again next time
	echo 74 > $MM/nak
	mlog_clear
	expect_eq "SFP17 with a dead switch" "error ENXIO" "$(xfer 16 0x50 data r 0)"
	expect_eq "CR after the refusal" 0x00000080 "$(mem_get $W 0xa04)"
	echo 0 > $MM/nak
	expect_eq "SFP9 after it" 33 "$(xfer 8 0x50 data r 0)"
	expect_eq "after a failed select" "10 73 w 00|10 74 nak|10 73 w 01|10 50 w 00|10 50 r 33" \
		"$(mlog | tr '\n' '|' | sed 's/|$//')"
	mlog | grep -q "^[0-9]* 00 " && fail "general call addressed"
}

transfers() {
	# nothing at 0x51: no acknowledge, and the master is left idle
	mem_set $W 0xa04 0
	expect_eq "no device" "error ENXIO" "$(xfer 0 0x51 data r 0)"
	expect_eq "CR after a NAK" 0x00000080 "$(mem_get $W 0xa04)"
	chip_set $SFP1EE 0x10 0401020304ee
	expect_eq "block read" 01020304 "$(xfer 0 0x50 block r 0x10)"
	expect_eq "i2c block read" "010203" "$(xfer 0 0x50 i2cblock r 0x11 03 | tr -d ' ')"
	expect_eq "word read" 0201 "$(xfer 0 0x50 word r 0x11)"
	expect_eq "word write" ok "$(xfer 0 0x50 word w 0x20 3412)"
	expect_eq "word written" 3412 "$(kmodtool read $SFP1EE 0x20 2)"
	expect_eq "block write" ok "$(xfer 0 0x50 block w 0x30 aabb)"
	expect_eq "block written" 02aabb "$(kmodtool read $SFP1EE 0x30 3)"
	expect_eq "i2c block write" ok "$(xfer 0 0x50 i2cblock w 0x40 c1c2)"
	expect_eq "i2c block written" c1c2 "$(kmodtool read $SFP1EE 0x40 2)"
	# a block whose count is beyond 32 is refused, not copied
	chip_set $SFP1EE 0x50 21
	expect_eq "block of 33" "error EPROTO" "$(xfer 0 0x50 block r 0x50)"
	# the longest block a caller may write goes whole
	expect_eq "block write of 32" ok "$(xfer 0 0x50 block w 0x80 $(hexrun 32))"
	expect_eq "count and 32 bytes" 20$(hexrun 32) "$(kmodtool read $SFP1EE 0x80 33)"
	klog_clear
	expect_eq "process call" "error EOPNOTSUPP" "$(xfer 0 0x50 proc w 0 0102)"
	klog_has "Unsupported transaction 4" || fail "no unsupported message"
}

# Every SMBus kind on SFP1 as the bytes on the bus: address phases,
# command, data and count bytes in order (the channel is selected already).
bus_bytes() {
	chip_set $SFP1EE 0x10 5c
	xfer 0 0x50 data r 0x10 > /dev/null
	while read -r what want kind rw cmd hex; do
		mlog_clear
		out=$(xfer 0 0x50 $kind $rw $cmd $hex)
		expect_eq "$what" "$(echo "$want" | tr _ " ")" "$out/$(mlog | tr '\n' '|' | sed 's/|$//')"
	done <<-EOF
	byte-data-read 5c/10_50_w_10|10_50_r_5c data r 0x10
	byte-data-write ok/10_50_w_60_5a data w 0x60 5a
	word-write ok/10_50_w_60_34_12 word w 0x60 3412
	word-read 1234/10_50_w_60|10_50_r_34_12 word r 0x60
	block-write ok/10_50_w_61_02_aa_bb block w 0x61 aabb
	block-read aabb/10_50_w_61|10_50_r_02_aa_bb block r 0x61
	i2c-block-write ok/10_50_w_70_c1_c2_c3 i2cblock w 0x70 c1c2c3
	i2c-block-read c1c2/10_50_w_70|10_50_r_c1_c2 i2cblock r 0x70 02
	send-byte ok/10_50_w_71 byte w 0x71
	receive-byte c2/10_50_r_c2 byte r 0
	EOF
}

PCIDRV=/sys/bus/pci/drivers/haldrun2_fpga_pci

pci_unbind() {
	# the FPGA unbound under a live tree: the tree goes before the window
	exec 5<>$FW
	klog_clear
	echo 007e:00:07.0 > $PCIDRV/unbind || fail "unbind"
	klog_has "FPGA PCIe driver remove OK." || fail "no remove line"
	# a node kept open reaches no register any more
	expect_eq "ioctl of an open node" "error ENODEV" "$(kmodtool ioctl fd:5 0 u64:0x10 2>&1)"
	exec 5>&-
	grep -q haldrun2_fpga_pci /proc/iomem && fail "regions left"
	for f in $F $P/driver $FW /sys/class/haldrun2_fpga; do
		[ -e $f ] && fail "$f left"
	done
	grep -qs "^SMBus I2C Adapter PortID: " /sys/bus/i2c/devices/i2c-*/name && fail "adapters left"
	# bound again, the tree is back on the same adapter numbers
	echo 007e:00:07.0 > $PCIDRV/bind || fail "bind"
	expect_show $F/scratch 0x1234abcd
	expect_eq "SFP9 after rebinding" 33 "$(xfer 8 0x50 data r 0)"
	[ -e $SFF/SFP1/i2c ] || fail "no cage client"
	[ -c $FW ] || fail "no fwupgrade node"
}

# the FPGA unbound while transfers run on a port master
busy_pci_unbind() {
	busy_unbind $PCIDRV 007e:00:07.0 kmodtool xfer /dev/i2c-10 0x50 data r 0
	grep -qs "^SMBus I2C Adapter PortID: " /sys/bus/i2c/devices/i2c-*/name && fail "adapters left"
	echo 007e:00:07.0 > $PCIDRV/bind || fail "bind"
	expect_eq "SFP9 after rebinding" 33 "$(xfer 8 0x50 data r 0)"
}

unload() {
	rmmod mrqk01 || fail "rmmod"
	grep -q haldrun2_fpga_pci /proc/iomem && fail "regions left"
	[ -e $P ] && fail "platform device left"
	[ -e /sys/class/haldrun2_fpga ] && fail "class left"
	[ -e $FW ] && fail "node left"
	grep -qs "^SMBus I2C Adapter PortID: " /sys/bus/i2c/devices/i2c-*/name && fail "adapters left"
	insmod $MODS/mrqk01.ko || fail "insmod again"
	expect_show $F/scratch 0x1234abcd
	expect_show $SFF/SFP5/qsfp_reset 1
	rmmod mrqk01 || fail "rmmod again"
	echo 7 > $FP/remove
}

run_case no_device
run_case ivshmem
run_case bind
run_case fpga_files
run_case setreg
run_case dump
run_case ioctls
run_case ports
run_case adapters
run_case cpld_files
run_case leds
run_case selection
run_case transfers
run_case bus_bytes
run_case_as table_mrqk01 check_port_table /tests/mrqk01-fpga.rows $W /sys/devices
run_case pci_unbind
run_case busy_pci_unbind
run_case unload
