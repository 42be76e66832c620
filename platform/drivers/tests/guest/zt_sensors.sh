# Maker G's regulator, sequencer and sensor clients: zt_k07 (XDPE132G5C on
# its paged map, PAGE at 0xff), zt_k08 (the same chip through the kernel's
# PMBus core), zt_k11 (UCD9081 with its flash window) and zt_k14 (CT7318).
SUITE=zt_sensors
X7=40 X8=41 UCD=42 CT=4c

insmod $MODS/cpld_stub.ko chips=0x$X7,0x$X8,0x$UCD,0x$CT \
	paged=0x$X7,0x$X8 page_reg=0xff,0 pages=12,2 pmbus=0x$X7,0x$X8 flash=0x$UCD
stub_bus
insmod $MODS/zt_k07.ko
modprobe zt_k08 || echo "modprobe zt_k08 failed"
insmod $MODS/zt_k11.ko
insmod $MODS/zt_k14.ko

# pdir ADDR PAGE: debugfs directory of a page (decimal) of a paged chip
pdir() { [ $2 -eq 0 ] && echo $STUB/$1 || echo $STUB/$1/p$2; }
pword() { echo $4 > $(pdir $1 $2)/w$3; }	# addr page reg word
pbyte() { echo $4 > $(pdir $1 $2)/$3; }		# addr page reg byte
pword_get() { cat $(pdir $1 $2)/w$3; }
page_is() { expect_eq "page of chip 0x$1${2:+ ($2)}" "$3" "$(cat $STUB/$1/page)"; }
# "R<reg>"/"W<reg>=<val>" of chip ADDR, in order
log_seq() {
	log_get | awk -v a="$1" '$3 == a { printf "%s%s%s%s", s, $2, $4, ($2 == "W" ? "=" $5 : ""); s = " " }'
}
# fail_reads ADDR REG COUNT: the next COUNT reads of REG fail
fail_reads() { echo $3 > $STUB/$1/fail_count; fail_read $1 $2; }
fail_writes() { echo $3 > $STUB/$1/fail_count; fail_write $1 $2; }

x7_power() {
	D7=$(new_dev zt_k07 $X7)
	H7=$D7/hwmon/hwmon*
	expect_eq "hwmon name" zt_k07 "$(cat $H7/name)"
	echo 3 > $STUB/$X7/page
	pword $X7 7 2c 0xf320
	pword $X7 11 2c 0x0064
	expect_show $H7/power1_input 200000000
	page_is $X7 power1 3
	expect_show $H7/power2_input 100000000
	log_clear
	expect_show $H7/power3_input 300000000
	expect_eq "power3 sequence" "Rff Wff=0b R2c Wff=07 R2c Wff=03" "$(log_seq $X7)"
	page_is $X7 power3 3
	# nine failed tries are retried, ten are an error; the page comes back
	fail_reads $X7 0x2c 9
	log_clear
	expect_show $H7/power1_input 200000000
	expect_eq "tries of a read failing nine times" 10 \
		"$(log_get | awk '$4 == "2c"' | wc -l)"
	fail_read $X7 0x2c
	log_clear
	expect_show $H7/power1_input EIO
	expect_eq "tries before the error" 10 "$(log_get | awk '$3 == "40" && $2 == "W" && $4 == "ff" && $5 == "03" { exit } $4 == "2c" && $5 == "ERR" { n++ } END { print n + 0 }')"
	page_is $X7 "failed power read" 3
	echo 1 > /sys/module/zt_k07/parameters/g_zt_xdpe_error
	klog_clear
	expect_show $H7/power1_input EIO
	klog_has "read xdpe sensor low sensor page7 reg: 0x2c failed" || fail "no low-half line"
	klog_clear
	expect_show $H7/power3_input EIO
	klog_has "read xdpe sensor high sensor page11 reg: 0x2c failed" || fail "no high-half line"
	echo 0 > /sys/module/zt_k07/parameters/g_zt_xdpe_error
	fail_none $X7
}

