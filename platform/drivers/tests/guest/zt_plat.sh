# The /sys/zt_plat kset (ztp06) and its slot, fan, PSU, sensor and
# transceiver trees (ztp01-ztp05) over the scripted platform back-end.
SUITE=zt_plat
Q=/sys/kernel/debug/plat_qdv
Z=/sys/zt_plat

qset() { echo "$*" > $Q/set; }
qlog() { cat $Q/log; }
# dirs TOP: the directories below /sys/zt_plat/TOP, sorted, on one line
dirs() { (cd $Z && find $1 -mindepth 1 -type d | sort | tr '\n' ' '); }
# load MODULE [PARAM...]: OK or the errno name of the failed load
load() {
	if err=$(insmod $MODS/$1.ko "${@:2}" 2>&1); then echo OK; else errname "$err"; fi
}
# the file's exact bytes, a line end shown as \n
bytes() { od -An -c "$1" | tr -d ' \n'; }

insmod $MODS/ztp06.ko
insmod $MODS/plat_qdv.ko

fan_tree() {
	qset clear
	qset "get_dev_number 1 0 = 2"
	qset "get_dev_number 1 5 = 2"
	expect_eq load OK "$(load ztp02)"
	expect_eq "fan directories" "fan/fan1 fan/fan1/motor0 fan/fan1/motor1 fan/fan2 fan/fan2/motor0 fan/fan2/motor1 " "$(dirs fan)"
	expect_show $Z/fan/num_fans 2
	expect_show $Z/fan/fan2/num_motors 2
	qset "get_fan_present_status 1 = 1"
	qset "get_fan_present_status 2 = -5"
	expect_show $Z/fan/fan1/present 1
	expect_eq "failed present" 'NA\n' "$(bytes $Z/fan/fan2/present)"
	qset "get_fan_speed 2 1 = 9000"
	qset "get_fan_roll_status 1 0 = 1"
	qset "get_fan_pwm 1 1 = 40"
	expect_show $Z/fan/fan2/motor1/speed 9000
	expect_eq "failed speed" 'NA\n' "$(bytes $Z/fan/fan1/motor0/speed)"
	expect_show $Z/fan/fan1/motor0/status 1
	expect_show $Z/fan/fan1/motor1/ratio 40
	expect_mode $Z/fan/fan1/motor1/ratio 644
	expect_mode $Z/fan/fan1/motor1/speed 444
}

fan_ratio() {
	r=$Z/fan/fan2/motor1/ratio
	qset "set_fan_pwm 2 1 50 = 0"
	echo > $Q/log
	expect_store $r 50 OK
	expect_eq "back-end calls" "set_fan_pwm 2 1 50" "$(qlog)"
	echo > $Q/log
	for t in 101 -1 abc "" 5x; do
		expect_store $r "$t" EINVAL
	done
	expect_eq "back-end calls of refused ratios" "" "$(qlog)"
	klog_clear
	echo 2 > /sys/module/ztp02/parameters/g_loglevel
	expect_store $r 101 EINVAL
	klog_has "fan: motor_ratio_store can not set pwm = 101." || fail "no refusal line"
	# no answer: the back-end fails the set
	expect_store $r 60 EIO
	klog_has "fan: motor_ratio_store can not set pwm = 60." || fail "no failure line"
	echo 0 > /sys/module/ztp02/parameters/g_loglevel
}

fan_missing() {
	echo get_fan_roll_status > $Q/null
	klog_clear
	expect_show $Z/fan/fan1/motor0/status ENOSYS
	klog_has "motor_status_show, g_drv->get_fan_roll_status = NULL." ||
		fail "no missing-operation line"
	echo - > $Q/null
	expect_show $Z/fan/fan1/motor0/status 1
	# a file without store, once sysfs lets the write through
	chmod 644 $Z/fan/fan1/present
	expect_store $Z/fan/fan1/present 1 ENOSYS
	rmmod ztp02 || fail "rmmod ztp02"
	[ -e $Z/fan ] && fail "fan directory left"
}

