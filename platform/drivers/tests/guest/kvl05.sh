# Kelvaro LPC register drivers kvl05 and kvl06 on a model of the whole
# port space: their groups and files, field shows and stores, the "bsp"
# service files and log switch, the mux resets with their timing, and the
# PSU reset through the embedded controller.
SUITE=kvl05
D5=/sys/devices/platform/kvl05
D6=/sys/devices/platform/kvl06

# Without port models: the ports are the emulator's empty bus.
no_models() {
	for m in kvl05 kvl06; do
		modprobe $m || fail "modprobe $m"
		[ -d /sys/devices/platform/$m/bsp ] || fail "$m: no bsp group"
		cat /sys/devices/platform/$m/bsp/bsp_gpio_max > /dev/null || fail "$m: read"
		rmmod $m || fail "rmmod $m"
		[ -e /sys/devices/platform/$m ] && fail "$m: device left"
	done
}

models() {
	modprobe regmodel || fail "modprobe regmodel"
	echo "lpc io 0 10000" > $RM/add || fail "port model"
	modprobe kvl05 || fail "modprobe kvl05"
	modprobe kvl06 || fail "modprobe kvl06"
}

files() {
	expect_files $D5/mb_cpld "board_id_0 444 board_sku_id 444 board_id_1 444
		board_hw_id 444 board_deph_id 444 board_build_id 444 board_id_type 444
		mb_cpld_1_version 444 mb_cpld_1_version_h 444 board_ext_id 444
		mux_reset 644 fan_status 444 psu_status 444 port_led_clear 644
		led_sys 644 led_id 644 led_poe 444 led_spd 444 led_fan 444 led_lnk 444
		led_pwr0 444 led_pwr1 444 power_en 644 port_base_num 444"
	expect_files $D5/ec "psu_reset 644"
	expect_files $D5/bsp "bsp_version 644 bsp_debug 644 bsp_pr_info 200
		bsp_pr_err 200 bsp_reg 644 bsp_reg_value 444 bsp_gpio_max 444"
	expect_eq "kvl06 groups" "bios bsp cpu_cpld i2c_alert mb_cpld" \
		"$(cd $D6 && ls -d bios bsp cpu_cpld i2c_alert mb_cpld ec 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
	expect_files $D6/cpu_cpld "cpu_cpld_version 444 cpu_cpld_version_h 444 cpu_cpld_build 444"
	expect_files $D6/mb_cpld "board_id_0 444 board_sku_id 444 board_id_1 444
		board_hw_id 444 board_deph_id 444 board_build_id 444 board_id_type 444
		mb_cpld_1_version 444 mb_cpld_1_version_h 444 mb_cpld_1_build 444
		mux_ctrl 644 mux_reset 644"
	expect_files $D6/bios "boot_rom 444 boot_cfg 444"
	expect_files $D6/i2c_alert "alert_status 444"
	expect_files $D6/bsp "bsp_version 644 bsp_debug 644 bsp_pr_info 200
		bsp_pr_err 200 bsp_reg 644 bsp_gpio_max 444"
}


