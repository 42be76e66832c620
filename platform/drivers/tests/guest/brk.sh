# modules: i2c-mux
# append: slub_debug=P,kmalloc-*
#
# Freed objects are poisoned, so a client used after it is freed oopses.
# Brek boards pk110 (brk01), pk120 (brk02) and pk130 (brk03) in turn, on
# stand-in adapters: the "iSMT adapter" at bus 0 with the CPU, system and
# port CPLDs (the port CPLD behind channel 0 of the PCA9548 at 0x71, which
# the kernel's pca954x driver binds), and the mux parents 4, 5 and 8 whose
# chips answer only on the channel the system CPLD's select register
# holds.  Stand-in multiplexers hold bus numbers while the PCA9548's
# channels are numbered, so the fixed child buses 10-11, 15-17 and 20 up
# stay free.
SUITE=brk
CPU=31 SYS=32 PORT=34-c0 PA=34	# the port CPLD's registers and its log address
P=/sys/devices/platform

stub_args="chips=0x31,0x32,0x34,0x72,0x73,0x74,0x50,0x51,0x52,0x53,0x54
	chip_bus=0,0,0,0,0,0,1,1,2,3,3 chan=-1,-1,0,-1,-1,-1,0,2,1,0,5
	nr=0,4,5,8 mux=0x71 sel_addr=0x32 sel_regs=-1,0x13,0x12,0x11 sel_base=1"

stub_up() {
	insmod $MODS/cpld_stub.ko $stub_args \
		'names="SMBus iSMT adapter at 0000:00:13.0,cpld-stub-4,cpld-stub-5,cpld-stub-8"' ||
		fail "insmod cpld_stub"
	BUS=0
}

# Stand-in multiplexers take 1-3, 6, 7, 9 (then freed) and 10-11 while the
# PCA9548 at 0x71 is made, so its channels are 1-3, 6, 7, 9, 12 and 13.
pca9548_up() {
	modprobe i2c-mux-pca954x || fail "modprobe i2c-mux-pca954x"
	new_dev pca9546 72 > /dev/null
	new_dev pca9543 73 > /dev/null
	new_dev pca9543 74 > /dev/null
	del_dev 72
	del_dev 73
	new_dev pca9548 71 > /dev/null
	del_dev 74
	expect_eq "first PCA9548 channel" "i2c-0-mux (chan_id 0)" "$(cat /sys/bus/i2c/devices/i2c-1/name)"
	for b in 10 11 15 16 17 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] && fail "bus $b taken"
	done
}

xfer() { kmodtool xfer /dev/i2c-$1 0x$2 data r 0; }

common_files() {	# mode of the pk110-only stores
	echo "reboot_cause $1 power_reset 644 fan0_dir 444 fan1_dir 444 fan2_dir 444
	fan0_prs 444 fan1_prs 444 fan2_prs 444 fan0_led $1 fan1_led $1 fan2_led $1
	psu0_prs 444 psu1_prs 444 psu0_status 444 psu1_status 444 system_led 644
	watchdog 644 locator_led 644 power_led 644 hvk24 644 power_good 444
	cpu_cpld_mjr_ver 444 cpu_cpld_mnr_ver 444 sys_cpld_mjr_ver 444
	sys_cpld_mnr_ver 444 driver_override 644"
}

brk01_load() {
	stub_up
	modprobe i2c-dev
	pca9548_up
	reg_set $SYS 0b 0x40
	log_clear
	klog_clear
	modprobe brk01 || { fail "modprobe brk01"; return; }
	klog_has "brk01 module initialization" || fail "no initialization line"
	klog_has "I2C 0 adapter is SMBus iSMT adapter" || fail "no port-CPLD search line"
	klog_has "Parent adapter (port_cpld) FOUND" || fail "port CPLD parent not found"
	D=$P/brek-pk110-cpld.0
	expect_eq "load-end writes" "40=7f 0b=41" "$(log_writes $SYS)"
	for c in 0-0031 0-0032 1-0034; do
		[ -e /sys/bus/i2c/devices/$c ] || fail "no client $c"
	done
	for b in 10 11 15 16 17 $(seq 20 50); do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "no bus $b"
	done
	[ -e /sys/bus/i2c/devices/i2c-51 ] && fail "bus 51 made"
}

