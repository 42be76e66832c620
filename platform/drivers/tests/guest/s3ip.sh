# S3IP adapters sxd01-sxd14 between the sysfs core stand-in and the board
# back-end stand-in: every filled member forwarded by name with its
# arguments and result, empty members, missing operations, load and unload.
SUITE=s3ip
CORE=/sys/kernel/debug/s3ip_sysfs
SW=/sys/kernel/debug/zt_switch_driver
ADAPTERS="sxd01 sxd02 sxd03 sxd04 sxd05 sxd06 sxd07 sxd08 sxd09 sxd10 sxd11 sxd12 sxd13 sxd14"

# shape family member of every member the adapters fill
MEMBERS=$(cat <<'M'
A slot get_slot_number
A psu get_psu_number
A fan get_fan_number
A transceiver get_eth_number
A vol_sensor get_main_board_vol_number
A temp_sensor get_main_board_temp_number
A fpga get_main_board_fpga_number
A cpld get_main_board_cpld_number
A eeprom get_eeprom_number
A curr_sensor get_main_board_curr_number
A syseeprom get_syseeprom_size
B slot get_slot_temp_number
B slot get_slot_vol_number
B slot get_slot_curr_number
B slot get_slot_cpld_number
B slot get_slot_fpga_number
B psu get_psu_temp_number
B psu get_hvk19_size
B fan get_fan_motor_number
B transceiver get_eth_eeprom_size
B eeprom get_eeprom_size
C slot get_slot_model_name
C slot get_slot_vendor
C slot get_slot_serial_number
C slot get_slot_part_number
C slot get_slot_hardware_version
C slot get_slot_status
C slot get_slot_led_status
C slot get_slot_power_status
C psu get_psu_model_name
C psu get_psu_vendor
C psu get_psu_date
C psu get_psu_status
C psu get_psu_hw_status
C psu get_psu_alarm
C psu get_psu_serial_number
C psu get_psu_part_number
C psu get_psu_hardware_version
C psu get_psu_type
C psu get_psu_in_curr
C psu get_psu_in_vol
C psu get_psu_in_power
C psu get_psu_out_curr
C psu get_psu_out_vol
C psu get_psu_out_power
C psu get_psu_out_max_power
C psu get_psu_present_status
C psu get_psu_status_pmbus
C psu get_psu_in_status
C psu get_psu_out_status
C psu get_psu_fan_speed
C psu get_psu_fan_ratio
C psu get_psu_fan_direction
C psu get_psu_led_status
C psu get_psu_fan_speed_cal
C psu get_psu_blackbox_info
C psu get_psu_pmbus_info
C fan get_fan_model_name
C fan get_fan_vendor
C fan get_fan_serial_number
C fan get_fan_part_number
C fan get_fan_hardware_version
C fan get_fan_status
C fan get_fan_present
C fan get_hvk24_status
C fan get_fan_direction
C fan get_fan_ratio
C transceiver get_eth_power_on_status
C transceiver get_eth_tx_fault_status
C transceiver get_eth_tx_disable_status
C transceiver get_eth_present_status
C transceiver get_eth_rx_los_status
C transceiver get_eth_reset_status
C transceiver get_eth_low_power_mode_status
C transceiver get_eth_interrupt_status
C vol_sensor get_main_board_vol_alias
C vol_sensor get_main_board_vol_type
C vol_sensor get_main_board_vol_max
C vol_sensor get_main_board_vol_min
C vol_sensor get_main_board_vol_range
C vol_sensor get_main_board_vol_nominal_value
C vol_sensor get_main_board_vol_value
C vol_sensor get_main_board_vol_monitor_flag
C temp_sensor get_main_board_temp_alias
C temp_sensor get_main_board_temp_type
C temp_sensor get_main_board_temp_max
C temp_sensor get_main_board_temp_min
C temp_sensor get_main_board_temp_high
C temp_sensor get_main_board_temp_low
C temp_sensor get_main_board_temp_value
C temp_sensor get_main_board_temp_monitor_flag
C fpga get_main_board_fpga_alias
C fpga get_main_board_fpga_type
C fpga get_main_board_fpga_firmware_version
C fpga get_main_board_fpga_board_version
C fpga get_main_board_fpga_test_reg
C cpld get_main_board_cpld_alias
C cpld get_main_board_cpld_type
C cpld get_main_board_cpld_firmware_version
C cpld get_main_board_cpld_board_version
C cpld get_main_board_cpld_test_reg
C eeprom get_eeprom_alias
C eeprom get_eeprom_tag
C eeprom get_eeprom_type
C curr_sensor get_main_board_curr_alias
C curr_sensor get_main_board_curr_type
C curr_sensor get_main_board_curr_max
C curr_sensor get_main_board_curr_min
C curr_sensor get_main_board_curr_value
C curr_sensor get_main_board_curr_monitor_flag
C system get_system_port_power_status
D slot get_slot_temp_alias
D slot get_slot_temp_type
D slot get_slot_temp_max
D slot get_slot_temp_min
D slot get_slot_temp_value
D slot get_slot_vol_alias
D slot get_slot_vol_type
D slot get_slot_vol_max
D slot get_slot_vol_min
D slot get_slot_vol_range
D slot get_slot_vol_nominal_value
D slot get_slot_vol_value
D slot get_slot_curr_alias
D slot get_slot_curr_type
D slot get_slot_curr_max
D slot get_slot_curr_min
D slot get_slot_curr_value
D slot get_slot_fpga_alias
D slot get_slot_fpga_type
D slot get_slot_fpga_firmware_version
D slot get_slot_fpga_board_version
D slot get_slot_fpga_test_reg
D slot get_slot_cpld_alias
D slot get_slot_cpld_type
D slot get_slot_cpld_firmware_version
D slot get_slot_cpld_board_version
D slot get_slot_cpld_test_reg
D psu get_psu_temp_alias
D psu get_psu_temp_type
D psu get_psu_temp_max
D psu get_psu_temp_min
D psu get_psu_temp_value
D psu get_psu_attr_threshold
D fan get_fan_motor_status
D fan get_fan_motor_speed
D fan get_fan_motor_speed_tolerance
D fan get_fan_motor_speed_target
D fan get_fan_motor_speed_max
D fan get_fan_motor_speed_min
E slot set_slot_led_status
E slot set_slot_power_status
E psu set_psu_fan_ratio
E fan set_hvk24_status
E fan set_fan_ratio
E transceiver set_eth_power_on_status
E transceiver set_eth_tx_disable_status
E transceiver set_eth_reset_status
F psu set_psu_temp_max
F psu set_psu_temp_min
H slot set_slot_fpga_test_reg
H slot set_slot_cpld_test_reg
I fpga set_main_board_fpga_test_reg
I cpld set_main_board_cpld_test_reg
J transceiver get_transceiver_power_on_status
J transceiver get_transceiver_present_status
J sysled get_sys_led_status
J sysled get_bmc_led_status
J sysled get_sys_hvk24_status
J sysled get_sys_psu_led_status
J sysled get_id_led_status
J watchdog get_watchdog_identify
J watchdog get_watchdog_timeleft
J watchdog get_watchdog_timeout
J watchdog get_watchdog_enable_status
K transceiver set_transceiver_power_on_status
K sysled set_sys_led_status
K sysled set_bmc_led_status
K sysled set_sys_hvk24_status
K sysled set_sys_psu_led_status
K sysled set_id_led_status
K watchdog set_watchdog_timeout
K watchdog set_watchdog_enable_status
K watchdog set_watchdog_reset
L psu read_hvk19_data
L transceiver read_eth_eeprom_data
L transceiver write_eth_eeprom_data
L eeprom read_eeprom_data
L eeprom write_eeprom_data
M syseeprom read_syseeprom_data
M syseeprom write_syseeprom_data
N transceiver get_eth_sfpee_type
N system get_system_value
O transceiver set_eth_sfpee_type
O system set_system_value
P psu clear_psu_blackbox
M
)

