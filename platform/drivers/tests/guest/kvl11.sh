# Kelvaro two-CPLD driver kvl11: the files of both groups, field reads and
# stores by data type, and every row of its table.
SUITE=kvl11
C1=30 C2=31

stub_load $C1 $C2
reg_set $C1 03 0x00; reg_set $C2 03 0x01

add_both() {	# id prefix
	D1=$(new_dev ${1}cpld1 $C1)
	D2=$(new_dev ${1}cpld2 $C2)
}

kvl11_common() {
	echo "cpld_major_ver 444 cpld_minor_ver 444 cpld_id 444 cpld_build 444
	cpld_version_h 444 cpld_chip 444 cpld_evt_ctrl 644"
}

kvl11_cpld1() {
	kvl11_common
	echo "cpld_board_id_0 444 cpld_board_id_1 444 cpld_sku_ext 444
	cpld_mac_evt 444 cpld_hwm_evt 444 cpld_cpld2_evt 444
	cpld_mac_reset 644 cpld_system_reset 644 cpld_bmc_ntm_reset 644
	cpld_usb_reset 644 cpld_i2c_mux_reset 644 cpld_misc_reset 644
	cpld_brd_present 444 cpld_psu_status 444 cpld_system_pwr 444
	cpld_mac_synce 444 cpld_mac_avs 444 cpld_system_status 444
	cpld_watchdog 444 cpld_boot_select 644 cpld_mux_ctrl 644
	cpld_misc_ctrl_1 644 cpld_misc_ctrl_2 644 cpld_mac_temp 444
	cpld_system_led_psu 444 cpld_system_led_fan 444 cpld_system_led_sys 644
	cpld_system_led_id 644 bsp_debug 644"
	for x in mac hwm cpld2 ptp system; do echo "cpld_${x}_intr 444 cpld_${x}_mask 644"; done
	for x in mac hwm cpld2 ptp; do echo "dbg_cpld_${x}_intr 444"; done
}

kvl11_cpld2() {
	kvl11_common
	for g in 0_7 8_15 16_23 24_31; do
		for f in abs intr evt_abs evt_intr; do echo "cpld_qsfp_${f}_$g 444"; done
		for f in mask_abs mask_intr reset lpmode; do echo "cpld_qsfp_${f}_$g 644"; done
		echo "dbg_cpld_qsfp_abs_$g 444 dbg_cpld_qsfp_intr_$g 444"
	done
	for f in abs rxlos txflt evt_abs evt_rxlos evt_txflt; do echo "cpld_sfp_${f}_0_1 444"; done
	for f in mask_abs mask_rxlos mask_txflt txdis ts rs; do echo "cpld_sfp_${f}_0_1 644"; done
	for f in abs rxlos txflt; do echo "dbg_cpld_sfp_${f}_0_1 444"; done
}

kvl11_cases() {
	expect_files $D1 "$(kvl11_cpld1)"
	expect_files $D2 "$(kvl11_cpld2)"
	reg_set $C2 03 0x0d
	expect_eq "id" "5|" "$(show_exact $D2/cpld_id)"
	reg_set $C1 06 0x21
	expect_eq "sku" "33|" "$(show_exact $D1/cpld_sku_ext)"
	reg_set $C2 19 0x02
	expect_eq "rx los" "0x02|" "$(show_exact $D2/cpld_sfp_rxlos_0_1)"
	reg_set $C2 02 0x42; reg_set $C2 04 0x03
	expect_eq "version" "1.02.003|" "$(show_exact $D2/cpld_version_h)"
	reg_set $C2 49 0xff
	log_clear
	expect_store $D2/cpld_sfp_ts_0_1 0x01 OK
	expect_eq "whole register" "49=01" "$(log_writes $C2)"
	expect_transfers $C2 1 "store"
	log_clear
	for v in 0x1ff -1 x; do expect_store $D1/cpld_system_led_sys $v EINVAL; done
	expect_transfers $C1 0 "refused stores"
	expect_store $D1/cpld_system_led_fan 1 EACCES
	fail_write $C1 0x84
	klog_clear
	expect_store $D1/cpld_system_led_id 1 EIO
	klog_has "cpld_reg_write() error, return=-5" || fail "no write error line"
	fail_none $C1
}

modprobe kvl11
add_both n1405_32x_
run_case kvl11_cases
run_case_as table_kvl11 check_table /tests/kvl11.rows
run_case_as unload_kvl11 expect_unload "$C1 $C2" kvl11
