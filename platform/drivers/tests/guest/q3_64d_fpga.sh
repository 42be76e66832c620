# Q3-64D PCI FPGAs (hvk01): three fake 1113:8664 devices whose subsystem id
# is the FPGA type (UDB slot 4, LDB slot 5, SMB slot 6), each BAR a register
# model; the port I2C masters of UDB and LDB are modelled, with module
# images at 0x50 (and 0x51 for the SFP ports) behind them.
SUITE=q3_64d_fpga
FM=/sys/kernel/debug/fpga_model
UDB=p04b0 LDB=p05b0 SMB=p06b0
ST=/sys/bus/platform/devices/hvk01
P1=/sys/bus/platform/devices/pcie_udb_fpga_device.0
P2=/sys/bus/platform/devices/pcie_udb_fpga_device.1
P33=/sys/bus/platform/devices/pcie_ldb_fpga_device.0
P65=/sys/bus/platform/devices/pcie_ldb_fpga_device.32
P66=/sys/bus/platform/devices/pcie_ldb_fpga_device.33
IMG1=$FM/$UDB-0-50 IMG65=$FM/$LDB-20-50 IMG65B=$FM/$LDB-20-51 IMG33=$FM/$LDB-0-50

modprobe regmodel && modprobe fake_pci && modprobe fpga_model || fail "bench modules"

fpga_add() {	# slot type bar-size
	echo "$1 1113:8664 1113:$2 058000 m$3" > $FP/add
}
expect_mem() {	# window offset value
	expect_eq "$1 register $2" "$(printf '0x%08x' $(($3)))" "$(mem_get $1 $2)"
}
img_set() { kmodtool write $1 $(($2)) $3 > /dev/null; }	# image offset hex
img_get() { kmodtool read $1 $(($2)) $3; }
lclear() { echo > $RM/log; }
# writes of WINDOW [at OFFSET] in the log: "off=val ..." (or the values only)
lwrites() {
	awk -v w=$1 -v o="$2" '$2 == "W" && $3 == w && (o == "" || $4 == o) {
		printf "%s%s", s, (o == "" ? $4 "=" $5 : $5); s = " " }' $RM/log
}
hvk01_load() {
	err=$(insmod $MODS/hvk01.ko 2>&1) && echo OK || errname "$err"
}
regions_gone() {
	grep -q "FPGA" /proc/iomem && fail "regions left: $(grep FPGA /proc/iomem)"
	[ -e $ST ] && fail "status device left"
	[ -e $P1 ] && fail "port device left"
}

# --- without a UDB/LDB pair the load fails and leaves nothing ----------
missing_pair() {
	fpga_add 4 0 10000
	expect_eq "load with the UDB alone" ENODEV "$(hvk01_load)"
	klog_has "Failed found UDB/LDB FPAG device!!" || fail "no UDB/LDB message"
	regions_gone
	# an LDB whose BAR ends before its port masters
	fpga_add 5 1 1000
	klog_clear
	expect_eq "load with a short LDB BAR" ENODEV "$(hvk01_load)"
	klog_has "shorter than its registers" || fail "no BAR message"
	regions_gone
	echo 5 > $FP/remove
}

# --- the first load: modules in ports 1 and 65 -------------------------
setup_first() {
	fpga_add 5 1 10000 && fpga_add 6 2 1000 || fail "fake FPGAs"
	echo "$UDB port" > $FM/attach && echo "$LDB port" > $FM/attach || fail "attach"
	for p in "$UDB 0 50" "$LDB 20 50" "$LDB 20 51" "$LDB 0 50"; do
		echo "$p" > $FM/plug || fail "plug $p"
	done
	img_set $IMG1 0 1100	# QSFP28, paged
	img_set $IMG65 64 10	# SFP: paging, diagnostics at 0x51
	img_set $IMG65 92 40
	mem_set $UDB 0x1500 0xfffffffe	# 0 = module in: port 1
	mem_set $LDB 0x1500 0xffffffff
	mem_set $LDB 0x1008 0x00000004	# port 65 in, 66 out
	mem_set $UDB 0x1560 0x00010000
	mem_set $LDB 0x4bc 0x3000
	mem_set $UDB 0x0 0x8312
	mem_set $SMB 0x0 0x0105
	mem_set $UDB 0x400 0x0203
	mem_set $LDB 0x500 0x0a01
	lclear
	expect_eq "load" OK "$(hvk01_load)"
}

