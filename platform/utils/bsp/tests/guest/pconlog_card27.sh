# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# pconlog on a simulated card 27: dumps of the PCONs' event-log memories
# and the displays.
SUITE=pconlog_card27
. /suite/bsp_lib.sh
qs_load 27 y8c
PCONLOG=$TOOLS/pconlog

# PCON 0: slot 5 current; slots 1-4 hold an under-voltage event on channel 3,
# a word whose check byte is 0 (its flags count) beside one whose check byte
# is wrong, a time without its complement and a low bus.
pcon0_log() {
	image 0 <<-EOF
	{"mini": true, "channels": 16, "header": {"w": 5}, "entries": [
	 {"slot": 4, "seconds": 93784, "flags": {"3": 128},
	  "record": {"power_cycle": 4, "reset_cycles": 2, "reason": 0, "power_on": 1700000000}},
	 {"slot": 3, "seconds": 3725, "words": {"2": 1, "5": 4353}, "flags": {"7": 96}},
	 {"slot": 2, "seconds": 60, "complement_ok": false, "imbv": 476,
	  "record": {"power_cycle": 2, "bad_crc": true}},
	 {"slot": 1, "seconds": 1}
	]}
	EOF
}

dump() {
	pcon0_log
	clear_logs
	expect_golden pconlog_card27_dump.txt $PCONLOG -d 0 3
	expect_eq "handed back" 0x0 "$(cat $SYSDIR/pcon0/spi_select_reg)"
	expect_eq "violations" 0 "$(violations)"
	expect_eq "reads only" "" "$(grep 'tx=0[1246]' $QS/spi_log)"
}

dump_stops_at_the_oldest() {
	out=$($PCONLOG -d 0 10 -v)
	expect_eq "status" 0 $?
	expect_eq "entries" "-1 -2 -3 -4 " \
		"$(echo "$out" | sed -n 's/^Pcon Event number \(-[0-9]*\):.*/\1/p' | tr '\n' ' ')"
	# verbose lists every named channel of each entry
	expect_eq "table rows" 64 "$(echo "$out" | grep -c '^[0-9][0-9]      ')"
}

dump_failures() {
	qs nvr_fail_read 0 1
	out=$($PCONLOG -d 0 3)
	expect_eq "status" 1 $?
	expect_eq "text" "PCON 0: could not read event log memory" "$(echo "$out" | tail -n 1)"
	qs nvr_fail_read 0 0
	expect_eq "handed back" 0x0 "$(cat $SYSDIR/pcon0/spi_select_reg)"
	image 0 <<-EOF
	{"header": {"w": 5, "bad_crc": true}}
	EOF
	out=$($PCONLOG -d 0 1)
	expect_eq "bad header" "1 PCON 0: bad header(0x6A000005) CRC-8 value in event log header" "$? $out"
}

displays() {
	expect_golden pconlog_card27_displays.txt $PCONLOG -g
}

run_case dump
run_case dump_stops_at_the_oldest
run_case dump_failures
run_case displays
rmmod qzctl_sim