# family member of the members the adapters leave empty
EMPTY=$(cat <<'M'
slot set_slot_temp_max
slot set_slot_temp_min
slot set_slot_vol_max
slot set_slot_vol_min
slot set_slot_curr_max
slot set_slot_curr_min
vol_sensor set_main_board_vol_max
vol_sensor set_main_board_vol_min
temp_sensor set_main_board_temp_max
temp_sensor set_main_board_temp_min
temp_sensor set_main_board_temp_high
temp_sensor set_main_board_temp_low
curr_sensor set_main_board_curr_max
curr_sensor set_main_board_curr_min
M
)

# module|load routine|tag|start|success|unload
LINES=$(cat <<'M'
sxd01|slot_dev_drv_init|slot|slot_init...|slot_init success.|slot_exit success.
sxd02|psu_dev_drv_init|psu|psu_init...|psu_init success.|psu_exit ok.
sxd03|fan_dev_drv_init|fan|fan_init...|fan_init success.|fan_exit success.
sxd04|sff_dev_drv_init|sff|sff_init...|sff_init success.|sff_exit success.
sxd05|sysled_init|sysled|sysled_init...|sysled create success.|sysled_exit ok.
sxd06|vol_sensor_dev_drv_init|vol_sensor|vol_sensor_init...|vol_sensor_init success.|vol_sensor_exit success.
sxd07|temp_sensor_dev_drv_init|temp_sensor|temp_sensor_init...|temp_sensor_init success.|temp_sensor_exit success.
sxd08|watchdog_dev_drv_init|watchdog|watchdog_init...|watchdog create success.|watchdog_exit success.
sxd09|fpga_dev_drv_init|fpga|fpga_init...|fpga_init success.|fpga_exit success.
sxd10|eeprom_dev_drv_init|eeprom|eeprom_dev_drv_init...|eeprom_dev_drv_init success.|eeprom_exit success.
sxd11|sxd11_init|cpld|cpld_init...|cpld_init success.|cpld_exit success.
sxd12|curr_sensor_dev_drv_init|curr_sensor|curr_sensor_init...|curr_sensor_init success.|curr_sensor_exit success.
sxd13|system_dev_drv_init|system|system_init...|system_init success.|system_exit success.
sxd14|syseeprom_dev_drv_init|syseeprom|syseeprom_dev_drv_init...|syseeprom_dev_drv_init success.|syseeprom_exit success.
M
)

