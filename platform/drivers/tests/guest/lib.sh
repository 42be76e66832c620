# Helpers of the guest suites (busybox sh).  A case is a shell function run
# by run_case; any failed expectation inside it fails the case.

STUB=/sys/kernel/debug/cpld_stub
RM=/sys/kernel/debug/regmodel		# register models
FP=/sys/kernel/debug/fake_pci
PCIDEV=/sys/bus/pci/devices/007e:00:03.0	# slot 3 of the fake PCI bus
MODS=/modules
PASSED=0
FAILED=0
CASE_OK=1

fail() {
	echo "  $CASE: $*"
	CASE_OK=0
}

run_case() {
	run_case_as "$1" "$@"
}

# run_case_as NAME FUNCTION [ARG...]: as run_case, reported under NAME
run_case_as() {
	CASE=$1
	CASE_OK=1
	shift
	"$@"
	if [ $CASE_OK = 1 ]; then
		PASSED=$((PASSED + 1))
		echo "PASS $SUITE/$CASE"
	else
		FAILED=$((FAILED + 1))
		echo "FAIL $SUITE/$CASE"
	fi
}

summary() {
	CASE=kernel_log
	CASE_OK=1
	expect_klog_clean
	[ $CASE_OK = 1 ] || { FAILED=$((FAILED + 1)); echo "FAIL $SUITE/kernel_log"; }
	echo "$PASSED passed, $FAILED failed"
}

expect_eq() {	# what expected actual
	[ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# Fails unless the kernel booted with each WORD, as a "# append:" header
# asks: a benchmark measured on another command line measures nothing.
expect_cmdline() {
	for w in "$@"; do
		grep -qw -- "$w" /proc/cmdline || { fail "booted without $w"; return 1; }
	done
}

# errno name of a failed write or read as busybox reports it
errname() {
	case "$1" in
	*"Invalid argument"*) echo EINVAL ;;
	*"out of range"*) echo ERANGE ;;
	*"Input/output error"*) echo EIO ;;
	*"Permission denied"*) echo EACCES ;;
	*"Operation not permitted"*) echo EPERM ;;
	*"No such file"*) echo ENOENT ;;
	*"No such device or address"*) echo ENXIO ;;
	*"No such device"*) echo ENODEV ;;
	*"Function not implemented"* | *"does not support requested operation"*) echo ENOSYS ;;
	*"busy"*) echo EBUSY ;;
	*"Operation not permitted"*) echo EPERM ;;
	*"No space left"*) echo ENOSPC ;;
	*"No data available"*) echo ENODATA ;;
	*"timed out"*) echo ETIMEDOUT ;;
	*"Invalid request code"*) echo EBADRQC ;;
	*) echo "ERR($1)" ;;
	esac
}

# store FILE TEXT: writes TEXT and a newline in one write; prints OK or the
# errno name.
store() {
	if err=$( (echo "$2" > "$1") 2>&1); then echo OK; else errname "$err"; fi
}

# store_raw FILE TEXT: as store, without the newline.
store_raw() {
	if err=$( (echo -n "$2" > "$1") 2>&1); then echo OK; else errname "$err"; fi
}

# show FILE: the file's text, or the errno name when the read fails.
show() {
	if out=$(cat "$1" 2>/tmp/show.err); then echo "$out"; else errname "$(cat /tmp/show.err)"; fi
}

expect_store() {	# file text expected-result
	expect_eq "store '$2' to $(basename "$1")" "$3" "$(store "$1" "$2")"
}

expect_show() {		# file expected-text
	expect_eq "show $(basename "$1")" "$2" "$(show "$1")"
}

expect_mode() {		# file mode
	expect_eq "mode of $(basename "$1")" "$2" "$(stat -c %a "$1" 2>&1)"
}

