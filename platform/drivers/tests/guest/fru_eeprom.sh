# IPMI FRU identity EEPROM (hvk15) on a stand-in EEPROM at 0x50: field
# types of the Product Info Area, area bounds, the debug checksum check,
# the read_eeprom trigger, the read sequence, read failures and load
# parameters.
SUITE=fru_eeprom
E=50

# a two-byte-address EEPROM, as on the board
# on an SMBus-only host adapter, as most are
insmod $MODS/cpld_stub.ko chips=0x$E addr16=0x$E funcs=$SMBUS_ONLY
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
# img_zero N: the first N bytes
img_zero() {
	o=0
	while [ $o -lt $1 ]; do
		eval hn=\$H_$o
		echo 0 > $STUB/$E/$hn
		o=$((o + 1))
	done
}
# bytes of a text, for img_put
txt() { echo -n "$1" | od -An -tx1 -v | tr '\n' ' ' | sed 's/\([0-9a-f][0-9a-f]\)/0x\1/g'; }
# an 8-bit text field
t8() { echo $((0xc0 + ${#1})) $(txt "$1"); }

# img_area UNITS FIELD-BYTE...: product area at UNITS * 8 with a good
# checksum, its length rounded up to whole units; the header points to it.
img_area() {
	u=$1
	shift
	n=$(($# + 4))
	len=$(((n + 7) / 8))
	sum=$((1 + len))
	for b in "$@"; do sum=$((sum + b)); done
	img_zero $((u * 8 + len * 8))
	img_put 4 $u
	img_put $((u * 8)) 1 $len 0 "$@"
	img_put $((u * 8 + len * 8 - 1)) $(((256 - sum % 256) % 256))
}

load() {	# [PARAM...]
	insmod $MODS/hvk15.ko "$@" || return 1
	D=$(new_dev hvk15 $E)
}
unload() {
	del_dev $E
	rmmod hvk15
}
decode() { expect_store $D/read_eeprom 1 OK; }
expect_texts() {	# part serial version
	expect_show $D/part_number "$1"
	expect_show $D/serial_number "$2"
	expect_show $D/product_version "$3"
}

files() {
	img_zero 16
	load
	expect_files $D "read_eeprom 200 part_number 444 serial_number 444
		product_version 444"
	expect_texts "" "" ""
	unload
}

# Each row: name|field bytes after the language code|part|serial|version.
# Field order: manufacturer, name, part, version, serial.
area_rows() {
	cat <<-ROWS
	types|$(t8 M) $(t8 N) 0x83 0x29 0xdc 0xa6 0x42 0x12 0x3a 0x02 0xde 0xad|IPMI|dead|123 
	six_bit_padded|$(t8 M) $(t8 N) 0x81 0x29 $(t8 V) $(t8 S)|I   |S|V
	text|$(t8 ACME) $(t8 BOX) $(t8 PN-1) $(t8 R2) $(t8 SN-77)|PN-1|SN-77|R2
	empty_fields|0xc0 0xc0 0x00 0x40 $(t8 S)||S|
	end_byte_is_text|$(t8 M) $(t8 N) 0xc1 0x41 $(t8 V)|A||V
	field_past_area|$(t8 M) $(t8 N) $(t8 P) 0xff|P||
	ROWS
}

area_one() {	# fields part serial version
	img_area 1 $1
	load
	expect_texts "$2" "$3" "$4"
	unload
}

areas() {
	area_rows > /tmp/area.rows
	while IFS='|' read -r name fields part serial version <&3; do
		run_case_as area_$name area_one "$fields" "$part" "$serial" "$version"
	done 3< /tmp/area.rows
}

no_product_area() {
	img_area 1 $(t8 M) $(t8 N) $(t8 P)
	img_put 4 0
	load
	expect_texts "" "" ""
	unload
}

# 183 bytes read: an area at 176 of two units ends past byte 182
past_read() {
	img_area 22 $(t8 M) $(t8 N) $(t8 P)
	load
	expect_show $D/part_number ""
	unload
	load read_eeprom_max_len=192
	expect_show $D/part_number P
	unload
}

checksum() {
	img_area 1 $(t8 M) $(t8 N) $(t8 BAD)
	# a pad byte of the area, not covered by the checksum
	img_put 22 0x55
	load
	expect_show $D/part_number BAD
	unload
	klog_clear
	load debug=1
	klog_has "Invalid eeprom checksum." || fail "no checksum message"
	expect_show $D/part_number ""
	unload
}

debug_log() {
	img_area 1 $(t8 M) $(t8 N) $(t8 PN) $(t8 V1) $(t8 S1)
	klog_clear
	load debug=1
	for l in "Product Area Format Version: 1" "Product Area Length: 3" \
		"Product Language Code: 0" "Product Part/Model Number: PN" \
		"Product Version: V1" "Product Serial Number: S1"; do
		klog_has "$l" || fail "no log line '$l'"
	done
	klog_has "Product Name:" && fail "a field without destination logged"
	unload
}

rewrite_shorter() {
	img_area 1 $(t8 M) $(t8 N) $(t8 LONGPART)
	load
	expect_show $D/part_number LONGPART
	img_area 1 $(t8 M) $(t8 N) $(t8 XY)
	decode
	expect_show $D/part_number XY
	unload
}

trigger() {
	img_area 1 $(t8 M) $(t8 N) $(t8 T1)
	load
	img_area 1 $(t8 M) $(t8 N) $(t8 T2)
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

# an address-only write, then 183 receive-bytes
read_sequence() {
	img_zero 16
	load
	log_clear
	decode
	expect_transfers $E 184
	# the address write is an SMBus byte-data write: no plain I2C needed
	expect_eq "first transfer" "W 50 b" "$(log_get | head -n 1 | awk '{ print $2, $3, $6 }')"
	expect_eq "receive bytes" 183 "$(log_get | awk '$6 == "s" && $2 == "R" { n++ } END { print n + 0 }')"
	unload
}

read_failure() {
	img_area 1 $(t8 M) $(t8 N) $(t8 K1)
	load
	img_area 1 $(t8 M) $(t8 N) $(t8 K2)
	fail_read $E 40
	log_clear
	expect_store $D/read_eeprom 1 EIO
	expect_transfers $E 42
	fail_none $E
	expect_show $D/part_number K1
	decode
	expect_show $D/part_number K2
	unload
}

max_len_param() {
	for n in 0 7 65537; do
		insmod $MODS/hvk15.ko read_eeprom_max_len=$n 2>/dev/null &&
			{ fail "loaded with read_eeprom_max_len=$n"; rmmod hvk15; }
	done
	img_area 1 $(t8 M)
	log_clear
	load read_eeprom_max_len=8
	expect_transfers $E 9
	expect_texts "" "" ""
	unload
	[ -e /sys/module/hvk15/parameters/read_eeprom_max_len ] &&
		fail "parameter visible"
}

gone() {
	expect_bus_empty
	mod_loaded hvk15 && fail "hvk15 still loaded"
	expect_klog_clean
}

run_case files
areas
run_case no_product_area
run_case past_read
run_case checksum
run_case debug_log
run_case rewrite_shorter
run_case trigger
run_case read_sequence
run_case read_failure
run_case max_len_param
run_case gone
