# Maker B's board modules: tvk01 (KP3250-32D FPGA and CPLDs with the
# exported access by address), tvk04 (its PSUs, presence from the CPLD at
# 0x60 through that export) and tvk03 (its fan controller); then, with the
# stand-in reloaded as the other boards' bus, tvk02 (LEDs) and tvk09 (PSU
# status) through the outside CPLD-access module, the value holders tvk05,
# tvk06, tvk08 and the multiplexer reset port tvk07.
# modules: ledtrig-timer ledtrig-heartbeat
SUITE=trevak
CPLD2=60 CPLD3=61 FPGA=62 CPU=63 PSU1=50 PSU2=51 FAN=66 CPLD=60

insmod $MODS/cpld_stub.ko chips=0x$CPLD2,0x$CPLD3,0x$FPGA,0x$CPU,0x$PSU1,0x$PSU2,0x$FAN
stub_bus
modprobe tvk04 || echo "modprobe tvk04 failed"
insmod $MODS/tvk03.ko
insmod $MODS/tvk_export.ko

fail_reads() { echo $3 > $STUB/$1/fail_count; fail_read $1 $2; }
fail_writes() { echo $3 > $STUB/$1/fail_count; fail_write $1 $2; }
# show1 FILE: as show, in one read() (cat falls back from sendfile to read
# after an error and so reads a failing file twice)
show1() {
	if out=$(dd if="$1" bs=4096 count=1 2>/tmp/dd.err); then echo "$out"; else errname "$(cat /tmp/dd.err)"; fi
}
# export r|w ADDR REG [VAL]: the call's result (the time it took is dropped)
export_call() {
	echo "$*" > /sys/kernel/debug/tvk_export/cmd
	cut -d' ' -f1 /sys/kernel/debug/tvk_export/cmd
}
# times of the transfers of REG on chip ADDR, one a line
log_times() { log_get | awk -v a="$1" -v r="$2" '$3 == a && $4 == r { print $1 }'; }
# expect_spaced ADDR REG MS: successive transfers of REG at least MS apart
# (2 % allowed for an emulated guest's catching-up ticks)
expect_spaced() {
	gap=$(log_times $1 $2 | awk 'NR > 1 { d = $1 - p; if (m == "" || d < m) m = d } { p = $1 } END { print m + 0 }')
	[ "$gap" -ge $(($3 * 98 / 100)) ] || fail "tries of 0x$2 on 0x$1 only $gap ms apart"
}

cpld_probe() {
	log_clear
	D2=$(new_dev kp3250_32d_cpld2 $CPLD2)
	D3=$(new_dev kp3250_32d_cpld3 $CPLD3)
	DF=$(new_dev kp3250_32d_fpga $FPGA)
	DC=$(new_dev kp3250_32d_cpld_cpu $CPU)
	expect_eq "cpld2 probe writes" "09=00" "$(log_writes $CPLD2)"
	expect_eq "cpld3 probe writes" "09=00" "$(log_writes $CPLD3)"
	expect_transfers $FPGA 0 "fpga probe"
	expect_transfers $CPU 0 "cpu cpld probe"
}

cpld_files() {
	expect_files $DF "version 444 access 200"
	expect_files $DC "version 444"
	expect_files $D2 "version 444 access 200 cpld_intr_1 444 cpld_intr_2 444
		$(port_names module_present_%d 444 1 16)
		$(port_names module_reset_%d 644 1 16)"
	expect_files $D3 "version 444 access 200 cpld_intr_3 444 cpld_intr_4 444
		$(port_names module_present_%d 444 17 34)
		$(port_names module_reset_%d 644 17 32)
		module_tx_disable_33 644 module_tx_disable_34 644
		module_rx_los_33 444 module_rx_los_34 444
		module_tx_fault_33 444 module_tx_fault_34 444"
}

