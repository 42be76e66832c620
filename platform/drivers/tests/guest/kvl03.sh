# Kelvaro 32-port CPLD drivers kvl03 and kvl04: the files of every group
# and variant, register, field and version reads, whole-register stores,
# the raw window, the log switch, the probe's id check, and the exported
# register access through the test caller.
SUITE=kvl03
C1=30 C2=31 C3=32
CALL=/sys/kernel/debug/kvl_caller/call

stub_load $C1 $C2 $C3
reg_set $C1 03 0x00; reg_set $C2 03 0x01; reg_set $C3 03 0x02

add_all() {	# id prefix
	D1=$(new_dev ${1}cpld1 $C1)
	D2=$(new_dev ${1}cpld2 $C2)
	D3=$(new_dev ${1}cpld3 $C3)
}
call() { call_file $CALL "$1"; }

common_files() {
	echo "cpld_access_register 644 cpld_register_value 644 cpld_major_ver 444
	cpld_minor_ver 444 cpld_build_ver 444 cpld_version_h 444 cpld_id 444"
}

cpld1_files() {	# 32d or 32db
	common_files
	echo "cpld_sku_id 444 cpld_hw_rev 444 cpld_deph_rev 444 cpld_build_rev 444
	cpld_id_type 444 cpld_bmc_watchdog 644 cpld_dau_bd_pres 444
	cpld_psu_status 444 cpld_sys_pw_status 444 cpld_misc 444
	cpld_mux_ctrl 644 cpld_event_detect_ctrl 644 cpld_mac_qsfp_sel_ctrl 644
	cpld_sys_led_ctrl_1 444 cpld_sys_led_ctrl_2 444 cpld_beacon_led_ctrl 644
	cpld_port_led_clr_ctrl 644 bsp_debug 644 cpld_system_intr 444"
	for x in mac 10g_phy cpld_fru thermal_alert misc; do
		echo "cpld_${x}_intr 444 cpld_${x}_intr_mask 644 cpld_${x}_intr_event 444"
	done
	for x in mac 10g_phy bmc usb mux misc; do echo "cpld_${x}_rst 644"; done
	[ $1 = 32db ] && echo "cpld_10gmux_sel 644"
}

cpld2_files() {	# 32d or 32db
	common_files
	for f in mod_int pres fuse_int mod_int_event pres_event fuse_int_event; do
		groups $1 $f 444
	done
	for f in mod_int_mask pres_mask fuse_int_mask reset_ctrl lp_mode; do
		groups $1 $f 644
	done
	echo "cpld_sfp_txfault 444 cpld_sfp_abs 444 cpld_sfp_rxlos 444
	cpld_sfp_txfault_mask 644 cpld_sfp_abs_mask 644 cpld_sfp_rxlos_mask 644
	cpld_sfp_txfault_event 444 cpld_sfp_abs_event 444 cpld_sfp_rxlos_event 444
	cpld_sfp_tx_dis 644 cpld_sfp_rs 644 cpld_sfp_ts 644
	cpld_port_int_status 444"
}

groups() {	# variant family mode
	if [ $1 = 32db ]; then
		echo "cpld_qsfp56_$2_g0 $3 cpld_qsfp56_$2_g1 $3 cpld_qsfp56_$2_g2 $3 cpld_qsfpdd_$2 $3"
	else
		echo "cpld_qsfpdd_$2_g0 $3 cpld_qsfpdd_$2_g1 $3 cpld_qsfpdd_$2_g2 $3 cpld_qsfpdd_$2_g3 $3"
	fi
}

files_of_variant() {	# 32d or 32db
	expect_files $D1 "$(cpld1_files $1)"
	expect_files $D2 "$(cpld2_files $1)"
	expect_files $D3 "$(common_files)"
}

# file dev reg preset shown
SHOW_ROWS="cpld_sku_id D1 00 0x7b 0x7b
cpld_major_ver D1 02 0x42 0x01
cpld_minor_ver D3 02 0x7f 0x3f
cpld_hw_rev D1 01 0xad 0x01
cpld_deph_rev D1 01 0xad 0x01
cpld_build_rev D1 01 0xad 0x05
cpld_id_type D1 01 0x2d 0x00
cpld_system_intr D1 1d 0x04 0x04
cpld_qsfpdd_fuse_int_event_g3 D2 3b 0x80 0x80
cpld_port_int_status D2 58 0x0a 0x0a"


reads() {
	check_shows nl <<-R
	$SHOW_ROWS
	R
	reg_set $C2 02 0x42
	reg_set $C2 04 0x03
	log_clear
	expect_eq "version" "1.02.003
|" "$(show_exact $D2/cpld_version_h)"
	expect_transfers $C2 2 "version"
	fail_read $C1 0x5b
	klog_clear
	expect_show $D1/cpld_misc EIO
	klog_has "read_cpld_reg_raw_int() error, return=-5" || fail "no read error line"
	fail_none $C1
}

