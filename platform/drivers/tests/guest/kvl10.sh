# Kelvaro two-CPLD driver kvl10: the files of both groups, field reads and
# stores by permission, every row of its table, and the exported PSU mux
# select through the test caller (kvl11, its sister, in kvl11.sh).
SUITE=kvl10
C1=30 C2=31
CALL=/sys/kernel/debug/kvl_caller/call

stub_load $C1 $C2
reg_set $C1 03 0x00; reg_set $C2 03 0x01

add_both() {	# id prefix
	D1=$(new_dev ${1}cpld1 $C1)
	D2=$(new_dev ${1}cpld2 $C2)
}
call() { call_file $CALL "$1"; }

kvl10_common() {
	echo "cpld_id 444 cpld_chip 444 cpld_major_ver 444 cpld_minor_ver 444
	cpld_build_ver 444 cpld_version_h 444 cpld_evt_ctrl 644"
}

kvl10_cpld1() {
	kvl10_common
	echo "cpld_board_id_0 444 cpld_board_id_1 444 cpld_sku_ext 444
	cpld_psu_status 444 cpld_mac_synce 444 cpld_fan_present 444
	cpld_mux_ctrl 644 cpld_system_led_psu_0 644 cpld_system_led_psu_1 644
	cpld_system_led_sys 644 cpld_system_led_sync 644 cpld_system_led_fan 644
	cpld_system_led_id 644 bsp_debug 644"
	for x in mac_reset system_reset bmc_ntm_reset usb_reset i2c_mux_reset i2c_mux_reset_2 misc_reset; do
		echo "cpld_$x 644"
	done
	for x in mac hwm cpld2 ntm fan_psu sfp_ioexp cpu_nmi ptp system; do
		echo "cpld_${x}_intr 444 cpld_${x}_mask 644"
		[ $x = system ] || echo "cpld_${x}_evt 444"
		[ $x = system -o $x = cpu_nmi ] || echo "dbg_cpld_${x}_intr 644"
	done
}

kvl10_cpld2() {
	kvl10_common
	for g in 0_7 8_15 16_23 24_31 32_39 40_47; do
		for f in intr_present intr_rx_los intr_tx_fault evt_present evt_rx_los evt_tx_fault; do
			echo "cpld_sfp_${f}_$g 444"
		done
		for f in mask_present mask_rx_los mask_tx_fault tx_disable; do
			echo "cpld_sfp_${f}_$g 644"
		done
		for f in intr_present intr_rx_los intr_tx_fault; do
			echo "dbg_cpld_sfp_${f}_$g 644"
		done
	done
	echo "cpld_qsfp_intr_present_48_53 444 cpld_qsfp_intr_port_48_53 444
	cpld_qsfp_mask_present_48_53 644 cpld_qsfp_mask_port_48_53 644
	cpld_qsfp_evt_present_48_53 444 cpld_qsfp_evt_port_48_53 444
	cpld_qsfp_reset_48_53 644 cpld_qsfp_lpmode_48_53 644
	dbg_cpld_qsfp_intr_present_48_53 644 dbg_cpld_qsfp_intr_port_48_53 644"
}

files_kvl10() {
	expect_files $D1 "$(kvl10_cpld1)"
	expect_files $D2 "$(kvl10_cpld2)"
}

# file dev reg preset shown
KVL10_SHOW="cpld_major_ver D1 02 0x42 0x01
cpld_minor_ver D2 02 0x42 0x02
cpld_system_led_sys D1 81 0xa5 0x0a
cpld_system_led_psu_0 D1 80 0xa5 0x05
cpld_qsfp_intr_port_48_53 D2 17 0x3f 0x3f
dbg_cpld_sfp_intr_tx_fault_40_47 D2 eb 0x81 0x81"

# file dev reg preset value register-after transfers
KVL10_STORE="cpld_system_led_fan D1 83 0xff 5 0xf5 2
cpld_system_led_psu_1 D1 80 0x0c 0xa 0xac 2
cpld_system_led_id D1 84 0x70 017 0x7f 2
cpld_mac_reset D1 40 0x00 0x5a 0x5a 1
dbg_cpld_ptp_intr D1 eb 0x00 255 0xff 1
cpld_qsfp_lpmode_48_53 D2 77 0xff 0 0x00 1"

# file dev reg value: -EINVAL, nothing written
KVL10_BAD="cpld_system_led_fan D1 83 0x10
cpld_system_led_psu_1 D1 80 16
cpld_mux_ctrl D1 5c 0x1ff
cpld_mux_ctrl D1 5c x
dbg_cpld_sfp_intr_present_0_7 D2 d0 1
dbg_cpld_qsfp_intr_port_48_53 D2 d7 0"