# Rows: device chip file register value shown.
cpld_shows() {
	while read d a f r v want; do
		[ -n "$d" ] || continue
		eval dir=\$$d
		reg_set $a $r $v
		expect_eq "$f at 0x$r=$v" "$want" "$(show $dir/$f)"
	done <<-ROWS
	D2 $CPLD2 module_present_1 12 0xfe 1
	D2 $CPLD2 module_present_1 12 0x01 0
	D2 $CPLD2 module_present_8 12 0x7f 1
	D2 $CPLD2 module_present_9 13 0xfe 1
	D2 $CPLD2 module_present_16 13 0x80 0
	D3 $CPLD3 module_present_17 12 0xfe 1
	D3 $CPLD3 module_present_32 13 0x7f 1
	D3 $CPLD3 module_present_33 20 0xfe 1
	D3 $CPLD3 module_present_34 20 0xfd 1
	D3 $CPLD3 module_present_34 20 0x02 0
	D3 $CPLD3 module_rx_los_33 26 0x01 1
	D3 $CPLD3 module_rx_los_34 26 0x01 0
	D3 $CPLD3 module_tx_fault_34 26 0x02 1
	D3 $CPLD3 module_tx_disable_34 21 0x02 1
	D2 $CPLD2 cpld_intr_1 10 0xa5 0xa5
	D2 $CPLD2 cpld_intr_2 11 0x0 0x0
	D3 $CPLD3 cpld_intr_3 10 0x3c 0x3c
	D3 $CPLD3 cpld_intr_4 11 0xff 0xff
	DF $FPGA version 01 0x1b 0x1b
	DC $CPU version 01 0x02 0x2
	ROWS
}

cpld_reset() {
	reg_set $CPLD2 14 0xff
	expect_store $D2/module_reset_3 1 OK
	expect_reg $CPLD2 14 0xfb
	expect_eq "module_reset_3 text" "$(printf '1\r')" "$(cat $D2/module_reset_3)"
	# any non-zero number holds the reset, 0 releases it
	reg_set $CPLD2 15 0xff
	expect_store $D2/module_reset_10 -2 OK
	expect_reg $CPLD2 15 0xfd
	expect_store $D2/module_reset_3 0 OK
	expect_reg $CPLD2 14 0xff
	expect_store $D2/module_reset_3 x EINVAL
	expect_store $D2/module_reset_3 "" EINVAL
	reg_set $CPLD3 15 0x00
	expect_store $D3/module_reset_32 0 OK
	expect_reg $CPLD3 15 0x80
	reg_set $CPLD3 21 0xf0
	expect_store $D3/module_tx_disable_33 5 OK
	expect_reg $CPLD3 21 0xf1
	expect_store $D3/module_tx_disable_34 1 OK
	expect_store $D3/module_tx_disable_33 0 OK
	expect_reg $CPLD3 21 0xf2
	expect_store $D3/module_tx_disable_34 1x EINVAL
	# a failed read writes nothing
	fail_reads $CPLD2 0x14 10
	log_clear
	expect_store $D2/module_reset_1 1 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $CPLD2)"
	fail_none $CPLD2
}

cpld_access() {
	log_clear
	expect_store $D2/access "0x33 0xa5" OK
	expect_eq "access writes" "33=a5" "$(log_writes $CPLD2)"
	expect_store $DF/access "0xff 0x00" OK
	expect_reg $FPGA ff 0x00
	log_clear
	for bad in "0x100 0x01" "0x01 0x100" "33 a5" "0x33" ""; do
		expect_store $D2/access "$bad" EINVAL
	done
	expect_transfers $CPLD2 0 "refused access"
}

# Nine failed tries and the tenth works; ten fail and the error is returned;
# the version is tried once.
cpld_retry() {
	reg_set $CPLD3 20 0xfe
	fail_reads $CPLD3 0x20 9
	log_clear
	expect_show $D3/module_present_33 1
	expect_eq "tries of a read failing nine times" 10 "$(log_times $CPLD3 20 | wc -l)"
	expect_spaced $CPLD3 20 60
	fail_reads $CPLD3 0x20 10
	log_clear
	expect_eq "show of a read failing ten times" EIO "$(show1 $D3/module_present_33)"
	expect_eq "tries of a read failing ten times" 10 "$(log_times $CPLD3 20 | wc -l)"
	fail_none $CPLD3
	fail_writes $CPLD2 0x33 9
	log_clear
	expect_store $D2/access "0x33 0x5a" OK
	expect_reg $CPLD2 33 0x5a
	expect_spaced $CPLD2 33 60
	fail_writes $CPLD2 0x33 10
	expect_store $D2/access "0x33 0x01" EIO
	expect_reg $CPLD2 33 0x5a
	fail_none $CPLD2
	fail_reads $CPLD2 0x01 1
	log_clear
	expect_eq "version after one failure" EIO "$(show1 $D2/version)"
	expect_transfers $CPLD2 1 "version read"
	fail_none $CPLD2
}