# 32-bit little-endian registers of a register-model window by offset,
# past the first 256 too: mem_get WINDOW OFF prints 0x%08x; mem_set WINDOW
# OFF VALUE.  Neither is logged.
mem_get() {
	v=$(kmodtool read $RM/$1/mem $(($2)) 4)
	printf '0x%s%s%s%s\n' $(echo $v | cut -c7-8) $(echo $v | cut -c5-6) \
		$(echo $v | cut -c3-4) $(echo $v | cut -c1-2)
}
mem_set() {
	v=$(printf '%08x' $(($3)))
	kmodtool write $RM/$1/mem $(($2)) \
		$(echo $v | cut -c7-8)$(echo $v | cut -c5-6)$(echo $v | cut -c3-4)$(echo $v | cut -c1-2) > /dev/null
}

# Stand-in chip registers: values in hex, for example reg_set 41 30 0xa5.
reg_set() { echo "$3" > "$STUB/$1/$2"; }
reg_get() { cat "$STUB/$1/$2"; }
expect_reg() {		# addr reg value
	expect_eq "register 0x$2 of chip 0x$1" "$3" "$(reg_get "$1" "$2")"
}
fail_read() { echo "$(($2))" > "$STUB/$1/fail_read"; }	# addr reg|256|none
fail_write() { echo "$(($2))" > "$STUB/$1/fail_write"; }
fail_none() {
	echo 4294967295 > "$STUB/$1/fail_read"
	echo 4294967295 > "$STUB/$1/fail_write"
}

log_clear() { echo > "$STUB/log"; }
log_get() { cat "$STUB/log"; }
# writes of chip ADDR in the log as "rr=vv rr=vv ..."
log_writes() {
	log_get | awk -v a="$1" '$2 == "W" && $3 == a { printf "%s%s=%s", s, $4, $5; s = " " }'
}
log_reads() {
	log_get | awk -v a="$1" '$2 == "R" && $3 == a { printf "%s%s", s, $4; s = " " }'
}
# number of transfers of chip ADDR in the log
log_count() {
	log_get | awk -v a="$1" '$3 == a { n++ } END { print n + 0 }'
}
# expect_transfers ADDR N [WHAT]: the log holds exactly N transfers of ADDR
expect_transfers() {
	expect_eq "transfers of chip $1${3:+ ($3)}" "$2" "$(log_count $1)"
}
# log times of the writes of REG (of VALUE alone, when given) to chip ADDR
log_write_times() {	# addr reg [value]
	log_get | awk -v a="$1" -v r="$2" -v v="$3" \
		'$2 == "W" && $3 == a && $4 == r && (v == "" || $5 == v) { print $1 }'
}

# expect_held MS HELD RELEASED ADDR...: on each chip the write RELEASED
# comes at least MS ms after the write HELD; both are "reg" or "reg=value".
# A sleep counted in jiffies can end a little early on the log's clock when
# an emulated guest falls behind and its ticks catch up, so 2 % is allowed.
expect_held() {
	local ms=$1 held=$2 released=$3 a t0 t1
	shift 3
	for a in "$@"; do
		t0=$(log_write_times $a ${held%%=*} "$(reg_value "$held")")
		t1=$(log_write_times $a ${released%%=*} "$(reg_value "$released")")
		[ $((t1 - t0)) -ge $((ms * 98 / 100)) ] ||
			fail "chip $a: resets released $((t1 - t0)) ms after being set"
	done
}
reg_value() { case "$1" in *=*) echo "${1#*=}" ;; esac; }

# The probe read REG of chip ADDR, then cleared it, and did nothing more.
expect_probe_read_clear() {	# addr reg
	expect_eq "probe reads" "$2" "$(log_reads $1)"
	expect_eq "probe writes" "$2=00" "$(log_writes $1)"
	expect_eq "probe order" "R W" "$(log_get | awk '{ printf "%s%s", s, $2; s = " " }')"
}

# Loads the stand-in adapter with chips at the given hex addresses and sets
# BUS to its bus number.
# functionality of an SMBus-only host controller (no plain I2C, no quick)
SMBUS_ONLY=0x0f7e0008
stub_load() {
	chips=
	for a in "$@"; do chips="${chips:+$chips,}0x$a"; done
	insmod $MODS/cpld_stub.ko chips=$chips || return 1
	stub_bus
}

