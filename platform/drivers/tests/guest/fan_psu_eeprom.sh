# Fan-tray (hvk17, two-byte-address EEPROM at 0x54) and PSU (hvk19, one-byte
# address at 0x53) identity records: the item walk of each module over a
# table of records, the raw eeprom files, the read sequences and a read
# failing midway.
SUITE=fan_psu_eeprom
FAN=54 PSU=53

insmod $MODS/cpld_stub.ko chips=0x$FAN,0x$PSU addr16=0x$FAN funcs=$SMBUS_ONLY
stub_bus
insmod $MODS/hvk17.ko
insmod $MODS/hvk19.ko

addr_of() { [ $1 = hvk17 ] && echo $FAN || echo $PSU; }

# register file names by offset, H_<decimal>=<hex>, set without a fork
# per byte
eval "$(awk 'BEGIN { for (i = 0; i < 256; i++) printf "H_%d=%02x\n", i, i }')"

# img_put ADDR OFFSET BYTE...: EEPROM bytes from OFFSET (decimal) on
img_put() {
	a=$1 o=$2
	shift 2
	for b in "$@"; do
		eval hn=\$H_$o
		printf '0x%02x\n' $((b)) > $STUB/$a/$hn
		o=$((o + 1))
	done
}
# img_fill ADDR VALUE: the 128 bytes of the record
img_fill() {
	o=0
	while [ $o -lt 128 ]; do
		eval hn=\$H_$o
		echo $2 > $STUB/$1/$hn
		o=$((o + 1))
	done
}
txt() { echo -n "$1" | od -An -tx1 -v | tr '\n' ' ' | sed 's/\([0-9a-f][0-9a-f]\)/0x\1/g'; }

TEXTS="part_number serial_number mfg_date clei"
NUMS="hw_directives hw_type"
fields_of() {
	if [ $1 = hvk17 ]; then
		echo $TEXTS assembly_num $NUMS platforms
	else
		echo $TEXTS $NUMS
	fi
}

# expect_fields MODULE DIR "file=value ...": the named fields show these,
# every other text an empty line and every other number 0x0
expect_fields() {
	for f in $(fields_of $1); do
		ev=
		case " $NUMS platforms " in *" $f "*) ev=0x0 ;; esac
		for p in $3; do
			[ "${p%%=*}" = $f ] && ev=${p#*=}
		done
		expect_show $2/$f "$ev"
	done
}

# Each row: name|modules|record bytes from 0 (rest 0, or 0xff for fill_ff)|
# expected fields
record_rows() {
	cat <<-ROWS
	two_texts|hvk17 hvk19|0x15 5 $(txt PN123) 0x16 3 $(txt SN1) 0xff|part_number=PN123 serial_number=SN1
	long_text|hvk17 hvk19|0x15 20 $(txt ABCDEFGHIJKLMNOPQRST) 0xff|part_number=ABCDEFGHIJKLMNO
	directives_two|hvk17 hvk19|0x05 2 0x12 0x34 0xff|hw_directives=0x12340000
	directives_four|hvk17 hvk19|0x05 4 1 2 3 4 0xff|hw_directives=0x1020304
	directives_top_bit|hvk17 hvk19|0x05 1 0xfe 0xff|hw_directives=0xfe000000
	directives_zero_length|hvk17 hvk19|0x05 5 1 2 3 4 5 0x05 0 0xff|hw_directives=0x1020304
	hw_type_psu|hvk19|0x01 2 0xaa 0xbb 0x16 2 $(txt S1) 0xff|hw_type=0xaa serial_number=S1
	hw_type_fan|hvk17|0x01 2 0xaa 0xbb 0x16 2 $(txt S1) 0xff|hw_type=0xaa
	platforms_fan|hvk17|0x03 1 7 0x15 2 $(txt P1) 0xff|platforms=0x7 part_number=P1
	platforms_psu|hvk19|0x03 1 7 0x15 2 $(txt P1) 0xff|
	all_fields_fan|hvk17|0x00 1 0x5a 0x17 6 $(txt 220101) 0x1a 4 $(txt CLEI) 0x1b 3 $(txt ASM)|mfg_date=220101 clei=CLEI assembly_num=ASM
	all_fields_psu|hvk19|0x00 1 0x5a 0x17 6 $(txt 220101) 0x1a 4 $(txt CLEI) 0x1b 3 $(txt ASM) 0x15 1 $(txt X)|mfg_date=220101 clei=CLEI
	unknown_tag|hvk17 hvk19|0x15 1 $(txt A) 0x42 0 0x16 1 $(txt B)|part_number=A
	fill_ff|hvk17 hvk19||
	ROWS
}

# the walk over zero items reaches byte 120: an item there ending at byte
# 127 is stored, one running past it is not
tail_rows() {
	cat <<-ROWS
	tail_fits|hvk17 hvk19|0x15 6 $(txt TAIL12)|part_number=TAIL12
	tail_past|hvk17 hvk19|0x15 7 $(txt TAIL12)|
	tail_length_byte|hvk17 hvk19|0 0 0 0 0 0 0x15|
	ROWS
}