cpld_export() {
	reg_set $CPLD3 40 0x5c
	expect_eq "export read" 92 "$(export_call r 0x$CPLD3 0x40)"
	expect_eq "export write" 0 "$(export_call w 0x$CPLD3 0x41 0xc3)"
	expect_reg $CPLD3 41 0xc3
	log_clear
	echo "r 0x77 0x01" > /sys/kernel/debug/tvk_export/cmd
	expect_eq "read of an unbound address" "-1 0" "$(cat /sys/kernel/debug/tvk_export/cmd)"
	expect_eq "write of an unbound address" -5 "$(export_call w 0x77 0x01 0x00)"
	expect_eq "read of a PSU's address" -1 "$(export_call r 0x$PSU1 0x01)"
	expect_eq "unbound addresses touch nothing" 0 "$(log_get | wc -l)"
	fail_reads $CPLD3 0x40 9
	expect_eq "export read failing nine times" 92 "$(export_call r 0x$CPLD3 0x40)"
	fail_reads $CPLD3 0x40 10
	expect_eq "export read failing ten times" -5 "$(export_call r 0x$CPLD3 0x40)"
	fail_none $CPLD3
}

# An export write waiting on the bus while a reset store's read holds it
# lands after the store's write, never between its read and write where the
# store would undo it.
cpld_export_lock() {
	reg_set $CPLD2 14 0xff
	echo 300000 > $STUB/$CPLD2/delay_us
	log_clear
	echo 1 > $D2/module_reset_1 &
	usleep 100000
	export_call w 0x$CPLD2 0x14 0x7f > /dev/null
	wait
	echo 0 > $STUB/$CPLD2/delay_us
	expect_eq "writes of 0x14" "14=fe 14=7f" "$(log_writes $CPLD2)"
	expect_reg $CPLD2 14 0x7f
}

# psu_block ADDR REG TEXT: TEXT as the bytes from REG on
psu_block() {
	i=0
	echo -n "$3" | od -An -tx1 -v | tr ' ' '\n' | grep . | while read b; do
		reg_set $1 $(printf '%02x' $(($2 + i))) 0x$b
		i=$((i + 1))
	done
}

# psu_new: fresh PSU devices, so the first show refreshes
psu_new() {
	[ -n "$P1" ] && del_dev $PSU1 && del_dev $PSU2
	P1=$(new_dev kp3250_32d_psu1 $PSU1)
	P2=$(new_dev kp3250_32d_psu2 $PSU2)
}

# await_refresh FILE: reads FILE until a read of the CPLD status shows up in
# the log (the cache has expired and been refreshed)
await_refresh() {
	log_clear
	for i in $(seq 100); do
		cat $1 > /dev/null 2>&1
		[ -n "$(log_get | awk -v a=$CPLD2 '$3 == a && $4 == "03"')" ] && return
		usleep 100000
	done
	fail "no refresh of $(basename $1)"
}

psu_unread() {
	# status read fails: nothing known, no PSU transfer
	fail_read $CPLD2 0x03
	log_clear
	psu_new
	expect_show $P1/psu_present EIO
	expect_show $P2/psu_power_good EIO
	expect_eq "psu1 model of an unread status" "" "$(show $P1/psu_model_name)"
	expect_transfers $PSU1 0 "unread status"
	expect_transfers $PSU2 0 "unread status"
	fail_none $CPLD2
	expect_eq "hwmon name" kp3250_32d_psu "$(cat $P1/hwmon/hwmon*/name)"
}

psu_shows() {
	psu_block $PSU1 0x20 "MODEL-0123456789ABCDEF"
	psu_block $PSU1 0x35 "SERIAL0123456789XYZW"
	# psu1 present, power good; psu2 absent
	reg_set $CPLD2 03 0x06
	log_clear
	psu_new
	expect_show $P1/psu_present 1
	expect_show $P1/psu_power_good 1
	expect_show $P1/psu_model_name "MODEL-0123456789ABC"
	expect_show $P1/psu_serial_number "SERIAL0123456789XY"
	expect_eq "psu1 reads" "20 35" "$(log_reads $PSU1)"
	expect_eq "psu1 read kinds" "I I" "$(log_get | awk -v a=$PSU1 '$3 == a { printf "%s%s", s, $6; s = " " }')"
	expect_show $P2/psu_present 0
	expect_show $P2/psu_power_good 0
	expect_eq "absent psu2 model" "" "$(show $P2/psu_model_name)"
	expect_eq "absent psu2 serial" "" "$(show $P2/psu_serial_number)"
	expect_transfers $PSU2 0 "absent psu"
	# eight shows, one refresh a device (a loaded machine may expire one)
	n=$(log_reads $CPLD2 | wc -w)
	[ $n -ge 2 ] && [ $n -le 3 ] || fail "$n status reads for eight shows"
}

