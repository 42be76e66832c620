# The reboot analysis of pconlog on a simulated card: the suite sets RPCON
# (the card's reset-log PCON), LAYOUT (mini or full) and CHANNELS.
PCONLOG=$TOOLS/pconlog
CAUSE=/tmp/reboot-cause
UP=74565	# the simulated PCONs' up timer, 0x00012345 seconds

# The reset-log PCON ($RPCON, layout $LAYOUT, $CHANNELS channels): slot 7
# current, entry -1 from power cycle 6.
reset_pcon_log() {	# IMBV code of entry -1, reset cycles, record's power cycle
	mini=false
	[ $LAYOUT = mini ] && mini=true
	image $RPCON $RPCON.$1.$2.$3 <<-EOF
	{"mini": $mini, "channels": $CHANNELS, "header": {"w": 7}, "entries": [
	 {"slot": 6, "seconds": 7200, "imbv": $1,
	  "record": {"power_cycle": 6, "power_on": 1700000000}},
	 {"slot": 7, "seconds": 0,
	  "record": {"power_cycle": $3, "reset_cycles": $2, "reason": 0, "power_on": 1700003600}}
	]}
	EOF
}

power_loss() {
	# 476 reads 6997 mV: the card lost power
	reset_pcon_log 476 0 6
	clear_logs
	rm -f $CAUSE
	t0=$(date +%s)
	out=$($PCONLOG -r $CAUSE)
	rc=$?
	t1=$(date +%s)
	expect_eq "status" 0 $rc
	expect_eq "first line" "Power Loss" "$(sed -n 1p $CAUSE)"
	expect_ctime "power-on time" $((t0 - UP)) $((t1 - UP)) "$(sed -n 2p $CAUSE)"
	expect_eq "two lines" 2 "$(wc -l < $CAUSE)"
	rec=$(record $RPCON 7 $LAYOUT)
	expect_eq "record" "power_cycle=7 reset_cycles=0 reason=0 crc=ok" "$(echo $rec | sed 's/ power_on=[0-9]*//')"
	on=$(echo $rec | sed 's/.*power_on=\([0-9]*\).*/\1/')
	[ $on -ge $((t0 - UP)) ] && [ $on -le $((t1 - UP)) ] || fail "power-on time $on, run at $t0..$t1"
	expect_eq "violations" 0 "$(violations)"
	expect_eq "writes end disabled" 0 "$(unfinished_writes)"
	expect_eq "one write" 1 "$(grep -c ' tx=02' $QS/spi_log)"
	expect_eq "handed back" 0x0 "$(cat $SYSDIR/pcon$RPCON/spi_select_reg)"
	echo "$out" | grep -q "Reset reason: power cycle(0x8000)" || fail "no reset log in: $out"
}

reset() {
	reset_pcon_log 544 2 7
	clear_logs
	t0=$(date +%s)
	up0=$(cut -d. -f1 /proc/uptime)
	$PCONLOG --reboot-analysis $CAUSE > /tmp/out
	rc=$?
	t1=$(date +%s)
	up1=$(cut -d. -f1 /proc/uptime)
	expect_eq "status" 0 $rc
	expect_eq "first line" "Unknown" "$(sed -n 1p $CAUSE)"
	expect_ctime "boot time" $((t0 - up1 - 1)) $((t1 - up0 + 1)) "$(sed -n 2p $CAUSE)"
	expect_eq "record" "power_cycle=7 reset_cycles=3 reason=0 power_on=1700003600 crc=ok" "$(record $RPCON 7 $LAYOUT)"
	expect_eq "violations" 0 "$(violations)"
	expect_eq "writes end disabled" 0 "$(unfinished_writes)"
}