stores() {
	for v in 0xa5 165 0245; do
		reg_set $C1 4d 0x00
		log_clear
		expect_store $D1/cpld_bmc_watchdog $v OK
		expect_eq "whole register" "4d=a5" "$(log_writes $C1)"
		expect_transfers $C1 1 "store $v"
	done
	log_clear
	for v in 0x1ff 256 -1 xyz; do expect_store $D2/cpld_sfp_ts $v EINVAL; done
	expect_transfers $C2 0 "refused stores"
	expect_store $D1/cpld_psu_status 1 EACCES
	fail_write $C2 0x40
	klog_clear
	expect_store $D2/cpld_qsfpdd_reset_ctrl_g0 1 EIO
	klog_has "I2C_WRITE_BYTE_DATA error, return=-5" || fail "no write error line"
	fail_none $C2
}

raw_window() {
	expect_show $D1/cpld_access_register 0x0
	reg_set $C1 5a 0x07
	reg_set $C2 5a 0x70
	expect_store $D1/cpld_access_register 0x5a OK
	expect_store $D2/cpld_access_register 90 OK
	expect_store $D3/cpld_access_register 0x1ff EINVAL
	expect_show $D1/cpld_access_register 0x5a
	expect_show $D3/cpld_access_register 0x0
	expect_show $D1/cpld_register_value 0x7
	expect_show $D2/cpld_register_value 0x70
	log_clear
	expect_store $D2/cpld_register_value 0x3c OK
	expect_eq "window store" "5a=3c" "$(log_writes $C2)"
	expect_reg $C1 5a 0x07
	expect_store $D2/cpld_register_value 300 EINVAL
	fail_read $C1 0x5a
	expect_show $D1/cpld_register_value EIO
	fail_none $C1
}

log_switch() {
	expect_store $D1/bsp_debug 7 EINVAL
	expect_eq "switch text" "7|" "$(show_exact $D1/bsp_debug)"
	expect_store $D1/bsp_debug 1 OK
	reg_set $C3 04 0x09
	klog_clear
	cat $D3/cpld_build_ver > /dev/null
	klog_has "cpld[2], reg=0x004, reg_val=0x09" || fail "no read line"
	expect_store $D1/bsp_debug 0 OK
	klog_clear
	cat $D3/cpld_build_ver > /dev/null
	klog_has "cpld[2], reg=0x004" && fail "read logged with the log off"
}

exports() {
	insmod $MODS/kvl_caller_n1506.ko
	reg_set $C2 10 0xa7
	expect_eq "read cpld2" 167 "$(call "read 1 16")"
	expect_eq "read cpld3" 2 "$(call "read 2 3")"
	expect_eq "read of index 3" -1 "$(call "read 3 16")"
	expect_eq "write of index 3" -5 "$(call "write 3 64 1")"
	log_clear
	expect_eq "write cpld1" 0 "$(call "write 0 64 18")"
	expect_eq "exported write" "40=12" "$(log_writes $C1)"
	fail_read $C2 0x10
	expect_eq "failed read" -5 "$(call "read 1 16")"
	fail_none $C2
	expect_eq "unknown call" EINVAL "$(call "poke 1")"
	# the same CPLD index served by the CPLD bound later
	del_dev $C2
	expect_eq "read after remove" -1 "$(call "read 1 16")"
	D2=$(new_dev n1506_32d_cpld2 $C2)
	expect_eq "read after rebind" 167 "$(call "read 1 16")"
	rmmod kvl_caller_n1506
}

probe_id() {
	# the id register is read once; an id beyond cpld3 is only reported
	reg_set $C3 03 0x05
	del_dev $C3
	klog_clear
	D3=$(new_dev n1506_32d_cpld3 $C3)
	klog_has "cpld id 5(device) not valid" || fail "no id line"
	[ -e $D3/cpld_id ] || fail "cpld3 not bound"
	del_dev $C3
	fail_read $C3 0x03
	klog_clear
	D3=$(new_dev n1506_32d_cpld3 $C3)
	klog_has "fail to get cpld id (0x3) at addr (0x32)" || fail "no id failure line"
	[ -e $D3/cpld_id ] && fail "bound without its id"
	fail_none $C3
	reg_set $C3 03 0x02
	del_dev $C3
	D3=$(new_dev n1506_32d_cpld3 $C3)
}

# every row of the module's table; the probe reads the ids back
table() {
	check_table $1
	reg_set $C1 03 0x00; reg_set $C2 03 0x01; reg_set $C3 03 0x02
}

modprobe kvl03
add_all n1506_32d_
run_case_as files_kvl03 files_of_variant 32d
run_case reads
run_case stores
run_case raw_window
run_case log_switch
run_case exports
run_case probe_id
run_case_as table_kvl03 table /tests/kvl03.rows
run_case_as unload_kvl03 expect_unload "$C1 $C2 $C3" kvl03

kvl04_cases() {
	reg_set $C1 5e 0x00
	expect_store $D1/cpld_10gmux_sel 0x3 OK
	expect_reg $C1 5e 0x03
	reg_set $C2 13 0x11
	expect_show $D2/cpld_qsfpdd_mod_int 0x11
	reg_set $C2 12 0x22
	expect_show $D2/cpld_qsfp56_mod_int_g2 0x22
	insmod $MODS/kvl_caller_n1506.ko
	expect_eq "kvl04's export" 34 "$(call "read 1 18")"
	rmmod kvl_caller_n1506
}

modprobe kvl04
add_all n1506_32db_
run_case_as files_kvl04 files_of_variant 32db
run_case kvl04_cases
run_case_as table_kvl04 table /tests/kvl03-kvl04.rows
run_case_as unload_kvl04 expect_unload "$C1 $C2 $C3" kvl04
