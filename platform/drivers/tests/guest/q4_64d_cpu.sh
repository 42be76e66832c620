# Q4-64D CPU CPLD hvk21: watchdog, reset cause saved at probe, versions.
SUITE=q4_64d_cpu
A=40

stub_load $A
insmod $MODS/hvk21.ko
reg_set $A 28 0xc3
klog_clear
log_clear
D=$(new_dev hvk21 $A)

files() {
	expect_files $D "scratch 644 code_ver 444 board_ver 444 wd_punch 644
		wd_enable 644 wd_timer 644 reset_cause 444 hitless_en 444
		code_day 444 code_month 444 code_year 444"
}

probe_actions() {
	expect_probe_read_clear $A 28
	expect_reg $A 28 0x00
	klog_has "Halvo CPUCPLD chip found." || fail "no probe message"
}

reset_cause() {
	expect_show $D/reset_cause c3
	reg_set $A 28 0x07
	expect_show $D/reset_cause c3
	expect_mode $D/reset_cause 444
	# a rebind saves the register as the earlier probe left it
	reg_set $A 28 0x00
	echo $BUS-00$A > /sys/bus/i2c/drivers/hvk21/unbind
	[ -e $D/reset_cause ] && fail "files left after unbind"
	reg_set $A 28 0x04
	echo $BUS-00$A > /sys/bus/i2c/drivers/hvk21/bind
	expect_show $D/reset_cause 04
	expect_reg $A 28 0x00
}

wd_timer() {
	i=0
	for s in 5 10 30 60 180 240 360 480; do
		reg_set $A 07 $(hex2 $(( (i << 4) | 0x89 & 0x8f )))
		expect_show $D/wd_timer "$i: $s seconds"
		i=$((i + 1))
	done
	reg_set $A 07 0x89
	expect_store $D/wd_timer 8 EINVAL
	expect_reg $A 07 0x89
	expect_store $D/wd_timer 3 OK
	expect_reg $A 07 0xb9
	expect_store $D/wd_timer 0x3 EINVAL
	expect_store $D/wd_timer 0 OK
	expect_reg $A 07 0x89
}

watchdog_bits() {
	check_bits rw $D $A <<-T
	wd_punch 07 0
	wd_enable 07 3
	T
	reg_set $A 07 0x72
	expect_store $D/wd_punch 1 OK
	expect_reg $A 07 0x73
	check_bits ro $D $A <<-T
	hitless_en 40 0
	T
}

registers() {
	reg_set $A 01 0x1f; reg_set $A 02 0xfa
	reg_set $A f0 1; reg_set $A f1 2; reg_set $A f2 23
	expect_show $D/code_ver 0x1f
	expect_show $D/board_ver 0x02
	expect_show $D/code_day 1
	expect_show $D/code_month 2
	expect_show $D/code_year 23
	expect_store $D/scratch 5A OK
	expect_reg $A 00 0x5a
	expect_show $D/scratch 5a
}

unload() {
	del_dev $A
	rmmod hvk21 || fail "rmmod hvk21"
	[ -e /sys/module/hvk21 ] && fail "module still loaded"
	[ -e $D ] && fail "device left behind"
}

run_case files
run_case probe_actions
run_case reset_cause
run_case wd_timer
run_case watchdog_bits
run_case registers
run_case unload
