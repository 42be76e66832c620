# modules: watchdog
# Register and GPIO watchdog zt_k02: devices of the test data on the CPLD
# /dev/cpld1 (I/O ports) and the lines of "test-gpio", fed by users, a
# thread and a timer every 100 ms; then zt_k22's own two records.
SUITE=zt_wdt
TD=/sys/kernel/debug/zt_testdata/sets
GOUT=/sys/kernel/debug/test_gpio/outputs

insmod $MODS/cpld_stub.ko chips=0x44 nr=20
modprobe zt_k02 g_zt_k02_error=1 || echo "modprobe zt_k02 failed"
insmod $MODS/test_gpio.ko
modprobe zt_testdata
echo +cpld1 > $TD
echo +cpld3 > $TD
echo > $RM/log
klog_clear
echo +wdt > $TD || echo "watchdogs failed"

wdog() { echo /dev/$(ls /sys/bus/platform/devices/zt_k02.$1/watchdog/); }
# wd DEV STEP...: the steps' results in one open, space separated, closed
# with the magic character
wd() { kmodtool wdt "$@" write:V | sed '$d' | cut -d' ' -f2- | paste -sd ' '; }
rm_ops() { awk -v w="$1" '$3 == w { printf "%s%s%s%s", s, $2, $4, ($2 == "W" ? "=" $5 : ""); s = " " }' $RM/log; }
# writes of register REG of cpld1 as "rr=vv ..."
reg_writes() { awk -v r="$1" '$2 == "W" && $3 == "cpld1" && $4 == r { printf "%s%s=%s", s, $4, $5; s = " " }' $RM/log; }
cpld1() { cat $RM/cpld1/$1; }
gpio_since() { tail -n +$(($1 + 1)) $GOUT | awk -v l="$2" '$2 == l { printf "%s%s", s, $3; s = " " }'; }

program() {
	expect_eq "time-out count of 180 s at 6000 ms" 0x1e "$(cpld1 21)"
	expect_eq "user-fed: disabled" 0x00 "$(cpld1 20)"
	expect_eq "accuracy, count, update in order" "W34=07 W31=38 W35=01" \
		"$(rm_ops cpld1 | tr ' ' '\n' | grep -E '^W3[45]|^W31' | paste -sd ' ')"
	expect_eq "1531 s and 180 s" "error EINVAL 180" "$(wd $(wdog 10) settimeout:1531 settimeout:180)"
	expect_eq "count of 180 s" 0x1e "$(cpld1 21)"
	echo 50 > $RM/cpld1/32
	expect_eq "time left at 1600 ms a count" 80 "$(wd $(wdog 11) gettimeleft)"
}

# id feed-register writes of two pings and the magic close (a write,
# which feeds once more)
register_feeds() {
	while read id reg want; do
		echo > $RM/log
		wd $(wdog $id) keepalive keepalive > /dev/null
		expect_eq "feeds of zt_k02.$id" "$want" "$(reg_writes $reg)"
	done <<-ROWS
	10 23 23=00 23=01 23=00
	11 33 33=01 33=00 33=01 33=00 33=01 33=00
	12 43 43=5a 43=5a 43=5a
	ROWS
	echo $((0x23)) > $RM/cpld1/fail_write
	expect_eq "failed feed write" "error EIO" "$(wd $(wdog 10) keepalive | cut -d' ' -f1-2)"
	echo 4294967295 > $RM/cpld1/fail_write
}

gpio_feeds() {
	while read id line want; do
		n=$(wc -l < $GOUT)
		wd $(wdog $id) keepalive keepalive > /dev/null
		expect_eq "feeds of zt_k02.$id on line $line" "$want" "$(gpio_since $n $line)"
	done <<-ROWS
	13 0 1 0 1
	14 1 0 1 0 1 0 1
	15 2 
	ROWS
}