# arguments of a call of each shape in the member's own order (an output
# buffer left out, its count kept); the back-end logs them back
args_of() {
	case $1 in
	A) echo "" ;;
	B) echo 3 ;;
	C) echo "3 100" ;;
	D) echo "3 5 100" ;;
	E | O) echo "3 -7" ;;
	F) echo "3 5 hello 5" ;;
	G) echo "3 hello 5" ;;
	H) echo "3 5 4000000000" ;;
	I) echo "3 4000000000" ;;
	J) echo 100 ;;
	K) echo -7 ;;
	L) echo "3 9 100" ;;
	M) echo "9 100" ;;
	N) echo "3 41 100" ;;
	P) echo "3 165" ;;	# clear_psu_blackbox: 0xa5 stays 165, 8 bits
	esac
}

# core_call "FAMILY MEMBER ARGS": the core's call, OK or the errno name
core_call() {
	if err=$( (echo "$1" > $CORE/call) 2>&1); then echo OK; else errname "$err"; fi
}

insmod $MODS/s3ip_sysfs.ko
insmod $MODS/zt_switch_driver.ko

load_lines() {
	klog_clear
	for m in $ADAPTERS; do
		insmod $MODS/$m.ko g_loglevel=1 || fail "insmod $m"
	done
	echo "$LINES" > /tmp/lines
	while IFS='|' read m fn tag start ok unload; do
		klog_has "$tag: $fn $start" || fail "$m: no start line"
		klog_has "$tag: $fn $ok" || fail "$m: no success line"
	done < /tmp/lines
	expect_eq "registered families" 14 "$(grep -c . $CORE/registered)"
	for m in $ADAPTERS; do echo 0 > /sys/module/$m/parameters/g_loglevel; done
}