shows() {
	port_set lpc 0x704 5
	check_port_shows lpc <<-ROWS
	$D5/mb_cpld/board_id_0 0x700 0x2a 42+
	$D5/mb_cpld/board_sku_id 0x700 0x2a 42+
	$D5/mb_cpld/board_id_1 0x701 0xb5 181+
	$D5/mb_cpld/board_hw_id 0x701 0xb5 1+
	$D5/mb_cpld/board_deph_id 0x701 0xb5 1+
	$D5/mb_cpld/board_build_id 0x701 0xb5 2+
	$D5/mb_cpld/board_id_type 0x701 0x35 0+
	$D5/mb_cpld/mb_cpld_1_version 0x702 0x83 131+
	$D5/mb_cpld/mb_cpld_1_version_h 0x702 0x83 2.03.005+
	$D5/mb_cpld/board_ext_id 0x706 0xfd 5+
	$D5/mb_cpld/mux_reset 0x743 0xfd 0x05+
	$D5/mb_cpld/fan_status 0x755 0x3c 0x3c+
	$D5/mb_cpld/psu_status 0x759 0x0f 0x0f+
	$D5/mb_cpld/port_led_clear 0x780 0xff 0x01+
	$D5/mb_cpld/led_sys 0x781 0xa5 0x0a+
	$D5/mb_cpld/led_id 0x781 0xa5 0x05+
	$D5/mb_cpld/led_poe 0x782 0x7e 0x07+
	$D5/mb_cpld/led_spd 0x782 0x7e 0x0e+
	$D5/mb_cpld/led_fan 0x783 0x12 0x01+
	$D5/mb_cpld/led_lnk 0x783 0x12 0x02+
	$D5/mb_cpld/led_pwr0 0x784 0x34 0x04+
	$D5/mb_cpld/led_pwr1 0x784 0x34 0x03+
	$D5/mb_cpld/power_en 0x795 0x81 0x81+
	$D5/mb_cpld/port_base_num 0x706 0xfa 1+
	$D5/mb_cpld/port_base_num 0x706 0x01 0+
	$D5/mb_cpld/port_base_num 0x706 0x06 0+
	$D5/bsp/bsp_gpio_max 0x000 0x00 10239+
	ROWS
	port_set lpc 0x6e0 5
	port_set lpc 0xe04 0x11
	check_port_shows lpc <<-ROWS
	$D6/cpu_cpld/cpu_cpld_version 0x600 0x83 0x83+
	$D6/cpu_cpld/cpu_cpld_version_h 0x600 0x83 2.03.005+
	$D6/cpu_cpld/cpu_cpld_build 0x6e0 0x07 0x7+
	$D6/bios/boot_rom 0x602 0x80 0x1+
	$D6/bios/boot_cfg 0x604 0x7f 0x0+
	$D6/mb_cpld/board_id_0 0xe00 0xc4 0xc4+
	$D6/mb_cpld/board_build_id 0xe01 0x28 0x5+
	$D6/mb_cpld/board_id_type 0xe01 0x80 0x1+
	$D6/mb_cpld/mb_cpld_1_version_h 0xe02 0x41 1.01.017+
	$D6/mb_cpld/mux_ctrl 0xe5c 0x3c 0x3c+
	$D6/mb_cpld/mux_reset 0xe46 0xff 31+
	$D6/mb_cpld/mux_reset 0xe46 0xe5 5+
	$D6/i2c_alert/alert_status 0x780 0x20 0x1+
	ROWS
}


stores() {
	check_port_stores lpc <<-ROWS
	$D5/mb_cpld/led_id 0x781 0xa0 5 0xa5
	$D5/mb_cpld/led_id 0x781 0xa0 0x13 0xa3
	$D5/mb_cpld/led_sys 0x781 0x0f 3 0x3f
	$D5/mb_cpld/led_sys 0x781 0xff 0 0x0f
	$D5/mb_cpld/port_led_clear 0x780 0x00 2 0x01
	$D5/mb_cpld/port_led_clear 0x780 0xff 0 0xfe
	$D5/mb_cpld/power_en 0x795 0x00 0x5a 0x5a
	$D5/mb_cpld/led_id 0x781 0x5a 256 EINVAL
	$D5/mb_cpld/led_id 0x781 0x5a x EINVAL
	$D5/mb_cpld/power_en 0x795 0x5a -1 EINVAL
	$D6/mb_cpld/mux_ctrl 0xe5c 0x00 0xa5 0xa5
	$D6/mb_cpld/mux_ctrl 0xe5c 0x5a 0x100 EINVAL
	ROWS
}

# Stores to the two fields of one port at the same time: both are kept.
concurrent_fields() {
	port_set lpc 0x781 0x00
	(for i in 1 2 3 4 5 6 7 8 9 10; do echo 0xa > $D5/mb_cpld/led_sys; done) &
	for i in 1 2 3 4 5 6 7 8 9 10; do echo 5 > $D5/mb_cpld/led_id; done
	wait
	expect_port lpc 0x781 0xa5
}

