# end: reboot
#
# CPLDs at I/O ports 0xa100 and up: the Morvant base-board CPLD drivers
# mrqk03 and mrqk04, which register the same "sys_cpld", and the CPLD
# watchdog pzmf_k03, whose ports overlap theirs, loaded one after the other
# on one port model.  The watchdog stays loaded with nowayout at the end:
# lpc_cpld.host finds its warning at the restart.
SUITE=lpc_cpld
S=/sys/devices/platform/sys_cpld
W=/sys/devices/platform/cpld_wdt
WDT=/dev/cpld_wdt

no_models() {
	for m in mrqk03 mrqk04 pzmf_k03; do
		modprobe $m || fail "modprobe $m"
		rmmod $m || fail "rmmod $m"
		[ -e $S ] || [ -e $W ] && fail "$m: device left"
	done
	grep -q "a100-" /proc/ioports && fail "ports left claimed"
}

models() {
	modprobe regmodel || fail "modprobe regmodel"
	echo "sys io a100 100" > $RM/add || fail "port model"
}

mrqk03_load() {
	modprobe mrqk03 || fail "modprobe mrqk03"
	klog_clear
	# neither the sister module nor the watchdog can have the ports now
	insmod $MODS/mrqk04.ko 2> /dev/null && fail "mrqk04 loaded beside mrqk03"
	mod_loaded mrqk04 && fail "mrqk04 left loaded"
	insmod $MODS/pzmf_k03.ko 2> /dev/null && fail "pzmf_k03 loaded beside mrqk03"
	klog_has "pzmf_k03: Platform Device/Driver Register Failed. err:-16" ||
		fail "no register failure line"
	expect_eq "driver of sys_cpld" mrqk03 \
		"$(basename $(readlink /sys/bus/platform/drivers/sys_cpld/module))"
	expect_files $S "version 444 scratch 644 getreg 644 setreg 200 dump 444
		sys_led 644 alarm_led 644 pwr_led 644 hvk24 644 come_cpld_version 444
		driver_override 644"
}



mrqk03_files() {
	check_port_shows sys <<-ROWS
	$S/version 0x00 0x12 1.2+
	$S/version 0x00 0xa7 10.7+
	$S/scratch 0x01 0x5a 0x5a+
	$S/getreg 0x00 0x3c 0x3c+
	$S/come_cpld_version 0xe0 0x21 0x21+
	$S/alarm_led 0x63 0xce grn_amb_4hz+
	$S/alarm_led 0x63 0x03 off+
	$S/sys_led 0x62 0x21 amb_bnk_1hz+
	$S/pwr_led 0x61 0x12 auto+
	$S/pwr_led 0x61 0x02 green+
	$S/pwr_led 0x61 0x03 off+
	$S/hvk24 0x65 0xe1 amber+
	$S/hvk24 0x65 0x00 off+
	ROWS
	check_port_stores sys <<-ROWS
	$S/alarm_led 0x63 0xff grn_amb_4hz 0xce grn_amb_4hz
	$S/alarm_led 0x63 0xcc green 0xdc green
	$S/alarm_led 0x63 0x00 amb_bnk_4hz 0x22 amb_bnk_4hz
	$S/sys_led 0x62 0x00 grn_bnk_1hz 0x11 grn_bnk_1hz
	$S/sys_led 0x62 0x00 off 0x33 off
	$S/alarm_led 0x63 0x5a blue EINVAL
	$S/alarm_led 0x63 0x5a GREEN EINVAL
	$S/pwr_led 0x61 0x00 auto 0x10 auto
	$S/pwr_led 0x61 0xff green 0xee green
	$S/hvk24 0x65 0x00 amber 0x01 amber
	$S/hvk24 0x65 0x13 off 0x03 off
	$S/pwr_led 0x61 0x5a on EINVAL
	$S/scratch 0x01 0x00 0x33 0x33
	$S/scratch 0x01 0x00 17 0x11
	$S/scratch 0x01 0x5a zz EINVAL
	$S/setreg 0x01 0x00 0xa101~0x7e 0x7e
	$S/setreg 0x01 0x00 41217~126 0x7e
	$S/setreg 0x01 0x5a 0xa101 EINVAL
	$S/setreg 0x01 0x5a 0xa101~zz EINVAL
	$S/setreg 0x01 0x5a 0xa101~~0x7e EINVAL
	ROWS
	port_set sys 0xe0 0x42
	expect_store $S/getreg 0xa1e0 OK
	expect_show $S/getreg 0x42
	expect_store $S/getreg 0x60 EINVAL
	expect_show $S/getreg 0x42
}

