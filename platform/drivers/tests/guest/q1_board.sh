# Q1 board system CPLD hvk06 (power supplies, port resets and presence,
# LEDs, software reset flags, the bulk reset file) and CPU CPLD hvk16 with
# the reset cause kept from probe and the reset-log clear pulse.
SUITE=q1_board
S=60 C=65

stub_load $S $C
for m in hvk06 hvk16; do insmod $MODS/$m.ko; done
reg_set $C 24 0x5c
reg_set $C 02 0x99
klog_clear
log_clear
D1=$(new_dev hvk06 $S)
DC=$(new_dev hvk16 $C)
PROBE_LOG=$(log_get)

HVK06_RW="psu1_power_ok 03 0
psu2_power_ok 03 1
i2c_sw1_rstn 09 0
i2c_sw4_rstn 09 3
i2c_sw7_rstn 09 6
i2c_mux1_sel 27 0
i2c_mux2_sel 27 1
jtag_bus_sel 27 2
jtag_sw_sel 27 3
jtag_sw_oe 27 4
eeprom_wp 27 5
stv_spi_wp 27 6"
HVK06_RO="psu1_present 02 0
psu2_present 02 1
psu1_pwr_ok 02 2
psu2_pwr_ok 02 3
psu1_input_ok 02 4
psu2_input_ok 02 5"
HVK16_RW="wd1_rst_log_clr 02 6
wd1_os_done 02 7
wd2_test_mode 03 0
wd2_wdt 03 1
wd2_boot_dev_sel 03 2
wd2_upd_boot_dev_sel 03 3
wd2_enable 03 4
soft_rst 04 0
cpu_jtag_rst 04 1
cold_rst 04 3
i210_rst_l_mask 04 5
jtag_sel 07 3"
HVK16_RO="board_power_cat 00 0
wd1_lt_spi_cs_sel 02 3
wd1_spi_cs_sel 02 4
pwr_rail1_p3v3_pg 05 0
pwr_rail1_p1v5_pg 05 1
pwr_rail1_p1v05_pg 05 2
pwr_rail1_p0v6_vtt_pg 05 3
pwr_rail1_ddr4_vpp_pg 05 4
pwr_rail1_slp_s3_n 05 5
pwr_rail1_xdp_syspwok 05 6
pwr_rail1_procpwrgd_pch 05 7
pwr_rail2_p1v2 06 0
pwr_rail2_pvccscfusesus 06 1
pwr_rail2_pvcckrhv 06 2
pwr_rail2_p1v8 06 3
pwr_rail2_p5v 06 4"

files() {
	expect_files $D1 "pcb_ver 444 cpld_ver 444 $(files_of "$HVK06_RW" 644)
		$(files_of "$HVK06_RO" 444) i2c_sw2_rstn 644 i2c_sw3_rstn 644
		i2c_sw5_rstn 644 i2c_sw6_rstn 644 psu1_led 644 psu2_led 644
		hvk24 644 sys_led 644 bulk_qsfp_reset 644
		$(port_names qsfp%d_rstn 644 1 36) $(port_names qsfp%d_mod_prsnt 444 1 36)
		$(port_names qsfp%d_reset 644 1 36)"
	expect_files $DC "pcb_ver 444 cpld_ver 444 lsb_post_code 444
		msb_post_code 444 reset_cause 444 $(files_of "$HVK16_RW" 644)
		$(files_of "$HVK16_RO" 444)"
}

