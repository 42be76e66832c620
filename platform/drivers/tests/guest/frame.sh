# The attribute frame on each of its back-ends: one case table runs against
# an SMBus chip of the stand-in adapter, an I/O-port window, an MMIO BAR of
# a fake PCI device and a register device named by path, all served by
# register models (frame_test carries the rows).
SUITE=frame
IO=0x1f00
A=48		# SMBus chip of the frame

tables_refused() {
	# a bad table is refused at load, before any device exists
	for b in 1 2 3; do
		klog_clear
		err=$(modprobe frame_test broken=$b 2>&1) && fail "broken=$b loaded"
		expect_eq "broken=$b" EINVAL "$(errname "$err")"
		klog_has "CPLD table error: attribute bad" || fail "broken=$b: no table error logged"
	done
}

# --- the four back-ends -------------------------------------------------
# be_set NAME selects a back-end: D its device directory, R its register
# files, LOG its transfer log and K the log's device field.
be_set() {
	BE=$1
	case $1 in
	smbus) D=/sys/bus/i2c/devices/$BUS-00$A R=$STUB/$A LOG=$STUB/log K=$A ALL=256 ;;
	io) D=/sys/bus/platform/devices/frame_test_io R=$RM/io LOG=$RM/log K=io ALL=65536 ;;
	mmio) D=$PCIDEV R=$RM/p03b0 LOG=$RM/log K=p03b0 ALL=65536 ;;
	path) D=/sys/bus/platform/devices/frame_test_path R=$RM/pw LOG=$RM/log K=pw ALL=65536 ;;
	esac
}
rset() { echo "$2" > $R/$1; }	# reg value
rget() { cat $R/$1; }
lclear() { echo > $LOG; }
lwrites() { awk -v a=$K '$2 == "W" && $3 == a { printf "%s%s=%s", s, $4, $5; s = " " }' $LOG; }
lcount() { awk -v a=$K '$3 == a { n++ } END { print n + 0 }' $LOG; }
fail_off() { echo 4294967295 > $R/fail_read; echo 4294967295 > $R/fail_write; echo 0 > $R/fail_count; }
rebind() {
	drv=$(readlink -f $D/driver)
	dev=$(basename $(readlink -f $D))
	echo $dev > $drv/unbind
	echo $dev > $drv/bind
}
# presets "rr=vv,rr=vv" (or space-separated; "-" for none)
presets() {
	for p in $(echo "$1" | tr , ' '); do
		[ "$p" = - ] || rset ${p%%=*} 0x${p#*=}
	done
}
WIDE="io mmio path"
is_wide() { case " $WIDE " in *" $BE "*) return 0 ;; esac; return 1; }

setup_backends() {
	stub_load $A || { fail "cpld_stub"; return; }
	modprobe i2c-dev
	modprobe regmodel
	echo "io io $IO 100" > $RM/add
	echo "pw path 0 100" > $RM/add
	for be in smbus io path; do
		be_set $be
		presets "02=5c 08=21"
	done
	modprobe frame_test io=$IO path=/dev/regmodel/pw || fail "modprobe frame_test"
	new_dev frame_test $A > /dev/null
	modprobe fake_pci || fail "modprobe fake_pci"
	echo "3 ffee:0001 ffee:00a0 058000 m100" > $FP/add || fail "fake PCI add"
	for be in smbus io mmio path; do
		be_set $be
		[ -e $D/driver ] || fail "$be: device not bound"
	done
}

probe_values() {
	# values read at probe: the identity byte kept, the cause kept and cleared
	presets "02=5c 08=21"
	lclear
	rebind
	expect_show $D/ident 0x5c
	expect_show $D/ident_name "0x5c unknown"
	expect_show $D/reset_cause 21
	expect_eq "probe transfers" "08=00" "$(lwrites)"
	presets "02=01"
	rebind
	expect_show $D/ident_name "0x01 fan"
	expect_eq "cause register" 0x00 "$(rget 08)"
	rset 02 0x77
	expect_show $D/ident 0x01
	# a cause that cannot be read is left in place and reported
	rset 08 0x33
	rset 02 0x5c
	echo $((0x08)) > $R/fail_read
	klog_clear
	lclear
	rebind
	fail_off
	expect_show $D/reset_cause EIO
	expect_eq "writes after a failed cause read" "" "$(lwrites)"
	expect_eq "cause register" 0x33 "$(rget 08)"
	klog_has "register 0x08 not read (-5): 0x08 left as it is" || fail "kept cause not logged"
}