x7_avs() {
	pbyte $X7 6 40 0x14
	pword $X7 6 42 0x0ccd
	expect_show $D7/avs_vout 800048
	page_is $X7 avs_vout 3
	expect_store $D7/avs_vout 800000 OK
	expect_eq "command of 800000 uV" 0x0ccc "$(pword_get $X7 6 42)"
	page_is $X7 "avs store" 3
	expect_store $D7/avs_vout 0x0c3500 OK
	expect_eq "command of 0xc3500 uV" 0x0ccc "$(pword_get $X7 6 42)"
	# every precision; modes outside 0x14-0x18 are refused
	while read mode cmd uv; do
		pbyte $X7 6 40 $mode
		pword $X7 6 42 $cmd
		expect_eq "avs_vout at mode $mode" "$uv" "$(show $D7/avs_vout)"
	done <<-ROWS
	0x15 0x0800 1000000
	0x16 0x0400 1000000
	0x17 0x0200 1000000
	0x18 0xffff 255996093
	0x13 0x0100 EINVAL
	0x19 0x0100 EINVAL
	0x97 0x0100 EINVAL
	ROWS
	expect_store $D7/avs_vout 900000 EINVAL
	page_is $X7 "refused mode" 3
	# the chip keeps another value than the one written
	pbyte $X7 6 40 0x14
	echo $((0x42)) > $STUB/$X7/ignore_write
	expect_store $D7/avs_vout 900000 EIO
	echo 4294967295 > $STUB/$X7/ignore_write
	page_is $X7 "read-back mismatch" 3
	fail_read $X7 0x42
	expect_show $D7/avs_vout EIO
	page_is $X7 "failed command read" 3
	fail_none $X7
}

x7_bad_input() {
	expect_show $D7/avs_vout_max 255996093
	expect_show $D7/avs_vout_min 0
	expect_store $D7/avs_vout_min 700000 OK
	log_clear
	for v in 0 -5 abc "" 600000 255996094; do
		expect_store $D7/avs_vout "$v" EINVAL
	done
	expect_store $D7/avs_vout_max abc EINVAL
	expect_transfers $X7 0 "refused stores"
	expect_show $D7/avs_vout_max 255996093
	# in range, but no command word holds it at 4096 counts per volt
	pbyte $X7 6 40 0x14
	pword $X7 6 42 0x0ccd
	log_clear
	expect_store $D7/avs_vout 255996093 EINVAL
	expect_eq "writes of a command too large" "ff=06 ff=03" "$(log_writes $X7)"
	expect_eq "command kept" 0x0ccd "$(pword_get $X7 6 42)"
	expect_store $D7/avs_vout_max 1000000 OK
	expect_store $D7/avs_vout 1000001 EINVAL
	# error lines appear only with the module's error switch on
	klog_clear
	expect_store $D7/avs_vout 0 EINVAL
	klog_has "invalid value: 0" && fail "error line without the switch"
	echo 1 > /sys/module/zt_k07/parameters/g_zt_xdpe_error
	expect_store $D7/avs_vout 0 EINVAL
	klog_has "[ZT_XDPE][ERR][func:avs_vout_store line:" || fail "no error header"
	klog_has "invalid value: 0" || fail "no error message"
	echo 0 > /sys/module/zt_k07/parameters/g_zt_xdpe_error
}

x8_probe() {
	mod_loaded pmbus_core || fail "modprobe zt_k08 did not load pmbus_core"
	pbyte $X8 0 20 0xff
	pbyte $X8 1 20 0x18
	log_clear
	D8=$(new_dev zt_k08 $X8)
	[ -d $D8/hwmon ] && fail "probe succeeded on a mode of 0xff"
	expect_eq "VOUT_MODE reads while 0xff" 15 \
		"$(log_get | awk '$2 == "R" && $3 == "41" && $4 == "20"' | wc -l)"
	del_dev $X8
	pbyte $X8 0 20 0x14
	pword $X8 0 21 0x0ccd
	pword $X8 1 21 0x0100
	pword $X8 0 97 0xf320
	fail_reads $X8 0x20 3
	D8=$(new_dev zt_k08 $X8)
	fail_none $X8
	H8=$(echo $D8/hwmon/hwmon*)
	[ -d "$H8" ] || { fail "no hwmon device"; return; }
	expect_eq "hwmon name" zt_k08 "$(cat $H8/name)"
	pin=
	for l in $H8/power*_label; do
		case "$(cat $l)" in pin | pin1) pin=${l%_label}_input ;; esac
	done
	expect_eq "input power through the PMBus core" 200000000 "$(show ${pin:-none})"
	expect_mode $H8/avs0_vout 644
	expect_mode $D8/avs1_vout_command 644
}

x8_avs() {
	expect_show $H8/avs0_vout 800048
	expect_show $H8/avs1_vout 1000000
	expect_show $D8/avs0_vout_command 0x0ccd
	expect_store $H8/avs0_vout 800000 OK
	expect_eq "page 0 command" 0x0ccc "$(pword_get $X8 0 21)"
	expect_eq "page 1 command" 0x0100 "$(pword_get $X8 1 21)"
	expect_store $H8/avs1_vout 2000000 OK
	expect_eq "page 1 command" 0x0200 "$(pword_get $X8 1 21)"
	expect_store $D8/avs1_vout_command 0x0123 OK
	expect_eq "raw page 1 command" 0x0123 "$(pword_get $X8 1 21)"
	log_clear
	for v in 0 -1 abc; do
		expect_store $H8/avs0_vout $v EINVAL
	done
	expect_store $D8/avs0_vout_command 0x10000 EINVAL
	expect_store $D8/avs0_vout_command xyz EINVAL
	expect_transfers $X8 0 "refused stores"
	echo $((0x21)) > $STUB/$X8/ignore_write
	expect_store $H8/avs0_vout 900000 EIO
	echo 4294967295 > $STUB/$X8/ignore_write
	fail_read $X8 0x21
	expect_show $D8/avs0_vout_command EIO
	expect_show $H8/avs0_vout EIO
	fail_none $X8
	pbyte $X8 1 20 0x13
	expect_show $H8/avs1_vout EINVAL
	pbyte $X8 1 20 0x18
}