erased_words() {
	# a new power cycle whose last entry's event words are erased (all
	# zero): no channel failed, so a reset, not a power loss
	mini=false
	[ $LAYOUT = mini ] && mini=true
	words=$(seq 0 $((CHANNELS - 1)) | sed 's/.*/"&": 0/' | paste -sd,)
	image $RPCON <<-EOF
	{"mini": $mini, "channels": $CHANNELS, "header": {"w": 7}, "entries": [
	 {"slot": 6, "seconds": 7200, "imbv": 544, "words": {$words},
	  "record": {"power_cycle": 6, "power_on": 1700000000}},
	 {"slot": 7, "seconds": 0,
	  "record": {"power_cycle": 6, "reset_cycles": 4, "reason": 0, "power_on": 1700003600}}
	]}
	EOF
	clear_logs
	out=$($PCONLOG -r $CAUSE -v)
	expect_eq "status" 0 $?
	expect_eq "first line" "Unknown" "$(sed -n 1p $CAUSE)"
	expect_eq "no failed channel" "" "$(echo "$out" | grep 'Power failure: 1\|Reset reason: power cycle')"
	expect_eq "record" "power_cycle=6 reset_cycles=5 reason=0 power_on=1700003600 crc=ok" "$(record $RPCON 7 $LAYOUT)"
}

stuck_busy() {
	reset_pcon_log 544 2 7
	qs nvr_busy $RPCON 1
	clear_logs
	out=$($PCONLOG -r $CAUSE)
	expect_eq "status" 1 $?
	echo "$out" | grep -qx "hwPconWriteEventLogMemory: error - nvr_sr 0x1 status 0" || fail "no error in: $out"
	expect_eq "handed back" 0x0 "$(cat $SYSDIR/pcon$RPCON/spi_select_reg)"
	expect_eq "record kept" "power_cycle=7 reset_cycles=2 reason=0 power_on=1700003600 crc=ok" "$(record $RPCON 7 $LAYOUT)"
	expect_eq "cause written first" "Unknown" "$(sed -n 1p $CAUSE)"
	expect_eq "writes end disabled" 0 "$(unfinished_writes)"
	qs nvr_busy $RPCON 0
}

protected() {
	reset_pcon_log 544 2 7
	qs nvr_bp $RPCON 3
	clear_logs
	out=$($PCONLOG -r $CAUSE)
	expect_eq "status" 0 $?
	echo "$out" | grep -qx "hwPconWriteEventLogMemory: Re-enable Block writes in WSRS - nvr_sr 0x2 status 0" ||
		fail "no re-enable line in: $out"
	expect_eq "status register, then the write" "tx=0102 tx=06 tx=02" \
		"$(grep -o 'tx=0[126][0-9a-f]\{0,2\}' $QS/spi_log | sed -n '/tx=0102/,$p' | sed 's/^\(tx=02\).*/\1/' | head -3 | tr '\n' ' ' | sed 's/ $//')"
	expect_eq "record" "power_cycle=7 reset_cycles=3 reason=0 power_on=1700003600 crc=ok" "$(record $RPCON 7 $LAYOUT)"
	expect_eq "protection off" "pcon$RPCON wel=0 bp=0" "$(grep "^pcon$RPCON " $EL/status | cut -d' ' -f1-3)"
}

select_unreadable() {
	reset_pcon_log 544 2 7
	qs fail_read pcon$RPCON/spi_select_reg 1
	clear_logs
	out=$($PCONLOG -r $CAUSE)
	expect_eq "status" 1 $?
	echo "$out" | grep -q "could not read spi_select_reg" || fail "no message in: $out"
	expect_eq "no SPI message" "" "$(cat $QS/spi_log | grep -v '^$')"
	qs fail_read pcon$RPCON/spi_select_reg 0
}

cause_file_unwritable() {
	reset_pcon_log 544 2 7
	mkdir -p /tmp/causedir
	out=$($PCONLOG -r /tmp/causedir)
	expect_eq "status" 1 $?
	echo "$out" | grep -q "Could not write the reboot cause to /tmp/causedir" || fail "no message in: $out"
	# the boot is still counted
	expect_eq "record" "power_cycle=7 reset_cycles=3 reason=0 power_on=1700003600 crc=ok" "$(record $RPCON 7 $LAYOUT)"
}

