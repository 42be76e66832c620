# The PZMF PSU client pzmf_k02 on the core stand-ins (presence from the
# CPLD at 0x60, a PMBus supply at 0x58), the PSU readers of pzmf_k06 against
# either provider of the PSU records (the core's generic client and the
# board copy pzmf_k02), and the fan-speed reader of pzmf_k12.
SUITE=pzmf_psu
CPLD=60 PSU=58 PSU2=59 FAN=5a
PC=/sys/kernel/debug/pzmf_client

insmod $MODS/cpld_stub.ko chips=0x$CPLD,0x$PSU,0x$PSU2,0x$FAN pmbus=0x$PSU
stub_bus
insmod $MODS/pzmf_client_module.ko
insmod $MODS/pzmf_cpld_driver.ko
new_dev pzmf_cpld $CPLD > /dev/null

# show1 FILE: as show, in one read() (cat reads a failing file twice)
show1() {
	if out=$(dd if="$1" bs=4096 count=1 2>/tmp/dd.err); then echo "$out"; else errname "$(cat /tmp/dd.err)"; fi
}
wreg_set() { echo "$3" > "$STUB/$1/w$2"; }	# PMBus word register
# put_text CHIP OFFSET TEXT: the bytes of TEXT from register OFFSET on,
# then a zero byte
put_text() {
	local off=$(($2)) t=$3 c
	while [ -n "$t" ]; do
		c=${t%"${t#?}"}
		reg_set $1 $(printf %02x $off) $(printf '0x%02x' "'$c")
		off=$((off + 1))
		t=${t#?}
	done
	reg_set $1 $(printf %02x $off) 0x00
}
# desc "aname devtype devname devaddr offset mask cmpval len"...: stages
# a description (numbers hex; "-" for no device name)
desc() {
	local e
	for e in "$@"; do echo "$e" > $PC/attr || fail "entry '$e'"; done
}
# psu_new ADDR: a client of the staged description; prints its directory
psu_new() {
	echo "psu psu_pmbus $BUS $1 1" > $PC/new || fail "new psu at $1"
	echo /sys/bus/i2c/devices/$BUS-00$1
}
psu_del() { echo "$BUS $1" > $PC/del; }

FULL="psu_present cpld pzmf_cpld 60 10 01 00 0
psu_power_good cpld pzmf_cpld 60 10 02 02 0
psu_model_name pmbus - 0 9a 0 0 0c
psu_serial_num eeprom - 0 40 0 0 08
psu_v_out pmbus - 0 8b 0 0 0
psu_v_out_min pmbus - 0 a4 0 0 0
psu_v_out_max pmbus - 0 a5 0 0 0
psu_i_out pmbus - 0 8c 0 0 0
psu_p_out pmbus - 0 96 0 0 0
psu_fan1_speed_rpm pmbus - 0 90 0 0 0
psu_temp1_input pmbus - 0 8d 0 0 0"

full_desc() {
	echo "$FULL" | while read -r e; do echo "$e" > $PC/attr; done
}

psu_values() {
	full_desc
	D=$(psu_new $PSU)
	expect_files $D "psu_present 444 psu_power_good 444 psu_model_name 444
		psu_serial_num 444 psu_v_out 444 psu_v_out_min 444
		psu_v_out_max 444 psu_i_out 444 psu_p_out 444
		psu_fan1_speed_rpm 444 psu_temp1_input 444 in3_input 444
		curr2_input 444 power2_input 444 fan1_input 444 temp1_input 444
		hwmon 755"
	reg_set $CPLD 10 0xfe
	expect_show $D/psu_present 1
	expect_show $D/psu_power_good 1
	# PMBus block: the count byte is skipped; a plain block is taken whole
	put_text $PSU 0x9a "xPSU-1300W"
	put_text $PSU 0x40 "SN12345678"
	expect_show $D/psu_model_name PSU-1300W
	expect_show $D/psu_serial_num SN12345
	reg_set $PSU 20 0x17
	wreg_set $PSU 8b 0x1800
	wreg_set $PSU a4 0xf000
	wreg_set $PSU a5 0x1800
	wreg_set $PSU 8c 0xf803
	wreg_set $PSU 96 0x0801
	wreg_set $PSU 90 0xf803
	wreg_set $PSU 8d 0xf104
	while read f want; do
		[ -n "$f" ] || continue
		expect_eq "$f" "$want" "$(show $D/$f)"
	done <<-ROWS
	psu_v_out 12000
	in3_input 12000
	psu_v_out_min -8000
	psu_v_out_max 12000
	psu_i_out 1500
	curr2_input 1500
	psu_p_out 2000000
	power2_input 2000000
	psu_fan1_speed_rpm 1
	fan1_input 1
	psu_temp1_input 65000
	temp1_input 65000
	ROWS
	# output voltage read live; the limits' mode read at every show
	wreg_set $PSU 8b 0x0c00
	expect_show $D/psu_v_out 6000
	reg_set $PSU 20 0x40
	expect_show $D/psu_v_out 3072000
	expect_show $D/psu_v_out_min -4096000
	reg_set $PSU 20 0x17
	ls -d $D/hwmon/hwmon* > /dev/null 2>&1 || fail "no hwmon device"
	expect_eq "hwmon name" psu_pmbus "$(cat $D/hwmon/hwmon*/name)"
}

# Two shows within 1.5 s read the supply once; once the time has passed a
# show reads again.
uptime_cs() { tr -d . < /proc/uptime | cut -d' ' -f1; }
psu_cache() {
	D=/sys/bus/i2c/devices/$BUS-00$PSU
	i=0
	while [ $i -lt 40 ]; do	# until a show refreshes (the last one may)
		log_clear
		show $D/psu_p_out > /dev/null
		[ "$(log_count $PSU)" = 1 ] && break
		sleep 0.1
		i=$((i + 1))
	done
	t0=$(uptime_cs)
	wreg_set $PSU 96 0x0802
	expect_show $D/psu_p_out 2000000
	expect_transfers $PSU 1 "two shows"
	# timed, not counted: a loaded guest makes fewer shows in the time
	while [ $(( $(uptime_cs) - t0 )) -lt 500 ] && [ "$(show $D/psu_p_out)" = 2000000 ]; do
		sleep 0.1
	done
	held=$(( $(uptime_cs) - t0 ))
	expect_show $D/psu_p_out 4000000
	[ $held -ge 130 ] || fail "cached value shown for only ${held}0 ms"
	# 3000 W in microwatts is wider than an int
	wreg_set $PSU 96 0x12ee
	i=0
	while [ $i -lt 40 ] && [ "$(show $D/psu_p_out)" = 4000000 ]; do
		sleep 0.1
		i=$((i + 1))
	done
	expect_show $D/psu_p_out 3000000000
}

psu_faults() {
	D=/sys/bus/i2c/devices/$BUS-00$PSU
	fail_read $CPLD 0x10
	expect_show $D/psu_power_good EIO
	fail_none $CPLD
	log_clear
	fail_read $PSU 0x8d
	expect_eq "failed word" EIO "$(show1 $D/temp1_input)"
	expect_eq "word tries" 10 "$(log_get | grep -c ' 8d ERR')"
	fail_none $PSU
	# the failure is not cached as a value
	expect_show $D/temp1_input 65000
	fail_read $PSU 0x9a
	expect_show $D/psu_model_name EIO
	fail_none $PSU
	psu_del $PSU
}

# An unknown name ends the list: later entries and every second name hide.
psu_unknown() {
	klog_clear
	desc "psu_present cpld pzmf_cpld 60 10 01 00 0" \
		"psu_bogus pmbus - 0 8c 0 0 0" \
		"psu_i_out pmbus - 0 8c 0 0 0"
	D=$(psu_new $PSU)
	expect_files $D "psu_present 444 hwmon 755"
	klog_has "Wrong attribute name provided by user 'psu_bogus'" ||
		fail "no wrong-name message"
	psu_del $PSU
}

# The list holds 31 attributes with the second names; 32 are refused.
psu_capacity() {
	names="psu_present psu_model_name psu_power_good psu_mfr_id
		psu_serial_num psu_fan_dir psu_v_out psu_v_out_min psu_v_out_max
		psu_i_out psu_p_out psu_p_out_max psu_fan1_speed_rpm
		psu_temp1_input psu_temp1_high_threshold psu_v_in psu_i_in psu_p_in"
	for extra in 8 9; do
		for n in $names; do desc "$n pmbus - 0 8c 0 0 0"; done
		for i in $(seq $extra); do desc "spare$i pmbus - 0 8c 0 0 0"; done
		D=$(psu_new $PSU)
		if [ $extra = 8 ]; then
			[ -e $D/psu_p_in ] || fail "26 entries and 5 second names refused"
			[ -e $D/in3_input ] && fail "second names after an unknown name"
		else
			[ -e $D/driver ] && fail "27 entries and 5 second names bound"
			[ -e $D/psu_present ] && fail "attributes of a refused description"
		fi
		psu_del $PSU
	done
}

# K06_DESC: the three values pzmf_k06 reads itself, on a plain chip
K06_DESC="psu_v_out pmbus - 0 8b 0 0 0
psu_model_name pmbus - 0 15 0 0 0c
psu_serial_num pmbus - 0 2e 0 0 0c"
k06_desc() { echo "$K06_DESC" | while read -r e; do echo "$e" > $PC/attr; done; }

# k06_against PROVIDER: pzmf_k06 loaded over PROVIDER, a PSU probed after
# it; rows "model-offset block shown serial-offset serial".
k06_against() {
	insmod $MODS/$1.ko || { fail "load $1"; return; }
	insmod $MODS/pzmf_k06.ko || { fail "load pzmf_k06 over $1"; rmmod $1; return; }
	k06_desc
	D=$(psu_new $PSU2)
	while read moff block want soff serial; do
		[ -n "$moff" ] || continue
		for r in $(seq 21 80); do reg_set $PSU2 $(printf %02x $r) 0x00; done
		put_text $PSU2 $moff "$block"
		put_text $PSU2 $soff "$serial"
		expect_eq "model of $block" "$want" "$(show $D/psu_model_name)"
		expect_eq "serial of $block" "$serial" "$(show $D/psu_serial_num)"
	done <<-ROWS
	0x15 FSF019-ABC FSF019-ABC 0x2e SF019SERIAL0001X
	0x20 FSH082-XYZ FSH082-XYZ 0x35 SH082SERIAL000001X
	0x20 YESM1300xAMZZ YESM1300AM 0x35 YS1300SERIAL0000001X
	0x20 YESM1300xBMZ YESM1300 0x35 YS1300SERIAL0000002X
	ROWS
	# no model matches: both fail
	for r in $(seq 21 80); do reg_set $PSU2 $(printf %02x $r) 0x00; done
	put_text $PSU2 0x15 "OTHER"
	expect_show $D/psu_model_name ENODATA
	expect_show $D/psu_serial_num ENODATA
	fail_read $PSU2 0x15
	expect_show $D/psu_model_name EIO
	fail_none $PSU2
	# output voltage by the mode rule
	reg_set $PSU2 20 0x17
	reg_set $PSU2 8b 0x00
	reg_set $PSU2 8c 0x18
	expect_show $D/psu_v_out 12000
	reg_set $PSU2 20 0x20
	expect_show $D/psu_v_out 6144000
	# the PSU keeps pzmf_k06's readers: no unload while it is there
	command rmmod pzmf_k06 2> /dev/null && fail "pzmf_k06 unloaded under its PSU"
	expect_show $D/psu_v_out 6144000
	psu_del $PSU2
	rmmod pzmf_k06 || fail "rmmod pzmf_k06"
	klog_has "pzmf_k06_exit" || fail "no exit message"
	# a PSU probed afterwards reads with the client's own routines
	k06_desc
	put_text $PSU2 0x15 "xHELLO"
	D=$(psu_new $PSU2)
	expect_show $D/psu_model_name HELLO
	psu_del $PSU2
	rmmod $1 || fail "rmmod $1"
}

fan_desc() {
	desc "fan1_input fan - 0 30 0 0 0" "fan2_input fan - 0 31 0 0 0"
	echo "fan pzmf_fan $BUS $FAN 1" > $PC/new || fail "new fan"
	F=/sys/bus/i2c/devices/$BUS-00$FAN
}

fan_rpm() {
	insmod $MODS/pzmf_fan_driver_module.ko || { fail "fan client"; return; }
	fan_desc
	reg_set $FAN 30 0x80
	expect_show $F/fan1_input 128
	psu_del $FAN
	insmod $MODS/pzmf_k12.ko || fail "load pzmf_k12"
	fan_desc
	while read v want; do
		[ -n "$v" ] || continue
		reg_set $FAN 31 $v
		expect_eq "count $v" "$want" "$(show $F/fan2_input)"
	done <<-ROWS
	0x80 2883
	0xfe 366210
	0x01 1441
	0x00 0
	0xff 0
	ROWS
	fail_read $FAN 0x31
	expect_show $F/fan2_input EIO
	fail_none $FAN
	command rmmod pzmf_k12 2> /dev/null && fail "pzmf_k12 unloaded under its fan"
	reg_set $FAN 31 0x80
	expect_show $F/fan2_input 2883
	psu_del $FAN
	rmmod pzmf_k12 || fail "rmmod pzmf_k12"
	fan_desc
	reg_set $FAN 30 0x80
	expect_show $F/fan1_input 128
	psu_del $FAN
	rmmod pzmf_fan_driver_module || fail "rmmod fan client"
}

insmod $MODS/pzmf_k02.ko || echo "insmod pzmf_k02 failed"
run_case psu_values psu_values
run_case psu_cache psu_cache
run_case psu_faults psu_faults
run_case psu_unknown psu_unknown
run_case psu_capacity psu_capacity
rmmod pzmf_k02
run_case_as k06_generic k06_against pzmf_psu_driver_module
run_case_as k06_board k06_against pzmf_k02
run_case fan_rpm fan_rpm
del_dev $CPLD
run_case_as unload expect_unload "" pzmf_cpld_driver pzmf_client_module
summary
