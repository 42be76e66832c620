# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# avsset on simulated cards 27, 60 and 32: each ASIC's AVS code from
# vrl_avs programmed on rail 0 of its PCON, in an order that never puts the
# target on or past a limit.
SUITE=avsset
. /suite/bsp_lib.sh
AVSSET=$TOOLS/avsset

# rail_writes PCON: the set-point codes written on channel 0, as
# target=, uv= and ov= in order (the inverted halves left out)
rail_writes() {
	awk -v p="pcon$1/channel0/" '{
		split($2, kv, "=")
		if (index(kv[1], p) != 1) next
		r = substr(kv[1], length(p) + 1)
		if (r == "volt_set_reg") printf "target=%s ", kv[2]
		if (r == "under_volt_set_reg") printf "uv=%s ", kv[2]
		if (r == "over_volt_set_reg") printf "ov=%s ", kv[2]
	}' $QS/write_log | sed 's/ $//'
}

# targets PCON: whether any written target sat at or above the over-voltage
# limit in force when it was written
target_past_limit() {
	rail_writes $1 | tr ' ' '\n' | awk -F= -v ov=$2 '
		$1 == "ov" { ov = $2 }
		$1 == "target" && $2 + 0 >= ov + 0 { bad++ }
		END { print bad + 0 }'
}

card27() {
	qs_load 27 y8c
	drv preset > /dev/null || fail "preset failed"
	qs set ioctl/vrl_avs 301
	target0=$(cat $SYSDIR/pcon0/channel0/volt_set_reg)
	clear_logs
	out=$($AVSSET -v)
	expect_eq "status" 0 $?
	expect_eq "lines" "Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 
Stv Asic 1 Read 03 ROV voltage 720 mV undervoltage 662 mV overvoltage 777 mV Pcon index 2 " "$out"
	# PCON 0 stays at 800 mV: its limits 736 and 864 mV
	expect_eq "pcon 0" "ov=295 uv=251" "$(rail_writes 0)"
	expect_eq "target unchanged" "$target0" "$(cat $SYSDIR/pcon0/channel0/volt_set_reg)"
	# PCON 2 lowers: 660 mV under first (720 - 60), the ramp to 720 mV, then
	# the over-voltage limit 780 mV (720 + 60)
	expect_eq "pcon 2" "uv=225 target=270 target=267 target=264 target=261 target=258 target=255 target=252 target=249 target=246 ov=266" "$(rail_writes 2)"
	expect_eq "measured" 0x$(printf %x 246) "$(cat $SYSDIR/pcon2/channel0/measured_volt_reg)"

	# the register is 32 bits wide: codes of no ASIC above bit 15 are read
	# past, not refused
	qs set ioctl/vrl_avs 10000301
	expect_eq "wide register" 0x10000301 "$(cat $SYSDIR/ioctl/vrl_avs)"
	clear_logs
	out=$($AVSSET -n -v)
	expect_eq "wide status" 0 $?
	expect_eq "wide lines" "Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 
Stv Asic 1 Read 03 ROV voltage 720 mV undervoltage 662 mV overvoltage 777 mV Pcon index 2 " "$out"
	# a PCON register holds 16 bits, as the hardware's
	if echo 65536 > $SYSDIR/pcon0/channel0/volt_set_reg 2>/dev/null; then
		fail "a 17-bit PCON write was taken"
	fi
	expect_eq "16-bit write" 0 "$(echo 65535 > $SYSDIR/pcon0/channel0/phase_offset_reg; echo $?)"

	qs set ioctl/vrl_avs 301
	clear_logs
	out=$($AVSSET -n -v)
	expect_eq "simulated status" 0 $?
	expect_eq "simulated lines" 2 "$(echo "$out" | grep -c '^Stv Asic')"
	expect_eq "nothing written" "" "$(writes)"
	rmmod qzctl_sim
}

card60() {
	qs_load 60 y9
	drv preset > /dev/null || fail "preset failed"
	qs set pcon0/channel0/volt_trim_allowance_reg 40
	# ASIC 0 from 750 to 850 mV, ASIC 1 an unknown code
	qs set ioctl/vrl_avs 7b7a
	clear_logs
	out=$($AVSSET -v)
	expect_eq "status" 1 $?
	expect_eq "lines" "Stv Asic 0 Read 7a ROV voltage 850 mV undervoltage 782 mV overvoltage 918 mV Pcon index 0 
Read Invalid value 0x7B for V3 AVS" "$out"
	w=$(rail_writes 0)
	expect_eq "over-voltage first" "ov=313" "${w%% *}"
	expect_eq "under-voltage last" "uv=267" "${w##* }"
	expect_eq "target reached" "target=290" "$(echo $w | tr ' ' '\n' | grep target | tail -n 1)"
	expect_eq "target below the limit" 0 "$(target_past_limit 0 $(($(cat $SYSDIR/pcon0/channel0/over_volt_set_reg))))"
	expect_eq "asic 1 untouched" "" "$(rail_writes 1)"
	rmmod qzctl_sim
}

card32() {
	qs_load 32 y7c
	drv preset > /dev/null || fail "preset failed"
	qs set ioctl/vrl_avs 0301
	clear_logs
	out=$($AVSSET -v)
	expect_eq "status" 0 $?
	expect_eq "one asic" "Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 " "$out"
	expect_eq "pcon 0 only" "pcon0" "$(writes | tr ' ' '\n' | cut -d/ -f1 | sort -u | grep .)"
	out=$($AVSSET $(seq 32 | sed 's/.*/-v/'))
	expect_eq "too many" "1 $AVSSET: too many input parameters!
$AVSSET: ([ -n | --simulate ] [-v | --verbose ])" "$? $out"
	rmmod qzctl_sim
}

run_case card27
run_case card60
run_case card32