psu_retry() {
	psu_block $PSU2 0x20 "M2"
	reg_set $CPLD2 03 0x08
	fail_reads $PSU2 0x20 4
	log_clear
	psu_new
	expect_show $P2/psu_present 1
	expect_show $P2/psu_power_good 1
	expect_eq "model after four failures" M2 "$(show $P2/psu_model_name | cut -c1-2)"
	expect_eq "model tries" 5 "$(log_times $PSU2 20 | wc -l)"
	expect_spaced $PSU2 20 10
	fail_reads $PSU2 0x20 5
	klog_clear
	await_refresh $P2/psu_model_name
	expect_eq "model after five failures" "" "$(show $P2/psu_model_name)"
	expect_eq "model tries before giving up" 5 "$(log_times $PSU2 20 | wc -l)"
	klog_has "unable to read model name from (0x51)" || fail "no model name failure logged"
	fail_none $PSU2
	# a later failed status read keeps the last byte
	fail_reads $CPLD2 0x03 10
	await_refresh $P2/psu_present
	expect_show $P2/psu_present 1
	fail_none $CPLD2
}

unload() {
	rmmod tvk_export || fail "rmmod tvk_export"
	expect_unload "$FAN $PSU1 $PSU2 $CPLD2 $CPLD3 $FPGA $CPU" tvk04 tvk01
}

fan_setup() {
	# fans 1-5 present, fan 2 reversed; fan 3 has a stopped rear rotor
	reg_set $FAN 0f 0xe0
	reg_set $FAN 10 0x02
	reg_set $FAN 11 0x07
	for i in 2 3 4 5 6 7; do reg_set $FAN 1$i 0x0$i; reg_set $FAN 2$i 0x1$i; done
	reg_set $FAN 24 0x00
	FD=$(new_dev kp3250_32d_fan $FAN)
	expect_eq "hwmon name" kp3250_32d_fan "$(cat $FD/hwmon/hwmon*/name)"
	log_clear
	while read f want; do
		[ -n "$f" ] || continue
		expect_show $FD/$f $want
	done <<-ROWS
	fan1_present 1
	fan5_present 1
	fan6_present 0
	fan1_direction 0
	fan2_direction 1
	fan1_front_speed_rpm 400
	fan1_input 400
	fan6_front_speed_rpm 1400
	fan1_rear_speed_rpm 3600
	fan11_input 3600
	fan16_input 4600
	fan3_rear_speed_rpm 0
	fan3_fault 1
	fan4_fault 0
	fan_duty_cycle_percentage 50
	ROWS
	# fifteen shows, one refresh (a loaded machine may expire it once)
	n=$(log_reads $FAN | wc -w)
	[ $n = 15 ] || [ $n = 30 ] || fail "$n register reads for fifteen shows"
}

fan_duty() {
	while IFS='|' read pct writes shown; do
		[ -n "$pct" ] || continue
		log_clear
		expect_store $FD/fan_duty_cycle_percentage $pct OK
		expect_eq "writes of $pct %" "$writes" "$(log_writes $FAN)"
		expect_show $FD/fan_duty_cycle_percentage $shown
	done <<-ROWS
	50|33=00 11=07|50
	20|33=00 11=04|31
	1|33=00 11=04|31
	32|33=00 11=05|37
	94|33=00 11=0f|100
	100|33=00 11=0f|100
	0|33=00 11=00|0
	ROWS
	log_clear
	for bad in 101 -1 x ""; do
		expect_store $FD/fan_duty_cycle_percentage "$bad" EINVAL
	done
	expect_transfers $FAN 0 "refused duty"
	# a failed first write is returned; the code is still written
	fail_write $FAN 0x33
	log_clear
	expect_store $FD/fan_duty_cycle_percentage 75 EIO
	expect_reg $FAN 11 0x0b
	fail_none $FAN
	fail_write $FAN 0x11
	expect_store $FD/fan_duty_cycle_percentage 50 EIO
	expect_reg $FAN 11 0x0b
	fail_none $FAN
}