# img_reset ADDR: zero again the bytes the rows write (the head and the
# tail); a whole fill only after a row filled with another value
img_reset() {
	if [ "$(eval echo \$FILLED_$1)" = 0 ]; then
		o=0
		while [ $o -lt 128 ]; do
			eval hn=\$H_$o
			echo 0 > $STUB/$1/$hn
			o=$((o + 1))
			[ $o = 48 ] && o=112
		done
	else
		img_fill $1 0
	fi
	eval FILLED_$1=0
}

record_one() {	# module bytes-at-0 fill expected [offset]
	a=$(addr_of $1)
	if [ $3 = 0 ]; then
		img_reset $a
	else
		img_fill $a $3
		eval FILLED_$a=$3
	fi
	[ -n "$2" ] && img_put $a ${5:-0} $2
	d=$(new_dev $1 $a)
	expect_fields $1 $d "$4"
	del_dev $a
}

records() {
	record_rows > /tmp/rec.rows
	while IFS='|' read -r name mods bytes want <&3; do
		fill=0
		[ $name = fill_ff ] && fill=0xff
		for m in $mods; do
			run_case_as ${name}_$m record_one $m "$bytes" $fill "$want"
		done
	done 3< /tmp/rec.rows
	tail_rows > /tmp/rec.rows
	while IFS='|' read -r name mods bytes want <&3; do
		for m in $mods; do
			run_case_as ${name}_$m record_one $m "$bytes" 0 "$want" 120
		done
	done 3< /tmp/rec.rows
}

files() {
	img_fill $FAN 0
	img_fill $PSU 0
	d=$(new_dev hvk17 $FAN)
	expect_files $d "eeprom 444 part_number 444 serial_number 444
		mfg_date 444 clei 444 hw_directives 444 hw_type 444
		platforms 444 assembly_num 444"
	del_dev $FAN
	d=$(new_dev hvk19 $PSU)
	expect_files $d "eeprom 444 part_number 444 serial_number 444
		mfg_date 444 clei 444 hw_directives 444 hw_type 444"
	del_dev $PSU
}

# bytes of a file in hex, one line
hex_of() { od -An -tx1 -v "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

raw_eeprom() {
	img_fill $FAN 0
	img_put $FAN 0 0x15 5 $(txt PN123) 0xff
	d=$(new_dev hvk17 $FAN)
	want="15 05 50 4e 31 32 33 ff"
	i=8
	while [ $i -lt 128 ]; do want="$want 2e"; i=$((i + 1)); done
	expect_eq "hvk17 eeprom" "$want" "$(hex_of $d/eeprom)"
	del_dev $FAN
	img_fill $PSU 0
	img_put $PSU 0 0x15 5 $(txt PN123) 0xff
	d=$(new_dev hvk19 $PSU)
	expect_eq "hvk19 eeprom" "15 05 50 4e 31 32 33 ff 0a" "$(hex_of $d/eeprom)"
	del_dev $PSU
	# a record without a NUL: all 128 bytes and the newline
	img_fill $PSU 0x41
	d=$(new_dev hvk19 $PSU)
	expect_eq "hvk19 eeprom length" 129 "$(wc -c < $d/eeprom)"
	del_dev $PSU
}

read_sequences() {
	img_fill $FAN 0
	img_fill $PSU 0
	log_clear
	new_dev hvk17 $FAN > /dev/null
	expect_transfers $FAN 129 hvk17
	expect_eq "hvk17 first transfers" "W 54 00 00 b,R 54 00 00 b" \
		"$(log_get | head -n 2 | awk '{ printf "%s%s %s %s %s %s", s, $2, $3, $4, $5, $6; s = "," }')"
	expect_eq "hvk17 receive bytes" 127 "$(log_get | awk '$3 == "54" && $6 == "s" { n++ } END { print n + 0 }')"
	log_clear
	new_dev hvk19 $PSU > /dev/null
	expect_transfers $PSU 128 hvk19
	expect_eq "hvk19 first transfer" "R 53 00 00 b" \
		"$(log_get | head -n 1 | awk '{ print $2, $3, $4, $5, $6 }')"
	expect_eq "hvk19 writes" "" "$(log_writes $PSU)"
	del_dev $FAN
	del_dev $PSU
}

read_failure() {
	for m in hvk17 hvk19; do
		a=$(addr_of $m)
		img_fill $a 0
		img_put $a 0 0x15 2 $(txt P1)
		fail_read $a 40
		d=$(new_dev $m $a)
		[ -e $d/part_number ] || fail "$m not bound"
		expect_fields $m $d ""
		fail_none $a
		del_dev $a
	done
}

debug_dump() {
	rmmod hvk19
	insmod $MODS/hvk19.ko debug=1
	img_fill $PSU 0
	img_put $PSU 0 0x15 5 $(txt PN123)
	klog_clear
	new_dev hvk19 $PSU > /dev/null
	klog_has "15 05 50 4e 31 32 33 00 00 00 00 00 00 00 00 00" || fail "no hex dump"
	del_dev $PSU
}

gone() {
	rmmod hvk17
	rmmod hvk19
	expect_bus_empty
	mod_loaded hvk17 && fail "hvk17 still loaded"
	mod_loaded hvk19 && fail "hvk19 still loaded"
}

run_case files
records
run_case raw_eeprom
run_case read_sequences
run_case read_failure
run_case debug_dump
run_case gone
