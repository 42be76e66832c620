# ONIE TlvInfo system EEPROM (hvk25) on a stand-in EEPROM at 0x50 with a
# one-byte address counter: header checks, the TLV walk over hostile
# lengths, the read_eeprom trigger, read failures and load parameters.
SUITE=onie_eeprom
E=50

insmod $MODS/cpld_stub.ko chips=0x$E funcs=$SMBUS_ONLY
stub_bus

# register file names by offset, H_<decimal>=<hex>, set without a fork
# per byte
eval "$(awk 'BEGIN { for (i = 0; i < 256; i++) printf "H_%d=%02x\n", i, i }')"

# img_put OFFSET BYTE...: EEPROM bytes from OFFSET (decimal) on
img_put() {
	o=$1
	shift
	for b in "$@"; do
		eval hn=\$H_$o
		printf '0x%02x\n' $((b)) > $STUB/$E/$hn
		o=$((o + 1))
	done
}
# img_fill VALUE: the first 128 bytes, all any case reads as a record
img_fill() {
	o=0
	while [ $o -lt 128 ]; do
		eval hn=\$H_$o
		echo $1 > $STUB/$E/$hn
		o=$((o + 1))
	done
}
# bytes of a text, for img_put
txt() { echo -n "$1" | od -An -tx1 -v | tr '\n' ' ' | sed 's/\([0-9a-f][0-9a-f]\)/0x\1/g'; }
# img_header TOTALLEN: the TlvInfo header
img_header() { img_put 0 $(txt TlvInfo) 0 1 $(($1 >> 8)) $(($1 & 255)); }

load() {	# [PARAM...]
	insmod $MODS/hvk25.ko "$@" || return 1
	D=$(new_dev hvk25 $E)
}
unload() {
	del_dev $E
	rmmod hvk25
}
decode() { expect_store $D/read_eeprom 1 OK; }
expect_texts() {	# part serial
	expect_show $D/part_number "$1"
	expect_show $D/serial_number "$2"
}

files() {
	img_fill 0
	load
	expect_files $D "read_eeprom 200 part_number 444 serial_number 444"
	expect_texts "" ""
	unload
}

# Each row: name|bytes from offset 11 on|totallen|part|serial.  The device
# is bound anew, so its texts start empty.
walk_rows() {
	cat <<-ROWS
	five_chars|0x22 5 $(txt AB123) 0x23 4 $(txt SN01)|13|AB123|SN01
	pad_between|0x22 2 $(txt P1) 0xff 0xff 0x23 2 $(txt S1)|10|P1|S1
	zero_length|0x30 0 0x22 3 $(txt XYZ)|7|XYZ|
	unknown_skipped|0x99 3 1 2 3 0x23 2 $(txt S9)|9||S9
	later_replaces|0x22 1 $(txt A) 0x22 2 $(txt BB)|7|BB|
	stops_at_totallen|0x22 2 $(txt P2) 0x23 2 $(txt S2)|4|P2|
	total_2037|0x22 3 $(txt BIG)|2037|BIG|
	total_2038|0x22 3 $(txt BIG)|2038||
	length_255|0x22 255|260||
	ROWS
}

walk_one() {	# bytes totallen part serial
	img_fill 0
	img_header $2
	img_put 11 $1
	load
	expect_texts "$3" "$4"
	unload
}

walk() {
	walk_rows > /tmp/walk.rows
	while IFS='|' read -r name bytes total part serial <&3; do
		run_case_as walk_$name walk_one "$bytes" $total "$part" "$serial"
	done 3< /tmp/walk.rows
}

header_refused() {
	img_fill 0
	img_header 2038
	img_put 11 0x22 3 $(txt BIG)
	klog_clear
	load
	klog_has "Onie eeprom header is not valid" || fail "2038 not refused"
	expect_texts "" ""
	unload
}

overrun() {
	img_fill 0
	img_header 9
	img_put 11 0x23 2 $(txt S1) 0x22 5 $(txt ABCDE)
	klog_clear
	load
	klog_has "Tag 0x22 with length 5 exceeds total buffer length 9" ||
		fail "no overrun message"
	klog_has "Failed to decode onie eeprom" || fail "no failure message"
	# the serial number before the overrun stays
	expect_show $D/serial_number S1
	unload
}