fields_kvl10() {
	check_shows nl <<-R
	$KVL10_SHOW
	R
	reg_set $C1 02 0x42; reg_set $C1 04 0x03
	expect_eq "version" "1.02.003|" "$(show_exact $D1/cpld_version_h)"
	fail_read $C1 0x04
	expect_show $D1/cpld_version_h EIO
	expect_show $D1/cpld_build_ver EIO
	fail_none $C1
	check_stores <<-R
	$KVL10_STORE
	R
	check_refused <<-R
	$KVL10_BAD
	R
	klog_has "write_cpld_callback() error, attr->index=" || fail "no refusal line"
	expect_store $D1/cpld_psu_status 1 EACCES
	fail_read $C1 0x83
	log_clear
	expect_store $D1/cpld_system_led_fan 1 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $C1)"
	fail_none $C1
	fail_write $C1 0x3f
	klog_clear
	expect_store $D1/cpld_evt_ctrl 1 EIO
	klog_has "write_cpld_reg() error, return=-5" || fail "no write error line"
	fail_none $C1
	expect_store $D1/bsp_debug 7 EINVAL
	expect_eq "switch text" "7|" "$(show_exact $D1/bsp_debug)"
	expect_store $D1/bsp_debug 0 OK
}

# every row of the table, on both devices
table_kvl10() {
	check_table /tests/kvl10.rows
	reg_set $C1 03 0x00; reg_set $C2 03 0x01
}

concurrent_kvl10() {
	reg_set $C1 80 0x00
	echo 2000 > $STUB/$C1/delay_us
	(for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo $((i % 8)) > $D1/cpld_system_led_psu_0; done; echo 5 > $D1/cpld_system_led_psu_0) &
	p=$!
	for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo $((i % 8 + 8)) > $D1/cpld_system_led_psu_1; done
	echo 0xa > $D1/cpld_system_led_psu_1
	wait $p
	echo 0 > $STUB/$C1/delay_us
	expect_reg $C1 80 0xa5
}

psu_mux() {
	insmod $MODS/kvl_caller_psu.ko
	for row in "1 0xfb" "0 0xfd" "7 0xff"; do
		set -- $row
		reg_set $C1 5c 0xff
		expect_eq "psu mux $1" 0 "$(call "psu $1")"
		expect_reg $C1 5c $2
	done
	reg_set $C1 5c 0x00
	expect_eq "psu mux 1 on 0" 0 "$(call "psu 1")"
	expect_reg $C1 5c 0x02
	# a read failing twice is retried
	reg_set $C1 5c 0xff
	echo 2 > $STUB/$C1/fail_count
	fail_read $C1 0x5c
	expect_eq "after two failed reads" 0 "$(call "psu 0")"
	expect_reg $C1 5c 0xfd
	fail_none $C1
	echo 0 > $STUB/$C1/fail_count
	# three failed reads: -EIO, nothing written
	fail_read $C1 0x5c
	klog_clear
	log_clear
	expect_eq "failed reads" -5 "$(call "psu 1")"
	expect_eq "reads tried" "5c 5c 5c" "$(log_reads $C1)"
	expect_eq "writes after failed reads" "" "$(log_writes $C1)"
	klog_has "read_cpld_reg() retry 3 times but still failed, reg=5c" || fail "no read retry line"
	fail_none $C1
	fail_write $C1 0x5c
	klog_clear
	expect_eq "failed writes" -5 "$(call "psu 1")"
	klog_has "write_cpld_reg() retry 3 times but still failed, reg=5c" || fail "no write retry line"
	fail_none $C1
	# no CPLD at 0x30: one line per other CPLD passed
	del_dev $C1
	klog_clear
	expect_eq "without 0x30" -5 "$(call "psu 1")"
	expect_eq "lines" 1 "$(dmesg | grep -c 'cpld_node->client->addr=31, cpld_addr=30')"
	D1=$(new_dev n1205_54xs_cpld1 $C1)
	reg_set $C1 5c 0xff
	expect_eq "back at 0x30" 0 "$(call "psu 1")"
	expect_reg $C1 5c 0xfb
	rmmod kvl_caller_psu
}

modprobe kvl10
add_both n1205_54xs_
run_case files_kvl10
run_case fields_kvl10
run_case table_kvl10
run_case concurrent_kvl10
run_case psu_mux
run_case_as unload_kvl10 expect_unload "$C1 $C2" kvl10
