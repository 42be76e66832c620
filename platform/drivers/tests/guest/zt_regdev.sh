# modules: i2c-mux
# Register character devices: zt_k04's indirect window over an I/O-port
# CPLD, zt_k05's I2C slaves on an I2C adapter and two SMBus-only ones,
# zt_k06's SPI slave on the SPI FPGA controller; their seek, count and
# ioctl rules, pieces, word order and exported accessors.
SUITE=zt_regdev
TD=/sys/kernel/debug/zt_testdata/sets
SF=/sys/kernel/debug/spi_fpga
AT=/sys/kernel/debug/zt_access_test/call

insmod $MODS/cpld_stub.ko chips=0x41,0x42,0x43 chip_bus=0,1,2 nr=20,21,22 \
	funcs=0,0x0c180000,0x00180000
modprobe zt_io_dev
modprobe zt_k04 g_indirect_dev_error=1
modprobe zt_k05 g_i2c_dev_error=1
modprobe zt_k06 g_spi_dev_error=1
modprobe zt_testdata
insmod $MODS/indirect_model.ko
echo +cpld1 > $TD
echo "ind0 path 0 1000" > $RM/add
echo "cpld1 ind0 4 70 74 75 76 7a" > /sys/kernel/debug/indirect_model/attach
# cpld2 on /dev/cpld1 (io); cpld9 in pcie mode, whose provider is not loaded
echo +k04 > $TD
echo +k05 > $TD
echo +k06 > $TD

call() { echo "$1" > $AT && cat $AT; }
rm_clear() { echo > $RM/log; }
rm_ops() { awk -v w="$1" '$3 == w { printf "%s%s%s%s", s, $2, $4, ($2 == "W" ? "=" $5 : ""); s = " " }' $RM/log; }
spi_log() { cat $SF/log; }

window() {
	kmodtool write $RM/ind0/mem $((0x22c)) a1a2a3a4 > /dev/null
	while read off len want; do
		expect_eq "read of $len at $off" "$want" "$(kmodtool read /dev/cpld2 $off $len)"
	done <<-ROWS
	0x22c 10 a1a2a3a4
	0x231 4 error EINVAL
	0x234 4 
	ROWS
	rm_clear
	expect_eq "word write" 4 "$(kmodtool write /dev/cpld2 0x10 11223344)"
	expect_eq "write sequence" "W70=44332211 W74=10 W75=00 W7a=02" "$(rm_ops cpld1)"
	expect_eq "stored unchanged" 11223344 "$(kmodtool read $RM/ind0/mem 16 4)"
	rm_clear
	expect_eq "word read" 11223344 "$(kmodtool read /dev/cpld2 0x10 4)"
	# the stand-in moves the unaligned word at 0x76 a byte at a time
	expect_eq "read sequence" "W74=10 W75=00 W7a=03 R76 R77 R78 R79" "$(rm_ops cpld1)"
	expect_eq "read of 300 is cut to 256" 512 "$(kmodtool read /dev/cpld2 0 300 | tr -d '\n' | wc -c)"
	expect_eq "read of 0" "error EINVAL" "$(kmodtool read /dev/cpld2 0 0)"
	# at the end a write moves nothing whatever its alignment
	expect_eq "misaligned write at the end" 0 "$(kmodtool write /dev/cpld2 0x231 11223344)"
}

# a failed word of the window: EFAULT, the failing step and the word logged
window_failures() {
	echo $((0x76)) > $RM/cpld1/fail_read
	klog_clear
	expect_eq "failed read" "error EFAULT" "$(kmodtool read /dev/cpld2 0x14 4)"
	echo 4294967295 > $RM/cpld1/fail_read
	klog_has "indirect_read read reg error.read offset = 0x76" || fail "no data line"
	klog_has "read error.read offset = 20" || fail "no read line"
	echo $((0x70)) > $RM/cpld1/fail_write
	klog_clear
	expect_eq "failed write" "error EFAULT" "$(kmodtool write /dev/cpld2 0x14 11223344)"
	echo 4294967295 > $RM/cpld1/fail_write
	klog_has "write error.offset = 20" || fail "no write line"
}