no_signature() {
	img_fill 0
	img_put 0 $(txt TlvInfX) 0 1 0 4 0x22 2 $(txt NO)
	load
	expect_texts "" ""
	# a decode of a good record, then of one without the signature,
	# leaves the good texts
	img_put 0 $(txt TlvInfo)
	decode
	expect_show $D/part_number NO
	img_put 0 0
	decode
	expect_show $D/part_number NO
	unload
}

# A part number whose TLV starts at position 90 lies past the 85 TLV bytes
# of a 96-byte read; a longer read decodes it.
past_read() {
	img_fill 0xff
	img_header 100
	img_put 101 0x22 3 $(txt FAR)
	load
	expect_show $D/part_number ""
	unload
	load read_eeprom_max_len=128
	expect_show $D/part_number FAR
	unload
}

rewrite_shorter() {
	img_fill 0
	img_header 7
	img_put 11 0x22 5 $(txt ABCDE)
	load
	expect_show $D/part_number ABCDE
	img_header 5
	img_put 11 0x22 3 $(txt XYZ)
	decode
	expect_show $D/part_number XYZ
	unload
}

trigger() {
	img_fill 0
	img_header 4
	img_put 11 0x22 2 $(txt T1)
	load
	img_put 13 $(txt T2)
	for t in 0 11 1x; do
		log_clear
		expect_store $D/read_eeprom $t OK
		expect_transfers $E 0 "after '$t'"
	done
	expect_show $D/part_number T1
	expect_eq "store 1 without newline" OK "$(store_raw $D/read_eeprom 1)"
	expect_show $D/part_number T2
	unload
}

# byte 0 by read-byte-data of command 0, then 95 receive-bytes
read_sequence() {
	img_fill 0
	load
	log_clear
	decode
	expect_transfers $E 96
	expect_eq "first transfer" "R 50 00 00 b" "$(log_get | head -n 1 | cut -d' ' -f2-)"
	expect_eq "receive bytes" 95 "$(log_get | awk '$6 == "s" && $2 == "R" { n++ } END { print n + 0 }')"
	expect_eq "writes" "" "$(log_writes $E)"
	unload
}

read_failure() {
	img_fill 0
	img_header 4
	img_put 11 0x22 2 $(txt K1)
	load
	img_put 13 $(txt K2)
	fail_read $E 40
	log_clear
	expect_store $D/read_eeprom 1 EIO
	# the read stopped at the failed byte
	expect_transfers $E 41
	fail_none $E
	expect_show $D/part_number K1
	decode
	expect_show $D/part_number K2
	unload
}

max_len_param() {
	for n in 0 10 2049; do
		insmod $MODS/hvk25.ko read_eeprom_max_len=$n 2>/dev/null &&
			{ fail "loaded with read_eeprom_max_len=$n"; rmmod hvk25; }
	done
	img_fill 0
	img_header 2
	img_put 11 0x22 0
	for n in 11 2048; do
		log_clear
		load read_eeprom_max_len=$n
		expect_transfers $E $n "read_eeprom_max_len=$n"
		expect_texts "" ""
		unload
	done
	[ -e /sys/module/hvk25/parameters/debug ] && fail "debug visible"
}

debug_log() {
	img_fill 0
	img_header 27
	img_put 11 0x22 2 $(txt DP) 0x24 6 0 0x11 0x22 0x33 0x44 0x55 \
		0x2a 2 0 0x80 0xfe 4 0xde 0xad 0xbe 0xef 0x30 3 $(txt abc)
	klog_clear
	load debug=1
	for l in "len:27" "Tag 0x22 [part_number] [2:2]: DP" \
		"Tag 0x24 [unknown] [6:6]: 00:11:22:33:44:55" \
		"Tag 0x2a [unknown] [e:2]: 0x8000" \
		"Tag 0xfe [unknown] [12:4]: 0xefbeadde" \
		"Tag 0x30 [unknown] [18:3]: abc"; do
		klog_has "$l" || fail "no log line '$l'"
	done
	unload
	klog_clear
	load
	klog_has "len:" && fail "field log without debug"
	unload
}

gone() {
	expect_bus_empty
	mod_loaded hvk25 && fail "hvk25 still loaded"
	expect_klog_clean
}

run_case files
walk
run_case header_refused
run_case overrun
run_case no_signature
run_case past_read
run_case rewrite_shorter
run_case trigger
run_case read_sequence
run_case read_failure
run_case max_len_param
run_case debug_log
run_case gone
