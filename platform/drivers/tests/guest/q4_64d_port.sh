# Q4-64D port CPLDs hvk02 (ports 1-16, 33-48, SFP 65, 66) and hvk03
# (ports 17-32, 49-64).
SUITE=q4_64d_port
A=41 B=45

stub_load $A $B
insmod $MODS/hvk02.ko
insmod $MODS/hvk03.ko
for a in $A $B; do
	reg_set $a 30 0x11; reg_set $a 31 0x22; reg_set $a 32 0x33; reg_set $a 33 0x44
	reg_set $a 34 0x01; reg_set $a 38 0x02; reg_set $a 3c 0xa0; reg_set $a 44 0xff
done
klog_clear
log_clear
D2=$(new_dev hvk02 $A)
D3=$(new_dev hvk03 $B)

q4_files() {	# ports sfp
	l="scratch 644 code_ver 444 board_ver 444 led_test_amb 644 led_test_grn 644
	   led_test_blink 644 led_test_src_sel 644 rst_pld_soft 644
	   modprs_reg1 444 modprs_reg2 444 modprs_reg3 444 modprs_reg4 444
	   code_day 444 code_month 444 code_year 444"
	for p in $1; do
		l="$l port_${p}_rst 644 port_${p}_lpmod 644 port_${p}_modsel 644
		   port_${p}_prs 444 port_${p}_led 644 port_${p}_brknum 644"
	done
	[ "$2" = sfp ] && l="$l port_65_tx_fault 444 port_65_rx_los 444 port_65_prs 444
		port_66_tx_fault 444 port_66_rx_los 444 port_66_prs 444
		port_65_tx_en 644 port_65_led 644 port_66_tx_en 644 port_66_led 644"
	echo "$l"
}
P2="$(seq 1 16) $(seq 33 48)"
P3="$(seq 17 32) $(seq 49 64)"

files() {
	expect_files $D2 "$(q4_files "$P2" sfp)"
	expect_files $D3 "$(q4_files "$P3")"
}

probe_sequence() {
	reset="38=ff 39=ff 3a=ff 3b=ff 34=ff 35=ff 36=ff 37=ff 30=ff 31=ff 32=ff 33=ff 30=00 31=00 32=00 33=00"
	expect_eq "hvk02 probe writes" "$reset 44=00" "$(log_writes $A)"
	expect_eq "hvk03 probe writes" "$reset" "$(log_writes $B)"
	expect_held 500 33=ff 30=00 $A $B
	expect_klog_rows HVK02 HVK03 <<-T
	first dump|QSFP_RESET_REG: 0x11, 0x22, 0x33, 0x44
	lpmode dump|QSFP_LPMODE_REG: 0x01, 0x00, 0x00, 0x00
	modsel dump|QSFP_MODSEL_REG: 0x02, 0x00, 0x00, 0x00
	presence dump|QSFP_MODPRES_REG: 0xa0, 0x00, 0x00, 0x00
	second dump|QSFP_RESET_REG: 0x00, 0x00, 0x00, 0x00
	second modsel dump|QSFP_MODSEL_REG: 0xff, 0xff, 0xff, 0xff
	reset message|Reseting PORTs ...
	reset-done message|PORTs reset done.
	T
	klog_has "Halvo HVK02 chip found." || fail "no hvk02 probe message"
	klog_has "Halvo HVK03 chip found." || fail "no hvk03 probe message"
}

after_probe() {
	for p in 1 16 33 48; do
		expect_show $D2/port_${p}_rst 0
		expect_show $D2/port_${p}_lpmod 1
		expect_show $D2/port_${p}_modsel 1
	done
	for p in 17 32 49 64; do
		expect_show $D3/port_${p}_rst 0
		expect_show $D3/port_${p}_modsel 1
	done
	for f in port_65_tx_en port_66_tx_en port_65_led port_66_led; do
		expect_show $D2/$f 0
	done
	expect_reg $B 44 0xff
}

port_bits() {
	# slot s of a port is bit s % 8 of base + s / 8
	for g in "rst 30 31 32 33" "lpmod 34 35 36 37" "modsel 38 39 3a 3b"; do
		set -- $g
		check_bits rw $D2 $A <<-T
		port_1_$1 $2 0
		port_8_$1 $2 7
		port_9_$1 $3 0
		port_16_$1 $3 7
		port_33_$1 $4 0
		port_48_$1 $5 7
		T
		check_bits rw $D3 $B <<-T
		port_17_$1 $2 0
		port_25_$1 $3 0
		port_49_$1 $4 0
		port_64_$1 $5 7
		T
	done
	check_bits ro $D2 $A <<-T
	port_1_prs 3c 0
	port_12_prs 3d 3
	port_40_prs 3e 7
	port_41_prs 3f 0
	T
	check_bits ro $D3 $B <<-T
	port_17_prs 3c 0
	port_56_prs 3e 7
	port_64_prs 3f 7
	T
}