brk01_files() {
	expect_files $D "$(common_files 644) sfp_txdis 644 sfp_modprs 444
		sfp_rxlos 444 sfp_txfault 444 sfpplus_txdis 644 sfpplus_modprs 444
		sfpplus_rxlos 444 sfpplus_txfault 444 qsfp_modprs 444 qsfp_rst 644
		qsfp_lpmode 644 primary_led 644 port_cpld_mjr_ver 444 port_cpld_mnr_ver 444"
}

# rows "file chip reg preset shown"
check_brk_shows() {
	while read f c r pre want; do
		[ -n "$f" ] || continue
		reg_set $c $r $pre
		expect_eq "$f at $pre" "$want
|" "$(show_exact $D/$f)"
	done
}

brk01_shows() {
	reg_set $PORT 10 0x01; reg_set $PORT 11 0x02; reg_set $PORT 12 0x04
	expect_show $D/sfp_modprs 0x40201
	reg_set $PORT 18 0x01; reg_set $PORT 19 0x02; reg_set $PORT 1a 0x04
	klog_clear
	expect_show $D/sfp_rxlos 0x40201
	for t in "0 1 1" "1 2 201" "2 4 40201"; do
		klog_has "sfp_rxlos_show $t" || fail "no trace '$t'"
	done
	reg_set $CPU 0c 0xff
	check_brk_shows <<-ROWS
	power_good $CPU 0d 0x1f 0x1
	power_good $CPU 0d 0xfe 0x0
	fan0_dir $SYS 0a 0x10 B2F
	fan2_dir $SYS 0a 0x10 F2B
	fan1_prs $SYS 0a 0xfd 0x1
	fan1_prs $SYS 0a 0x02 0x0
	fan0_led $SYS 09 0x02 amber
	fan1_led $SYS 09 0x04 green
	fan2_led $SYS 09 0x30 unknown
	psu0_prs $SYS 0c 0x7f 1
	psu1_status $SYS 0c 0x04 1
	system_led $SYS 07 0x30 blink_yellow
	system_led $SYS 07 0x00 blink_green
	locator_led $SYS 07 0x08 blink_blue
	power_led $SYS 07 0x04 green
	primary_led $SYS 07 0x01 off
	primary_led $SYS 07 0x00 green
	hvk24 $SYS 07 0x40 yellow
	watchdog $CPU 07 0x3c 3c
	reboot_cause $SYS 10 0xab 0xab
	qsfp_rst $SYS 21 0x5a 0x5a
	port_cpld_mnr_ver $PORT 00 0x07 0x7
	ROWS
	klog_clear
	reg_set $PORT 01 0x03
	expect_show $D/port_cpld_mjr_ver 0x3
	klog_has "port_cpld_mjr_ver_show  3" || fail "no major-version trace"
	fail_read $SYS 0x0a
	expect_eq "show of a failed read" "read error|" "$(show_exact $D/fan0_dir)"
	fail_none $SYS
}

# rows "file chip reg preset text after": after is the register, or an
# errno name and the register left as it was
check_brk_stores() {
	while read f c r pre val after; do
		[ -n "$f" ] || continue
		reg_set $c $r $pre
		log_clear
		case $after in
		0x*)
			expect_store $D/$f "$val" OK
			expect_reg $c $r $after ;;
		*)
			expect_store $D/$f "$val" $after
			expect_reg $c $r $pre ;;
		esac
	done
}