# file rules of all three: no ioctl, 0600, seeks inside the register space
file_rules() {
	for d in /dev/cpld2 /dev/i2cslave /dev/fpga1; do
		expect_eq "ioctl of $d" "error ENOTTY" "$(kmodtool ioctl $d 0x5401)"
		[ -t 3 ] 3< $d && fail "$d taken for a terminal"
		expect_mode $d 600
		expect_eq "seek of $d to -1" "error EINVAL" "$(kmodtool seek $d -1 set)"
		expect_eq "seek of $d from the end" "error EINVAL" "$(kmodtool seek $d 0 end)"
		expect_eq "seek of $d by 16" 16 "$(kmodtool seek $d 16 cur)"
	done
	expect_eq "seek to the window's end" 560 "$(kmodtool seek /dev/cpld2 0x230 set)"
	expect_eq "seek past the window" "error EINVAL" "$(kmodtool seek /dev/cpld2 0x231 set)"
	expect_eq "relative seek past the window" "error EINVAL" "$(kmodtool seek /dev/cpld2 0x231 cur)"
	expect_eq "relative seek past the SPI space" "error EINVAL" "$(kmodtool seek /dev/fpga1 0xe001 cur)"
	expect_eq "relative seek below 0" "error EINVAL" "$(kmodtool seek /dev/i2cslave -1 cur)"
	expect_eq "I2C slave: no upper bound" 65536 "$(kmodtool seek /dev/i2cslave 0x10000 set)"
}

# dev adapter-chip pieces-of-a-40-byte-read-at-0x10 kind
PIECES="
i2cslave 41 10 20 30 x
smbblock 42 10 30 I
smbbyte 43 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31 32 33 34 35 36 37 b
"