# bus_named NAME: number of the I2C adapter called NAME
bus_named() {
	for d in /sys/bus/i2c/devices/i2c-*; do
		[ "$(cat $d/name)" = "$1" ] && echo ${d##*-}
	done
}

# stub_bus sets BUS to the number of the stand-in's first adapter.
stub_bus() {
	BUS=
	for d in /sys/bus/i2c/devices/i2c-*; do
		[ "$(cat $d/name)" = cpld-stub ] && BUS=${d##*-}
	done
	[ -n "$BUS" ]
}

# new_dev NAME ADDR [BUS]: instantiates a device and prints its sysfs dir.
new_dev() {
	b=${3:-$BUS}
	echo "$1 0x$2" > /sys/bus/i2c/devices/i2c-$b/new_device
	echo /sys/bus/i2c/devices/$b-00$2
}
del_dev() {
	b=${2:-$BUS}
	echo "0x$1" > /sys/bus/i2c/devices/i2c-$b/delete_device
}

# kernel log lines since the last klog_clear; what a clear takes away is kept
# for the checks of the whole boot
KLOG_ALL=/tmp/klog.all
klog_clear() { dmesg -c >> $KLOG_ALL; }
klog_has() { dmesg | grep -qF "$1"; }
KLOG_BAD='BUG|WARNING|Oops|KASAN|UBSAN|general protection fault|detected buffer overflow|sleeping function called from invalid context|scheduling while atomic|Call Trace'
# the kernel log of the whole boot holds no complaint of the kernel's
expect_klog_clean() {
	bad=$( (cat $KLOG_ALL 2>/dev/null; dmesg) | grep -E "$KLOG_BAD" | head -n 3)
	[ -z "$bad" ] || fail "kernel complained: $bad"
}
mod_loaded() { [ -e /sys/module/$(echo $1 | tr - _) ]; }

# while_busy ACTION CMD...: runs the shell text ACTION while CMD runs over
# and over in the background (transfers in flight meanwhile), then stops
# CMD; the kernel log stays clean.
while_busy() {
	local action=$1 pid
	shift
	( while :; do "$@" > /dev/null 2>&1; done ) &
	pid=$!
	sleep 0.3
	eval "$action"
	sleep 0.1
	kill $pid
	wait $pid 2> /dev/null
	expect_klog_clean
}
# busy_unbind DRIVER_DIR DEVICE CMD...: DEVICE unbound while CMD runs
busy_unbind() {
	local drv=$1 dev=$2
	shift 2
	while_busy "echo $dev > $drv/unbind || fail 'unbind $dev'" "$@"
	[ -e $drv/$dev ] && fail "$dev still bound"
}

# held_unbind DRIVER_DIR DEVICE FILE: DEVICE unbound while FILE, one of its
# sysfs files, is held open: the held file then answers ENODEV, and binding
# again brings the file back.
held_unbind() {
	exec 3< $3
	echo $2 > $1/unbind || fail "unbind $2"
	expect_eq "read of $(basename $3) held across the unbind" ENODEV \
		"$(errname "$(cat <&3 2>&1 > /dev/null)")"
	exec 3<&-
	expect_klog_clean
	echo $2 > $1/bind || fail "bind $2"
	[ -r $3 ] || fail "no $3 after binding again"
}

# held_bus_unbind DRIVER_DIR DEVICE BUS: DEVICE, a mux whose channel is
# i2c-BUS, unbound with /dev/i2c-BUS open: the unbind waits for the close,
# and the bus is gone after it.
held_bus_unbind() {
	local p
	exec 3<> /dev/i2c-$3
	( exec 3>&-; echo $2 > $1/unbind ) &
	p=$!
	sleep 1
	kill -0 $p 2> /dev/null || fail "$2 unbound under an open i2c-$3"
	exec 3>&-
	wait $p || fail "unbind $2"
	[ -e /sys/bus/i2c/devices/i2c-$3 ] && fail "i2c-$3 left after the close"
	expect_klog_clean
}

# Every unload is followed by a look at the kernel log.
rmmod() {
	command rmmod "$@" || return
	expect_klog_clean
}
# expect_klog_rows TAG... < rows "what|text": for every TAG in turn, each
# "[TAG]text" is in the kernel log, or the case fails with "TAG: no what".
expect_klog_rows() {
	local rows t what text
	rows=$(cat)
	for t in "$@"; do
		# not a pipe: fail must run in this shell
		while IFS='|' read what text; do
			[ -n "$what" ] || continue
			klog_has "[$t]$text" || fail "$t: no $what"
		done <<-R
		$rows
		R
	done
}

expect_bus_empty() {
	[ -z "$(ls /sys/bus/i2c/devices | grep "^$BUS-")" ] || fail "devices left on the bus"
}

# expect_unload "ADDR..." MODULE...: deletes the devices, removes the
# modules, and expects neither modules nor devices left.
expect_unload() {
	local a m
	for a in $1; do del_dev $a; done
	shift
	for m in "$@"; do rmmod $m || fail "rmmod $m"; done
	for m in "$@"; do
		[ -e /sys/module/$m ] && fail "module $m still loaded"
	done
	expect_bus_empty
}

# expect_files DIR "name mode name mode ...": the attribute files of a CPLD
# device are exactly these (the standard device files are left out).
expect_files() {
	want=$(echo $2 | tr ' ' '\n' | paste - - -d ' ' | sort)
	got=$(cd "$1" && for f in *; do
		case "$f" in
		driver|modalias|name|power|subsystem|uevent|of_node|waiting_for_supplier) continue ;;
		esac
		echo "$f $(stat -c %a "$f")"
	done | sort)
	if [ "$want" != "$got" ]; then
		fail "attribute files differ:"
		echo "$want" > /tmp/want; echo "$got" > /tmp/got
		diff /tmp/want /tmp/got | sed 's/^/    /' | head -n 20
	fi
}

# bits of register VALUE (a number) as 0 or 1
bit_of() { echo $(( ($1 >> $2) & 1 )); }
hex2() { printf '0x%02x' "$1"; }

# show_exact FILE: the text with "|" after it, so a trailing newline shows
show_exact() { cat "$1"; echo "|"; }

# call_file FILE TEXT: writes TEXT to a command file and prints what the
# file then reads, or the errno name of a refused command.
call_file() {
	if err=$( (echo "$2" > "$1") 2>&1); then cat "$1"; else errname "$err"; fi
}

# Table checks of register fields.  DEV names a variable that holds a
# device directory; the chip is the device's address (dev_addr).
dev_of() { eval echo \$$1; }
dev_addr() { basename $(dev_of $1) | sed 's/.*-00//'; }

# check_shows [nl] < "file dev reg preset shown": each show is the text
# (with a newline after it when nl is given) from one transfer.
check_shows() {
	local f dev r pre want end=
	[ "$1" = nl ] && end="
"
	while read f dev r pre want; do
		[ -n "$f" ] || continue
		reg_set $(dev_addr $dev) $r $pre
		log_clear
		expect_eq "$f" "$want$end|" "$(show_exact $(dev_of $dev)/$f)"
		expect_transfers $(dev_addr $dev) 1 "$f"
	done
}

# check_stores < "file dev reg preset value after transfers": the store
# leaves the register at after with that many transfers.
check_stores() {
	local f dev r pre val after n a
	while read f dev r pre val after n; do
		[ -n "$f" ] || continue
		a=$(dev_addr $dev)
		reg_set $a $r $pre
		log_clear
		expect_store $(dev_of $dev)/$f $val OK
		expect_reg $a $r $after
		expect_transfers $a $n "$f"
	done
}

# check_refused < "file dev reg value": -EINVAL and nothing written.
check_refused() {
	local f dev r val a
	while read f dev r val; do
		[ -n "$f" ] || continue
		a=$(dev_addr $dev)
		reg_set $a $r 0x5a
		log_clear
		expect_store $(dev_of $dev)/$f $val EINVAL
		expect_reg $a $r 0x5a
		expect_eq "writes of $f $val" "" "$(log_writes $a)"
	done
}

# check_table FILE: every register row of a module's table file (lines "DEV
# file reg mask mode store [form]", store y or n, form hex (default) or
# dec; DEV names a variable holding the device directory, as dev_of does):
# the file has its mode, shows the field of two register patterns as
# 0x%02x or %u, and a writable row stores the field's complement into its
# bits alone while a row that refuses stores leaves the register as it is.
check_table() {
	local dev f r m mode st form a dir sh p v after fmt
	[ -r "$1" ] || { fail "no table $1"; return; }
	while read dev f r m mode st form; do
		case "$dev" in ''|'#'*) continue ;; esac
		a=$(dev_addr $dev)
		dir=$(dev_of $dev)
		expect_mode $dir/$f $mode
		sh=0
		while [ $(( (m >> sh) & 1 )) = 0 ]; do sh=$((sh + 1)); done
		fmt=0x%02x
		[ "$form" = dec ] && fmt=%u
		for p in 0xa5 0x5a; do
			reg_set $a $r $p
			expect_eq "$f at $p" "$(printf $fmt $(( (p & m) >> sh )))" "$(show $dir/$f)"
		done
		[ $mode = 644 ] || continue
		v=$(( ((0x5a & m) >> sh) ^ (m >> sh) ))
		if [ $st = y ]; then
			after=$(( (0x5a & ~m & 0xff) | (v << sh) ))
			expect_store $dir/$f $v OK
		else
			after=0x5a
			expect_store $dir/$f $v EINVAL
		fi
		expect_eq "$f: register after a store" $(hex2 $after) "$(reg_get $a $r)"
	done < "$1"
}