brk01_stores() {
	check_brk_stores <<-ROWS
	power_led $SYS 07 0x00 green 0x04
	power_led $SYS 07 0xff off 0xf9
	power_led $SYS 07 0x00 GREEN EPERM
	locator_led $SYS 07 0x08 offline 0x00
	locator_led $SYS 07 0x00 blink_blue 0x08
	system_led $SYS 07 0x00 blink_yellow 0x30
	system_led $SYS 07 0xff green 0xdf
	primary_led $SYS 07 0x01 green 0x00
	hvk24 $SYS 07 0x00 blink_yellow 0xc0
	fan1_led $SYS 09 0xff amber 0xfb
	fan0_led $SYS 09 0x00 unknown EPERM
	qsfp_rst $SYS 21 0xa0 0x1234 0xa4
	qsfp_lpmode $SYS 22 0x00 -1 0x0f
	sfpplus_txdis $SYS 31 0x50 012 0x5a
	sfpplus_txdis $SYS 31 0x5a 0x1x EINVAL
	reboot_cause $SYS 10 0x5a xyz EINVAL
	reboot_cause $SYS 10 0x00 0x1ab 0xab
	power_reset $SYS 15 0x00 5 0x01
	power_reset $SYS 15 0x00 0x5 EINVAL
	watchdog $CPU 07 0x5a 300 0x2c
	watchdog $CPU 07 0x5a 256 0x5a
	watchdog $CPU 07 0x5a abc EINVAL
	ROWS
	log_clear
	expect_store $D/watchdog 512 OK
	expect_eq "writes of a zero low byte" "" "$(log_writes $CPU)"
	# write failures are returned
	fail_write $SYS 0x15
	expect_store $D/power_reset 1 EIO
	fail_none $SYS
}

# Table rows name the CPLD (CPU, SYS or PORT) whose registers they set;
# every file is on the board's one device.
dev_of() { echo $D; }
dev_addr() { eval echo \$$1; }

# check_brk_codes FILE: a table of coded files (see the file's head)
check_brk_codes() {
	local op f c pre a b r chip
	[ -r "$1" ] || { fail "no table $1"; return; }
	while read op f c pre a b; do
		case "$op" in ''|'#'*) continue ;; esac
		chip=$(dev_addr $c)
		for r in $(echo $pre | tr , " "); do reg_set $chip ${r%=*} ${r#*=}; done
		if [ $op = show ]; then
			expect_eq "$f at $pre" "$a
|" "$(show_exact $D/$f)"
			continue
		fi
		case $b in
		*=*) expect_store $D/$f "$a" OK ;;
		*) expect_store $D/$f "$a" $b; b=$pre ;;
		esac
		for r in $(echo $b | tr , " "); do expect_reg $chip ${r%=*} ${r#*=}; done
	done < "$1"
}

# brk_tables BOARD: the board's plain and coded row tables
brk_tables() {
	check_table /tests/brk-$1.rows
	check_brk_codes /tests/brk-$1-codes.rows
}

# Only the bytes that differ are written; a failed byte does not stop the
# others, and its error is returned.
brk01_txdis() {
	reg_set $PORT 14 0x11; reg_set $PORT 15 0x22; reg_set $PORT 16 0x33
	expect_show $D/sfp_txdis 0x332211
	log_clear
	expect_store $D/sfp_txdis 0x442211 OK
	expect_eq "txdis writes" "16=44" "$(log_writes $PA)"
	fail_write $PORT 0x15
	log_clear
	expect_store $D/sfp_txdis 0x005566 EIO
	expect_reg $PORT 14 0x66
	expect_reg $PORT 16 0x00
	expect_eq "writes tried" "14=66 15=ERR 16=00" "$(log_writes $PA)"
	fail_none $PORT
	expect_store $D/sfp_txdis zz EINVAL
}

# LED stores sharing register 0x07 at once: neither is lost.
brk01_led_race() {
	reg_set $SYS 07 0x00
	echo 2000 > $STUB/$SYS/delay_us
	(for i in 1 2 3 4 5; do echo green > $D/power_led; done) &
	for i in 1 2 3 4 5; do echo blink_blue > $D/locator_led; done
	wait
	echo 0 > $STUB/$SYS/delay_us
	expect_reg $SYS 07 0x0c
}

# Channel k of a mux writes k + 1 to its select register; a child bus
# reaches only the chips of its channel.
brk01_muxes() {
	while read bus addr sel code; do
		[ -n "$bus" ] || continue
		log_clear
		expect_eq "bus $bus chip $addr" "00" "$(xfer $bus $addr)"
		expect_eq "select of bus $bus" "$sel=$code" "$(log_writes $SYS)"
	done <<-ROWS
	15 50 13 01
	17 51 13 03
	11 52 12 02
	20 53 11 01
	25 54 11 06
	ROWS
	for t in "16 50" "16 51" "15 51" "17 50" "10 52" "21 53"; do
		set -- $t
		expect_eq "bus $1 chip $2" "error ENXIO" "$(xfer $1 $2)"
	done
}

