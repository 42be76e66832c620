# modules: i2c-mux
# Maker G's register access: every mode through one dispatch, byte strings
# and 32-bit values (least significant byte first) over the by-path
# back-end, file mode's open and transfer failures, and modes outside a
# module's table.
SUITE=zt_access
TD=/sys/kernel/debug/zt_testdata/sets
AT=/sys/kernel/debug/zt_access_test/call
SF=/sys/kernel/debug/spi_fpga

insmod $MODS/cpld_stub.ko chips=0x41 nr=20
modprobe zt_access_test g_access_test_error=1 || echo "modprobe zt_access_test failed"
insmod $MODS/spi_fpga.ko
insmod $MODS/zt_testdata.ko
insmod $MODS/indirect_model.ko
for s in fpga0 cpld1 cpld4 k04 k06; do echo "+$s" > $TD || echo "set $s failed"; done
# the window cpld2 reaches "ind0" through cpld1's indirect registers
echo "ind0 path 0 1000" > $RM/add
echo "cpld1 ind0 4 70 74 75 76 7a" > /sys/kernel/debug/indirect_model/attach

call() { echo "$1" > $AT && cat $AT; }

# 4 bytes at OFF of the store behind each device, as the bus holds them
b_i2c() {
	for r in 0 1 2 3; do
		printf '%02x' $(reg_get 41 $(printf '%02x' $(($1 + r))))
	done
	echo
}
b_fpga0() { kmodtool read $RM/fpga0/mem $1 4; }
b_cpld1() { kmodtool read $RM/cpld1/mem $1 4; }
b_spi() { kmodtool read $SF/mem $1 4; }
b_ind0() { kmodtool read $RM/ind0/mem $1 4; }

# mode path store bytes-as-stored value-as-stored
MODES="
1 /dev/cpld4 b_i2c 11223344 d4c3b2a1
2 /dev/fpga0 b_fpga0 11223344 d4c3b2a1
3 /dev/fpga0 b_fpga0 11223344 d4c3b2a1
4 /dev/cpld1 b_cpld1 11223344 d4c3b2a1
5 /dev/fpga1 b_spi 44332211 a1b2c3d4
6 /dev/cpld2 b_ind0 11223344 d4c3b2a1
"

every_mode() {
	while read mode path store bytes value; do
		[ -n "$mode" ] || continue
		expect_eq "mode $mode byte write" "ret 4" "$(call "w $mode $path 10 11223344")"
		expect_eq "mode $mode bytes stored" $bytes "$($store 0x10)"
		expect_eq "mode $mode byte read" "ret 4 data 11223344" "$(call "r $mode $path 10 4")"
		expect_eq "mode $mode value write" "ret 0" "$(call "W $mode $path 20 0xa1b2c3d4")"
		expect_eq "mode $mode value stored" $value "$($store 0x20)"
		expect_eq "mode $mode value read" "ret 0 value 0xa1b2c3d4" "$(call "R $mode $path 20")"
	done <<-ROWS
	$MODES
	ROWS
}

# providers' own errors pass through the dispatch unchanged
provider_errors() {
	while IFS='|' read req want; do
		expect_eq "$req" "$want" "$(call "$req")"
	done <<-ROWS
	r 3 /dev/fpga9 0 4|ret -19
	r 3 /dev/fpga0 fffe 4|ret -22
	r 4 /dev/cpld4 0 1|ret -19
	r 6 /dev/nowin 0 4|ret -22
	ROWS
}

bad_modes() {
	klog_clear
	for m in 0 7 99; do
		expect_eq "read in mode $m" "ret -22" "$(call "r $m /dev/fpga0 0 1")"
		expect_eq "write in mode $m" "ret -22" "$(call "w $m /dev/fpga0 0 00")"
		klog_has "[ACCESS_TEST][ERR][func:zt_read" || fail "no read line of mode $m"
		klog_has "err func_mode $m, read failed." || fail "no read text of mode $m"
		klog_has "err func_mode $m, write failed." || fail "no write text of mode $m"
	done
}

file_failures() {
	klog_clear
	expect_eq "open for read" "ret -1" "$(call "r 2 /dev/nothere 0 4")"
	klog_has "read open failed errno = 2" || fail "no read open line"
	expect_eq "open for write" "ret -1" "$(call "w 2 /dev/nothere 0 00")"
	klog_has "write open failed errno = 2" || fail "no write open line"
	echo $((0x30)) > $RM/fpga0/fail_read
	expect_eq "failed read" "ret -1" "$(call "r 2 /dev/fpga0 30 4")"
	klog_has "vfs_iter_read failed, path=/dev/fpga0, addr=0x30, size=4, ret=-5" ||
		fail "no read transfer line"
	echo 4294967295 > $RM/fpga0/fail_read
	echo $((0x30)) > $RM/fpga0/fail_write
	expect_eq "failed write" "ret -1" "$(call "w 2 /dev/fpga0 30 0102")"
	klog_has "vfs_iter_write failed, path=/dev/fpga0, addr=0x30, size=2, ret=-5" ||
		fail "no write transfer line"
	echo 4294967295 > $RM/fpga0/fail_write
	# a byte string moves whole, at the file position given
	expect_eq "long write" "ret 200" "$(call "w 2 /dev/fpga0 100 $(printf '%0400d' 0 | sed 's/00/a5/g')")"
	expect_eq "long stored" "a5a5a5a5" "$(kmodtool read $RM/fpga0/mem $((0x100 + 196)) 4)"
}

unload() {
	rmmod indirect_model zt_testdata spi_fpga zt_access_test || fail "rmmod"
	for m in zt_k04 zt_k06 zt_pcie_dev zt_io_dev zt_i2c_dev; do
		rmmod $m || fail "rmmod $m"
	done
	[ -e /dev/fpga0 ] && fail "/dev/fpga0 left"
	[ -e /dev/cpld2 ] && fail "/dev/cpld2 left"
}

run_case every_mode
run_case provider_errors
run_case bad_modes
run_case file_failures
run_case unload
summary