psu_tree() {
	qset clear
	qset "get_dev_number 2 0 = 2"
	qset "get_dev_number 2 1 = 1"
	qset "get_psu_present_status 1 = 1"
	qset "get_psu_output_status 1 = 0"
	qset "get_psu_alert_status 2 = 1"
	expect_eq load OK "$(load ztp03)"
	expect_eq "psu directories" "psu/psu1 psu/psu1/temp0 psu/psu2 psu/psu2/temp0 " "$(dirs psu)"
	expect_eq "temp0 files" "" "$(ls $Z/psu/psu1/temp0)"
	expect_show $Z/psu/num_psus 2
	expect_show $Z/psu/psu1/present 1
	expect_show $Z/psu/psu1/output 0
	expect_show $Z/psu/psu2/alert 1
	expect_eq "failed alert" 'NA\n' "$(bytes $Z/psu/psu1/alert)"
	rmmod ztp03 || fail "rmmod ztp03"
	[ -e $Z/psu ] && fail "psu directory left"
	qset "get_dev_number 2 1 = 0"
	klog_clear
	expect_eq "load without temperatures" OK "$(load ztp03 g_loglevel=1)"
	klog_has "psu: zt_psu_init psu temp_num:0, don't need creat temp directory." ||
		fail "no temperature line"
	klog_has "psu: zt_psu_init zt_psu_init ok." || fail "no success line"
	expect_eq "psu directories" "psu/psu1 psu/psu2 " "$(dirs psu)"
	rmmod ztp03
	klog_has "psu: zt_psu_exit zt_psu_exit ok." || fail "no unload line"
}

slot_tree() {
	qset clear
	qset "get_dev_number 5 0 = 2"
	qset "get_dev_number 5 1 = 1"
	qset "get_dev_number 5 2 = 2"
	qset "get_slot_present_status 2 = 1"
	qset "get_temp_info 5 2 1 0 = 41000"
	qset "get_voltage_info 5 1 2 6 = 12500"
	expect_eq load OK "$(load ztp01)"
	expect_eq "slot directories" "slot/slot1 slot/slot1/in1 slot/slot1/in2 slot/slot1/temp1 slot/slot2 slot/slot2/in1 slot/slot2/in2 slot/slot2/temp1 " "$(dirs slot)"
	expect_show $Z/slot/num_slots 2
	expect_show $Z/slot/slot1/num_temp_sensors 1
	expect_show $Z/slot/slot1/num_in_sensors 2
	expect_show $Z/slot/slot2/present 1
	expect_show $Z/slot/slot2/temp1/temp_input 41000
	expect_show $Z/slot/slot1/in2/in_crit 12500
	expect_eq "failed sensor" 'NA\n' "$(bytes $Z/slot/slot2/in2/in_crit)"
	expect_eq "temp files" "temp_alias temp_input temp_max temp_max_hyst temp_min temp_type" \
		"$(ls $Z/slot/slot1/temp1 | tr '\n' ' ' | sed 's/ $//')"
	rmmod ztp01 || fail "rmmod ztp01"
	[ -e $Z/slot ] && fail "slot directory left"
}

sensor_tree() {
	qset clear
	qset "get_dev_number 0 1 = 1"
	qset "get_dev_number 0 2 = 1"
	qset "get_temp_info 0 0 1 4 = 55000"
	qset "get_voltage_info 0 0 1 0 = 1200"
	expect_eq load OK "$(load ztp04)"
	expect_eq "sensor directories" "sensor/in1 sensor/temp1 " "$(dirs sensor)"
	expect_show $Z/sensor/num_temp_sensors 1
	expect_show $Z/sensor/num_in_sensors 1
	expect_show $Z/sensor/temp1/temp_max_hyst 55000
	expect_show $Z/sensor/in1/in_input 1200
	expect_eq "failed sensor" 'NA\n' "$(bytes $Z/sensor/in1/in_max)"
	echo get_voltage_info > $Q/null
	klog_clear
	expect_show $Z/sensor/in1/in_input ENOSYS
	klog_has "in_show, g_drv->get_voltage_info = NULL." || fail "no missing-operation line"
	echo - > $Q/null
	rmmod ztp04 || fail "rmmod ztp04"
	[ -e $Z/sensor ] && fail "sensor directory left"
}

sff_tree() {
	qset clear
	qset "get_dev_number 3 0 = 2"
	qset "get_sff_dir_name 1 64 = Ethernet0"
	qset "get_sff_dir_name 2 64 = Ethernet8"
	qset "get_sff_cpld_info 1 8 4096 = 1"
	expect_eq load OK "$(load ztp05 g_loglevel=2)"
	expect_eq "sff directories" "sff/Ethernet0 sff/Ethernet8 " "$(dirs sff)"
	expect_show $Z/sff/num_sffs 2
	expect_show $Z/sff/Ethernet0/present 1
	klog_clear
	expect_eq "failed present" 'NA\n' "$(bytes $Z/sff/Ethernet8/present)"
	klog_has "sff: sff_present_show sff_cpld_info_show error. sff index:0x2, sff cpld attr type:0x8, ret:-5" ||
		fail "no present error line"
	rmmod ztp05 || fail "rmmod ztp05"
	[ -e $Z/sff ] && fail "sff directory left"
}