# dump LEN: the file read with a larger buffer gives LEN bytes, port by port
expect_dump() {
	i=0
	while [ $i -lt 256 ]; do port_set sys $i $((255 - i)); i=$((i + 1)); done
	expect_eq "dump length" $1 "$(dd if=$S/dump bs=300 count=1 2> /dev/null | wc -c)"
	dd if=$S/dump bs=300 count=1 2> /dev/null > /tmp/dump.got
	dd if=$RM/sys/mem bs=$1 count=1 2> /dev/null > /tmp/dump.want
	cmp -s /tmp/dump.got /tmp/dump.want || fail "dump differs from the ports"
	expect_eq "dump from offset 16" "$(kmodtool read $RM/sys/mem 16 4)" "$(kmodtool read $S/dump 16 4)"
}

mrqk03_dump() {
	expect_dump 255
}

mrqk03_unload() {
	rmmod mrqk03 || fail "rmmod mrqk03"
	[ -e $S ] && fail "device left"
}

mrqk04_files() {
	modprobe mrqk04 || fail "modprobe mrqk04"
	expect_files $S "version 444 scratch 644 getreg 644 setreg 200 dump 444
		sys_led 644 sys_led_color 644 driver_override 644"
	check_port_shows sys <<-ROWS
	$S/version 0x00 0x12 0x12+
	$S/sys_led 0x62 0x01 1k+
	$S/sys_led_color 0x62 0x23 yellow+
	$S/sys_led_color 0x62 0x00 both+
	ROWS
	check_port_stores sys <<-ROWS
	$S/sys_led_color 0x62 0x03 yellow 0x23 yellow
	$S/sys_led_color 0x62 0xff green 0xdf green
	$S/sys_led 0x62 0xff 4k 0xfe 4k
	$S/sys_led 0x62 0x00 off 0x03 off
	$S/sys_led 0x62 0x5a blue EINVAL
	$S/sys_led_color 0x62 0x5a amber EINVAL
	$S/scratch 0x01 0x00 5a 0x5a
	$S/scratch 0x01 0x00 0x3c 0x3c
	$S/scratch 0x01 0x00 7fzz 0x7f
	$S/scratch 0x01 0x5a zz EINVAL
	$S/setreg 0x01 0x00 a101~7e 0x7e
	$S/setreg 0x01 0x5a a101 EINVAL
	$S/setreg 0x01 0x5a a101~zz EINVAL
	$S/setreg 0x01 0x5a zz~7e EINVAL
	ROWS
	expect_dump 119
	rmmod mrqk04 || fail "rmmod mrqk04"
}

mrqk04_table() {
	modprobe mrqk04 || fail "modprobe mrqk04"
	check_port_table /tests/lpc_cpld-mrqk04.rows sys $S
	rmmod mrqk04 || fail "rmmod mrqk04"
}

wdt_no_start() {
	klog_clear
	modprobe pzmf_k03 timeout=0 || fail "modprobe pzmf_k03"
	[ -e $W/driver ] && fail "bound with a zero time-out"
	klog_has "pzmf_k03: watchdog timeout out of range" || fail "no range line"
	[ -e $WDT ] && fail "device node without a driver"
	rmmod pzmf_k03 || fail "rmmod pzmf_k03"
}

# 24-bit millisecond counts, most significant byte first
ports24() { echo $(( $(port_get sys $1) << 16 | $(port_get sys $(($1 + 1))) << 8 | $(port_get sys $(($1 + 2))) )); }
set24() {
	port_set sys $1 $(($2 >> 16)); port_set sys $(($1 + 1)) $((($2 >> 8) & 255))
	port_set sys $(($1 + 2)) $(($2 & 255))
}
wdt() { kmodtool wdt $WDT "$@"; }

wdt_load() {
	port_set sys 0x00 0x23
	port_set sys 0x67 0x00
	klog_clear
	modprobe pzmf_k03 || fail "modprobe pzmf_k03"
	klog_has "pzmf_k03: CPLD WatchDog Timer Driver v1.0.0" || fail "no banner"
	klog_has "pzmf_k03: Watchdog CPLD Version:0x23" || fail "no version line"
	klog_has "pzmf_k03: watchdog started with initial timeout of 180 Second(s)" || fail "no start line"
	klog_has "pzmf_k03: initialized.  sec (nowayout=0)" || fail "no initialized line"
	expect_eq "time-out ports" 180000 "$(ports24 0x61)"
	expect_eq "module version" 1.0.0 "$(cat /sys/module/pzmf_k03/version)"
	[ -c $WDT ] || fail "no $WDT"
	expect_files $W "state 444 identity 444 status 444 reason 444 timeleft 444
		timeout 444 driver_override 644 misc 755"
	set24 0x64 60500
	port_set sys 0x05 0x05
	expect_show $W/timeout 180
	expect_show $W/timeleft 60
	expect_show $W/identity cpld_wdt
	expect_show $W/status 0x0
	expect_show $W/reason 0x05
	expect_show $W/state inactive
	port_set sys 0x67 0x01
	expect_show $W/state active
}