self_fed() {
	expect_eq "thread-fed enabled" 0x01 "$(cpld1 60)"
	expect_eq "timer-fed enabled" 0x01 "$(cpld1 70)"
	echo > $RM/log
	sleep 1
	for reg in 63 73; do
		n=$(awk -v r=$reg '$2 == "W" && $3 == "cpld1" && $4 == r' $RM/log | wc -l)
		[ $n -ge 6 ] && [ $n -le 14 ] || fail "$n feeds of $reg in a second"
		span=$(awk -v r=$reg '$2 == "W" && $3 == "cpld1" && $4 == r { if (!f) f = $1; l = $1; n++ } END { print int((l - f) / (n - 1)) }' $RM/log)
		[ $span -ge 80 ] && [ $span -le 160 ] || fail "feeds of $reg $span ms apart"
	done
}

refused() {
	for id in 18 19; do
		[ -e /sys/bus/platform/devices/zt_k02.$id/driver ] && fail "zt_k02.$id bound"
	done
	klog_has "thread timer feed_time[0] should be less than half hw_margin or zero." ||
		fail "no thread feed-time line"
	klog_has "feed_time[6000] should be less than half hw_margin or zeor." ||
		fail "no timer feed-time line"
}

# a user-fed watchdog whose enable register cannot be read does not start
start_failure() {
	echo $((0x20)) > $RM/cpld1/fail_read
	klog_clear
	kmodtool wdt $(wdog 10) > /dev/null 2>&1
	echo 4294967295 > $RM/cpld1/fail_read
	klog_has "start wdt enable failed." || fail "no start line"
	expect_eq "still disabled" 0x00 "$(cpld1 20)"
}

status_file() {
	f=/sys/bus/platform/devices/zt_k02.10/wdt_status
	expect_show $f 0
	expect_store $f 1 OK
	expect_eq "enable bit" 0x01 "$(cpld1 20)"
	expect_show $f 1
	expect_store $f 2 EINVAL
	expect_store $f 256 EINVAL
	expect_store $f 0 OK
	expect_show $f 0
	[ -e /sys/bus/platform/devices/zt_k02.11/wdt_status ] && fail "status file without its index"
}

# removal disables before the feeder stops, then leaves the feed idle
removal() {
	# with the device open: the open file outlives it and answers ENODEV
	exec 3> /dev/watchdog0
	echo > $RM/log
	echo -wdt > $TD
	sleep 0.3
	err=$( (echo x >&3) 2>&1) && fail "write after the removal"
	expect_eq "write after the removal" ENODEV "$(errname "$err")"
	exec 3>&-
	expect_klog_clean
	for r in 6 7; do
		seq=$(rm_ops cpld1 | tr ' ' '\n' | grep -E "^W${r}[03]=" | tail -n 2 | paste -sd ' ')
		case "$seq" in
		"W${r}0=00 W${r}3="*) ;;
		*) fail "last writes of zt_k02 at 0x${r}0: $seq" ;;
		esac
	done
	[ -e /dev/watchdog0 ] && fail "watchdog left"
}

board_records() {
	echo 0x00 > $STUB/44/f2
	insmod $MODS/zt_k22.ko || fail "zt_k22"
	expect_reg 44 f3 0x1e
	expect_eq "count of 90 s at 1600 ms" 0x38 "$(cpld1 50)"
	expect_eq "timer-fed enabled" 0x01 "$(cpld1 4f)"
	[ -e /sys/bus/platform/devices/zt_k02.0/watchdog ] || fail "zt_k02.0 not registered"
	rmmod zt_k22 || fail "rmmod zt_k22"
	expect_eq "disabled at unload" 0x00 "$(cpld1 4f)"
}

unload() {
	rmmod zt_testdata || fail "rmmod zt_testdata"
	rmmod zt_k02 || fail "rmmod zt_k02"
}

run_case program
run_case register_feeds
run_case gpio_feeds
run_case self_fed
run_case refused
run_case start_failure
run_case status_file
run_case removal
run_case board_records
run_case unload
summary
