# Q3-32D CPU CPLD hvk05: identity, BIOS, power rails, watchdog, boot timer,
# interrupts, resets, reset cause saved at probe.
SUITE=q3_32d_cpu
A=31

stub_load $A
insmod $MODS/hvk05.ko
reg_set $A 08 0x9e
klog_clear
log_clear
D=$(new_dev hvk05 $A)

# file register bit, for every plain bit file
RW_BITS="globe_rst 03 1
rst_bios_bak 03 4
bios_sel 03 5
bios_wp 04 2
wd_punch 06 0
wd_enable 06 3
pwr_1v24_en 09 0
pwr_1v8_en 09 1
pwr_3v3_en 09 2
pwr_1v15_cpld_en 09 3
pwr_1v15_ram_en 09 4
pwr_1v05_en 09 5
pwr_1v05_vnn_en 09 6
pwr_1v2_vddq_en 09 7
pwr_2v5_vpp_en 0c 0
pwr_0v6_vtt_en 0c 1
brd_bios_wd_en 10 3
int_thermtrip_msk 15 5
int_hot_cpld_msk 15 6
int_tmp75_msk 16 4
int_mcerr_msk 16 5
int_ierr_msk 16 6
int_fatal_err_msk 16 7
int_mb_msk 17 4
int_op_mod_msk 17 5
int_psu_fan_msk 17 6
int_psu_pwr_msk 17 7
rst_pld_soft 20 0
rst_pwr_down 20 1
rst_cpu_btn 20 2
rst_rstic 20 3
rst_cpu_rtc 21 1
rst_cpu_rtest 21 2
rst_async 21 3
rst_mr 21 4
rst_tpm 22 0"
RO_BITS="pwr_status_1v24 0a 0
pwr_status_1v8 0a 1
pwr_status_3v3 0a 2
pwr_status_1v15 0a 3
pwr_status_1v15_ram 0a 4
pwr_status_1v05 0a 5
pwr_status_1v05_vnn 0a 6
pwr_status_1v2_vddq 0a 7
pwr_status_2v5_vpp 0d 0
pwr_status_0v6_vtt 0d 1
pwr_status_mb_pwr 0d 6
pwr_status_hw_en_pwr 0d 7
brd_boot_success 10 0
brd_boot_bios_rec 10 7
brd_rmt_access 11 3
brd_usb_oc 11 4
brd_thermal_in 11 5
brd_thermal_out 11 6
brd_tpm_pirq 11 7
int_thermtrip 15 1
int_hot_cpld 15 2
int_tmp75 16 0
int_mcerr 16 1
int_ierr 16 2
int_fatal_err 16 3
int_mb 17 0
int_op_mod 17 1
int_psu_fan 17 2
int_psu_pwr 17 3
hitless_en 39 0"

files() {
	l="code_ver 444 board_type 444 board_ver 444 scratch 644 margin_ctrl 644
	   wd_timer 644 reset_cause 444 brd_boot_timer 644 code_day 444
	   code_month 444 code_year 444"
	l="$l $(echo "$RW_BITS" | awk '{ printf "%s 644 ", $1 }')"
	l="$l $(echo "$RO_BITS" | awk '{ printf "%s 444 ", $1 }')"
	expect_files $D "$l"
	expect_eq "number of files" 77 "$(echo $l | wc -w | awk '{ print $1 / 2 }')"
}

probe_actions() {
	expect_probe_read_clear $A 08
	expect_show $D/reset_cause 9e
	reg_set $A 08 0x33
	expect_show $D/reset_cause 9e
	klog_has "Halvo-4180-YVRK-Q3-32D CPUCPLD chip found." || fail "no probe message"
}

identity() {
	while IFS="|" read vt bv; do
		v=${vt%% *} t=${vt#* }
		reg_set $A 02 $v
		expect_show $D/board_type "$t"
		expect_show $D/board_ver "$bv"
	done <<-T
	0x12 0x2 Q3 Denverton C3758R|0x1 X01 (DVT)
	0x3f 0xf RESERVED|0x3 Reserved
	0x00 0x0 Q2 BROADWELL-DE CPU|0x0 X00 (EVT)
	0x21 0x1 Q2 Denverton CPU Platform|0x2 X02 (PVT)
	0xf3 0x3 RESERVED|0xf Reserved
	T
	reg_set $A 00 0x42
	expect_show $D/code_ver 0x42
	reg_set $A f0 30; reg_set $A f1 6; reg_set $A f2 22
	expect_show $D/code_day 30
	expect_show $D/code_month 6
	expect_show $D/code_year 22
	expect_store $D/scratch c7 OK
	expect_reg $A 01 0xc7
	expect_show $D/scratch c7
}

bits() {
	echo "$RW_BITS" | check_bits rw $D $A
	echo "$RO_BITS" | check_bits ro $D $A
	reg_set $A 17 0x0f
	expect_store $D/int_mb_msk 1 OK
	expect_reg $A 17 0x1f
}

timers() {
	i=0
	for s in 15 20 30 40 50 60 65 70; do
		reg_set $A 06 $(hex2 $(( (i << 4) | 0x09 )))
		expect_show $D/wd_timer "0x$i: $s seconds"
		reg_set $A 10 $(hex2 $(( (i << 4) | 0x89 )))
		expect_show $D/brd_boot_timer "0x$i: $((180 + 60 * i)) seconds"
		i=$((i + 1))
	done
	reg_set $A 10 0x89
	expect_store $D/brd_boot_timer 8 EINVAL
	expect_reg $A 10 0x89
	expect_store $D/brd_boot_timer 2 OK
	expect_reg $A 10 0xa9
	reg_set $A 06 0x89
	expect_store $D/wd_timer 7 OK
	expect_reg $A 06 0xf9
	expect_store $D/wd_timer 8 EINVAL
}

margin() {
	reg_set $A 05 0xf3
	expect_show $D/margin_ctrl 3
	expect_store $D/margin_ctrl 1 OK
	expect_reg $A 05 0xf1
	expect_show $D/margin_ctrl 1
	expect_store $D/margin_ctrl 2 EINVAL
	expect_store $D/margin_ctrl 3 EINVAL
	expect_reg $A 05 0xf1
	expect_store $D/margin_ctrl 0 OK
	expect_reg $A 05 0xf0
}

read_only() {
	for f in brd_boot_success brd_boot_bios_rec int_thermtrip int_psu_pwr code_ver board_type; do
		expect_store $D/$f 1 EACCES
	done
}

unload() {
	del_dev $A
	rmmod hvk05 || fail "rmmod hvk05"
	[ -e /sys/module/hvk05 ] && fail "module still loaded"
	[ -e $D ] && fail "device left behind"
}

run_case files
run_case probe_actions
run_case identity
run_case bits
run_case timers
run_case margin
run_case read_only
run_case unload
