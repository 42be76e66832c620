# Maker A's supply and LED clients: hvk23 (y8c PMBus supply, behind a plain
# I2C adapter so the kernel's SMBus emulation computes PEC and the chip
# checks it), hvk22 (maker F's supply) and hvk24 (fan LED controller).
SUITE=psu_hwmon
Y8C=5b VARNU=58 LED=60

insmod $MODS/cpld_stub.ko chips=0x$VARNU,0x$LED,0x$Y8C chip_bus=0,0,1 \
	funcs=0,0x1 names=cpld-stub,psu-i2c pmbus=0x$VARNU,0x$Y8C
stub_bus
PBUS=$(bus_named psu-i2c)
insmod $MODS/hvk22.ko
insmod $MODS/hvk23.ko
insmod $MODS/hvk24.ko

# word_set ADDR REG WORD: a PMBus word register
word_set() { echo $3 > $STUB/$1/w$2; }
expect_word() { expect_eq "word 0x$2 of chip 0x$1" "$3" "$(cat $STUB/$1/w$2)"; }
# the caches refresh once a jiffy has passed
tick() { usleep 10000; }

# Rows: attribute|register|word|shown; the VOUT rows set VOUT_MODE first.
y8c_rows() {
	cat <<-ROWS
	in1_input|88|0xf8c8|100000
	curr1_input|89|0x07ff|-1000
	curr2_input|8c|0x0801|2000
	power1_input|97|0x13e8|4000000000
	power2_input|96|0xf320|200000000
	temp1_input|8d|0x0019|25000
	fan1_input|90|0x0bb8|1904
	fan1_set_percentage|3b|0x0032|50
	in2_input|20=17 8b|0x1800|12000
	in2_input|20=00 8b|0x0005|5000
	in2_input|20=01 8b|0x0006|12000
	in2_input|20=f7 8b|0x1800|12000
	ROWS
}

# Rows of hvk22: thousandths of the unit, psu_p_in in milliwatts.
varnu_rows() {
	cat <<-ROWS
	psu_v_in|88|0xf8c8|100000
	psu_i_in|89|0x07ff|-1000
	psu_i_out|8c|0x0801|2000
	psu_p_in|97|0x0064|100000
	psu_p_out|96|0x7bff|33521664000
	psu_temp1_input|8d|0x0019|25000
	psu_temp2_input|8e|0xf832|25000
	psu_temp3_input|8f|0x0001|1000
	psu_fan1_speed_rpm|90|0x0bb8|1904
	psu_fan1_speed_rpm|90|0xf0c9|50
	psu_fan1_speed_rpm|90|0xf7f9|-1
	psu_v_out|20=17 8b|0x1800|12000
	psu_v_out|20=00 8b|0x0005|5000
	psu_v_out|20=01 8b|0x0006|12000
	ROWS
}

# check_rows DIR ADDR < rows
check_rows() {
	while IFS='|' read f r w want; do
		[ -n "$f" ] || continue
		case "$r" in
		*=*) reg_set $2 ${r%%=*} 0x${r#*=}; r=${r#* } ;;
		esac
		word_set $2 $r $w
		tick
		expect_eq "$f with $r=$w" "$want" "$(show $1/$f)"
	done
}

y8c_values() {
	D=$(new_dev hvk23 $Y8C $PBUS)
	[ -d $D/hwmon ] || fail "no hwmon device under the client"
	expect_eq "hwmon name" hvk23 "$(cat $D/hwmon/hwmon*/name)"
	y8c_rows | check_rows $D $Y8C
	reg_set $Y8C 81 0x80
	tick
	expect_show $D/fan1_target 1
	reg_set $Y8C 81 0x7f
	tick
	expect_show $D/fan1_target 0
	word_set $Y8C 79 0x0843
	expect_show $D/psu_status 2115
}

# A read that fails after a good one is an error, not the old value and
# not a converted 0; psu_status is the negative error.
y8c_read_errors() {
	word_set $Y8C 88 0xf8c8
	tick
	expect_show $D/in1_input 100000
	fail_read $Y8C 0x88
	tick
	expect_show $D/in1_input EIO
	expect_show $D/curr1_input -1000
	fail_read $Y8C 0x79
	expect_eq "psu_status of a failed read" -5 "$(show $D/psu_status)"
	fail_none $Y8C
	tick
	expect_show $D/in1_input 100000
}

# A supply that never answers: every cached file fails, psu_status is a
# negative error.
y8c_silent() {
	S=$(new_dev hvk23 5c $PBUS)
	for f in in1_input in2_input curr1_input curr2_input power1_input \
		power2_input temp1_input fan1_target fan1_set_percentage fan1_input; do
		expect_show $S/$f EIO
	done
	st=$(show $S/psu_status)
	[ "$st" -lt 0 ] 2>/dev/null || fail "psu_status of a silent supply: $st"
	expect_store $S/fan1_set_percentage 10 ENXIO
	del_dev 5c $PBUS
}