# every filled member of SHAPE reaches the back-end's member of the same
# name with the same arguments, and its result comes back unchanged
forward_shape() {
	sh=$1
	args=$(args_of $sh)
	r=0
	echo "$MEMBERS" | grep "^$sh " > /tmp/rows
	[ -s /tmp/rows ] || fail "no members of shape $sh"
	while read s fam m; do
		r=$((r + 1))
		echo $r > $SW/ret
		echo > $SW/log
		res=$(core_call "$fam $m${args:+ $args}")
		[ $res = OK ] || { fail "$m: call $res"; continue; }
		want="ret $r"
		[ $sh = N ] && want="$want value 42"
		case $sh in C | D | J | L | M | N) want="$want buf $m" ;; esac
		expect_eq "$m result" "$want" "$(cat $CORE/call)"
		expect_eq "$m back-end call" "$m${args:+ $args}" "$(cat $SW/log)"
	done < /tmp/rows
}

empty_members() {
	echo "$EMPTY" > /tmp/rows
	while read fam m; do
		case $m in set_slot_*) a="1 2 5 1" ;; *) a="1 5 1" ;; esac
		expect_eq "$m call" OK "$(core_call "$fam $m $a")"
		expect_eq "$m in the registered table" empty "$(cat $CORE/call)"
	done < /tmp/rows
}

missing_operation() {
	echo > $SW/log
	echo get_fan_vendor > $SW/null
	klog_clear
	core_call "fan get_fan_vendor 0 100" > /dev/null
	expect_eq "missing operation" "ret -38 buf " "$(cat $CORE/call)"
	klog_has "is NULL" && fail "logged with g_loglevel 0"
	echo 2 > /sys/module/sxd03/parameters/g_loglevel
	core_call "fan get_fan_vendor 0 100" > /dev/null
	expect_eq "missing operation" "ret -38 buf " "$(cat $CORE/call)"
	klog_has "zt_get_fan_vendor, g_drv->get_fan_vendor is NULL." ||
		fail "no missing-operation line with g_loglevel 2"
	expect_eq "back-end calls" "" "$(cat $SW/log)"
	# the neighbours are untouched, and an error result passes unchanged
	echo 4294967291 > $SW/ret
	core_call "fan get_fan_model_name 0 100" > /dev/null
	expect_eq "neighbour" "ret -5 buf get_fan_model_name" "$(cat $CORE/call)"
	echo - > $SW/null
	echo 0 > /sys/module/sxd03/parameters/g_loglevel
	core_call "fan get_fan_vendor 0 100" > /dev/null
	expect_eq "refilled operation" "ret -5 buf get_fan_vendor" "$(cat $CORE/call)"
}

unload_lines() {
	klog_clear
	for m in $ADAPTERS; do
		echo 1 > /sys/module/$m/parameters/g_loglevel
		rmmod $m || fail "rmmod $m"
	done
	echo "$LINES" > /tmp/lines
	while IFS='|' read m fn tag start ok unload; do
		fn=$(echo $fn | sed 's/init/exit/')
		klog_has "$tag: $fn $unload" || fail "$m: no unload line"
	done < /tmp/lines
	expect_eq "registered families" "" "$(cat $CORE/registered)"
	expect_eq "call after unload" ENODEV "$(core_call "fan get_fan_number")"
}

register_failure() {
	echo 16 > $CORE/fail
	klog_clear
	expect_eq "load" EBUSY "$(errname "$(insmod $MODS/sxd01.ko g_loglevel=2 2>&1)")"
	klog_has "slot: slot_dev_drv_init slot drivers register err, ret -16." ||
		fail "no register-failure line"
	mod_loaded sxd01 && fail "sxd01 loaded"
	echo 0 > $CORE/fail
}

no_backend_table() {
	rmmod zt_switch_driver
	insmod $MODS/zt_switch_driver.ko no_table=1
	klog_clear
	expect_eq "load" ENOSYS "$(errname "$(insmod $MODS/sxd03.ko g_loglevel=3 2>&1)")"
	klog_has "fan: fan_dev_drv_init fan_init..." || fail "no start line"
	klog_has "fan_dev_drv_init, g_drv is NULL." || fail "no missing-table line"
	klog_has "fan_init success" && fail "success line logged"
	expect_eq "registered families" "" "$(cat $CORE/registered)"
	mod_loaded sxd03 && fail "sxd03 loaded"
	rmmod zt_switch_driver
}

run_case load_lines
# shape G has empty members only
for s in A B C D E F H I J K L M N O P; do
	run_case_as forward_$s forward_shape $s
done
run_case empty_members
run_case missing_operation
run_case unload_lines
run_case register_failure
run_case no_backend_table
