# The CPLD frame shared by maker A's modules: probe checks, bus errors,
# input parsing, read-modify-write under the device lock, life cycle.  Uses
# hvk02, hvk20 and hvk21 as carriers, on the stand-in adapter and on
# Debian's i2c-stub.
SUITE=skeleton
P=41 F=33 C=40

insmod $MODS/i2c-dev.ko
for m in hvk02 hvk20 hvk21; do insmod $MODS/$m.ko; done

no_byte_data() {
	# SMBus quick and byte transfers only: no byte-data support
	insmod $MODS/i2c-stub.ko chip_addr=0x41 functionality=0x70000
	b=$(bus_named "SMBus stub driver")
	klog_clear
	d=$(new_dev hvk02 41 $b)
	klog_has "CPLD PROBE ERROR: i2c_check_functionality failed (0x41)" ||
		fail "no functionality error logged"
	klog_has "failed with error -5" || fail "probe did not fail with -EIO"
	[ -e $d/driver ] && fail "device bound"
	[ -e $d/port_1_rst ] && fail "attribute files created"
	del_dev 41 $b
	rmmod i2c-stub
}

on_i2c_stub() {
	# Debian's register stand-in, preset and checked through i2c-dev
	insmod $MODS/i2c-stub.ko chip_addr=0x40
	b=$(bus_named "SMBus stub driver")
	i2cset -y $b 0x40 0x28 0x42
	i2cset -y $b 0x40 0x07 0x89
	d=$(new_dev hvk21 40 $b)
	expect_show $d/reset_cause 42
	expect_eq "reset cause after probe" 0x00 "$(i2cget -f -y $b 0x40 0x28)"
	expect_show $d/wd_timer "0: 5 seconds"
	expect_store $d/wd_timer 3 OK
	expect_eq "watchdog register" 0xb9 "$(i2cget -f -y $b 0x40 0x07)"
	expect_store $d/wd_punch 0 OK
	expect_eq "watchdog register" 0xb8 "$(i2cget -f -y $b 0x40 0x07)"
	expect_store $d/scratch e4 OK
	expect_eq "scratch register" 0xe4 "$(i2cget -f -y $b 0x40 0x00)"
	del_dev 40 $b
	rmmod i2c-stub
}

stub_load $P $F $C
DP=$(new_dev hvk02 $P)
DF=$(new_dev hvk20 $F)
DC=$(new_dev hvk21 $C)

parsing() {
	# text written to a base-10 bit file, result, register afterwards
	reg_set $P 30 0x00
	while read text want reg; do
		[ "$text" = "''" ] && text=
		log_clear
		expect_store $DP/port_1_rst "$text" $want
		expect_reg $P 30 $reg
		[ $want = OK ] || expect_transfers $P 0 "refused '$text'"
	done <<-T
	1 OK 0x01
	0 OK 0x00
	+1 OK 0x01
	00 OK 0x00
	01 OK 0x01
	2 EINVAL 0x01
	0x1 EINVAL 0x01
	256 ERANGE 0x01
	-0 EINVAL 0x01
	'' EINVAL 0x01
	x EINVAL 0x01
	1x EINVAL 0x01
	T
	# one trailing newline at most; no trailing space
	expect_eq "store '0' without newline" OK "$(store_raw $DP/port_1_rst 0)"
	expect_reg $P 30 0x00
	expect_eq "store '1 '" EINVAL "$(store_raw $DP/port_1_rst '1 ')"
	expect_reg $P 30 0x00
	# base-16 byte file
	while read text want reg; do
		expect_store $DP/scratch "$text" $want
		expect_reg $P 00 $reg
	done <<-T
	a5 OK 0xa5
	0xA5 OK 0xa5
	7 OK 0x07
	FF OK 0xff
	100 ERANGE 0xff
	0xg EINVAL 0xff
	T
	expect_show $DP/scratch ff
}

write_errors() {
	# a failed bus write is reported to the writer and logged
	for t in "port_1_rst 30 1" "scratch 00 5a" "port_1_led 90 1234" "port_1_brknum d0 3"; do
		set -- $t
		fail_write $P 0x$2
		klog_clear
		expect_store $DP/$1 $3 EIO
		klog_has "CPLD WRITE ERROR: reg(0x$2) err -5" || fail "$1: no write error logged"
		fail_none $P
	done
	# the high byte of an LED code is not written once the low byte failed
	log_clear
	fail_write $P 0x90
	expect_store $DP/port_1_led abcd EIO
	expect_eq "LED writes" "90=ERR" "$(log_writes $P)"
	fail_write $P 0x91
	expect_store $DP/port_1_led abcd EIO
	fail_none $P
	fail_write $F 0x09
	expect_store $DF/fan1_led red EIO
	fail_none $F
}