bsp_files() {
	B=$D5/bsp
	expect_eq "kvl05 bsp_debug at load" "|" "$(show_exact $B/bsp_debug)"
	expect_eq "kvl06 bsp_debug at load" "0|" "$(show_exact $D6/bsp/bsp_debug)"
	expect_eq "bsp_reg at load" "0x0|" "$(show_exact $B/bsp_reg)"
	expect_store $B/bsp_version "V1.2.3-abcdefghijklmnop" OK
	expect_eq "bsp_version cut to its slot" "V1.2.3-abcdefgh|" "$(show_exact $B/bsp_version)"
	expect_store $B/bsp_debug 0 OK
	for v in 4 x -1; do
		expect_store $B/bsp_debug $v EINVAL
	done
	expect_eq "bsp_debug after refusals" "0
|" "$(show_exact $B/bsp_debug)"
	expect_store $D6/bsp/bsp_debug 3 OK
	expect_eq "kvl06 bsp_debug keeps one character" "3|" "$(show_exact $D6/bsp/bsp_debug)"
	expect_store $D6/bsp/bsp_debug 0 OK
	# the free peek: kvl05 in decimal beside the text, kvl06 in its show
	port_set lpc 0x600 0x83
	expect_store $B/bsp_reg 0x600 OK
	expect_show $B/bsp_reg 0x600
	expect_show $B/bsp_reg_value 131
	expect_store $B/bsp_reg 0x10000 EINVAL
	expect_show $B/bsp_reg 0x600
	expect_store $D6/bsp/bsp_reg 0x600 OK
	expect_eq "kvl06 bsp_reg" "0x83
|" "$(show_exact $D6/bsp/bsp_reg)"
	expect_store $D6/bsp/bsp_reg 0x10000 EINVAL
	expect_store $D6/bsp/bsp_reg abc EINVAL
	expect_show $D6/bsp/bsp_reg 0x83
}

# Service lines ignore the read and write switch; error level is kept.
pr_lines() {
	klog_clear
	expect_store $D5/bsp/bsp_pr_err "boom one" OK
	expect_store $D6/bsp/bsp_pr_info "note two" OK
	expect_eq "level of bsp_pr_err" "<3>" "$(dmesg -r | grep -F "[BSP]boom one" | cut -c1-3)"
	expect_eq "level of bsp_pr_info" "<6>" "$(dmesg -r | grep -F "[BSP]note two" | cut -c1-3)"
}

# The register-access log follows the switch.
access_log() {
	port_set lpc 0x781 0xa0
	klog_clear
	cat $D5/mb_cpld/led_id > /dev/null
	expect_store $D5/mb_cpld/led_id 5 OK
	klog_has "reg=0x781" && fail "logged with the switch off"
	expect_store $D5/bsp/bsp_debug 1 OK
	cat $D5/mb_cpld/led_id > /dev/null
	expect_store $D5/mb_cpld/led_id 6 OK
	klog_has "reg=0x781, reg_val=0xa5, mask=0x0f, reg_mk_shf_val=0x05" || fail "no read line"
	klog_has "reg=0x781, reg_val=0xa6, mask=0x0f" || fail "no write line"
	expect_store $D5/bsp/bsp_debug 3 OK
	klog_clear
	cat $D5/mb_cpld/led_id > /dev/null
	klog_has "reg=0x781" && fail "read logged with writes only"
	expect_store $D5/bsp/bsp_debug 0 OK
}

# kvl05: bits 0-2 of 0x743 low for 100 ms, then high, 500 ms more.
mux_reset5() {
	F=$D5/mb_cpld/mux_reset
	port_set lpc 0x743 0xff
	rm_log_clear
	expect_store $F 1 EINVAL
	expect_store $F x EINVAL
	expect_eq "writes of refused resets" "" "$(rm_writes)"
	klog_clear
	expect_store $F 0 OK
	cat $D5/mb_cpld/fan_status > /dev/null
	expect_eq "reset writes" "743=f8 743=ff" "$(rm_writes)"
	t0=$(rm_write_times 743 f8); t1=$(rm_write_times 743 ff)
	t2=$(awk '$2 == "R" && $4 == "755" { print $1 }' $RM/log)
	[ $((t1 - t0)) -ge 98 ] || fail "held $((t1 - t0)) ms"
	[ $((t2 - t1)) -ge 490 ] || fail "store returned $((t2 - t1)) ms after the release"
	klog_has "i2c mux reset is triggered..." || fail "no trigger line"
}