registers() {
	for a in $A $B; do
		reg_set $a 01 0xab; reg_set $a 02 0xfd
		reg_set $a f0 31; reg_set $a f1 12; reg_set $a f2 0x19
		reg_set $a 3c 0x01; reg_set $a 3d 0x80; reg_set $a 3e 0xc3; reg_set $a 3f 0x00
	done
	for d in $D2 $D3; do
		expect_show $d/code_ver 0xab
		expect_show $d/board_ver 0x05
		expect_show $d/code_day 31
		expect_show $d/code_month 12
		expect_show $d/code_year 25
		expect_show $d/modprs_reg1 0x01
		expect_show $d/modprs_reg2 0x80
		expect_show $d/modprs_reg3 0xc3
		expect_show $d/modprs_reg4 0x00
	done
	check_bits rw $D2 $A <<-T
	led_test_amb 08 0
	led_test_grn 08 1
	led_test_blink 08 3
	led_test_src_sel 08 7
	rst_pld_soft 10 0
	T
	check_bits rw $D3 $B <<-T
	led_test_src_sel 08 7
	T
	expect_store $D3/scratch A5 OK
	expect_reg $B 00 0xa5
	expect_show $D3/scratch a5
	expect_store $D2/scratch 0xa5 OK
	expect_show $D2/scratch a5
}

led_code() {
	expect_store $D2/port_1_led 1234 OK
	expect_reg $A 90 0x34
	expect_reg $A 91 0x12
	expect_show $D2/port_1_led 0x1234
	log_clear
	expect_store $D2/port_1_led 10000 ERANGE
	expect_store $D2/port_1_led xyz EINVAL
	expect_transfers $A 0 "refused LED stores"
	expect_store $D2/port_33_led abcd OK	# slot 16
	expect_reg $A b0 0xcd
	expect_reg $A b1 0xab
	reg_set $B ce 0x07; reg_set $B cf 0xf0	# slot 31
	expect_show $D3/port_64_led 0xf007
	expect_store $D3/port_17_led 0x5 OK
	expect_show $D3/port_17_led 0x0005
}

breakout() {
	reg_set $A d0 0x5a
	expect_show $D2/port_1_brknum 0xa
	expect_show $D2/port_2_brknum 0x5
	expect_store $D2/port_2_brknum f OK
	expect_reg $A d0 0xfa
	expect_store $D2/port_2_brknum 3 OK
	expect_reg $A d0 0x3a
	expect_store $D2/port_2_brknum 10 EINVAL
	expect_store $D2/port_1_brknum 0xC OK
	expect_reg $A d0 0x3c
	expect_store $D3/port_64_brknum 9 OK		# slot 31: 0xdf high nibble
	expect_reg $B df 0x90
}

sfp() {
	reg_set $A 45 0x35
	while read f v; do expect_show $D2/$f $v; done <<-T
	port_65_prs 1
	port_65_rx_los 0
	port_65_tx_fault 1
	port_66_prs 1
	port_66_rx_los 1
	port_66_tx_fault 0
	T
	reg_set $A 44 0xf3
	expect_store $D2/port_65_led 4 EINVAL
	expect_reg $A 44 0xf3
	expect_store $D2/port_65_led 3 OK
	expect_reg $A 44 0xff
	reg_set $A 44 0x53
	expect_store $D2/port_65_led 3 OK
	expect_reg $A 44 0x5f
	expect_show $D2/port_65_led 3
	expect_store $D2/port_66_led 2 OK
	expect_reg $A 44 0x9f
	expect_show $D2/port_66_led 2
	check_bits rw $D2 $A <<-T
	port_65_tx_en 44 0
	port_66_tx_en 44 4
	T
	expect_eq "hvk03 writes to 0x44" "" "$(log_get | awk -v a=$B '$2 == "W" && $3 == a && $4 == "44"')"
}

unload() {
	expect_unload "$A $B" hvk02 hvk03
}

run_case files
run_case probe_sequence
run_case after_probe
run_case port_bits
run_case registers
run_case led_code
run_case breakout
run_case sfp
run_case unload