read_errors() {
	# a store that must read first writes nothing when the read fails
	for t in "$DP port_9_lpmod 35 1" "$DP port_65_led 44 2" "$DP port_3_brknum d1 4" \
		 "$DF fan2_led 09 green" "$DF fan1_power 1a 1" "$DC wd_timer 07 5"; do
		set -- $t
		a=${1##*-00}
		fail_read $a 0x$3
		log_clear
		klog_clear
		expect_store $1/$2 $4 EIO
		expect_eq "$2: writes after a failed read" "" "$(log_writes $a)"
		klog_has "CPLD READ ERROR: reg(0x$3) err -5" || fail "$2: no read error logged"
		expect_show $1/$2 EIO
		fail_none $a
	done
	# two-register shows fail when either read fails
	fail_read $P 0x91
	expect_show $DP/port_1_led EIO
	fail_none $P
	fail_read $F 0x00
	expect_show $DF/code_ver EIO
	fail_none $F
	# a cached file needs no transfer
	fail_read $C 256
	expect_show $DC/reset_cause 00
	fail_none $C
}

probe_on_failing_bus() {
	# transfers that fail during probe are logged; the probe still binds
	del_dev $C
	del_dev $P
	fail_read $C 256
	fail_write $P 256
	klog_clear
	DC=$(new_dev hvk21 $C)
	DP=$(new_dev hvk02 $P)
	[ -e $DC/driver ] || fail "hvk21 not bound"
	[ -e $DP/driver ] || fail "hvk02 not bound"
	klog_has "CPLD READ ERROR: reg(0x28) err -5" || fail "no reset-cause read error"
	klog_has "CPLD WRITE ERROR: reg(0x38) err -5" || fail "no port-reset write error"
	klog_has "CPLD WRITE ERROR: reg(0x44) err -5" || fail "no SFP write error"
	klog_has "[HVK02]PORTs reset done." || fail "probe sequence stopped"
	fail_none $C
	fail_none $P
	# the reset cause was never read: its file reports the error
	expect_show $DC/reset_cause EIO
	expect_show $DC/wd_enable 0
}

reset_cause_kept() {
	# module, cause register, probe write after a good read: a failed read
	# of the cause writes nothing, keeps the register, and the file reports
	# the read's error
	del_dev $C
	while read m reg clear; do
		[ -e /sys/module/$m ] || insmod $MODS/$m.ko
		reg_set $C $reg 0x5a
		fail_read $C 0x$reg
		log_clear
		klog_clear
		d=$(new_dev $m $C)
		expect_show $d/reset_cause EIO
		expect_eq "$m: writes after a failed read" "" "$(log_writes $C)"
		expect_reg $C $reg 0x5a
		klog_has "register 0x$reg not read (-5): 0x${clear%%=*} left as it is" ||
			fail "$m: kept register not logged"
		fail_none $C
		del_dev $C
		log_clear
		d=$(new_dev $m $C)
		expect_show $d/reset_cause 5a
		expect_eq "$m: writes after a good read" "$clear" "$(log_writes $C)"
		del_dev $C
	done <<-T
	hvk21 28 28=00
	hvk05 08 08=00
	hvk27 52 2f=01
	T
	rmmod hvk05 hvk27
	DC=$(new_dev hvk21 $C)
}

concurrent_stores() {
	# eight writers, one bit each, of one register; every read holds the bus
	# long enough for the others to queue behind it
	echo 3000 > $STUB/$P/delay_us
	for round in 1 2 3; do
		reg_set $P 34 0x00
		for p in 1 2 3 4 5 6 7 8; do
			(echo 1 > $DP/port_${p}_lpmod) &
		done
		wait
		expect_reg $P 34 0xff
		for p in 1 2 3 4 5 6 7 8; do
			(echo 0 > $DP/port_${p}_lpmod) &
		done
		wait
		expect_reg $P 34 0x00
	done
	echo 0 > $STUB/$P/delay_us
}

life_cycle() {
	# unbinding removes every file; binding again runs the probe again
	echo $BUS-00$F > /sys/bus/i2c/drivers/hvk20/unbind
	left=$(ls $DF | grep -E '^(fan|pwm|code_ver|scratch|board_ver)')
	expect_eq "files after unbind" "" "$left"
	echo $BUS-00$F > /sys/bus/i2c/drivers/hvk20/bind
	expect_mode $DF/fan1_led 644
	# unloading a module with its device bound leaves the device unbound
	rmmod hvk02
	[ -e $DP/driver ] && fail "hvk02 device still bound"
	[ -e $DP/port_1_rst ] && fail "hvk02 files left after rmmod"
	[ -e /sys/bus/i2c/drivers/hvk02 ] && fail "hvk02 driver still registered"
	# loading it again binds the waiting device by name
	insmod $MODS/hvk02.ko
	[ -e $DP/port_1_rst ] || fail "hvk02 did not bind again"
	for a in $P $F $C; do del_dev $a; done
	for m in hvk02 hvk20 hvk21 cpld_stub; do
		rmmod $m || fail "rmmod $m"
		[ -e /sys/module/$m ] && fail "$m still loaded"
	done
	[ -e $STUB ] && fail "stand-in debugfs left"
	dmesg | grep -qE "BUG|WARNING|Oops" && fail "kernel complained: $(dmesg | grep -E 'BUG|WARNING|Oops' | head -n 3)"
}

run_case no_byte_data
run_case on_i2c_stub
run_case parsing
run_case write_errors
run_case read_errors
run_case probe_on_failing_bus
run_case reset_cause_kept
run_case concurrent_stores
run_case life_cycle
