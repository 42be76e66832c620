# modules: spi-bitbang
# FPGA SPI master zt_k03 on the SPI block model in /dev/fpga0 (file mode),
# its board's chain: zt_k30 makes /dev/fpga0, zt_k29 the controller of bus
# 1, zt_k15 finds it for zt_k27, which puts zt_k06's "fpga1" on it.
SUITE=zt_spi
SOM=/sys/kernel/debug/spi_oc_model
SC=/sys/kernel/debug/spi_client/cmd

modprobe zt_k03 g_spi_oc_error=1 || echo "modprobe zt_k03 failed"
modprobe zt_k06
insmod $MODS/zt_k30.ko
insmod $MODS/spi_oc_model.ko
echo "fpga0 1900" > $SOM/attach || echo "attach failed"
insmod $MODS/zt_k29.ko
modprobe zt_k27
modprobe spi_client

sc() { echo "$1" > $SC && cat $SC; }
rm_clear() { echo > $RM/log; }
# values written to block register N, in order
reg_writes() {
	awk -v o=$(printf '%x' $((0x1900 + 4 * $1))) \
		'$2 == "W" && $3 == "fpga0" && $4 == o { printf "%s0x%x", s, ("0x" $5) + 0; s = " " }' $RM/log
}

chain() {
	klog_has "registered spi-1 for /dev/fpga0 with base address:0x1900 success." ||
		fail "no controller line"
	[ -e /sys/bus/spi/devices/spi1.0/driver ] || fail "fpga1 not bound"
	kmodtool write $SOM/mem 16 11223344 > /dev/null
	expect_eq "read through zt_k03" 44332211 "$(kmodtool read /dev/fpga1 16 4)"
	expect_eq "write through zt_k03" 4 "$(kmodtool write /dev/fpga1 32 a1b2c3d4)"
	expect_eq "stored" d4c3b2a1 "$(kmodtool read $SOM/mem 32 4)"
}

commands() {
	expect_eq "device" "ret 0" "$(sc "add 1 1 3 10000000")"
	while read kind len want; do
		rm_clear
		expect_eq "$kind $len" "ret 0" "$(sc "$kind $len" | cut -d' ' -f1-2)"
		expect_eq "counts of $kind $len" "$want" "$(reg_writes 2)"
	done <<-ROWS
	tx 20 0x88 0x88 0x44
	dup 10 0xe7 0x63
	rx 3 0x30
	ROWS
	rm_clear
	sc "tx 1" > /dev/null
	expect_eq "control at 10 MHz" 0x44 "$(reg_writes 0)"
	expect_eq "1 MHz" "ret -22" "$(sc "tx 4 1000000")"
	sc del > /dev/null
	while read cs mode speed want; do
		expect_eq "device cs $cs mode $mode" "$want" "$(sc "add 1 $cs $mode $speed")"
		sc del > /dev/null
	done <<-ROWS
	2 1 10000000 ret 0
	2 0 10000000 ret -22
	2 2 10000000 ret -22
	8 3 10000000 ret -22
	ROWS
	sc "add 1 2 3 0" > /dev/null
	expect_eq "zero speed" "ret -22" "$(sc "tx 4")"
	sc del > /dev/null
}

failures() {
	sc "add 1 1 3 10000000" > /dev/null
	echo $((0x1904)) > $RM/fpga0/fail_read
	expect_eq "failed status read" "ret -5" "$(sc "tx 4")"
	echo 4294967295 > $RM/fpga0/fail_read
	echo $((0x1910)) > $RM/fpga0/fail_read
	expect_eq "failed data read" "ret -5" "$(sc "rx 4")"
	echo 4294967295 > $RM/fpga0/fail_read
	echo 1 > $SOM/stuck
	expect_eq "busy at chip select" "ret -16" "$(sc "tx 4")"
	echo 0 > $SOM/stuck
	expect_eq "after the busy spell" "ret 0" "$(sc "tx 4")"
	sc del > /dev/null
}

unload() {
	rmmod spi_client zt_k27 zt_k29 || fail "rmmod"
	[ -e /sys/bus/spi/devices/spi1.0 ] && fail "fpga1 left"
	rmmod spi_oc_model zt_k30 zt_k06 zt_k03 zt_k15 || fail "rmmod drivers"
}

run_case chain
run_case commands
run_case failures
run_case unload
summary