# a load that fails leaves nothing under /sys/zt_plat
expect_failed_load() {	# module errno [param]
	expect_eq "load of $1" $2 "$(load $1 $3)"
	mod_loaded $1 && fail "$1 loaded"
	expect_eq "left in /sys/zt_plat" "" "$(ls $Z)"
}

load_failures() {
	qset clear
	qset "get_dev_number 1 0 = 2"
	qset "get_dev_number 1 5 = 0"
	klog_clear
	expect_failed_load ztp02 ENODEV g_loglevel=2
	klog_has "fan: fan_init get fan motor number error, motor_num:0 error." ||
		fail "no motor line"
	qset "get_dev_number 1 0 = -1"
	expect_failed_load ztp02 EINVAL
	qset "get_dev_number 2 0 = -3"
	expect_failed_load ztp03 EINVAL
	# no fans at all is legal, but motors are still needed
	qset "get_dev_number 1 0 = 0"
	expect_failed_load ztp02 ENODEV
	qset "get_dev_number 1 5 = 1"
	expect_eq "load without fans" OK "$(load ztp02)"
	expect_eq "fan directories" "" "$(dirs fan)"
	expect_show $Z/fan/num_fans 0
	rmmod ztp02
	# a transceiver directory that cannot be made: a name used twice
	qset "get_dev_number 3 0 = 3"
	qset "get_sff_dir_name 1 64 = Ethernet0"
	qset "get_sff_dir_name 2 64 = Ethernet4"
	qset "get_sff_dir_name 3 64 = Ethernet0"
	klog_clear
	expect_failed_load ztp05 EBADRQC
	# sysfs's own complaint, with its stack, is the expected one here
	klog_has "cannot create duplicate filename '/zt_plat/sff/Ethernet0'" ||
		fail "no duplicate-name complaint"
	dmesg -c > /dev/null
	qset "get_sff_dir_name 3 64 = !-5"
	klog_clear
	expect_failed_load ztp05 EBADRQC g_loglevel=2
	klog_has "sff: sff_dir_name sff index:3, get sff dir name error. please check sff config." ||
		fail "no name error line"
	qset "get_dev_number 3 0 = 0"
	expect_failed_load ztp05 EINVAL
	echo get_dev_number > $Q/null
	expect_failed_load ztp04 ENOSYS
	echo - > $Q/null
	rmmod plat_qdv
	insmod $MODS/plat_qdv.ko no_table=1
	klog_clear
	expect_failed_load ztp03 ENOSYS
	klog_has "zt_psu_init, g_drv = NULL." || fail "no missing-table line"
	rmmod plat_qdv
	insmod $MODS/plat_qdv.ko
}

# the lines of a unit count refused or empty, with the loading routine
unit_count_lines() {
	qset clear
	qset "get_dev_number 1 5 = 1"
	qset "get_dev_number 1 0 = -1"
	klog_clear
	expect_failed_load ztp02 EINVAL g_loglevel=2
	klog_has "fan: fan_init fan number = -1 error." || fail "no fan count line"
	qset "get_dev_number 2 0 = -3"
	klog_clear
	expect_failed_load ztp03 EINVAL g_loglevel=2
	klog_has "psu: zt_psu_init psu number = -3 error." ||
		fail "no psu count line"
	qset "get_dev_number 1 0 = 0"
	klog_clear
	expect_eq "load without fans" OK "$(load ztp02 g_loglevel=4)"
	klog_has "fan: fan_init Warning: fan number is 0." || fail "no no-fan line"
	rmmod ztp02
	qset "get_dev_number 2 0 = 0"
	qset "get_dev_number 2 1 = 0"
	klog_clear
	expect_eq "load without psus" OK "$(load ztp03 g_loglevel=4)"
	klog_has "psu: zt_psu_init Warning: psu number is 0." || fail "no no-psu line"
	expect_eq "psu directories" "" "$(dirs psu)"
	rmmod ztp03
}

kset_core() {
	[ -d $Z ] || fail "no /sys/zt_plat"
	rmmod plat_qdv
	rmmod ztp06 || fail "rmmod ztp06"
	[ -e $Z ] && fail "/sys/zt_plat left"
}

run_case fan_tree
run_case fan_ratio
run_case fan_missing
run_case psu_tree
run_case slot_tree
run_case sensor_tree
run_case sff_tree
run_case load_failures
run_case unit_count_lines
run_case kset_core
