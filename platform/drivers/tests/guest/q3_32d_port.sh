# Q3-32D port CPLDs hvk08 (ports 1-16, sync clock) and hvk07 (ports 17-32,
# SFP sfp0).
SUITE=q3_32d_port
A=34 B=35

stub_load $A $B
insmod $MODS/hvk08.ko
insmod $MODS/hvk07.ko
for a in $A $B; do
	reg_set $a 11 0x5a; reg_set $a 12 0xa5; reg_set $a 21 0x01; reg_set $a 22 0x02
	reg_set $a 31 0xff; reg_set $a 32 0xff; reg_set $a 51 0x80; reg_set $a 52 0x01
	reg_set $a 72 0x7f
done
klog_clear
log_clear
D8=$(new_dev hvk08 $A)
D7=$(new_dev hvk07 $B)

q3_files() {	# ports extra-files
	l="code_ver 444 led_test_amb 644 led_test_grn 644 led_test_blink 644
	   led_test_src_sel 644 scratch 644 rst_pld_soft 644 hitless_en 444
	   modprs_reg1 444 modprs_reg2 444 code_day 444 code_month 444 code_year 444 $2"
	for n in $1; do
		l="$l qsfp${n}_rstn 644 qsfp${n}_lpmod 644 qsfp${n}_modsel 644
		   qsfp${n}_prs 444 qsfp${n}_int 444 qsfp${n}_reset 644 qsfp${n}_led 644"
	done
	echo "$l"
}

files() {
	expect_files $D8 "$(q3_files "$(seq 1 16)" "sync_clk_sel0 644 sync_clk_sel1 644
		sync_cpld 444 sync_presence 444")"
	expect_files $D7 "$(q3_files "$(seq 17 32)" "sfp0_tx_fault 444 sfp0_rx_los 444
		sfp0_prs 444 sfp0_tx_en 644 sfp0_led 644")"
}

probe_sequence() {
	reset="11=00 12=00 21=ff 22=ff 31=00 32=00 11=ff 12=ff"
	expect_eq "hvk08 probe writes" "$reset" "$(log_writes $A)"
	expect_eq "hvk07 probe writes" "$reset 72=80" "$(log_writes $B)"
	expect_held 2000 32 11=ff $A $B
	expect_klog_rows HVK02 HVK03 <<-T
	first dump|QSFP_RESET_REG: 0x5a, 0xa5
	lpmode dump|QSFP_LPMODE_REG: 0x01, 0x02
	modsel dump|QSFP_MODSEL_REG: 0xff, 0xff
	presence dump|QSFP_MODPRES_REG: 0x80, 0x01
	second dump|QSFP_RESET_REG: 0xff, 0xff
	second modsel dump|QSFP_MODSEL_REG: 0x00, 0x00
	reset message|Reseting QSFPs and SWPLD Registers...
	reset-done message|QSFPs and SWPLD Registers reset done.
	T
	klog_has "Halvo-4180-YVRK-Q3-32D HVK02 chip found." || fail "no hvk08 probe message"
	klog_has "Halvo-4180-YVRK-Q3-32D HVK03 chip found." || fail "no hvk07 probe message"
}

after_probe() {
	for n in 1 8 9 16; do
		expect_show $D8/qsfp${n}_rstn 1
		expect_show $D8/qsfp${n}_lpmod 1
		expect_show $D8/qsfp${n}_modsel 0
		expect_show $D8/qsfp${n}_reset 0
	done
	for n in 17 32; do
		expect_show $D7/qsfp${n}_rstn 1
		expect_show $D7/qsfp${n}_reset 0
	done
	expect_show $D7/sfp0_tx_en 1
	expect_show $D7/sfp0_led 0
	expect_reg $A 72 0x7f
}