# check_rw_bit FILE ADDR REG BIT: a bit store changes only its bit, the
# show follows the register, and values other than 0 and 1 are refused.
check_rw_bit() {
	m=$((1 << $4))
	reg_set $2 $3 0x00
	expect_store $1 1 OK
	expect_reg $2 $3 $(hex2 $m)
	expect_show $1 1
	reg_set $2 $3 0xff
	expect_store $1 0 OK
	expect_reg $2 $3 $(hex2 $((0xff ^ m)))
	expect_show $1 0
	expect_store $1 2 EINVAL
	expect_reg $2 $3 $(hex2 $((0xff ^ m)))
}

# check_ro_bit FILE ADDR REG BIT: the show is the bit alone; writes are
# refused by sysfs.
check_ro_bit() {
	m=$((1 << $4))
	reg_set $2 $3 $(hex2 $m)
	expect_show $1 1
	reg_set $2 $3 $(hex2 $((0xff ^ m)))
	expect_show $1 0
	expect_mode $1 444
}

# rows of "file reg bit" for one of the checks above, on chip ADDR of DIR
check_bits() {	# rw|ro dir addr
	while read f r b; do
		[ -n "$f" ] || continue
		check_${1}_bit $2/$f $3 $r $b
	done
}

# files_of "ROWS" MODE: "name MODE" for the first word of every row
files_of() { echo "$1" | awk -v m=$2 '{ printf "%s %s ", $1, m }'; }
# port_names FORMAT MODE FIRST LAST: "name MODE" for ports FIRST to LAST
port_names() {
	for n in $(seq $3 $4); do printf "$1 $2 " $n; done
}