# Every select writes its code, the same channel's too: the select
# register is a plain system-CPLD register that others may change.
brk01_mux_reselect() {
	log_clear
	expect_eq "bus 15 chip 50" "00" "$(xfer 15 50)"
	expect_eq "bus 15 chip 50 again" "00" "$(xfer 15 50)"
	expect_eq "selects of bus 15" "13=01 13=01" "$(log_writes $SYS)"
}

# brk_mux_unbind BUS CHIP SEL CODE: the CPLD-register mux of channel bus
# BUS unbound while transfers run through the channel and with the
# channel's i2c-dev file open; bound again, a read of CHIP selects the
# channel with CODE in register SEL as before.
brk_mux_unbind() {
	for l in /sys/bus/platform/devices/*/channel-*; do
		[ "$(basename $(readlink $l))" = i2c-$1 ] && dev=$(readlink -f ${l%/*})
	done
	drv=$(readlink -f $dev/driver)
	n=$(basename $dev)
	busy_unbind $drv $n xfer $1 $2
	[ -e /sys/bus/i2c/devices/i2c-$1 ] && fail "bus $1 left after the unbind"
	echo $n > $drv/bind || fail "bind $n"
	await "[ -e /sys/bus/i2c/devices/i2c-$1 ]"
	held_bus_unbind $drv $n $1
	echo $n > $drv/bind || fail "bind $n again"
	await "[ -e /sys/bus/i2c/devices/i2c-$1 ]"
	log_clear
	expect_eq "bus $1 chip $2, bound again" "00" "$(xfer $1 $2)"
	expect_eq "select of bus $1, bound again" "$3=$4" "$(log_writes $SYS)"
}

# The system CPLD unbound under bound muxes, whose selects write through
# its client: the unbind waits for a child bus held open, the muxes go
# before the client does, and the CPLD's next bind brings them back.
brk01_cpld_unbind() {
	local drv=/sys/bus/platform/drivers/brek-pk110-cpld n=brek-pk110-cpld.0
	held_bus_unbind $drv $n 15
	for b in 10 15 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] && fail "bus $b left without the system CPLD"
	done
	log_clear
	expect_eq "bus 15 without the system CPLD" "error ENOENT" "$(xfer 15 50)"
	expect_eq "writes without the system CPLD" "" "$(log_writes $SYS)"
	expect_klog_clean
	echo $n > $drv/bind || fail "bind $n"
	await "[ -e /sys/bus/i2c/devices/i2c-15 ] && [ -e /sys/bus/i2c/devices/i2c-20 ]"
	for b in 10 11 15 16 17 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "no bus $b, bound again"
	done
	log_clear
	expect_eq "bus 15 chip 50, bound again" "00" "$(xfer 15 50)"
	expect_eq "select of bus 15, bound again" "13=01" "$(log_writes $SYS)"
}

brk_unload() {	# module board [the suite's own PCA9548, deleted after]
	rmmod $1 || fail "rmmod $1"
	[ -z "$3" ] || del_dev $3
	for c in 0-0031 0-0032 1-0034 0-0071; do
		[ -e /sys/bus/i2c/devices/$c ] && fail "client $c left"
	done
	for b in 10 11 15 16 17 20 50; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] && fail "bus $b left"
	done
	ls $P | grep -q "^brek-$2" && fail "platform devices left"
}

brk01_unload() {
	# brk01 found 0x71 taken by the suite's PCA9548
	brk_unload brk01 pk110 71
	rmmod i2c_mux_pca954x || fail "rmmod i2c_mux_pca954x"
}

# The PCA9548 deleted under a loaded brk01 takes the port CPLD's client
# with its bus: the port files fail their reads, the others still work,
# and the unload frees only what is left.
brk01_mux_deleted() {
	pca9548_up
	modprobe brk01 || { fail "modprobe brk01"; return; }
	D=$P/brek-pk110-cpld.0
	port=/sys/bus/i2c/devices/$(bus_named "i2c-0-mux (chan_id 0)")-0034
	[ -e $port ] || fail "no port CPLD client"
	reg_set $PORT 00 0x07
	reg_set $SYS 00 0x05
	expect_show $D/port_cpld_mnr_ver 0x7
	del_dev 71
	[ -e $port ] && fail "port CPLD client left without its bus"
	expect_eq "port file without its bus" "read error|" "$(show_exact $D/port_cpld_mnr_ver)"
	expect_eq "port store without its bus" ENODEV "$(store $D/sfp_txdis 0x1)"
	expect_show $D/sys_cpld_mnr_ver 0x5
	brk_unload brk01 pk110
	rmmod i2c_mux_pca954x || fail "rmmod i2c_mux_pca954x"
}

# Without the port CPLD's bus (the PCA9548's driver not loaded: insmod
# skips the soft dependency) the CPLD probe waits: the muxes wait for it
# and the load-end writes are skipped.
DEFERRED=/sys/kernel/debug/devices_deferred
brk01_no_port_bus() {
	log_clear
	klog_clear
	insmod $MODS/brk01.ko || fail "insmod brk01"
	klog_has "I2C adapter (9) not found" || fail "no search warning"
	grep -q "^brek-pk110-cpld.0" $DEFERRED || fail "CPLD probe not deferred: $(cat $DEFERRED | tr '\n' ' ')"
	[ -e $P/brek-pk110-cpld.0/power_led ] && fail "files without the CPLDs"
	for b in 10 15 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] && fail "bus $b without the system CPLD"
	done
	expect_eq "writes without the system CPLD" "" "$(log_writes $SYS)"
	[ -e /sys/bus/i2c/devices/0-0071 ] || fail "no PCA9548 client"
	brk_unload brk01 pk110
}

brk02() {
	log_clear
	modprobe brk02 || { fail "modprobe brk02"; return; }
	D=$P/brek-pk120-cpld.0
	expect_files $D "$(common_files 444) sfp_txdis 644 sfp_rxlos 444
		sfp_txfault 444 sfp_modprs 444 qsfp_modprs 444 qsfp_rst 444 master_led 644"
	expect_eq "load-end writes" "40=7f" "$(log_writes $SYS)"
	[ -e /sys/bus/i2c/devices/0-0071 ] || fail "no PCA9548 client"
	for b in 20 25; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "no bus $b"
	done
	[ -e /sys/bus/i2c/devices/i2c-26 ] && fail "bus 26 made"
	check_brk_shows <<-ROWS
	fan0_led $SYS 09 0x02 yellow
	sfp_modprs $SYS 30 0x3c 0x3c
	master_led $SYS 07 0x01 off
	ROWS
	check_brk_stores <<-ROWS
	sfp_txdis $SYS 31 0xa0 0x1234 0xa4
	master_led $SYS 07 0x00 off 0x01
	watchdog $CPU 07 0x00 7 0x07
	ROWS
	expect_store $D/reboot_cause 1 EACCES
	brk_tables brk02
	brk_mux_unbind 20 53 11 01
	brk_unload brk02 pk120
}

brk03() {
	modprobe brk03 || { fail "modprobe brk03"; return; }
	D=$P/brek-pk130-cpld.0
	expect_files $D "$(common_files 444) sfp_txdis 644 sfp_rxlos 444
		sfp_txfault 444 sfp_modprs 444 master_led 644"
	check_brk_shows <<-ROWS
	system_led $SYS 07 0x20 green
	system_led $SYS 07 0x10 blink_green
	ROWS
	check_brk_stores <<-ROWS
	system_led $SYS 07 0x00 yellow 0x20
	ROWS
	log_clear
	expect_store $D/watchdog 7 OK
	expect_store $D/watchdog x EINVAL
	expect_eq "pk130 watchdog writes" "" "$(log_writes $CPU)"
	brk_tables brk03
	brk_unload brk03 pk130
}

# await TEST: up to 5 s until the shell test TEST holds
await() {
	i=0
	while ! eval "$1" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
}
# The board as built: the PCA9548 at 0x71 that brk01 makes is bound by the
# kernel's driver, its first channel carries the port CPLD, and the board
# comes up in either load order.
brk01_load_orders() {
	rmmod cpld_stub || fail "rmmod cpld_stub"
	insmod $MODS/cpld_stub.ko chips=0x$CPU,0x$SYS,0x$PA chan=-1,-1,0 \
		mux=0x71 nr=0 'names="SMBus iSMT adapter at 0000:00:13.0"' ||
		{ fail "insmod cpld_stub"; return; }
	BUS=0
	D=$P/brek-pk110-cpld.0
	reg_set $PORT 00 0x07
	reg_set $SYS 0b 0x40
	# the board module before the PCA9548's driver, as udev may load them
	log_clear
	insmod $MODS/brk01.ko || fail "insmod brk01"
	grep -q "^brek-pk110-cpld.0" $DEFERRED || fail "CPLD probe not deferred: $(cat $DEFERRED | tr '\n' ' ')"
	modprobe i2c-mux-pca954x || fail "modprobe i2c-mux-pca954x"
	await "[ -e $D/port_cpld_mnr_ver ] && [ -e /sys/bus/i2c/devices/i2c-10 ] && [ -e /sys/bus/i2c/devices/i2c-15 ] && [ -e /sys/bus/i2c/devices/i2c-20 ]"
	[ -e /sys/bus/i2c/devices/0-0071/driver ] || fail "board PCA9548 not bound"
	expect_show $D/port_cpld_mnr_ver 0x7
	for b in 10 11 15 16 17 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "late load: no bus $b"
	done
	expect_eq "late load-end writes" "40=7f 0b=41" "$(log_writes $SYS)"
	grep -q "^brek-" $DEFERRED && fail "devices still deferred"
	brk_unload brk01 pk110
	rmmod i2c_mux_pca954x || fail "rmmod i2c_mux_pca954x"
	# the PCA9548's driver first, as the soft dependency has modprobe do
	expect_eq "soft dependency" "pre: i2c-mux-pca954x" "$(modinfo -F softdep $MODS/brk01.ko)"
	reg_set $SYS 0b 0x40
	log_clear
	klog_clear
	modprobe i2c-mux-pca954x || fail "modprobe i2c-mux-pca954x"
	modprobe brk01 || fail "modprobe brk01"
	klog_has "Parent adapter (port_cpld) FOUND" || fail "port CPLD parent not found"
	expect_show $D/port_cpld_mnr_ver 0x7
	for b in 10 11 15 16 17 20; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] || fail "no bus $b"
	done
	expect_eq "load-end writes" "40=7f 0b=41" "$(log_writes $SYS)"
	brk_unload brk01 pk110
	rmmod i2c_mux_pca954x || fail "rmmod i2c_mux_pca954x"
	rmmod cpld_stub || fail "rmmod cpld_stub"
	stub_up
}

# Without an "iSMT adapter" on bus 0 or 1 the load fails.
no_ismt() {
	rmmod cpld_stub || fail "rmmod cpld_stub"
	insmod $MODS/cpld_stub.ko chips=0x31 nr=0 || fail "insmod cpld_stub"
	klog_clear
	modprobe brk01 2> /dev/null && fail "loaded without iSMT"
	klog_has "I2C 0 adapter is cpld-stub" || fail "no search line"
	klog_has "iSMT adapter (1) not found" || fail "no not-found warning"
	mod_loaded brk01 && fail "module left"
	ls $P | grep -q "^brek-" && fail "platform devices left"
	rmmod cpld_stub || fail "rmmod cpld_stub"
}

run_case_as load brk01_load
run_case_as files brk01_files
run_case_as shows brk01_shows
run_case_as stores brk01_stores
run_case_as tables brk_tables brk01
run_case_as txdis brk01_txdis
run_case_as led_race brk01_led_race
run_case_as muxes brk01_muxes
run_case_as mux_reselect brk01_mux_reselect
run_case_as mux_unbind brk_mux_unbind 15 50 13 01
run_case_as cpld_unbind brk01_cpld_unbind
run_case_as unload brk01_unload
run_case_as mux_deleted brk01_mux_deleted
run_case_as no_port_bus brk01_no_port_bus
run_case_as load_orders brk01_load_orders
run_case brk02
run_case brk03
run_case no_ismt