# the probe of the CPU CPLD: the cause is kept, then the log bit pulsed
probe() {
	while read m; do
		klog_has "$m" || fail "no '$m' logged"
	done <<-T
	Halvo-4180-Yvrk-Q1 CPLD1 chip found.
	Halvo-4180-Yvrk-Q1 CPU CPLD chip found.
	[CPU CPLD]: Clear RST reason
	[CPU CPLD]: Clear RST reason .. done
	T
	echo "$PROBE_LOG" > /tmp/probe.log
	got=$(awk -v a=$C '$3 == a { printf "%s%s %s=%s", s, $2, $4, $5; s = " " }' /tmp/probe.log)
	expect_eq "CPU CPLD probe transfers" "R 24=5c R 02=99 W 02=d9 W 02=99" "$got"
	expect_eq "system CPLD probe transfers" 0 \
		"$(awk -v c=$C '$3 != c' /tmp/probe.log | wc -l)"
	t0=$(awk -v a=$C '$2 == "W" && $3 == a && $5 == "d9" { print $1 }' /tmp/probe.log)
	t1=$(awk -v a=$C '$2 == "W" && $3 == a && $5 == "99" { print $1 }' /tmp/probe.log)
	[ $((t1 - t0)) -ge 200 ] || fail "log clear held $((t1 - t0)) ms"
	log_clear
	reg_set $C 24 0x01
	expect_show $DC/reset_cause 5c
	expect_transfers $C 0 "reset_cause"
}

# a failed read of the cause (or of the log register) leaves the log alone
probe_read_fails() {
	for r in 24 02; do
		del_dev $C
		fail_read $C 0x$r
		log_clear
		klog_clear
		d=$(new_dev hvk16 $C)
		expect_eq "writes after a failed read of 0x$r" "" "$(log_writes $C)"
		klog_has "CPLD READ ERROR: reg(0x$r) err -5" || fail "0x$r: no read error"
		klog_has "[CPU CPLD]register 0x02 not pulsed (-5)" || fail "0x$r: no skip logged"
		klog_has "Clear RST reason" && fail "0x$r: pulse logged"
		fail_none $C
	done
	expect_show $d/reset_cause 01
	del_dev $C
	fail_read $C 0x24
	d=$(new_dev hvk16 $C)
	fail_none $C
	log_clear
	expect_show $d/reset_cause EIO
	expect_transfers $C 0 "reset_cause after a failed probe read"
	del_dev $C
	DC=$(new_dev hvk16 $C)
}

system_bits() {
	echo "$HVK06_RW" | check_bits rw $D1 $S
	echo "$HVK06_RO" | check_bits ro $D1 $S
	# per-port resets: 0x04-0x06 and 0x08 eight ports each, 0x07 four
	check_bits rw $D1 $S <<-T
	qsfp1_rstn 04 0
	qsfp8_rstn 04 7
	qsfp9_rstn 05 0
	qsfp16_rstn 05 7
	qsfp17_rstn 06 0
	qsfp24_rstn 06 7
	qsfp25_rstn 07 0
	qsfp28_rstn 07 3
	qsfp29_rstn 08 0
	qsfp36_rstn 08 7
	T
	# presence: ports 1-28 from 0x20, 29-36 in 0x1f
	check_bits ro $D1 $S <<-T
	qsfp1_mod_prsnt 20 0
	qsfp16_mod_prsnt 21 7
	qsfp17_mod_prsnt 22 0
	qsfp25_mod_prsnt 23 0
	qsfp28_mod_prsnt 23 3
	qsfp29_mod_prsnt 1f 0
	qsfp36_mod_prsnt 1f 7
	T
	for t in "0xfc 0x0 R0A" "0x01 0x1 R0B" "0x02 0x2 R01" "0xf7 0x3 Reserved"; do
		set -- $t
		reg_set $S 00 $1
		expect_show $D1/pcb_ver "$2 $3"
	done
	reg_set $S 01 0x0a
	expect_show $D1/cpld_ver 0x0a
}

leds() {
	# file register shift maximum
	while read f r s max; do
		reg_set $S $r 0x00
		expect_store $D1/$f $max OK
		expect_reg $S $r $(hex2 $((max << s)))
		expect_show $D1/$f $max
		log_clear
		expect_store $D1/$f $((max + 1)) EINVAL
		expect_transfers $S 0 "$f refused"
		reg_set $S $r 0xff
		expect_store $D1/$f 1 OK
		expect_reg $S $r $(hex2 $(( (0xff & ~(max << s)) | (1 << s) )))
	done <<-T
	psu1_led 59 0 3
	psu2_led 59 2 3
	hvk24 59 4 3
	sys_led 60 4 15
	T
}