probe_writes() {
	# LDB 0x1000, then 0xff to 0xB0/0xB1 of both CPLDs, LDB then UDB, then
	# 0x00 to 0xB8/0xB9, then 0x03 to the LDB's 0x4BD
	got=$(awk '$2 == "W" && ($3 == "'$UDB'" || $3 == "'$LDB'") &&
		length($4) <= 4 && $4 !~ /^[2-9a-f]...$/ { printf "%s%s:%s=%s", s, $3 == "'$UDB'" ? "U" : "L", $4, $5; s = " " }' $RM/log)
	expect_eq "probe writes" "L:1000=00000707 L:4b0=ff L:4b1=ff L:5b0=ff L:5b1=ff U:4b0=ff U:4b1=ff U:5b0=ff U:5b1=ff L:4b8=00 L:4b9=00 L:5b8=00 L:5b9=00 U:4b8=00 U:4b9=00 U:5b8=00 U:5b9=00 L:4bd=03" "$got"
}

status_files() {
	n=$(cd $ST && ls | grep -cvE '^(driver|driver_override|modalias|power|subsystem|uevent)$')
	expect_eq "status files" 482 "$n"
	expect_show $ST/module_present_all 0x2fffffffffffffffe
	expect_eq "module_present_all length" 20 "$(wc -c < $ST/module_present_all)"
	expect_show $ST/module_rx_los_all "00 00 00 00 00 00 00 00 00"
	while read f want; do
		expect_show $ST/$f $want
	done <<-T
	module_present_1 0
	module_present_2 1
	module_present_65 0
	module_present_66 1
	udb_version 3.18
	ldb_version 0.0
	smb_version 1.5
	udb_cpld1_ver 2.3
	ldb_cpld2_ver 10.1
	T
}

bit_stores() {
	expect_store $ST/module_reset_5 2 EINVAL
	expect_mem $UDB 0x1560 0x00010000
	expect_store $ST/module_reset_5 1 OK
	expect_mem $UDB 0x1560 0x00010010
	expect_show $ST/module_reset_5 1
	expect_store $ST/module_lp_mode_40 1 OK
	expect_mem $LDB 0x1550 0x80
	# LED bits: file, window, register, bit
	while read f w r b; do
		old=$(mem_get $w $r)
		expect_store $ST/$f 1 OK
		expect_mem $w $r $((old | (1 << b)))
		expect_show $ST/$f 1
		expect_store $ST/$f 0 OK
		expect_mem $w $r $((old & ~(1 << b)))
		expect_store $ST/$f 5 EINVAL
	done <<-T
	port3_led_en $UDB 0x4b0 2
	port17_led_lb $UDB 0x5b4 0
	port40_led_en $LDB 0x4b0 7
	port64_led_pres $LDB 0x5b8 15
	port65_led_lb $LDB 0x4bc 10
	port66_led_pres $LDB 0x4bc 13
	T
}

group_stores() {
	mem_set $LDB 0x4bc 0x3000
	expect_store $ST/port_g5_led_en 3 OK
	expect_mem $LDB 0x4bc 0x3300
	expect_show $ST/port_g5_led_en 0x3
	expect_store $ST/port_g5_led_en 4 OK
	expect_mem $LDB 0x4bc 0x3000
	expect_show $ST/port_g5_led_pres 0x3
	mem_set $UDB 0x5b0 0x12340000
	expect_store $ST/port_g2_led_en abcd OK
	expect_mem $UDB 0x5b0 0x1234abcd
	expect_store $ST/port_g4_led_pres 10000 ERANGE
	expect_store $ST/led_sys 16 EINVAL
	mem_set $UDB 0x510 0x12345678
	expect_store $ST/led_sys 9 OK
	expect_mem $UDB 0x510 0x12345978
	expect_show $ST/led_sys 9
	expect_store $ST/qsfp3_reset 256 EINVAL
	expect_store $ST/qsfp3_reset 200 OK
	expect_show $ST/qsfp3_reset 200
}

tx_disable() {
	# the store reads the register afresh: bits set since the last
	# refresh of the status copy survive
	cat $ST/module_present_all > /dev/null
	mem_set $LDB 0x1004 0x9
	expect_store $ST/module_tx_disable_65 1 OK
	expect_mem $LDB 0x1004 0x809
	expect_show $ST/module_tx_disable_65 1
	expect_store $ST/module_tx_disable_66 0 OK
	expect_mem $LDB 0x1004 0x801
	expect_store $ST/module_tx_disable_66 xyz EINVAL
}

eeprom_sizes() {
	expect_eq "port 1 (paged QSFP)" 32896 "$(stat -c %s $P1/eeprom)"
	expect_eq "port 2 (absent)" 256 "$(stat -c %s $P2/eeprom)"
	expect_eq "port 65 (paged, diagnostics)" 33152 "$(stat -c %s $P65/eeprom)"
	expect_eq "port 66 (absent)" 256 "$(stat -c %s $P66/eeprom)"
	expect_show $P1/name sfpee1
	expect_show $P65/name sfpee2
	expect_show $P65/port_name port65
	expect_show $P33/port_name port33
	expect_show $P65/dev_class 2
	expect_store $P65/dev_class 7 OK
	expect_show $P65/dev_class 7
}

eeprom_reads() {
	lclear
	expect_eq "port 1 bytes 0-255" "$(img_get $IMG1 0 256)" "$(kmodtool read $P1/eeprom 0 256)"
	expect_eq "two transfers at 0x50" "10005080 10005080" "$(lwrites $UDB 2050)"
	expect_eq "lower, then upper half" "80000000 80000080" "$(lwrites $UDB 2054)"
	lclear
	expect_eq "port 1 at 0x180" "$(img_get $IMG1 0x180 128)" "$(kmodtool read $P1/eeprom 0x180 128)"
	expect_eq "page 2 selected and restored" "8000007f 80000080 8000007f" "$(lwrites $UDB 2054)"
	expect_eq "page bytes" "00000000 00000002 00000000 00000000" "$(lwrites $UDB 5000)"
	# a read across a block end is split at it
	expect_eq "port 1 at 0xf0" "$(img_get $IMG1 0xf0 32)" "$(kmodtool read $P1/eeprom 0xf0 32)"
	lclear
	expect_eq "port 65 at 256" "$(img_get $IMG65B 0 128)" "$(kmodtool read $P65/eeprom 256 128)"
	expect_eq "lower half of 0x51" "10005180" "$(lwrites $LDB 4050)"
	expect_eq "port 65 at 512" "$(img_get $IMG65B 0x100 16)" "$(kmodtool read $P65/eeprom 512 16)"
	expect_eq "absent module" "error ENODEV" "$(kmodtool read $P2/eeprom 0 16)"
	expect_eq "past the end" "" "$(kmodtool read $P2/eeprom 256 16)"
}

eeprom_writes() {
	expect_eq "4-byte write" 4 "$(kmodtool write $P1/eeprom 0x10 a1a2a3a4)"
	expect_eq "bytes written" a1a2a3a4 "$(img_get $IMG1 0x10 4)"
	expect_eq "paged write" 2 "$(kmodtool write $P1/eeprom 0x205 c1c2)"
	expect_eq "page 3 bytes" c1c2 "$(img_get $IMG1 0x205 2)"
	expect_eq "read back" c1c2 "$(kmodtool read $P1/eeprom 0x205 2)"
	# the SFP's diagnostics write lands where the same offset reads from
	expect_eq "port 65 write at 260" 1 "$(kmodtool write $P65/eeprom 260 5a)"
	expect_eq "0x51 byte 4" 5a "$(img_get $IMG65B 4 1)"
}

unload() {
	rmmod hvk01 || fail "rmmod"
	regions_gone
}

# --- the second load: two FPGAs, other modules -------------------------
second_load() {
	echo 6 > $FP/remove
	img_set $IMG65 64 00	# diagnostics without paging
	img_set $IMG33 0 0d02	# flat QSFP+ at port 33
	img_set $IMG33 2 04
	mem_set $UDB 0x1500 0xfffffffc	# ports 1 and 2; port 2 has no image
	mem_set $LDB 0x1500 0xfffffffe	# port 33
	expect_eq "load without the SMB" OK "$(hvk01_load)"
	expect_eq "port 65 (diagnostics)" 512 "$(stat -c %s $P65/eeprom)"
	expect_eq "port 33 (flat)" 256 "$(stat -c %s $P33/eeprom)"
	expect_eq "port 2 (no answer)" 256 "$(stat -c %s $P2/eeprom)"
	expect_eq "no answer" "error EBUSY" "$(kmodtool read $P2/eeprom 0 16)"
	expect_eq "no answer, write" "error EBUSY" "$(kmodtool write $P2/eeprom 0 00)"
	echo 1 > $FM/stall
	expect_eq "master never done" "error EBUSY" "$(kmodtool read $P1/eeprom 0 16)"
	echo 0 > $FM/stall
	expect_eq "after the stall" "$(img_get $IMG1 0 16)" "$(kmodtool read $P1/eeprom 0 16)"
	expect_show $ST/smb_version ENODEV
	expect_show $ST/udb_version 3.18
}

# Unbinding the status device while a port EEPROM transfer runs: the port
# devices go first, the transfer ends, and a bind brings all of it back.
unbind_transfer() {
	D=/sys/bus/platform/drivers/hvk01
	echo 1 > $FM/stall
	kmodtool read $P1/eeprom 0 16 > /tmp/xfer.out 2>&1 &
	sleep 0.05
	echo hvk01 > $D/unbind || fail "unbind"
	wait
	echo 0 > $FM/stall
	[ -e $P1 ] && fail "port device left after the unbind"
	grep -q "FPGA" /proc/iomem && fail "regions left after the unbind"
	expect_klog_clean
	echo hvk01 > $D/bind || fail "bind"
	expect_eq "read after a bind" "$(img_get $IMG1 0 16)" "$(kmodtool read $P1/eeprom 0 16)"
	expect_show $ST/udb_version 3.18
	# and an unbind with the files open
	exec 3< $P1/eeprom
	echo hvk01 > $D/unbind || fail "unbind with an open file"
	expect_eq "read of an unbound port" 0 "$(dd bs=16 count=1 <&3 2>/dev/null | wc -c)"
	exec 3<&-
	echo hvk01 > $D/bind || fail "second bind"
	rmmod hvk01 || fail "rmmod"
	regions_gone
}

run_case missing_pair
setup_first
run_case probe_writes
run_case status_files
run_case bit_stores
run_case group_stores
run_case tx_disable
run_case eeprom_sizes
run_case eeprom_reads
run_case eeprom_writes
run_case unload
run_case second_load
run_case unbind_transfer