# A failed refresh is an error, not an empty file; the next show retries.
fan_refresh_error() {
	fail_read $FAN 0x14
	expect_store $FD/fan_duty_cycle_percentage 50 OK
	expect_eq "present with a failed refresh" EIO "$(show1 $FD/fan1_present)"
	expect_eq "duty with a failed refresh" EIO "$(show1 $FD/fan_duty_cycle_percentage)"
	fail_none $FAN
	expect_show $FD/fan1_present 1
}

# The other boards: the outside CPLD module's client at 0x60 on a fresh bus.
board_b() {
	rmmod tvk03 || fail "rmmod tvk03"
	rmmod cpld_stub || fail "rmmod cpld_stub"
	insmod $MODS/cpld_stub.ko chips=0x$CPLD
	stub_bus
	modprobe tvk02 || fail "modprobe tvk02"
	mod_loaded trevak_i2c_cpld || fail "trevak_i2c_cpld not loaded as a dependency"
	modprobe tvk09 || fail "modprobe tvk09"
	new_dev trevak_i2c_cpld $CPLD > /dev/null
}

LED=/sys/class/leds/trevak_kp2150_56x_led
# The LED core hands a sleeping setter to its work queue: a store returns
# before the CPLD write.  led_store FILE VALUE [N] stores and waits (2 s at
# most) until the log holds N (default 1) more writes of the CPLD.
led_store() {
	n=$(( $(log_writes $CPLD | wc -w) + ${3:-1} ))
	expect_store $1 $2 OK
	i=0
	while [ $(log_writes $CPLD | wc -w) -lt $n ] && [ $i -lt 40 ]; do
		sleep 0.05
		i=$((i + 1))
	done
}
led_modes() {
	expect_show $LED::diag/max_brightness 8
	expect_show $LED::loc/max_brightness 8
	expect_show $LED::diag/trigger "[none] $(cat $LED::diag/trigger | cut -d' ' -f2-)"
	reg_set $CPLD 24 0xc0
	log_clear
	led_store $LED::diag/brightness 5
	expect_eq "green blink" "24=d7" "$(log_writes $CPLD)"
	led_store $LED::diag/brightness 2
	expect_eq "amber writes the byte back" "24=d7 24=d7" "$(log_writes $CPLD)"
	reg_set $CPLD 24 0x05
	led_store $LED::diag/brightness 7
	expect_reg $CPLD 24 0x0d
	reg_set $CPLD 25 0xbf
	led_store $LED::loc/brightness 0
	expect_reg $CPLD 25 0x87
	led_store $LED::loc/brightness 4
	expect_reg $CPLD 25 0x83
	# reads: the first row whose value matches the low six bits
	reg_set $CPLD 24 0xc6
	reg_set $CPLD 25 0x3f
	led_store $LED::loc/brightness 2
	expect_show $LED::diag/brightness 3
	expect_show $LED::loc/brightness 0
	for l in fan psu1 psu2; do
		expect_show $LED::$l/max_brightness 9
		expect_show $LED::$l/brightness 9
	done
	log_clear
	expect_store $LED::fan/brightness 1 OK
	sleep 0.3
	expect_transfers $CPLD 0 "fan LED store"
	# a failed read writes nothing
	fail_read $CPLD 0x24
	expect_store $LED::diag/brightness 1 OK
	sleep 0.3
	expect_eq "writes after a failed read" "" "$(log_writes $CPLD)"
	fail_none $CPLD
}

# Software-blink triggers set brightness from a timer: the CPLD is written
# from the LED core's work queue, never from the timer itself.
led_triggers() {
	modprobe ledtrig-timer && modprobe ledtrig-heartbeat || fail "trigger modules"
	# a slow bus, as a CPLD behind a busy mux is: the read sleeps
	echo 500 > $STUB/$CPLD/delay_us
	for t in timer heartbeat; do
		reg_set $CPLD 24 0x00
		log_clear
		echo $t > $LED::diag/trigger || fail "trigger $t"
		[ $t = timer ] && { echo 20 > $LED::diag/delay_on; echo 20 > $LED::diag/delay_off; }
		sleep 1
		echo none > $LED::diag/trigger
		n=$(log_writes $CPLD | wc -w)
		[ $n -ge 2 ] || fail "$t: $n CPLD writes while blinking"
		expect_klog_clean
	done
	echo timer > $LED::loc/trigger
	echo none > $LED::loc/trigger
	echo heartbeat > $LED::fan/trigger
	sleep 0.5
	echo none > $LED::fan/trigger
	echo 0 > $STUB/$CPLD/delay_us
	expect_klog_clean
}

