# Q3-64D fan (hvk20), SMB (hvk26), SCM (hvk27) and PDB (hvk29) CPLDs.
SUITE=q3_64d_misc
FAN=33 SMB=60 SCM=35 PDB=61

stub_load $FAN $SMB $SCM $PDB
for m in hvk20 hvk26 hvk27 hvk29; do insmod $MODS/$m.ko; done
reg_set $SCM 52 0x5a
log_clear
D20=$(new_dev hvk20 $FAN)
D26=$(new_dev hvk26 $SMB)
D27=$(new_dev hvk27 $SCM)
D29=$(new_dev hvk29 $PDB)

files() {
	expect_files $D20 "code_ver 444 board_ver 444 scratch 644
		fan1_led 644 fan2_led 644 fan3_led 644 fan4_led 644
		fan1_present 444 fan2_present 444 fan3_present 444 fan4_present 444
		fan1_power 644 fan2_power 644 fan3_power 644 fan4_power 644
		pwm1 644 pwm2 644 pwm3 644 pwm4 644 pwm5 644 pwm6 644 pwm7 644 pwm8 644
		fan1_speed 444 fan2_speed 444 fan3_speed 444 fan4_speed 444
		fan5_speed 444 fan6_speed 444 fan7_speed 444 fan8_speed 444"
	expect_files $D26 "code_ver 444 board_id 444 pcb_ver 444 scratch 644
		psu1_present 444 psu2_present 444 psu1_state 444 psu2_state 444
		psu1_pwr_ok 444 psu2_pwr_ok 444"
	expect_files $D27 "code_ver 444 board_id 444 pcb_ver 444 scratch 644 reset_cause 444"
	expect_files $D29 "code_ver 444"
}

probe_actions() {
	# Only hvk27 touches its CPLD at probe: it saves 0x52 and writes 0x2f.
	expect_eq "hvk27 probe transfers" "52 2f" \
		"$(log_get | awk -v a=$SCM '$3 == a { printf "%s%s", s, $4; s = " " }')"
	expect_eq "hvk27 probe writes" "2f=01" "$(log_writes $SCM)"
	for a in $FAN $SMB $PDB; do
		expect_transfers $a 0 probe
	done
	klog_has "Halvo FAN CPLD chip found." || fail "no hvk20 probe message"
	klog_has "Halvo SMB CPLD chip found." || fail "no hvk26 probe message"
	klog_has "Halvo SCM CPLD chip found." || fail "no hvk27 probe message"
	klog_has "Halvo PDB_R CPLD chip found." || fail "no hvk29 probe message"
}

code_ver() {
	for a in $FAN $SMB $SCM $PDB; do
		reg_set $a 01 2; reg_set $a 00 10
	done
	for d in $D20 $D26 $D27 $D29; do expect_show $d/code_ver 2.10; done
	reg_set $PDB 01 0xff; reg_set $PDB 00 0
	expect_show $D29/code_ver 255.0
}

board_ver_names() {
	while read v want; do
		reg_set $FAN 02 $v
		expect_show $D20/board_ver "$want"
	done <<-T
	0x00 0x0 R0A
	0x03 0x3 Unknown
	0x04 0x4 R0D
	0x05 0x5 R01
	0x06 0x6 Unknown
	0x0c 0xc Unknown
	0xf1 0x1 R0B
	T
}

identity() {
	reg_set $SMB 02 0xa7; reg_set $SCM 02 0x3c
	expect_show $D26/board_id 0x07
	expect_show $D26/pcb_ver 0x0a
	expect_show $D27/board_id 0x0c
	expect_show $D27/pcb_ver 0x03
}

