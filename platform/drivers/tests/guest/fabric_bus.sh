# Fabric-bus access device (hvk11) driven through its ioctls against the
# QFB window model (qfb_model) at a physical range with no memory behind it.
SUITE=fabric_bus
Q=/sys/kernel/debug/qfb_model
D=/dev/hvk11
P0=0x8000000000
SZ=0x18000000
SLOT=3		# slot of fabric device 0
MAIN=0x100000	# its main base
ICORE=0x200000	# its iCore base

modprobe regmodel && insmod $MODS/qfb_model.ko start=$P0 size=$SZ ||
	fail "bench modules"

ctl() { echo "$*" > $Q/ctl; }
rec() { kmodtool record $D "$@"; }
# field NAME of a record answer
field() { echo "$2" | awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }'; }
# counter NAME of the /proc text (reading it resets the message budget)
pval() { awk -v k="$1:" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' /proc/hvk11; }
qlog() { cat $Q/log; }
clear_all() { ctl clear; klog_clear; }
bus_init() {	# size parallel
	rec 0x4c65 1 p0=$P0 d0=$1 d1=$2
}
qread() {	# slot addr width
	rec 0x4c66 1 dev=$1 d0=$2 d1=$3
}
qwrite() {	# slot addr width value
	rec 0x4c67 1 dev=$1 d0=$2 d1=$3 dw0=$4
}
mappings() { grep -c "\[hvk11\].*ioremap" /proc/vmallocinfo; }

load() {
	insmod $MODS/hvk11.ko halvo_debug=1 || { fail "insmod"; return; }
	klog_has "hvk11: proc_create 2 = " || fail "no load line"
	mknod $D c 119 0 || fail "mknod"
	expect_mode /proc/hvk11 666
	ctl "present $(printf '%x' $(((1 << SLOT) | (1 << 4) | (1 << 7))))"
}

answers() {
	# device-enumeration answers: command, fields given, fields expected
	while read -r cmd given want; do
		a=$(rec $cmd 1 $(echo $given | tr ',' ' '))
		for w in $(echo $want | tr ',' ' '); do
			expect_eq "$cmd ${w%%=*}" "${w#*=}" "$(field ${w%%=*} "$a")"
		done
	done <<-EOF
		0x4c00 d0=7 rc=0,d0=0x2
		0x4c01 - d0=0x12
		0x4c05 d0=5,d1=6 d0=0x0,d1=0x0
		0x4c0c - d0=0x40100
		0x4c15 d0=1,d1=2,d2=3,d3=4 d0=0x0,d1=0x0,d2=0x0,d3=0x4
		0x4c1d d0=9 rc=0,d0=0x9
		0x4c1f d0=9 rc=0,d0=0x9
		0x4c1e d0=9 d0=0x0
		0x4c17 dev=2,d0=0x55 rc=-1
		0x4c18 dev=2,d0=0x66 rc=-1
		0x4c19 dev=2 rc=-1
		0x4c20 d0=1 rc=-1,d0=0x1
		0x4c68 - rc=-1
	EOF
	klog_has "hvk11: 2: LUHDE_CPU_WRITE_REG 55" || fail "no CPU write line"
	klog_has "hvk11: 2: LUHDE_CPU_READ_REG 66" || fail "no CPU read line"
	klog_has "hvk11: 2: LUHDE_CPU_PCI_REGISTER" || fail "no PCI line"
	klog_has "hvk11: _open " || fail "no open line"
	klog_has "hvk11: _release " || fail "no release line"
	# records beyond the 18 devices and bad pointers
	for cmd in 0x4c02 0x4c13 0x4c14 0x4c1b 0x4c1c 0x4c64; do
		expect_eq "$cmd dev 18" "error EINVAL" "$(rec $cmd 1 dev=18 d0=1)"
	done
	expect_eq "iCore read of an unset device" "error EINVAL" "$(rec 0x4c1b 1 dev=5)"
	expect_eq "bad record" "error EFAULT" "$(rec 0x4c00 1 fault)"
}

before_setup() {
	clear_all
	# nothing is mapped yet: the transaction fails and touches nothing
	a=$(qread $SLOT 0x1000 4)
	expect_eq "rc before set-up" -1 "$(field rc "$a")"
	a=$(qwrite $SLOT 0x1000 4 1)
	expect_eq "write rc before set-up" -1 "$(field rc "$a")"
	expect_eq "model accesses" 0 "$(cat $Q/busy)"
	# mapping a physical window needs CAP_SYS_RAWIO
	expect_eq "unprivileged set-up" "error EPERM" \
		"$(kmodtool nocap kmodtool record $D 0x4c65 1 p0=$P0 d0=$SZ)"
	expect_eq "mappings" 0 "$(mappings)"
}

setup() {
	clear_all
	a=$(bus_init $SZ 0)
	expect_eq "set-up rc" 0 "$(field rc "$a")"
	klog_has "hvk11: QFB (new) init @ 8000000000 sz 18000000 parallel 0" ||
		fail "no bus set-up line"
	rec 0x4c64 1 dev=0 d0=1 d1=2 d2=0xb850 d3=0x11 dw0=$MAIN dw1=$ICORE \
		dw2=$SLOT > /dev/null
	klog_has "hvk11: Create Halvo dev 0 rev=11 sfmnum=1 hwslot=3 base1=100000 base2=200000" ||
		fail "no create line"
	rec 0x4c64 1 dev=6 d0=2 d1=1 d2=0xb851 d3=1 dw2=4 > /dev/null
	rec 0x4c64 1 dev=6 d0=0 > /dev/null
	klog_has "hvk11: Disable Halvo dev 6 rev=1 sfmnum=2 hwslot=4" ||
		fail "no disable line"
	a=$(rec 0x4c02 1 dev=0)
	expect_eq "device info" "0xb850 0x11 0x0 0x0 00000000" \
		"$(field d0 "$a") $(field d1 "$a") $(field d2 "$a") $(field d3 "$a") $(field dx "$a" | cut -c1-8)"
	a=$(rec 0x4c02 1 dev=5)
	expect_eq "device index in dx" 05000000 "$(field dx "$a" | cut -c1-8)"
	expect_eq "mappings" 1 "$(mappings)"
}

reads_writes() {
	clear_all
	a=$(qwrite $SLOT 0x1000 4 0x11223344)
	expect_eq "write rc" 0 "$(field rc "$a")"
	# big-endian on the bus
	expect_eq "slot memory" 11223344 \
		"$(kmodtool read $Q/mem $((SLOT * 0x10000 + 0x1000)) 4)"
	a=$(qread $SLOT 0x1000 4)
	expect_eq "read back" 44332211 "$(field dx "$a" | cut -c1-8)"
	ctl set $SLOT 2000 01020304
	ctl set $SLOT 2004 05060708
	# width, address: dx bytes, data-window accesses
	while read -r w addr want acc; do
		ctl clear
		a=$(rec 0x4c66 1 dev=$SLOT d0=$addr d1=$w dx=ffffffffffffffffffff)
		expect_eq "width $w rc" 0 "$(field rc "$a")"
		expect_eq "width $w dx" "$want" "$(field dx "$a" | cut -c1-${#want})"
		expect_eq "width $w accesses" "$acc" "$(qlog | awk '{ printf "%s%s/%s", s, $3, $4; s = "," }')"
	done <<-EOF
		1 0x2001 02ff 2001/1
		2 0x2002 0403ff 2002/2
		4 0x2000 04030201ff 2000/4
		3 0x2000 0807060504030201ff 2000/4,2004/4
		8 0x2000 0807060504030201ff 2000/4,2004/4
	EOF
	# bad widths fail at once
	for w in 0 9; do
		ctl clear
		a=$(rec 0x4c66 1 dev=$SLOT d0=0x2000 d1=$w dx=ffffffffffffffffff)
		expect_eq "width $w rc" -1 "$(field rc "$a")"
		expect_eq "width $w model" 0 "$(cat $Q/txns)"
	done
	# device registers relative to the main base
	ctl set $SLOT 100010 cafef00d
	a=$(rec 0x4c13 1 dev=0 d0=0x10)
	expect_eq "register read" "0 0xcafef00d" "$(field rc "$a") $(field d1 "$a")"
	rec 0x4c14 1 dev=0 d0=0x20 d1=0x5a5a1234 > /dev/null
	expect_eq "register write" 5a5a1234 \
		"$(kmodtool read $Q/mem $((SLOT * 0x10000 + 0x20)) 4)"
	expect_eq "hde counters" "1 1" "$(pval hde_read) $(pval hde_write)"
}

absent_slot() {
	clear_all
	for s in 5 32; do
		a=$(qread $s 0x1000 4)
		expect_eq "slot $s rc" -1 "$(field rc "$a")"
	done
	expect_eq "model accesses" 0 "$(cat $Q/busy)"
}

icore() {
	clear_all
	hits=$(pval cache_hit)
	for addr in 0x12345010 0x12345020; do
		a=$(rec 0x4c1b 1 dev=0 d0=$addr)
		expect_eq "iCore read $addr" 0 "$(field rc "$a")"
	done
	expect_eq "window writes" "W 3 202c1c 4 12345001" "$(qlog | grep '^W')"
	qlog | grep -q "^R 3 207020 4" || fail "read not in the movable window"
	expect_eq "cache hits" $((hits + 1)) "$(pval cache_hit)"
	# the fixed window never moves the sub-window
	ctl clear
	rec 0x4c1b 1 dev=0 d0=0x18013004 > /dev/null
	rec 0x4c1c 1 dev=0 d0=0x18013008 d1=7 > /dev/null
	qlog | grep -q "^R 3 206004 4" || fail "fixed window read"
	qlog | grep -q "^W 3 206008 4 7" || fail "fixed window write"
	qlog | grep -q "202c1c" && fail "fixed window moved the sub-window"
	expect_eq "iCore counters" "3 1" "$(pval icore_read) $(pval icore_write)"
}

retries() {
	clear_all
	fails=$(pval read_fail)
	tries=$(pval read_retry)
	ctl fail $SLOT 2
	a=$(qread $SLOT 0x2000 4)
	expect_eq "rc after two failures" 0 "$(field rc "$a")"
	klog_has "hvk11: Slot 3 QFB read#3 retry SUCCESS addr 2000 data = 1020304" ||
		fail "no retry line"
	klog_has "hvk11: Slot 3 QFB read timeout from 2000 (stat=19e0ff00)" ||
		fail "no time-out line"
	expect_eq "read failures" $((fails + 2)) "$(pval read_fail)"
	expect_eq "retries" $((tries + 2)) "$(pval read_retry)"
}

parallel() {
	clear_all
	bus_init $SZ 1 > /dev/null
	expect_eq "mappings after a second set-up" 1 "$(mappings)"
	# an unacknowledged write to the SAC register still succeeds
	ctl ack $SLOT never
	a=$(qwrite $SLOT 0x800500 4 1)
	expect_eq "SAC write rc" 0 "$(field rc "$a")"
	expect_eq "sac_write" 1 "$(pval sac_write)"
	a=$(qwrite $SLOT 0x800504 4 1)
	expect_eq "unacknowledged write rc" -1 "$(field rc "$a")"
	klog_has "hvk11: Slot 3 QFB write ack timeout from 800504" ||
		fail "no write time-out line"
	# an iCore sub-window that does not move: no access in the old one
	ctl clear
	for r in "0x4c1b 1 dev=0 d0=0x12346010" "0x4c1c 1 dev=0 d0=0x12346010 d1=9"; do
		a=$(rec $r)
		expect_eq "iCore $r, window not moved" -1 "$(field rc "$a")"
	done
	qlog | grep -q " 207010 " && fail "iCore access through an unmoved window"
	ctl ack $SLOT now
	ctl clear
	a=$(rec 0x4c1b 1 dev=0 d0=0x12346010)
	expect_eq "iCore read once the window moves" 0 "$(field rc "$a")"
	expect_eq "window moved" "W 3 202c1c 4 12346001" "$(qlog | grep '^W')"
	# two callers on two slots with slow acknowledges overlap; each runs
	# long enough that the other's start-up falls inside it
	ctl ack $SLOT late 400
	ctl ack 4 late 400
	ctl clear
	rec 0x4c66 300 dev=$SLOT d0=0x2000 d1=4 > /tmp/p1 &
	p1=$!
	rec 0x4c66 300 dev=4 d0=0x2000 d1=4 > /tmp/p2 &
	p2=$!
	wait $p1 $p2
	expect_eq "caller 1" 0 "$(field rc "$(head -n 1 /tmp/p1)")"
	expect_eq "caller 2" 0 "$(field rc "$(head -n 1 /tmp/p2)")"
	[ "$(cat $Q/max_inflight)" -ge 2 ] || fail "transactions never overlapped"
	max=$(sed -n 's/.*parallel 1 (max \([0-9]*\)).*/\1/p' /proc/hvk11)
	[ "${max:-0}" -ge 2 ] || fail "max_parallel $max"
	ctl ack $SLOT now
	ctl ack 4 now
	# another slot's acknowledge left on the bus is flushed; the bus starts
	# empty, without an acknowledge of the callers' that came after its
	# time-out on a loaded host
	ctl clear
	flushes=$(pval read_flush)
	ctl ack 4 other 9
	a=$(qread 4 0x2000 4)
	expect_eq "read past a stray acknowledge" 0 "$(field rc "$a")"
	[ "$(field us "$a")" -ge 25000 ] || fail "flushed before the budget"
	expect_eq "read flushes" $((flushes + 1)) "$(pval read_flush)"
	ctl ack 4 now
	rm -f /tmp/p1 /tmp/p2
}

full_fifo() {
	clear_all
	bus_init $SZ 0 > /dev/null
	wf=$(pval write_fail)
	qread $SLOT 0x2000 4 > /dev/null	# selects the slot's FIFO
	ctl clear
	ctl fifo $SLOT 48
	a=$(qwrite $SLOT 0x3000 4 1)
	expect_eq "write on a full FIFO" -1 "$(field rc "$a")"
	[ "$(field us "$a")" -ge 25000 ] || fail "gave up before the budget"
	expect_eq "write failures" $((wf + 3)) "$(pval write_fail)"
	qlog | grep -q "^W" && fail "data reached a full FIFO"
	ctl fifo $SLOT 0
	a=$(qwrite $SLOT 0x3000 4 1)
	expect_eq "write after the FIFO drained" 0 "$(field rc "$a")"
}

small_window() {
	clear_all
	bus_init 0x10001000 0 > /dev/null
	a=$(qread $SLOT 0xffc 4)
	expect_eq "last word of the window" 0 "$(field rc "$a")"
	ctl clear
	a=$(qread $SLOT 0xffe 4)
	expect_eq "beyond the window" -1 "$(field rc "$a")"
	expect_eq "model accesses" 0 "$(cat $Q/busy)"
	expect_eq "mappings" 1 "$(mappings)"
	bus_init $SZ 0 > /dev/null
}

proc_text() {
	t=$(cat /proc/hvk11)
	echo "$t" | head -n 1 | grep -q "^Halvo-qfb v3 units (qfb base .*, use_count 0 parallel 0 (max [0-9]*) debug 1):$" ||
		fail "header: $(echo "$t" | head -n 1)"
	echo "$t" | grep -q "^ hde_read:  *[0-9]*  hde_write:  *[0-9]*$" || fail "hde line"
	echo "$t" | grep -qx "	0 (swi) : PCI device halvo-qfb:1:2 on Halvo SFM module hwslot 3" ||
		fail "device line"
	expect_eq "lines" 8 "$(echo "$t" | wc -l)"
	echo ignored > /proc/hvk11 || fail "write refused"
	# the debug message budget: 100 lines, then again after a /proc read
	klog_clear
	rec 0x4c66 101 dev=$SLOT d0=0x2000 d1=4 > /dev/null
	expect_eq "debug lines" 100 "$(dmesg | grep -c 'hvk11: QFB read slot 3 addr 2000 size 4 = 1020304 (0)')"
	cat /proc/hvk11 > /dev/null
	klog_clear
	qread $SLOT 0x2000 4 > /dev/null
	expect_eq "after a /proc read" 1 "$(dmesg | grep -c 'hvk11: QFB read slot')"
}

unload() {
	rmmod hvk11 || fail "rmmod"
	klog_has "hvk11: exit" || fail "no exit line"
	expect_eq "mappings" 0 "$(mappings)"
	[ -e /proc/hvk11 ] && fail "proc entry left"
	rm -f $D
}

run_case load
run_case answers
run_case before_setup
run_case setup
run_case reads_writes
run_case absent_slot
run_case icore
run_case retries
run_case parallel
run_case full_fifo
run_case small_window
run_case proc_text
run_case unload