psu_status() {
	reg_set $CPLD 03 0x08
	Q1=$(new_dev kp2350_64x_psu1 58)
	Q2=$(new_dev kp2350_64x_psu2 59)
	expect_show $Q2/psu_present 1
	expect_show $Q2/psu_power_good 1
	expect_show $Q1/psu_present 1
	expect_show $Q1/psu_power_good 0
	expect_eq "hwmon name" kp2350_64x_psu "$(cat $Q1/hwmon/hwmon*/name)"
	del_dev 58
	reg_set $CPLD 03 0x05
	Q1=$(new_dev kp2350_64x_psu1 58)
	expect_show $Q1/psu_present 0
	expect_show $Q1/psu_power_good 1
	del_dev 58
	fail_read $CPLD 0x03
	Q1=$(new_dev kp2350_64x_psu1 58)
	expect_eq "present after a failed read" EIO "$(show1 $Q1/psu_present)"
	fail_none $CPLD
	expect_show $Q1/psu_present 0
	del_dev 58
	del_dev 59
}

# hex_bytes FILE: the file's bytes as one string of hex digits
hex_bytes() { od -An -tx1 -v "$1" | tr -d ' \n'; }
# seq_hex N: N bytes 00 01 02 ... as hex digits
seq_hex() { i=0; while [ $i -lt $1 ]; do printf '%02x' $((i & 0xff)); i=$((i + 1)); done; }
ff_hex() { i=0; while [ $i -lt $1 ]; do printf ff; i=$((i + 1)); done; }

holder_eeprom() {
	insmod $MODS/tvk05.ko
	klog_clear
	E=$(new_dev kp2250_32xb_sys 56)/eeprom
	h=$(basename $(dirname $E)/hwmon/hwmon*)
	expect_eq "probe lines" "chip found|$h: sys 'kp2250_32xb_sys'" \
		"$(dmesg | sed -n "s/.*kp2250_32xb_sys $BUS-0056: //p" | paste -sd '|')"
	full=$(seq_hex 256)
	expect_eq "bytes at probe" "$(printf '%0512d' 0)" "$(hex_bytes $E)"
	while read what text want; do
		[ -n "$what" ] || continue
		expect_store_raw "$what" $E "$text"
		expect_eq "$what" "$want" "$(hex_bytes $E)"
	done <<-ROWS
	512_digits $full $full
	255_chars $(ff_hex 127)0 $(ff_hex 256)
	600_digits ${full}$(seq_hex 44) $full
	300_digits $(seq_hex 150) $(seq_hex 150)$(ff_hex 106)
	unscannable_pair 0001zz03$(echo $full | cut -c9-) 00010103$(echo $full | cut -c9-)
	ROWS
}
expect_store_raw() { expect_eq "store $1" OK "$(store_raw $2 "$3")"; }

holder_psu() {
	insmod $MODS/tvk06.ko
	H=$(new_dev kp2250_32xb_psu2 57)
	cr=$(printf '\r')
	for f in psu_present psu_power_good; do
		expect_eq "$f at probe" "0$cr" "$(cat $H/$f)"
		expect_store $H/$f 1 OK
		expect_eq "$f" "1$cr" "$(cat $H/$f)"
		for bad in 2 -1 x ""; do expect_store $H/$f "$bad" EINVAL; done
		expect_eq "$f after refusals" "1$cr" "$(cat $H/$f)"
	done
	expect_store $H/psu_fan_dir F2B OK
	expect_eq "fan direction" "F2B$cr" "$(cat $H/psu_fan_dir)"
	expect_store $H/psu_fan_dir B OK
	expect_eq "short fan direction" "B
$cr" "$(cat $H/psu_fan_dir)"
	expect_store $H/psu_model_name "PSU-MODEL-0123456789" OK
	expect_eq "model name" "PSU-MODEL-012345$cr" "$(cat $H/psu_model_name)"
	expect_eq "hwmon name" kp2250_32xb_psu "$(cat $H/hwmon/hwmon*/name)"
}