# check_hex_scratch FILE ADDR REG: hexadecimal text with or without 0x is
# written whole in one transfer, shown as 0x%02x; bad text is refused with
# no transfer.
check_hex_scratch() {
	for v in a5 0xA5; do
		reg_set $2 $3 0x00
		log_clear
		expect_store $1 $v OK
		expect_eq "scratch transfers" "$3=a5" "$(log_writes $2)"
		expect_transfers $2 1 "scratch store"
		expect_show $1 0xa5
	done
	log_clear
	expect_store $1 100 ERANGE
	expect_store $1 xy EINVAL
	expect_transfers $2 0 "refused scratch"
}

# The IO-control FPGA 1064:001A at fake PCI slot 5, its 64 MiB BAR 0
# covering both register blocks of hvk28's hook, with its register model.
iofpga_add() {
	modprobe fake_pci || fail "fake_pci"
	echo "5 1064:001a 0000:0000 058000 m4000000" > $FP/add || fail "fake FPGA"
	insmod $MODS/iofpga_model.ko || fail "FPGA model"
}

# Loads hvk28 beside that FPGA and prints "=== bar <BAR 0>" for the host.
hook_load() {
	modprobe hvk28 || { fail "modprobe hvk28"; return 1; }
	bar=$(printf '0x%x' $(cut -d' ' -f1 /sys/bus/pci/devices/007e:00:05.0/resource | head -n 1))
	klog_has "IOCTL BAR is $bar" || fail "no BAR line"
	echo "=== bar $bar"
}