# Bad duty text never reaches the bus; 100 goes out as word 100 with a PEC
# byte the chip checks, and every later transfer carries PEC too.
y8c_duty() {
	echo 1 > $STUB/$Y8C/pec
	log_clear
	for v in 101 -1 abc 5x ""; do
		expect_store $D/fan1_set_percentage "$v" EINVAL
	done
	expect_transfers $Y8C 0 "refused duty"
	expect_store $D/fan1_set_percentage 100 OK
	expect_eq "duty write" "W 5b 3b 6400 x pec" \
		"$(log_get | awk '$2 == "W" { print $2, $3, $4, $5, $6, $7 }')"
	expect_word $Y8C 3b 0x0064
	tick
	expect_show $D/fan1_set_percentage 100
	word_set $Y8C 88 0xf8c8
	log_clear
	expect_show $D/in1_input 100000
	expect_eq "reads with PEC after the duty write" \
		"$(log_get | grep -c ' R 5b ')" "$(log_get | grep ' R 5b ' | grep -c ' pec$')"
	# a failed write is returned and changes nothing (on this plain I2C
	# chip the fault also fails reads of 0x3b, whose command is a write)
	fail_write $Y8C 0x3b
	expect_store $D/fan1_set_percentage 40 EIO
	fail_none $Y8C
	expect_show $D/fan1_set_percentage 100
	expect_word $Y8C 3b 0x0064
	expect_store $D/fan1_set_percentage 0 OK
	expect_word $Y8C 3b 0x0000
}

varnu_values() {
	V=$(new_dev hvk22 $VARNU)
	expect_eq "hwmon name" hvk22 "$(cat $V/hwmon/hwmon*/name)"
	# two registers never read, shown back to back in one process
	word_set $VARNU 88 0xf8c8
	word_set $VARNU 89 0x07ff
	expect_eq "back-to-back reads" "100000 -1000" \
		"$(cat $V/psu_v_in $V/psu_i_in | paste -sd ' ')"
	varnu_rows | check_rows $V $VARNU
	reg_set $VARNU 81 0x80
	tick
	expect_show $V/psu_fan1_fault 1
	# psu_v_out reads the mode, waits 30 ms, reads the voltage
	log_clear
	show $V/psu_v_out > /dev/null
	t=$(log_get | awk '$3 == "58" && $4 == "20" { a = $1 } $3 == "58" && $4 == "8b" { b = $1 } END { print b - a }')
	[ "$t" -ge 30 ] || fail "psu_v_out waited $t ms between its reads"
}

varnu_texts() {
	echo 25 > $STUB/$VARNU/block_len
	o=$((0x9a))
	for c in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z a b c; do
		reg_set $VARNU $(printf %02x $o) 0x$(printf %s "$c" | od -An -tx1 | tr -d ' ')
		o=$((o + 1))
	done
	expect_show $V/psu_mfr_model ABCDEFGHIJKLMNOP
	expect_show $V/psu_mfr_serial EFGHIJKLMNOPQRSTUVWX
	echo 5 > $STUB/$VARNU/block_len
	expect_show $V/psu_mfr_model ABCDE
	fail_read $VARNU 0x9e
	expect_show $V/psu_mfr_serial ""
	fail_none $VARNU
}

varnu_errors() {
	word_set $VARNU 97 0x0064
	tick
	expect_show $V/psu_p_in 100000
	fail_read $VARNU 0x97
	tick
	expect_show $V/psu_p_in EIO
	fail_read $VARNU 0x20
	expect_show $V/psu_v_out EIO
	fail_none $VARNU
	S=$(new_dev hvk22 59)
	for f in psu_v_in psu_v_out psu_i_in psu_i_out psu_p_in psu_p_out \
		psu_temp1_input psu_temp2_input psu_temp3_input psu_fan1_fault \
		psu_fan1_speed_rpm; do
		expect_show $S/$f EIO
	done
	expect_show $S/psu_mfr_model ""
	del_dev 59
}

led_modes() {
	log_clear
	L=$(new_dev hvk24 $LED)
	expect_show $L/hvk24 3
	expect_eq "probe writes" "00=00 01=34 02=00 03=ff 04=00 06=80 07=19 08=7f" \
		"$(log_writes $LED)"
	while read mode writes; do
		log_clear
		expect_store $L/hvk24 $mode OK
		expect_eq "writes of mode $mode" "$writes" "$(log_writes $LED)"
		expect_show $L/hvk24 $mode
	done <<-ROWS
	0 00=00 01=34 08=40
	1 00=00 01=34 02=00 03=ff 04=00 08=6a
	2 00=00 01=34 02=ff 03=3f 04=00 08=6a
	ROWS
	log_clear
	for v in 3 abc -1; do
		expect_store $L/hvk24 $v EINVAL
	done
	expect_store $L/hvk24 256 ERANGE
	expect_transfers $LED 0 "refused modes"
	expect_show $L/hvk24 2
	# the first failed write ends the sequence; the old mode stays
	fail_write $LED 0x02
	log_clear
	expect_store $L/hvk24 1 EIO
	expect_eq "writes up to the failure" "00=00 01=34 02=ERR" "$(log_writes $LED)"
	expect_show $L/hvk24 2
	fail_none $LED
}

# what each supply's probe tells the log
probe_lines() {
	klog_clear
	S=$(new_dev hvk22 59)
	h=$(basename $S/hwmon/hwmon*)
	expect_eq "hvk22 probe lines" "chip found|$h: psu 'hvk22'" \
		"$(dmesg | sed -n "s/.*hvk22 $BUS-0059: //p" | paste -sd '|')"
	del_dev 59
	klog_clear
	new_dev hvk23 5c $PBUS > /dev/null
	expect_eq "hvk23 probe lines" "" "$(dmesg | grep -F -- "-005c:")"
	del_dev 5c $PBUS
}

unload() {
	del_dev $Y8C $PBUS
	expect_unload "$VARNU $LED" hvk22 hvk23 hvk24
}

run_case y8c_values
run_case y8c_read_errors
run_case y8c_silent
run_case y8c_duty
run_case varnu_values
run_case varnu_texts
run_case varnu_errors
run_case led_modes
run_case probe_lines
run_case unload
