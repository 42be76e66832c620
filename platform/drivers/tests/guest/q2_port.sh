# Q2 board port CPLDs: hvk13 (QSFP ports 1-16) and hvk10 (QSFP ports
# 17-32, SFP ports sfp0 and sfp1), their identity kept from probe.
SUITE=q2_port
P1=34 P2=35

stub_load $P1 $P2
for m in hvk13 hvk10; do insmod $MODS/$m.ko; done
reg_set $P1 01 0x8c
reg_set $P2 01 0x11
klog_clear
log_clear
D1=$(new_dev hvk13 $P1)
D2=$(new_dev hvk10 $P2)
PROBE_LOG=$(log_get)

port_files() {
	for n in $(seq $1 $2); do
		printf "qsfp%d_rstn 644 qsfp%d_lpmod 644 qsfp%d_modseln 644 " $n $n $n
		printf "qsfp%d_prs 444 qsfp%d_intn 444 " $n $n
	done
}
IDENT="cpld_version 444 cpld_type 444 scratch 644"

files() {
	expect_files $D1 "$IDENT $(port_files 1 16)"
	expect_files $D2 "$IDENT $(port_files 17 32) sfp0_prs 444 sfp0_rxlos 444
		sfp0_txfault 444 sfp1_prs 444 sfp1_rxlos 444 sfp1_txfault 444
		sfp0_txdis 644 sfp1_txdis 644"
}

# type and version share register 0x01, read at probe only
identity() {
	echo "$PROBE_LOG" > /tmp/probe.log
	expect_eq "probe transfers" "R 34 01 R 34 01 R 35 01 R 35 01" \
		"$(awk '{ printf "%s%s %s %s", s, $2, $3, $4; s = " " }' /tmp/probe.log)"
	klog_has "Halvo-4180-Yvrk-Q2 HVK02 chip found." || fail "no hvk13 probe message"
	klog_has "Halvo-4180-Yvrk-Q2 HVK03 chip found." || fail "no hvk10 probe message"
	reg_set $P1 01 0x00
	reg_set $P2 01 0xff
	log_clear
	expect_show $D1/cpld_type "0x01 Test type"
	expect_show $D1/cpld_version 0x0c
	expect_show $D2/cpld_type "0x00 Official type"
	expect_show $D2/cpld_version 0x11
	del_dev $P1
	fail_read $P1 0x01
	D1=$(new_dev hvk13 $P1)
	fail_none $P1
	log_clear
	expect_show $D1/cpld_type EIO
	expect_show $D1/cpld_version EIO
	expect_show $D2/cpld_version 0x11
	expect_transfers $P1 0 "identity files"
	expect_transfers $P2 0 "identity files"
}

scratch() {
	check_hex_scratch $D1/scratch $P1 0f
	check_hex_scratch $D2/scratch $P2 0f
}

port_bits() {
	# port p of a group starting at s is bit 7 - (p - s) of its register
	for k in "rstn 11 12" "lpmod 21 22" "modseln 31 32"; do
		set -- $k
		check_bits rw $D1 $P1 <<-T
		qsfp1_$1 $2 7
		qsfp8_$1 $2 0
		qsfp9_$1 $3 7
		qsfp16_$1 $3 0
		T
		check_bits rw $D2 $P2 <<-T
		qsfp17_$1 $2 7
		qsfp22_$1 $2 2
		qsfp25_$1 $3 7
		qsfp32_$1 $3 0
		T
	done
	for k in "prs 51 52" "intn 61 62"; do
		set -- $k
		check_bits ro $D1 $P1 <<-T
		qsfp1_$1 $2 7
		qsfp8_$1 $2 0
		qsfp12_$1 $3 4
		qsfp16_$1 $3 0
		T
		check_bits ro $D2 $P2 <<-T
		qsfp17_$1 $2 7
		qsfp24_$1 $2 0
		qsfp25_$1 $3 7
		qsfp32_$1 $3 0
		T
	done
	check_bits ro $D2 $P2 <<-T
	sfp0_prs 71 6
	sfp0_rxlos 71 5
	sfp0_txfault 71 4
	sfp1_prs 71 2
	sfp1_rxlos 71 1
	sfp1_txfault 71 0
	T
	check_bits rw $D2 $P2 <<-T
	sfp0_txdis 72 7
	sfp1_txdis 72 3
	T
}

bus_errors() {
	fail_read $P1 0x22
	log_clear
	expect_show $D1/qsfp9_lpmod EIO
	expect_store $D1/qsfp9_lpmod 0 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $P1)"
	fail_none $P1
	fail_write $P2 0x72
	klog_clear
	expect_store $D2/sfp1_txdis 1 EIO
	klog_has "CPLD WRITE ERROR: reg(0x72) err -5" || fail "no write error logged"
	fail_none $P2
	fail_read $P2 0x61
	expect_show $D2/qsfp17_intn EIO
	fail_none $P2
}

unload() {
	expect_unload "$P1 $P2" hvk13 hvk10
}

run_case files
run_case identity
run_case scratch
run_case port_bits
run_case bus_errors
run_case unload
