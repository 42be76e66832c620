# Q2 board switch-board CPLD hvk09 and CPU CPLD hvk18: identity values
# read once at probe, power, alert and LED bits, the watchdog.
SUITE=q2_board
W=32 C=31

stub_load $W $C
for m in hvk09 hvk18; do insmod $MODS/$m.ko; done
reg_set $W 01 0x06; reg_set $W 02 0xa3; reg_set $W 03 0x85
reg_set $C 00 0x2b; reg_set $C 02 0x13
klog_clear
log_clear
DW=$(new_dev hvk09 $W)
DC=$(new_dev hvk18 $C)
PROBE_LOG=$(log_get)

HVK09_RW="psu2_eeprom_wp 12 2
psu2_pson 12 3
psu1_eeprom_wp 12 6
psu1_pson 12 7
console_sel 51 1"
HVK09_RO="psu2_alert 11 1
psu2_ok 11 2
psu2_pres 11 3
psu1_alert 11 4
psu1_ok 11 5
psu1_pres 11 6
vcc_mac_1v2 21 0
vcc_bmc_1v15 21 1
vcc_bmc_1v2 21 2
vcc_mac_1v8 21 3
vcc_2V5 21 4
vcc_3v3_ct 21 5
vcc_3v3 21 6
vcc_5v 21 7
vcc_mac_pll_0v8 22 4
vcc_mac_0v8 22 5
vcc_mac_avs_0v91 22 6
stv_avs0 25 0
stv_avs1 25 1
stv_avs2 25 2
stv_avs3 25 3
stv_avs4 25 4
stv_avs5 25 5
stv_avs6 25 6
stv_avs7 25 7
fan_alert_n 26 0
psu_int_n 26 1
hvk02_int_n 27 0
hvk03_int_n 27 1
cpld_misc_int_n 28 0
cpld_op_mod_int_n 28 1
cpld_psu_fan_int_n 28 2
synce_int_n 29 3
i210_smb_alrt_n 29 4
vr_3v3_alrt_n 29 5
vcore_alrt_n 29 6
vr_0v8_alrt_n 29 7
cpu_thrml_int_n 2a 0
vr_3v3_hot_n 2a 1
vcore_hot_n 2a 2
vr_0v8_hot_n 2a 3
vr_3v3_fault_n 2a 5
vcore_fault_n 2a 6
vr_0v8_fault_n 2a 7
mac_pcie_alrt_n 2b 2
synce_prs_n 2b 3
mac_pcie_wake_n 2b 4
i210_pcie_wake_n 2b 5"
# file register shift maximum (LED fields are two bits wide but led_sys)
HVK09_LEDS="led_psu2 41 0 3
led_psu1 41 2 3
led_fan 42 0 3
led_sys 42 2 7
fan4_led 46 0 2
fan3_led 46 2 2
fan2_led 46 4 2
fan1_led 46 6 2
fan6_led 47 4 2
fan5_led 47 6 2"
HVK18_RO="cpu_pwr_err 08 0
boot_fail 08 2
bios_switchover 08 3
wd_reset 08 4
warm_reset 08 6
cold_reset 08 7
cpu_pwr_1v35 0a 0
cpu_pwr_1v8 0a 1
cpu_pwr_3v3 0a 2
cpu_pwr_1v0 0a 3
cpu_pwr_1v1 0a 4
cpu_pwr_core 0a 5
cpu_pwr_vddr 0a 6
cpu_pwr_1v5 0a 7"


files() {
	expect_files $DW "swbd_id 444 swbd_version 444 cpld_version 444
		cpld_type 444 scratch 644
		$(files_of "$HVK09_RW" 644) $(files_of "$HVK09_RO" 444)
		$(files_of "$HVK09_LEDS" 644)"
	expect_files $DC "cpld_major_version 444 cpld_minor_version 444
		board_revision 444 board_type 444 scratch 644 wd_punch 644
		wd_enable 644 wd_timer 644 cpu_cpld_upgrade 644
		$(files_of "$HVK18_RO" 444)"
}

# identity is read once at probe and answered from the record
identity() {
	echo "$PROBE_LOG" > /tmp/probe.log
	for t in "$W 01 02 03 03" "$C 00 00 02 02"; do
		set -- $t
		a=$1
		shift
		expect_eq "probe reads of 0x$a" "$*" \
			"$(awk -v a=$a '$3 == a { printf "%s%s%s", s, $2 == "W" ? "W" : "", $4; s = " " }' /tmp/probe.log)"
	done
	for m in "SWPLD1" "CPUCPLD"; do
		klog_has "Halvo-4180-Yvrk-Q2 $m chip found." || fail "no $m probe message"
	done
	for a in $W $C; do reg_set $a 00 0xff; reg_set $a 01 0xff; reg_set $a 02 0xff; reg_set $a 03 0xff; done
	log_clear
	expect_show $DW/swbd_id "0x06: TQRB517M"
	expect_show $DW/swbd_version "EVT: 0xa3"
	expect_show $DW/cpld_type "0x01 Test type"
	expect_show $DW/cpld_version 0x05
	expect_show $DC/cpld_major_version 0x0b
	expect_show $DC/cpld_minor_version 0x02
	expect_show $DC/board_revision "0x03 X03"
	expect_show $DC/board_type "0x01 Deverton CPU Platform"
	for a in $W $C; do expect_transfers $a 0 "identity files"; done
}