# Bytes of a register-model window by offset (any offset), unlogged:
# port_set WINDOW OFF VALUE; port_get WINDOW OFF prints 0x%02x.
port_set() { kmodtool write $RM/$1/mem $(($2)) $(printf '%02x' $(($3))) > /dev/null; }
port_get() { echo 0x$(kmodtool read $RM/$1/mem $(($2)) 1); }
expect_port() {		# window off value
	expect_eq "port $(printf '0x%x' $(($2)))" "$3" "$(port_get $1 $2)"
}
# The register models' access log: cleared, and its writes as "off=val ...".
rm_log_clear() { echo > $RM/log; }
rm_writes() { awk '$2 == "W" { printf "%s%s=%s", s, $4, $5; s = " " }' $RM/log; }
# log times of the writes of VALUE to OFF (both as the log prints them)
rm_write_times() { awk -v o="$1" -v v="$2" '$2 == "W" && $4 == o && $5 == v { print $1 }' $RM/log; }
# uptime in ms, for the time a store takes
now_ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; }

# check_port_shows WINDOW < "file port preset shown": the file's exact text
# with the port of the register-model window preset; a "+" after shown
# stands for a newline.
check_port_shows() {
	local f p pre want
	while read f p pre want; do
		[ -n "$f" ] || continue
		port_set $1 $p $pre
		case "$want" in
		*+) want="${want%+}
" ;;
		esac
		expect_eq "$(basename $f) at $pre" "$want|" "$(show_exact $f)"
	done
}

# check_port_table FILE WINDOW DIR: every row of an LPC module's table file
# (lines "group/file port mask mode form store", files under DIR, ports of
# the register-model WINDOW): the file has its mode; a readable row shows
# the field of two port patterns exactly in its printf form ("+" after it
# for a newline); store y puts the field's complement into its bits alone,
# n refuses it with -EINVAL and leaves the port, - leaves stores to the
# suite's own cases.  A write-only row that takes stores writes the byte.
check_port_table() {
	local f p m mode form st sh q v after want
	[ -r "$1" ] || { fail "no table $1"; return; }
	while read f p m mode form st; do
		case "$f" in ''|'#'*) continue ;; esac
		f=$3/$f
		expect_mode $f $mode
		sh=0
		while [ $(( (m >> sh) & 1 )) = 0 ]; do sh=$((sh + 1)); done
		if [ $mode != 200 ]; then
			for q in 0xa5 0x5a; do
				port_set $2 $p $q
				want=$(printf "${form%+}" $(( (q & m) >> sh )))
				[ "${form%+}" = "$form" ] || want="$want
"
				expect_eq "$(basename $f) at $q" "$want|" "$(show_exact $f)"
			done
		fi
		case $st in
		y)
			port_set $2 $p 0x5a
			v=$(( ((0x5a & m) >> sh) ^ (m >> sh) ))
			after=$(( (0x5a & ~m & 0xff) | (v << sh) ))
			expect_store $f $v OK
			;;
		n)
			port_set $2 $p 0x5a
			after=0x5a
			expect_store $f 1 EINVAL
			;;
		*) continue ;;
		esac
		expect_eq "$(basename $f): port after a store" $(hex2 $after) "$(port_get $2 $p)"
	done < "$1"
}

# check_port_stores WINDOW < "file port preset text after [shown]": the
# store leaves the port at after (0x..), or is refused with the errno name
# after and leaves the port as it was; "~" in the text is a blank; shown,
# when given, is what the file shows afterwards.
check_port_stores() {
	local f p pre val after back
	while read f p pre val after back; do
		[ -n "$f" ] || continue
		val=$(echo "$val" | tr '~' ' ')
		port_set $1 $p $pre
		case $after in
		0x*)
			expect_store $f "$val" OK
			expect_port $1 $p $after
			[ -z "$back" ] || expect_show $f "$back" ;;
		*)
			expect_store $f "$val" $after
			expect_port $1 $p $pre ;;
		esac
	done
}