slave_pieces() {
	for a in 41 42 43; do
		for r in 10 18 20 28 30 37; do reg_set $a $r 0x$r; done
	done
	while read dev chip rest; do
		[ -n "$dev" ] || continue
		kind=${rest##* }
		log_clear
		data=$(kmodtool read /dev/$dev 0x10 40)
		expect_eq "$dev byte 0x18" 18 "$(echo $data | cut -c17-18)"
		expect_eq "$dev byte 0x37" 37 "$(echo $data | cut -c79-80)"
		expect_eq "$dev pieces" "${rest% *}" "$(log_reads $chip)"
		expect_eq "$dev kinds" "$kind" "$(log_get | awk '{ print $NF }' | sort -u)"
	done <<-ROWS
	$PIECES
	ROWS
	log_clear
	expect_eq "SMBus block write" 4 "$(kmodtool write /dev/smbblock 0x50 a1b2c3d4)"
	expect_eq "block written" "50=a1b2c3d4" "$(log_writes 42)"
	log_clear
	expect_eq "SMBus byte write" 2 "$(kmodtool write /dev/smbbyte 0x50 a1b2)"
	expect_eq "bytes written" "50=a1 51=b2" "$(log_writes 43)"
	expect_eq "count 257" "error EINVAL" "$(kmodtool read /dev/i2cslave 0 257)"
	expect_eq "count 0" "error EINVAL" "$(kmodtool read /dev/i2cslave 0 0)"
}

slave_words() {
	expect_eq "word write" 2 "$(kmodtool write /dev/i2cword 0x60 1122)"
	expect_reg 41 60 0x22
	expect_reg 41 61 0x11
	expect_eq "word read" 1122 "$(kmodtool read /dev/i2cword 0x60 2)"
	expect_eq "misaligned" "error EINVAL" "$(kmodtool read /dev/i2cword 0x61 2)"
}

accessors() {
	rm_clear
	expect_eq "window, unknown path" "ret -22" "$(call "r 6 /dev/cpld8 0 4")"
	expect_eq "window, no register touched" "" "$(rm_ops cpld1)"
	expect_eq "window, whole path" "ret 4 data 11223344" "$(call "r 6 /dev/cpld2 10 4")"
	expect_eq "window, a path cut short" "ret -22" "$(call "r 6 /dev/cpld 10 4")"
	reg_set 41 08 0x5a
	expect_eq "15-character name" "ret 1 data 5a" "$(call "P /dev/slave15charname 8 1")"
	expect_eq "unknown path" "ret -22" "$(call "P /dev/slave15charnam 8 1")"
	expect_eq "count 257" "ret -22" "$(call "P /dev/i2cslave 0 257")"
	klog_clear
	echo +k05bad > $TD
	klog_has "Invalid config per_rd_len 0 per_wr_len 16 data bus_width 1." || fail "no piece line"
	[ -e /dev/zeropiece ] && fail "a device with pieces of 0"
	echo -k05bad > $TD
}

spi_slave() {
	echo > $SF/log
	expect_eq "write" 4 "$(kmodtool write /dev/fpga1 0 11223344)"
	expect_eq "sent" "02 00 00 44 33 22 11" "$(spi_log)"
	echo > $SF/log
	expect_eq "read of 10 at 4" "$(kmodtool read $SF/mem 4 12 | cut -c1-20)" "$(kmodtool read /dev/fpga1 4 10 | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/g')"
	expect_eq "pieces" "03 00 04|03 00 08|03 00 0c" "$(spi_log | paste -sd '|')"
	expect_eq "read back" 11223344 "$(kmodtool read /dev/fpga1 0 4)"
	expect_eq "past the end" "" "$(kmodtool read /dev/fpga1 0xe000 4)"
	expect_eq "misaligned" "error EINVAL" "$(kmodtool read /dev/fpga1 2 4)"
	echo 1 > $SF/fail
	klog_clear
	expect_eq "failed transfer" "error EFAULT" "$(kmodtool read /dev/fpga1 0 4)"
	klog_has "transfer_read failed, reg addr:0x0, len:4," || fail "no transfer line"
	klog_has "read error.read offset = 0" || fail "no read line"
	klog_clear
	expect_eq "failed write" "error EFAULT" "$(kmodtool write /dev/fpga1 4 11223344)"
	klog_has "transfer_write failed, reg addr:0x4, len:4," || fail "no transfer line"
	klog_has "write error.offset = 4" || fail "no write line"
	echo 0 > $SF/fail
}

boot_has() { (cat $KLOG_ALL; dmesg) | grep -qF "$1"; }

providers() {
	rmmod zt_access_test || fail "rmmod zt_access_test"
	boot_has "zt-k04.2: Fail: func mode 3 rw symbol undefined." || fail "no symbol line"
	boot_has "probe of zt-k04.2 failed with error -38" || fail "cpld9 not refused with -ENOSYS"
	[ -e /dev/cpld9 ] && fail "/dev/cpld9 made"
	command rmmod zt_io_dev 2> /dev/null && fail "provider unloaded under a window"
	echo -k04 > $TD
	echo -cpld1 > $TD
	rmmod zt_io_dev || fail "provider kept after the window went"
}

# a device removed while its file is open waits for the close: its memory
# goes with it
held_open() {
	exec 3< /dev/fpga1
	( exec 3<&-; echo -k06 > $TD ) &
	gone=$!
	sleep 1
	kill -0 $gone 2> /dev/null || fail "removed under an open file"
	[ -e /dev/fpga1 ] && fail "/dev/fpga1 still named"
	expect_eq "read through the held file" 4 "$(dd bs=4 count=1 <&3 2> /dev/null | wc -c)"
	exec 3<&-
	wait $gone || fail "removal failed"
	grep -q "^k06" $TD 2> /dev/null && fail "k06 still listed"
	true
}

# zt_k05's slaves removed while reads run on one of them, the adapter's
# transfers in flight: the removal waits for them, and nothing is left.
removed_busy() {
	while_busy "echo -k05 > $TD" kmodtool read /dev/i2cslave 0x10 40
	ls /dev | grep -qE '^(i2cslave|i2cword|smbblock|smbbyte)$' && fail "slave devices left"
	echo +k05 > $TD || fail "slaves back"
	expect_eq "byte 0x18 after adding again" 18 "$(kmodtool read /dev/i2cslave 0x10 40 | cut -c17-18)"
}

unload() {
	echo -k05 > $TD
	rmmod indirect_model zt_testdata || fail "rmmod"
	for m in zt_k04 zt_k05 zt_k06 spi_fpga; do rmmod $m || fail "rmmod $m"; done
	ls /dev | grep -qE '^(cpld2|i2cslave|fpga1)$' && fail "devices left"
}

run_case window
run_case window_failures
run_case file_rules
run_case slave_pieces
run_case slave_words
modprobe zt_access_test
run_case accessors
run_case spi_slave
run_case providers
run_case held_open
run_case removed_busy
run_case unload
summary