shows() {
	# file, presets, text, transfers
	while read f pre want n; do
		[ -n "$f" ] || continue
		presets "$pre"
		lclear
		expect_show $D/$f "$(echo "$want" | tr _ ' ')"
		expect_eq "$f: transfers" $n "$(lcount)"
	done <<-T
	version 01=02,00=07 2.7 2
	bit 10=08 1 1
	bit 10=f7 0 1
	field 11=14 5 1
	word 20=34,21=12 0x1234 2
	bulk 30=50,31=34,32=01 0x345 3
	temp 40=f6 -10 1
	temp 40=7f 127 1
	mode 41=02 test 1
	kind 42=05 5_unknown 1
	period 43=80 2:_1000_ms 1
	rpm 44=64 5725 1
	dec 45=ab 171 1
	ident - 0x5c 0
	outside - EINVAL 0
	T
	# no newline where the format has none
	rset 45 0xab
	expect_eq "hex bytes" 30786162 "$(kmodtool read $D/hex 0 16)"
	is_wide || return 0
	while read f pre want n; do
		presets "$pre"
		lclear
		expect_show $D/$f "$want"
		expect_eq "$f: transfers" $n "$(lcount)"
	done <<-T
	w16 50=34,51=12 0x1234 1
	w32 54=78,55=56,56=34,57=12 0x12345678 1
	nbit 58=00,59=2a,5a=00,5b=00 21 1
	T
}

stores() {
	# file, presets, text, result, writes, transfers
	while read f pre text want writes n; do
		[ -n "$f" ] || continue
		[ "$writes" = - ] && writes=
		presets "$pre"
		lclear
		expect_store $D/$f "$text" $want
		expect_eq "$f '$text': writes" "$(echo "$writes" | tr _ ' ')" "$(lwrites)"
		expect_eq "$f '$text': transfers" $n "$(lcount)"
	done <<-T
	bit 10=f0 1 OK 10=f8 2
	bit 10=f0 2 EINVAL - 0
	bit 10=f0 x EINVAL - 0
	field 11=ff 3 OK 11=ef 2
	field 11=ff 6 EINVAL - 0
	field 11=ff 256 ERANGE - 0
	word - abcd OK 20=cd_21=ab 2
	word - 10000 ERANGE - 0
	bulk 30=0f,31=00,32=f0 abc OK 30=cf_31=ab_32=f0 6
	bulk - 1000 EINVAL - 0
	temp 40=00 -5 OK 40=fb 2
	temp 40=00 -129 EINVAL - 0
	temp 40=00 128 EINVAL - 0
	mode 41=fc manual OK 41=fd 2
	mode 41=fc test EINVAL - 0
	mode 41=fc blue EINVAL - 0
	period 43=00 1 OK 43=40 2
	soft - 150 OK - 0
	soft - 201 EINVAL - 0
	outside - 1 EINVAL - 0
	T
	expect_show $D/soft 150
	is_wide || return 0
	while read f pre text want writes n; do
		[ "$writes" = - ] && writes=
		presets "$pre"
		lclear
		expect_store $D/$f "$text" $want
		expect_eq "$f '$text': writes" "$writes" "$(lwrites)"
		expect_eq "$f '$text': transfers" $n "$(lcount)"
	done <<-T
	w16 - beef OK 50=beef 1
	w32 - deadbeef OK 54=deadbeef 1
	nbit 58=00,59=00,5a=00,5b=00 31 OK 58=00003e00 2
	nbit - 32 EINVAL - 0
	T
}