# ucd_load WADDR CFG: a fresh client with the address window and the
# configuration word preset
ucd_load() {
	reg_set $UCD 30 $(($1 & 0xff))
	reg_set $UCD 31 $(($1 >> 8))
	echo $2 > $STUB/$UCD/flash_cfg
	log_clear
	DU=$(new_dev zt_k11 $UCD)
}

ucd_vref() {
	ucd_load 0x1234 0x1fff
	expect_eq "reference sequence" "R30 W2e=02 W30=e186 R32 W2e=00 W30=1234" "$(log_seq $UCD)"
	HU=$DU/hwmon/hwmon*
	expect_eq "hwmon name" zt_k11 "$(cat $HU/name)"
	while read f reg hi lo mv; do
		reg_set $UCD $reg $hi
		reg_set $UCD $(printf %02x $((0x$reg + 1))) $lo
		expect_eq "$f of $hi $lo" $mv "$(show $HU/$f)"
	done <<-ROWS
	in1_input 00 0x02 0x00 1650
	in2_input 02 0xfe 0x00 1650
	in7_input 0c 0x03 0xff 3296
	in4_input 06 0x00 0x00 0
	ROWS
	fail_reads $UCD 0x02 9
	expect_show $HU/in2_input 1650
	fail_read $UCD 0x00
	expect_show $HU/in1_input EIO
	fail_none $UCD
	del_dev $UCD
	for cfg in 0x2000 0x4000 0x8000 0xe000; do
		ucd_load 0x0000 $cfg
		expect_eq "in1 at config $cfg" 1250 "$(show $DU/hwmon/hwmon*/in1_input)"
		del_dev $UCD
	done
}

# A failure once the flash is unlocked locks it again and puts WADDR back.
ucd_failures() {
	while read what reg count seq; do
		if [ $what = write ]; then fail_writes $UCD $reg $count; else fail_reads $UCD $reg $count; fi
		ucd_load 0x1234 0x0000
		[ -d $DU/hwmon ] && fail "$what of $reg: probe succeeded"
		expect_eq "$what of $reg failing" "$seq" "$(log_seq $UCD | sed 's/\(W30=ERR \)\{9\}//; s/\(R32 \)\{9\}//')"
		expect_reg $UCD 2e 0x00
		fail_none $UCD
		del_dev $UCD
	done <<-ROWS
	write 0x30 10 R30 W2e=02 W30=ERR W2e=00 W30=1234
	read 0x32 10 R30 W2e=02 W30=e186 R32 W2e=00 W30=1234
	ROWS
}

ct_temps() {
	DC=$(new_dev ct7318 $CT)
	HC=$DC/hwmon/hwmon*
	expect_eq "hwmon name" ct7318 "$(cat $HC/name)"
	expect_eq "files" "temp1_input temp2_input" "$(cd $HC && ls -d temp* | paste -sd ' ')"
	while read ch hr hv lr lv want; do
		reg_set $CT $hr $hv
		reg_set $CT $lr $lv
		usleep 80000
		expect_eq "temp$ch of $hv/$lv" $want "$(show $HC/temp${ch}_input)"
	done <<-ROWS
	1 00 0x19 15 0x20 25125
	1 00 0xe7 15 0x00 -25000
	2 01 0x7f 10 0xe0 127875
	2 01 0x00 10 0x20 125
	ROWS
	fail_read $CT 0x15
	usleep 80000
	expect_show $HC/temp1_input EIO
	# the failed read left the cache invalid: the next read asks the chip
	fail_none $CT
	reg_set $CT 00 0x19
	reg_set $CT 15 0x20
	expect_show $HC/temp1_input 25125
}

unload() {
	expect_unload "$X7 $X8 $CT" zt_k07 zt_k08 zt_k11 zt_k14
	rmmod pmbus_core || fail "rmmod pmbus_core"
}

run_case x7_power
run_case x7_avs
run_case x7_bad_input
run_case x8_probe
run_case x8_avs
run_case ucd_vref
run_case ucd_failures
run_case ct_temps
run_case unload