wdt_ioctls() {
	port_set sys 0x67 0x01
	port_set sys 0x68 0x00
	set24 0x64 42999
	rm_log_clear
	got=$(wdt support settimeout:16777 gettimeout settimeout:16778 \
		settimeout:0 settimeout:-1 gettimeleft getstatus getbootstatus \
		ioctl:0x1234 open keepalive keepalive write:ping)
	expect_eq "ioctls" "support 0x8180 0 cpld_wdt
settimeout:16777 16777
gettimeout 16777
settimeout:16778 error EINVAL
settimeout:0 error EINVAL
settimeout:-1 error EINVAL
gettimeleft 42
getstatus 1
getbootstatus 0
ioctl:0x1234 error ENOTTY
open error EBUSY
keepalive ok
keepalive ok
write:ping 4" "$got"
	expect_eq "time-out ports" 16777000 "$(ports24 0x61)"
	expect_eq "keep-alive writes" "1 0 1" \
		"$(awk '$2 == "W" && $4 == "68" { printf "%s%d", s, $5; s = " " }' $RM/log)"
	expect_port sys 0x67 0x01
	klog_has "pzmf_k03: watchdog timeout out of range" || fail "no range line"
	rm_log_clear
	wdt setoptions:1 > /dev/null
	expect_port sys 0x67 0x00
	wdt setoptions:2 setoptions:0 > /dev/null
	expect_eq "disable, enable and acknowledge writes" "67=00 67=01 69=00" "$(rm_writes)"
}

# An unbind with the device open: the file fails its operations with
# ENODEV and closes clean; a bind brings the device back.
wdt_unbind_open() {
	D=/sys/bus/platform/drivers/cpld_wdt
	exec 3> $WDT
	echo cpld_wdt > $D/unbind || fail "unbind"
	[ -e $W/state ] && fail "files left after the unbind"
	err=$( (echo ping >&3) 2>&1) && fail "write after the unbind"
	expect_eq "write after the unbind" ENODEV "$(errname "$err")"
	exec 3>&-
	expect_klog_clean
	echo cpld_wdt > $D/bind || fail "bind"
	expect_eq "keep-alive after a bind" "keepalive ok" "$(wdt keepalive)"
}

# "V" last before the close stops the watchdog; anywhere else it does not.
wdt_magic_close() {
	port_set sys 0x67 0x01
	wdt write:Vx > /dev/null
	expect_port sys 0x67 0x01
	wdt write:xV > /dev/null
	expect_port sys 0x67 0x00
	port_set sys 0x67 0x01
	wdt write:xV write:x > /dev/null
	expect_port sys 0x67 0x01
	rmmod pzmf_k03 || fail "rmmod pzmf_k03"
	klog_has "pzmf_k03: Watchdog Module Unloaded" || fail "no unload line"
	[ -e $WDT ] && fail "$WDT left"
}

# With nowayout nothing stops it and the opened module stays.
wdt_nowayout() {
	modprobe pzmf_k03 || fail "modprobe pzmf_k03"
	echo 1 > /sys/module/pzmf_k03/parameters/nowayout
	port_set sys 0x67 0x01
	wdt write:xV > /dev/null
	expect_port sys 0x67 0x01
	command rmmod pzmf_k03 2> /dev/null && fail "removed after an open with nowayout"
	mod_loaded pzmf_k03 || fail "module gone"
	dmesg -n 8
}

run_case no_models
run_case models
run_case mrqk03_load
run_case mrqk03_files
run_case_as table_mrqk03 check_port_table /tests/lpc_cpld-mrqk03.rows sys $S
run_case mrqk03_dump
run_case mrqk03_unload
run_case mrqk04_files
run_case mrqk04_table
run_case wdt_no_start
run_case wdt_load
run_case wdt_ioctls
run_case wdt_unbind_open
run_case wdt_magic_close
run_case wdt_nowayout