holder_thermal() {
	insmod $MODS/tvk08.ko
	T=$(new_dev kp2250_32xb_thermal 4d)
	cr=$(printf '\r')
	expect_store $T/temp1_input 45500 OK
	expect_eq "temp1_input" "45500$cr" "$(cat $T/temp1_input)"
	expect_store $T/temp1_input -2000 OK
	expect_eq "negative temp1_input" "-2000$cr" "$(cat $T/temp1_input)"
	expect_store $T/temp1_max 90000 OK
	expect_eq "temp1_max" "80000$cr" "$(cat $T/temp1_max)"
	expect_store $T/temp1_max_hyst 1 OK
	expect_eq "temp1_max_hyst" "75000$cr" "$(cat $T/temp1_max_hyst)"
	expect_store $T/temp1_input 12x EINVAL
	expect_eq "temp1_input after a refusal" "-2000$cr" "$(cat $T/temp1_input)"
}

MUX=/sys/bus/platform/devices/kp3150_32d_ioport/i2c_mux_rst
mux_reset() {
	modprobe regmodel || fail "modprobe regmodel"
	echo "mux io 0x50d 1" > $RM/add
	modprobe tvk07 || fail "modprobe tvk07"
	echo 0x1f > $RM/mux/00
	expect_store $MUX 1 OK
	expect_eq "port after holding" 0x0f "$(cat $RM/mux/00)"
	expect_store $MUX 0 OK
	expect_eq "port after releasing" 0x1f "$(cat $RM/mux/00)"
	echo 0xe0 > $RM/mux/00
	expect_store $MUX -3 OK
	expect_eq "port held by -3" 0xe0 "$(cat $RM/mux/00)"
	expect_store $MUX x EINVAL
	while read v want; do
		echo $v > $RM/mux/00
		expect_eq "show at $v" $want "$(show $MUX)"
	done <<-ROWS
	0x00 1
	0x10 1
	0x0f 0
	0x1f 0
	0xef 0
	ROWS
	# unbound while reads run and with the file held open: the port goes
	# with the device and comes back with the next bind
	P=/sys/bus/platform/drivers/kp3150_32d_ioport
	busy_unbind $P kp3150_32d_ioport cat $MUX
	grep -q mux_rst /proc/ioports && fail "port claimed by an unbound device"
	echo kp3150_32d_ioport > $P/bind || fail "bind"
	held_unbind $P kp3150_32d_ioport $MUX
	echo 0x1f > $RM/mux/00
	expect_store $MUX 1 OK
	expect_eq "port after holding, bound again" 0x0f "$(cat $RM/mux/00)"
	rmmod tvk07 || fail "rmmod tvk07"
	grep -q mux_rst /proc/ioports && fail "port left claimed"
}

# Someone else holds the port: the probe fails and publishes nothing.
mux_busy() {
	insmod $MODS/port_hold.ko start=0x50d || fail "insmod port_hold"
	klog_clear
	modprobe tvk07 || fail "modprobe tvk07"
	[ -e $MUX ] && fail "file published on a claimed port"
	klog_has "failed with error -16" || fail "probe did not fail with -EBUSY"
	rmmod tvk07 || fail "rmmod tvk07"
	rmmod port_hold || fail "rmmod port_hold"
}

unload_b() {
	expect_unload "$CPLD 56 57 4d" tvk02 tvk09 tvk05 tvk06 tvk08 trevak_i2c_cpld
	[ -e $LED::diag ] && fail "LEDs left"
	rmmod regmodel
	rmmod cpld_stub || fail "rmmod cpld_stub"
}

run_case_as probe cpld_probe
run_case_as files cpld_files
run_case_as shows cpld_shows
run_case_as reset cpld_reset
run_case_as access cpld_access
run_case_as retry cpld_retry
run_case_as export cpld_export
run_case_as export_lock cpld_export_lock
run_case psu_unread
run_case psu_shows
run_case psu_retry
run_case fan_setup
run_case fan_duty
run_case fan_refresh_error
run_case unload
run_case board_b
run_case led_modes
run_case led_triggers
run_case psu_status
run_case holder_eeprom
run_case holder_psu
run_case holder_thermal
run_case mux_reset
run_case mux_busy
run_case unload_b
summary