port_bits() {
	# slot s of a port is bit 7 - s % 8 of base + s / 8
	for g in "rstn 11 12" "lpmod 21 22" "modsel 31 32"; do
		set -- $g
		check_bits rw $D8 $A <<-T
		qsfp1_$1 $2 7
		qsfp8_$1 $2 0
		qsfp9_$1 $3 7
		qsfp16_$1 $3 0
		T
		check_bits rw $D7 $B <<-T
		qsfp17_$1 $2 7
		qsfp28_$1 $3 4
		T
	done
	for g in "prs 51 52" "int 61 62"; do
		set -- $g
		check_bits ro $D8 $A <<-T
		qsfp1_$1 $2 7
		qsfp8_$1 $2 0
		qsfp9_$1 $3 7
		qsfp13_$1 $3 3
		T
		check_bits ro $D7 $B <<-T
		qsfp24_$1 $2 0
		qsfp32_$1 $3 0
		T
	done
}

registers() {
	for a in $A $B; do
		reg_set $a 01 0x0c; reg_set $a f0 7; reg_set $a f1 11; reg_set $a f2 24
		reg_set $a 51 0x81; reg_set $a 52 0x42
	done
	for d in $D8 $D7; do
		expect_show $d/code_ver 0x0c
		expect_show $d/code_day 7
		expect_show $d/code_month 11
		expect_show $d/code_year 24
		expect_show $d/modprs_reg1 0x81
		expect_show $d/modprs_reg2 0x42
	done
	check_bits rw $D8 $A <<-T
	led_test_amb 08 0
	led_test_grn 08 1
	led_test_blink 08 3
	led_test_src_sel 08 7
	rst_pld_soft 10 0
	sync_clk_sel0 04 0
	sync_clk_sel1 04 1
	T
	check_bits ro $D8 $A <<-T
	sync_cpld 04 6
	sync_presence 04 7
	hitless_en 39 0
	T
	check_bits ro $D7 $B <<-T
	hitless_en 39 0
	T
	reg_set $A 04 0x80
	expect_store $D8/sync_clk_sel1 1 OK
	expect_reg $A 04 0x82
	expect_show $D8/sync_presence 1
	expect_store $D7/scratch 5c OK
	expect_reg $B 0f 0x5c
	expect_show $D7/scratch 5c
}

reset_flags() {
	log_clear
	expect_store $D8/qsfp3_reset 200 OK
	expect_show $D8/qsfp3_reset 200
	expect_show $D8/qsfp4_reset 0
	expect_store $D8/qsfp3_reset 256 ERANGE
	expect_store $D8/qsfp3_reset 0x1 EINVAL
	expect_show $D8/qsfp3_reset 200
	expect_store $D7/qsfp32_reset 7 OK
	expect_show $D7/qsfp32_reset 7
	expect_eq "transfers of the reset flags" 0 "$(($(log_count $A) + $(log_count $B)))"
}

port_leds() {
	expect_store $D8/qsfp5_led ff OK
	expect_reg $A 94 0xff
	expect_store $D8/qsfp5_led 100 ERANGE
	expect_reg $A 94 0xff
	reg_set $B 9f 0x3a
	expect_show $D7/qsfp32_led 0x3a
	expect_store $D7/qsfp17_led 0x0B OK
	expect_reg $B 90 0x0b
	expect_show $D7/qsfp17_led 0x0b
}

sfp() {
	reg_set $B 71 0x70
	expect_show $D7/sfp0_tx_fault 1
	expect_show $D7/sfp0_rx_los 1
	expect_show $D7/sfp0_prs 1
	reg_set $B 71 0x8f
	expect_show $D7/sfp0_tx_fault 0
	expect_show $D7/sfp0_prs 0
	reg_set $B 72 0x4f
	expect_store $D7/sfp0_tx_en 1 OK
	expect_reg $B 72 0xcf
	expect_store $D7/sfp0_led 4 EINVAL
	expect_store $D7/sfp0_led 2 OK
	expect_reg $B 72 0xef
	expect_show $D7/sfp0_led 2
	check_bits rw $D7 $B <<-T
	sfp0_tx_en 72 7
	T
	expect_eq "hvk08 writes to 0x72" "" "$(log_get | awk -v a=$A '$2 == "W" && $3 == a && $4 == "72"')"
}

unload() {
	expect_unload "$A $B" hvk08 hvk07
}

run_case files
run_case probe_sequence
run_case after_probe
run_case port_bits
run_case registers
run_case reset_flags
run_case port_leds
run_case sfp
run_case unload
