# Q1 board port CPLDs: hvk12 (ports 19-36) and hvk04 (ports 1-18 and the
# low-power bits of all 36 ports, with the bulk low-power files).
SUITE=q1_port
P2=62 P3=64

stub_load $P2 $P3
for m in hvk12 hvk04; do insmod $MODS/$m.ko; done
klog_clear
log_clear
D2=$(new_dev hvk12 $P2)
D3=$(new_dev hvk04 $P3)

files() {
	for t in "$D2 19 36" "$D3 1 18"; do
		set -- $t
		l="cpld_ver 444 $(port_names qsfp%d_lo 644 $2 $3)
		   $(port_names qsfp%d_prs 644 $2 $3) $(port_names qsfp%d_port 644 $2 $3)"
		[ $2 = 1 ] && l="$l $(port_names qsfp%d_lpmod 644 1 36)
			bulk_qsfp28_lpmod 644 bulk_qsfpdd_lpmod 644"
		expect_files $1 "$l"
	done
}

# the port CPLDs only announce themselves at probe
probe() {
	klog_has "Halvo-4180-Yvrk-Q1 CPLD2 chip found." || fail "no hvk12 probe message"
	klog_has "Halvo-4180-Yvrk-Q1 CPLD3 chip found." || fail "no hvk04 probe message"
	expect_transfers $P2 0 "hvk12 probe"
	expect_transfers $P3 0 "hvk04 probe"
}

port_cplds() {
	# B+0 the eight highest ports from bit 0, B+1 the next eight, B+2 the
	# two lowest
	for k in "lo 40" "prs 43" "port 46"; do
		set -- $k
		b0=$2 b1=$(printf %02x $((0x$2 + 1))) b2=$(printf %02x $((0x$2 + 2)))
		check_bits rw $D3 $P3 <<-T
		qsfp1_$1 $b2 0
		qsfp2_$1 $b2 1
		qsfp3_$1 $b1 0
		qsfp10_$1 $b1 7
		qsfp11_$1 $b0 0
		qsfp18_$1 $b0 7
		T
		check_bits rw $D2 $P2 <<-T
		qsfp19_$1 $b2 0
		qsfp20_$1 $b2 1
		qsfp21_$1 $b1 0
		qsfp28_$1 $b1 7
		qsfp29_$1 $b0 0
		qsfp36_$1 $b0 7
		T
	done
	reg_set $P2 01 0x13
	expect_show $D2/cpld_ver 0x13
	fail_read $P2 0x41
	klog_clear
	expect_show $D2/qsfp21_lo EIO
	klog_has "CPLD2 READ ERROR: reg(0x41) err -5" || fail "no CPLD2 read error"
	fail_none $P2
	fail_write $P2 0x48
	expect_store $D2/qsfp19_port 1 EIO
	klog_has "CPLD2 WRITE ERROR: reg(0x48) err -5" || fail "no CPLD2 write error"
	fail_none $P2
}

lp_mode() {
	check_bits rw $D3 $P3 <<-T
	qsfp1_lpmod 60 0
	qsfp8_lpmod 60 7
	qsfp9_lpmod 61 0
	qsfp17_lpmod 62 0
	qsfp24_lpmod 62 7
	qsfp25_lpmod 63 0
	qsfp28_lpmod 63 3
	qsfp29_lpmod 64 0
	qsfp36_lpmod 64 7
	T
	for r in 60 61 62; do reg_set $P3 $r 0xff; done
	reg_set $P3 63 0x5f
	reg_set $P3 64 0xa5
	klog_clear
	log_clear
	expect_store $D3/bulk_qsfp28_lpmod 0 OK
	expect_eq "QSFP28 writes" "60=00 61=00 62=00 63=50" "$(log_writes $P3)"
	expect_reg $P3 64 0xa5
	klog_has "[CPLD3]QSFP_LPMODE_REG: 0x00, 0x00, 0x00, 0x50, 0xa5" || fail "no QSFP28 dump"
	expect_show $D3/bulk_qsfp28_lpmod "0 0 0 80"
	expect_show $D3/bulk_qsfpdd_lpmod 165
	expect_show $D3/qsfp1_lpmod 0
	expect_show $D3/qsfp29_lpmod 1
	log_clear
	expect_store $D3/bulk_qsfpdd_lpmod 1 OK
	expect_eq "QSFP-DD writes" "64=ff" "$(log_writes $P3)"
	expect_store $D3/bulk_qsfp28_lpmod 1 OK
	expect_reg $P3 63 0x5f
	expect_show $D3/bulk_qsfp28_lpmod "255 255 255 95"
	log_clear
	expect_store $D3/bulk_qsfpdd_lpmod 2 EINVAL
	expect_store $D3/bulk_qsfp28_lpmod 2 EINVAL
	expect_transfers $P3 0 "refused bulk stores"
	fail_read $P3 0x63
	log_clear
	expect_store $D3/bulk_qsfp28_lpmod 0 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $P3)"
	fail_none $P3
	fail_write $P3 0x61
	expect_store $D3/bulk_qsfp28_lpmod 0 EIO
	expect_reg $P3 62 0x00
	expect_reg $P3 63 0x50
	fail_none $P3
}

# an adapter without byte-data transfers: each module's own message
no_byte_data() {
	insmod $MODS/i2c-stub.ko chip_addr=0x62,0x64 functionality=0x70000
	b=$(bus_named "SMBus stub driver")
	klog_clear
	d2=$(new_dev hvk12 62 $b)
	d1=$(new_dev hvk04 64 $b)
	klog_has "CPLD2 PROBE ERROR: i2c_check_functionality failed (0x62)" ||
		fail "no hvk12 functionality error"
	klog_has "CPLD PROBE ERROR: i2c_check_functionality failed (0x64)" ||
		fail "no hvk04 functionality error"
	[ -e $d2/driver ] || [ -e $d1/driver ] && fail "device bound"
	[ -e $d2/cpld_ver ] || [ -e $d1/cpld_ver ] && fail "attribute files created"
	del_dev 62 $b
	del_dev 64 $b
	rmmod i2c-stub
}

unload() {
	expect_unload "$P2 $P3" hvk12 hvk04
}

run_case files
run_case probe
run_case port_cplds
run_case lp_mode
run_case no_byte_data
run_case unload