# name tables of the identity values, each probed afresh
identity_names() {
	while IFS='|' read id ver id_text ver_text; do
		del_dev $W
		reg_set $W 01 $id; reg_set $W 02 $ver; reg_set $W 03 0x3f
		DW=$(new_dev hvk09 $W)
		expect_show $DW/swbd_id "$id_text"
		expect_show $DW/swbd_version "$ver_text"
		expect_show $DW/cpld_type "0x00 Official type"
		expect_show $DW/cpld_version 0x3f
	done <<-T
	0x07|0x05|0x07: Unkown|MP: 0x05
	0x00|0xb1|0x00: Unkown|DVT: 0xb1
	0x06|0xc0|0x06: TQRB517M|Unknown: 0xc0
	0xff|0x31|0xff: Unkown|Unknown: 0x31
	T
	while IFS='|' read v rev type; do
		del_dev $C
		reg_set $C 02 $v
		DC=$(new_dev hvk18 $C)
		expect_show $DC/board_revision "$rev"
		expect_show $DC/board_type "$type"
	done <<-T
	0x00|0x00 X00|0x00 BROADWELL-DE CPU Platform
	0x22|0x02 X02|0x02 RESERVED
	0xf4|0x04 RSVD|0x0f RESERVED
	T
}

# a failed probe read is reported by the files it feeds, with no transfer
identity_errors() {
	del_dev $W
	fail_read $W 0x03
	DW=$(new_dev hvk09 $W)
	fail_none $W
	del_dev $C
	fail_read $C 0x00
	DC=$(new_dev hvk18 $C)
	fail_none $C
	log_clear
	expect_show $DW/cpld_type EIO
	expect_show $DW/cpld_version EIO
	expect_show $DW/swbd_version "Unknown: 0x31"
	expect_show $DC/cpld_major_version EIO
	expect_show $DC/cpld_minor_version EIO
	expect_show $DC/board_revision "0x04 RSVD"
	for a in $W $C; do expect_transfers $a 0 "identity files"; done
}

scratch() {
	check_hex_scratch $DW/scratch $W 0f
	check_hex_scratch $DC/scratch $C 01
}

switch_bits() {
	echo "$HVK09_RW" | check_bits rw $DW $W
	echo "$HVK09_RO" | check_bits ro $DW $W
}

leds() {
	while read f r s max; do
		reg_set $W $r 0x00
		expect_store $DW/$f $max OK
		expect_reg $W $r $(hex2 $((max << s)))
		expect_show $DW/$f $max
		log_clear
		expect_store $DW/$f $((max + 1)) EINVAL
		expect_transfers $W 0 "$f refused"
		# the show is the whole field, also a code the store refuses
		m=$(( (max == 7 ? 7 : 3) << s ))
		reg_set $W $r 0xff
		expect_show $DW/$f $((m >> s))
		expect_store $DW/$f 1 OK
		expect_reg $W $r $(hex2 $(( (0xff & ~m) | (1 << s) )))
	done <<-T
	$HVK09_LEDS
	T
}

watchdog() {
	i=0
	for s in 15 20 30 40 50 60 65 70; do
		reg_set $C 06 $(hex2 $(( (i << 4) | 0x89 )))
		expect_show $DC/wd_timer "0x0$i ${s}sec"
		i=$((i + 1))
	done
	reg_set $C 06 0x8f
	expect_store $DC/wd_timer 5 OK
	expect_reg $C 06 0xdf
	expect_show $DC/wd_timer "0x05 60sec"
	log_clear
	for v in 8 a 0x8; do expect_store $DC/wd_timer $v EINVAL; done
	expect_store $DC/wd_timer 100 ERANGE
	expect_transfers $C 0 "refused watchdog stores"
	expect_reg $C 06 0xdf
	# the watchdog bits take hexadecimal text
	check_bits rw $DC $C <<-T
	wd_punch 06 0
	wd_enable 06 3
	T
	reg_set $C 06 0x00
	expect_store $DC/wd_enable 0x1 OK
	expect_reg $C 06 0x08
	expect_store $DC/wd_punch 0x2 EINVAL
	expect_reg $C 06 0x08
}

cpu_bits() {
	echo "$HVK18_RO" | check_bits ro $DC $C
	check_bits rw $DC $C <<-T
	cpu_cpld_upgrade 0b 0
	T
	expect_store $DC/cpu_cpld_upgrade 0x1 EINVAL
	for f in cpld_major_version board_type cold_reset cpu_pwr_1v5; do
		expect_store $DC/$f 1 EACCES
	done
}

bus_errors() {
	# file chip register text: a failed read is reported and nothing written
	while read f d a r v; do
		eval d=\$$d
		fail_read $a 0x$r
		log_clear
		klog_clear
		expect_show $d/$f EIO
		expect_store $d/$f $v EIO
		expect_eq "$f writes after a failed read" "" "$(log_writes $a)"
		klog_has "CPLD READ ERROR: reg(0x$r) err -5" || fail "$f: no read error logged"
		fail_none $a
		fail_write $a 0x$r
		expect_store $d/$f $v EIO
		klog_has "CPLD WRITE ERROR: reg(0x$r) err -5" || fail "$f: no write error logged"
		fail_none $a
	done <<-T
	fan1_led DW $W 46 1
	console_sel DW $W 51 1
	wd_timer DC $C 06 3
	T
	fail_read $W 0x0f
	expect_show $DW/scratch EIO
	expect_store $DW/scratch 5a OK
	fail_none $W
	expect_reg $W 0f 0x5a
}

unload() {
	expect_unload "$W $C" hvk09 hvk18
}

run_case files
run_case identity
run_case identity_names
run_case identity_errors
run_case scratch
run_case switch_bits
run_case leds
run_case watchdog
run_case cpu_bits
run_case bus_errors
run_case unload