# A second request during a reset is ignored and returns after the first.
mux_reset_twice() {
	F=$D5/mb_cpld/mux_reset
	port_set lpc 0x743 0xff
	rm_log_clear
	klog_clear
	echo 0 > $F &
	n=0
	while [ -z "$(rm_write_times 743 f8)" ] && [ $n -lt 100 ]; do
		sleep 0.01; n=$((n + 1))
	done
	expect_store $F 0 OK
	expect_eq "writes when the second store returned" "743=f8 743=ff" "$(rm_writes)"
	wait
	expect_eq "writes of both stores" "743=f8 743=ff" "$(rm_writes)"
	klog_has "i2c mux is resetting... (ignore)" || fail "no ignore line"
}

# kvl06: bits 0-4 of 0xe46, 505 ms each way, every write logged.
mux_reset6() {
	F=$D6/mb_cpld/mux_reset
	port_set lpc 0xe46 0xff
	expect_store $D6/bsp/bsp_debug 1 OK
	rm_log_clear
	klog_clear
	expect_store $F 1 EINVAL
	expect_store $F 0 OK
	expect_eq "reset writes" "e46=e0 e46=ff" "$(rm_writes)"
	t0=$(rm_write_times e46 e0); t1=$(rm_write_times e46 ff)
	[ $((t1 - t0)) -ge 495 ] || fail "held $((t1 - t0)) ms"
	klog_has "i2c mux reset is triggered..." || fail "no trigger line"
	klog_has "reg=0xe46, reg_val=0xe0" || fail "no line of the hold"
	klog_has "reg=0xe46, reg_val=0xff" || fail "no line of the release"
	expect_store $D6/bsp/bsp_debug 0 OK
}

psu_reset() {
	F=$D5/ec/psu_reset
	rm_log_clear
	expect_store $F 1 EINVAL
	expect_eq "writes of a refused reset" "" "$(rm_writes)"
	expect_store $F 0 OK
	expect_eq "reset writes" "e394=01 e392=21" "$(rm_writes)"
}

# Unbound during a mux reset (the store holds the port lock for 600 ms),
# during reads, and with a field file held open.
unbind() {
	P=/sys/bus/platform/drivers
	port_set lpc 0x743 0xff
	echo 0 > $D5/mb_cpld/mux_reset &
	sleep 0.2
	echo kvl05 > $P/kvl05/unbind || fail "unbind during a reset"
	wait $! || fail "reset store failed"
	expect_port lpc 0x743 0xff
	echo kvl05 > $P/kvl05/bind || fail "bind kvl05"
	busy_unbind $P/kvl06 kvl06 cat $D6/mb_cpld/board_id_0
	echo kvl06 > $P/kvl06/bind || fail "bind kvl06"
	held_unbind $P/kvl05 kvl05 $D5/mb_cpld/led_sys
	held_unbind $P/kvl06 kvl06 $D6/mb_cpld/mux_ctrl
}

unload() {
	rmmod kvl05 || fail "rmmod kvl05"
	rmmod kvl06 || fail "rmmod kvl06"
	[ -e $D5 ] || [ -e $D6 ] && fail "device left"
	rmmod regmodel || fail "rmmod regmodel"
}

run_case no_models
run_case models
run_case files
run_case shows
run_case stores
run_case concurrent_fields
run_case bsp_files
run_case pr_lines
run_case access_log
run_case mux_reset5
run_case mux_reset_twice
run_case mux_reset6
run_case psu_reset
run_case_as table_kvl05 check_port_table /tests/kvl05.rows lpc $D5
run_case_as table_kvl06 check_port_table /tests/kvl05-kvl06.rows lpc $D6
run_case unbind
run_case unload