failures() {
	# a failed read writes nothing and is returned; so is a failed write
	echo $((0x10)) > $R/fail_read
	lclear
	klog_clear
	expect_store $D/bit 1 EIO
	expect_eq "writes after a failed read" "" "$(lwrites)"
	expect_show $D/bit EIO
	klog_has "CPLD READ ERROR: reg(0x10) err -5" || fail "read error not logged"
	fail_off
	# a field over three registers stops at the register that failed
	echo $((0x31)) > $R/fail_read
	lclear
	expect_store $D/bulk 123 EIO
	expect_eq "bulk reads" "2" "$(lcount)"
	expect_eq "bulk writes" "" "$(lwrites)"
	fail_off
	echo $((0x20)) > $R/fail_write
	lclear
	klog_clear
	expect_store $D/word abcd EIO
	expect_eq "writes of a failed word" "20=ERR" "$(lwrites)"
	klog_has "CPLD WRITE ERROR: reg(0x20) err -5" || fail "write error not logged"
	fail_off
	# a counted fault clears itself (one read(2) each: cat may try twice)
	echo 2 > $R/fail_count
	echo $ALL > $R/fail_read
	rset 10 0x08
	expect_eq "first counted fault" "error EIO" "$(kmodtool read $D/bit 0 8)"
	expect_eq "second counted fault" "error EIO" "$(kmodtool read $D/field 0 8)"
	expect_eq "after the faults" 310a "$(kmodtool read $D/bit 0 8)"
	fail_off
	# an address outside the window is refused before any transfer
	lclear
	klog_clear
	expect_show $D/outside EINVAL
	expect_eq "transfers outside the window" 0 "$(lcount)"
	klog_has "CPLD READ ERROR: reg(0x100) err -22" || fail "refusal not logged"
}

concurrent() {
	# eight writers, one bit each, of one register, every read slowed
	echo 2000 > $R/delay_us
	for v in 1 0; do
		for b in 0 1 2 3 4 5 6 7; do (echo $v > $D/b$b) & done
		wait
		expect_eq "register after writers of $v" $([ $v = 1 ] && echo 0xff || echo 0x00) "$(rget 12)"
	done
	echo 0 > $R/delay_us
}

w1c() {
	# a write-1-to-clear register of a model clears the bits written
	echo $((0x20)) > $R/w1c
	presets "20=ff"
	expect_store $D/word 0f0f OK
	expect_eq "write-1-to-clear register" 0xf0 "$(rget 20)"
	echo 4294967295 > $R/w1c
}

big_endian() {
	# the same rows on big-endian MMIO registers: the bus sees bytes swapped
	echo "4 ffee:0002 ffee:00a0 058000 m100" > $FP/add || { fail "fake PCI add"; return; }
	D=/sys/bus/pci/devices/007e:00:04.0 R=$RM/p04b0 K=p04b0
	[ -e $D/driver ] || { fail "big-endian device not bound"; return; }
	presets "50=12,51=34,54=12,55=34,56=56,57=78"
	expect_show $D/w16 0x1234
	expect_show $D/w32 0x12345678
	expect_show $D/bit 0
	lclear
	expect_store $D/w32 a1b2c3d4 OK
	expect_eq "bytes of the register" "0xa1 0xb2 0xc3 0xd4" "$(rget 54) $(rget 55) $(rget 56) $(rget 57)"
	expect_eq "writes" "54=d4c3b2a1" "$(lwrites)"
	echo 4 > $FP/remove
	[ -e $D ] && fail "big-endian device left"
}

run_be() {
	for be in smbus io mmio path; do
		be_set $be
		run_case_as $1/$be $1
	done
}

# --- bench pieces ---------------------------------------------------------
unload() {
	# nothing left behind: modules, devices, regions
	del_dev $A
	for m in frame_test fake_pci cpld_stub regmodel; do
		rmmod $m || fail "rmmod $m"
		mod_loaded $m && fail "$m still loaded"
	done
	grep -qE "frame_test|fake_pci" /proc/iomem /proc/ioports && fail "regions left"
	[ -e $PCIDEV ] && fail "fake PCI device left"
	[ -e /sys/bus/platform/devices/frame_test_io ] && fail "platform device left"
	expect_klog_clean
}

run_case tables_refused
run_case setup_backends
run_be probe_values
run_be shows
run_be stores
run_be failures
run_be concurrent
be_set io
run_case_as w1c/io w1c
be_set mmio
run_case big_endian
run_case unload