scratch() {
	for d in $D20 $D26 $D27; do
		a=${d##*-00}
		expect_store $d/scratch a5 OK
		expect_reg $a 04 0xa5
		expect_show $d/scratch a5
		expect_store $d/scratch 0x3C OK
		expect_show $d/scratch 3c
		expect_store $d/scratch 1ff ERANGE
		expect_store $d/scratch zz EINVAL
		expect_reg $a 04 0x3c
	done
}

fan_leds() {
	reg_set $FAN 09 0xc9		# 11 00 10 01: base off red green
	expect_show $D20/fan1_led green
	expect_show $D20/fan2_led red
	expect_show $D20/fan3_led off
	expect_show $D20/fan4_led base
	expect_store $D20/fan3_led red OK
	expect_reg $FAN 09 0xe9
	expect_store $D20/fan1_led off OK
	expect_reg $FAN 09 0xe8
	store_raw $D20/fan2_led green >/dev/null
	expect_reg $FAN 09 0xe4
	expect_store $D20/fan4_led redder OK	# prefix match of "red"
	expect_reg $FAN 09 0xa4
	log_clear
	for bad in base blue "" gre; do
		expect_store $D20/fan3_led "$bad" EINVAL
	done
	expect_reg $FAN 09 0xa4
	expect_transfers $FAN 0 "refused LED stores"
}

fan_bits() {
	reg_set $FAN 10 0x0b		# tray 3 present (active low)
	expect_show $D20/fan3_present 1
	expect_show $D20/fan1_present 0
	expect_show $D20/fan4_present 0
	reg_set $FAN 1a 0xf2		# tray 2 unpowered
	expect_show $D20/fan2_power 0
	expect_show $D20/fan1_power 1
	expect_store $D20/fan2_power 1 OK
	expect_reg $FAN 1a 0xf0
	expect_store $D20/fan4_power 0 OK
	expect_reg $FAN 1a 0xf8
	expect_show $D20/fan4_power 0
	expect_store $D20/fan1_power 2 EINVAL
	expect_store $D20/fan1_power 0x1 EINVAL
	expect_reg $FAN 1a 0xf8
}

pwm() {
	expect_store $D20/pwm5 0x80 OK
	expect_reg $FAN 32 0x80
	expect_show $D20/pwm6 128
	expect_store $D20/pwm1 017 OK		# base 0: octal
	expect_reg $FAN 30 0x0f
	expect_store $D20/pwm8 255 OK
	expect_reg $FAN 33 0xff
	expect_store $D20/pwm3 256 ERANGE
	expect_store $D20/pwm3 0x100 ERANGE
	expect_store $D20/pwm3 -1 EINVAL
	expect_store $D20/pwm3 09 EINVAL
	expect_show $D20/pwm7 255
}

fan_speed() {
	i=1
	for r in 40 50 41 51 42 52 43 53; do reg_set $FAN $r 0; done
	for r in 40 50 41 51 42 52 43 53; do
		reg_set $FAN $r 100
		expect_show $D20/fan${i}_speed 5725
		reg_set $FAN $r 0
		i=$((i + 1))
	done
	reg_set $FAN 40 255
	expect_show $D20/fan1_speed 14599
	expect_show $D20/fan2_speed 0
}

psu_bits() {
	while read reg val f1 f2 v1 v2; do
		reg_set $SMB $reg $val
		expect_show $D26/$f1 $v1
		expect_show $D26/$f2 $v2
	done <<-T
	14 0x01 psu1_present psu2_present 1 0
	14 0xfe psu1_present psu2_present 0 1
	19 0x04 psu1_state psu2_state 1 0
	19 0x01 psu1_state psu2_state 0 1
	90 0x02 psu1_pwr_ok psu2_pwr_ok 1 0
	90 0xfd psu1_pwr_ok psu2_pwr_ok 0 1
	T
}

reset_cause_kept() {
	expect_show $D27/reset_cause 5a
	reg_set $SCM 52 0x11
	expect_show $D27/reset_cause 5a
	# a new probe sees the register as it is now
	del_dev $SCM
	D27=$(new_dev hvk27 $SCM)
	expect_show $D27/reset_cause 11
}

read_only() {
	for f in $D20/fan1_present $D20/fan1_speed $D26/psu1_state $D27/reset_cause $D29/code_ver; do
		expect_store $f 1 EACCES
	done
}

read_errors() {
	fail_read $FAN 0x09
	klog_clear
	expect_show $D20/fan1_led EIO
	klog_has "CPLD READ ERROR: reg(0x09) err -5" || fail "no read error in the log"
	log_clear
	expect_store $D20/fan1_led red EIO
	expect_eq "writes after a failed read" "" "$(log_writes $FAN)"
	fail_none $FAN
	fail_read $PDB 0x00
	expect_show $D29/code_ver EIO
	fail_none $PDB
	fail_write $FAN 0x30
	klog_clear
	expect_store $D20/pwm1 7 EIO
	klog_has "CPLD WRITE ERROR: reg(0x30) err -5" || fail "no write error in the log"
	fail_none $FAN
}

unload() {
	for a in $FAN $SMB $SCM $PDB; do del_dev $a; done
	for m in hvk20 hvk26 hvk27 hvk29; do
		rmmod $m || fail "rmmod $m"
		[ -e /sys/bus/i2c/drivers/$m ] && fail "driver $m still registered"
		[ -e /sys/module/$m ] && fail "module $m still loaded"
	done
	expect_bus_empty
}

run_case files
run_case probe_actions
run_case code_ver
run_case board_ver_names
run_case identity
run_case scratch
run_case fan_leds
run_case fan_bits
run_case pwm
run_case fan_speed
run_case psu_bits
run_case reset_cause_kept
run_case read_only
run_case read_errors
run_case unload