reset_flags() {
	log_clear
	expect_store $D1/qsfp5_reset 200 OK
	expect_show $D1/qsfp5_reset 200
	expect_show $D1/qsfp6_reset 0
	expect_store $D1/qsfp36_reset 255 OK
	expect_store $D1/qsfp5_reset 256 ERANGE
	expect_store $D1/qsfp5_reset 0x1 EINVAL
	expect_show $D1/qsfp5_reset 200
	expect_show $D1/qsfp36_reset 255
	expect_transfers $S 0 "reset flags"
}

bulk_reset() {
	for r in 04 05 06 08; do reg_set $S $r 0x5a; done
	reg_set $S 07 0xa5
	expect_store $D1/qsfp5_reset 9 OK
	expect_store $D1/qsfp36_reset 1 OK
	klog_clear
	log_clear
	expect_store $D1/bulk_qsfp_reset 1 OK
	expect_eq "release writes" "04=ff 05=ff 06=ff 07=af 08=ff" "$(log_writes $S)"
	expect_eq "release reads" "07 04 05 06 07 08" "$(log_reads $S)"
	klog_has "[CPLD1]QSFP_RESET_REG: 0xff, 0xff, 0xff,0xaf, 0xff" || fail "no release dump"
	for n in $(seq 1 36); do
		[ "$(cat $D1/qsfp${n}_reset)" = 0 ] || fail "qsfp${n}_reset kept after the release"
	done
	expect_show $D1/bulk_qsfp_reset "255 255 255 175 255"
	reg_set $S 07 0x3c
	log_clear
	expect_store $D1/bulk_qsfp_reset 0 OK
	expect_eq "hold writes" "04=00 05=00 06=00 07=30 08=00" "$(log_writes $S)"
	klog_has "[CPLD1]QSFP_RESET_REG: 0x00, 0x00, 0x00,0x30, 0x00" || fail "no hold dump"
	expect_show $D1/qsfp1_rstn 0
	expect_show $D1/qsfp36_rstn 0
	log_clear
	for v in 2 -1 0x1; do
		expect_store $D1/bulk_qsfp_reset $v EINVAL
	done
	expect_store $D1/bulk_qsfp_reset 256 ERANGE
	expect_transfers $S 0 "refused bulk stores"
}

bulk_reset_errors() {
	reg_set $S 07 0x90
	expect_store $D1/qsfp2_reset 4 OK
	# the kept nibble cannot be read: nothing is written
	fail_read $S 0x07
	log_clear
	expect_store $D1/bulk_qsfp_reset 1 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $S)"
	fail_none $S
	# a failed write is reported; the others are still made
	fail_write $S 0x05
	log_clear
	expect_store $D1/bulk_qsfp_reset 1 EIO
	expect_eq "writes around a failed one" "04=ff 05=ERR 06=ff 07=9f 08=ff" "$(log_writes $S)"
	fail_none $S
	expect_show $D1/qsfp2_reset 4
	fail_read $S 0x06
	expect_show $D1/bulk_qsfp_reset EIO
	fail_none $S
}

cpu_cpld() {
	echo "$HVK16_RW" | check_bits rw $DC $C
	echo "$HVK16_RO" | check_bits ro $DC $C
	for t in "0x0b 0xb R0B" "0x03 0x3 R01" "0xfa 0xa R0A" "0x0c 0xc R01" "0x00 0x0 R01"; do
		set -- $t
		reg_set $C 00 $1
		expect_show $DC/pcb_ver "$2 $3"
	done
	reg_set $C 08 0x7e
	expect_show $DC/lsb_post_code 0xe
	expect_show $DC/msb_post_code 0x7
	reg_set $C 01 0x21
	expect_show $DC/cpld_ver 0x21
	for f in pcb_ver reset_cause pwr_rail2_p5v lsb_post_code; do
		expect_store $DC/$f 1 EACCES
	done
}

unload() {
	expect_unload "$S $C" hvk06 hvk16
}

run_case files
run_case probe
run_case probe_read_fails
run_case system_bits
run_case leds
run_case reset_flags
run_case bulk_reset
run_case bulk_reset_errors
run_case cpu_cpld
run_case unload
