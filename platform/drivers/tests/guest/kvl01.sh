# modules: i2c-mux
# Kelvaro 64-port CPLD drivers kvl01 and kvl02: the files of every group and
# variant, field reads and stores with their transfers, the management-port
# LEDs, the log switch, and with mux_en the port muxes on the mux core.
SUITE=kvl01
C1=30 C2=31 C3=32 FP=37

# Chips at 0x50 behind channels 0 and 3 of cpld2's mux register 0xa5,
# which opens channel c with the code (c + 1) | 0x80.
insmod $MODS/cpld_stub.ko chips=0x30,0x31,0x32,0x37,0x50,0x50 \
	chan=-1,-1,-1,-1,0,3 sel_addr=0x31 sel_reg=0xa5 sel_base=0x81
stub_bus
modprobe i2c-dev
echo 0xc0 > $STUB/50-c0/00
echo 0xc3 > $STUB/50-c3/00

add_all() {	# id prefix
	D1=$(new_dev ${1}cpld1 $C1)
	D2=$(new_dev ${1}cpld2 $C2)
	D3=$(new_dev ${1}cpld3 $C3)
	DF=$(new_dev ${1}fpga $FP)
}


common_files() {
	echo "cpld_minor_ver 444 cpld_major_ver 444 cpld_id 444 cpld_build_ver 444
	cpld_version_h 444 cpld_evt_ctrl 644"
}

cpld1_files() {	# variant: 64eo or 64e
	common_files
	for x in mac phy cpldx mac_thermal misc cpu; do echo "cpld_${x}_intr 444 cpld_${x}_mask 644"; done
	for x in mac phy cpldx mac_thermal misc; do echo "cpld_${x}_evt 444"; done
	for x in mac cpldx mac_thermal misc; do echo "dbg_cpld_${x}_intr 444"; done
	echo "cpld_board_id_0 444 cpld_board_id_1 444 cpld_mac_reset 644
	cpld_bmc_reset 644 cpld_usb_reset 644 cpld_misc_reset 644
	cpld_brd_present 444 cpld_psu_status 444 cpld_system_pwr 444
	cpld_mac_synce 444 cpld_mac_rov 444 cpld_mux_ctrl 644
	cpld_system_led_sys 644 cpld_system_led_fan 644 cpld_system_led_psu_0 644
	cpld_system_led_psu_1 644 cpld_system_led_sync 644
	cpld_mgmt_port_0_led_status 644 cpld_mgmt_port_0_led_speed 644
	cpld_mgmt_port_1_led_status 644 cpld_mgmt_port_1_led_speed 644
	cpld_port_led_clr 644 cpld_misc_pwr 444 bsp_debug 644"
	[ "$1" = 64eo ] && echo "cpld_system_led_id 644"
}

port_files() {	# port word, then "idle_state 644" with the mux
	pw=$1
	for g in 0 1 2 3; do
		echo "cpld_${pw}_intr_port_$g 444 cpld_${pw}_intr_present_$g 444
		cpld_${pw}_stuck_$g 444 cpld_${pw}_mask_port_$g 644
		cpld_${pw}_mask_present_$g 644 cpld_${pw}_mask_stuck_$g 644
		cpld_${pw}_evt_port_$g 444 cpld_${pw}_evt_present_$g 444
		cpld_${pw}_evt_stuck_$g 444 cpld_${pw}_reset_$g 644
		cpld_${pw}_lpmode_$g 644 dbg_cpld_${pw}_intr_port_$g 644
		dbg_cpld_${pw}_intr_present_$g 644"
	done
	for g in 0 1; do
		echo "cpld_${pw}_intr_fuse_$g 444 cpld_${pw}_mask_fuse_$g 644
		cpld_${pw}_evt_fuse_$g 444 dbg_cpld_${pw}_intr_fuse_$g 644"
	done
	echo "cpld_i2c_ctrl 644 cpld_i2c_relay 644 $2"
	common_files
}

fpga_files() {
	echo "fpga_minor_ver 444 fpga_major_ver 444 fpga_build_ver 444 fpga_id 444
	fpga_version_h 444 fpga_sfp28_tx_rate_cap 644 fpga_sfp28_rx_rate_cap 644
	fpga_sfp28_tx_dis 644 fpga_sfp28_tx_fault 444 fpga_sfp28_rx_los 444
	fpga_sfp28_intr_present 444 fpga_sfp28_stuck 444
	fpga_sfp28_mask_tx_fault 644 fpga_sfp28_mask_rx_los 644
	fpga_sfp28_mask_present 644 fpga_sfp28_mask_stuck 644
	fpga_sfp28_evt_tx_fault 444 fpga_sfp28_evt_rx_los 444
	fpga_sfp28_evt_present 444 fpga_sfp28_evt_stuck 444 fpga_evt_ctrl 644
	fpga_lan_port_relay 444 $1"
}

# links LAST: "channel-<n> 777" for channels 0 to LAST
links() { for n in $(seq 0 $1); do printf "channel-$n 777 "; done; }
# channel adapters of a mux device: the core links them as channel-<n>
nchannels() { ls -d $1/channel-* 2>/dev/null | wc -l; }
chan_bus() { basename "$(readlink $1/channel-$2)" | sed 's/^i2c-//'; }
# chan_read DEV CHAN: register 0 of the chip at 0x50 through that channel
chan_read() {
	kmodtool xfer /dev/i2c-$(chan_bus $1 $2) 0x50 data r 0x00
}

files_kvl01() {
	expect_files $D1 "$(cpld1_files 64eo)"
	expect_files $D2 "$(port_files osfp)"
	expect_files $D3 "$(port_files osfp)"
	expect_files $DF "$(fpga_files)"
	for d in $D1 $D2 $D3 $DF; do
		expect_eq "channels of $(basename $d) without mux_en" 0 "$(nchannels $d)"
	done
}

# file dev reg preset shown transfers-of-the-show
SHOW_ROWS="cpld_major_ver D1 02 0x42 1
cpld_minor_ver D1 02 0x42 2
cpld_id D2 03 0x9c 156
cpld_system_led_fan D1 80 0xa5 0x0a
cpld_system_led_sys D1 80 0xa5 0x05
cpld_system_led_id D1 82 0xa0 0x05
cpld_mgmt_port_0_led_speed D1 83 0x02 1
cpld_osfp_stuck_2 D3 1c 0x7e 0x7e
fpga_major_ver DF 02 0xc1 3
fpga_sfp28_rx_los DF 11 0x03 0x03"


field_reads() {
	# no newline after a field
	check_shows <<-R
	$SHOW_ROWS
	R
	reg_set $C1 02 0x42
	reg_set $C1 04 0x03
	expect_eq "version" "1.02.003|" "$(show_exact $D1/cpld_version_h)"
	reg_set $FP 02 0x81
	reg_set $FP 04 0x0c
	expect_eq "fpga version" "2.01.012|" "$(show_exact $DF/fpga_version_h)"
	fail_read $C1 0x04
	klog_clear
	expect_show $D1/cpld_version_h EIO
	expect_show $D1/cpld_build_ver EIO
	klog_has "cpld_reg_read() error, reg_val=-5" || fail "no read error line"
	fail_none $C1
}

# file dev reg preset value register-after transfers (R W, or W alone)
STORE_ROWS="cpld_system_led_fan D1 80 0xa5 3 0x35 2
cpld_system_led_sys D1 80 0xa5 0xc 0xac 2
cpld_system_led_id D1 82 0x1f 7 0xff 2
cpld_system_led_psu_1 D1 81 0x00 017 0xf0 2
cpld_port_led_clr D1 85 0xf0 1 0xf1 2
cpld_mac_reset D1 40 0x00 0x5a 0x5a 1
cpld_osfp_reset_3 D2 43 0xff 0 0x00 1
dbg_cpld_osfp_intr_fuse_1 D3 e9 0x00 255 0xff 1
fpga_sfp28_tx_dis DF 0c 0x00 0x3 0x03 1"

# file dev reg value: refused with -EINVAL and nothing written
BAD_ROWS="cpld_system_led_fan D1 80 0x10
cpld_system_led_id D1 82 8
cpld_port_led_clr D1 85 2
cpld_evt_ctrl D1 3f 0x1ff
cpld_evt_ctrl D1 3f 256
cpld_evt_ctrl D1 3f -1
cpld_evt_ctrl D1 3f xyz
cpld_mgmt_port_1_led_status D1 83 3
cpld_mgmt_port_1_led_status D1 83 x"

field_stores() {
	check_stores <<-R
	$STORE_ROWS
	R
	check_refused <<-R
	$BAD_ROWS
	R
	expect_store $D1/cpld_psu_status 1 EACCES
	# a field store whose read fails writes nothing
	fail_read $C1 0x80
	log_clear
	expect_store $D1/cpld_system_led_fan 1 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $C1)"
	fail_none $C1
	fail_write $C1 0x3f
	klog_clear
	expect_store $D1/cpld_evt_ctrl 1 EIO
	klog_has "cpld_reg_write() error, return=-5" || fail "no write error line"
	fail_none $C1
}

mgmt_leds() {
	reg_set $C1 83 0x2f
	expect_store $D1/cpld_mgmt_port_1_led_status 1 OK
	# green is pattern 9 in the bits of 0xd0; bits 0-3 and 5 stay
	expect_reg $C1 83 0xbf
	expect_eq "port 1 led" "1|" "$(show_exact $D1/cpld_mgmt_port_1_led_status)"
	expect_store $D1/cpld_mgmt_port_0_led_status 6 OK
	expect_reg $C1 83 0xbe
	expect_show $D1/cpld_mgmt_port_0_led_status 6
	reg_set $C1 83 0x00
	expect_show $D1/cpld_mgmt_port_0_led_status 0
	klog_clear
	expect_store $D1/cpld_mgmt_port_1_led_status 3 EINVAL
	klog_has "Led value not in definition!!" || fail "no LED message"
	expect_store $D1/cpld_mgmt_port_0_led_speed 2 EINVAL
	klog_has "Input is out of range(0 or 1)" || fail "no range message"
	expect_reg $C1 83 0x00
	expect_store $D1/cpld_mgmt_port_0_led_speed 0x1 OK
	expect_store $D1/cpld_mgmt_port_1_led_speed 1 OK
	expect_reg $C1 83 0x22
}

log_switch() {
	expect_store $D1/bsp_debug 7 EINVAL
	expect_eq "switch text" "7|" "$(show_exact $D1/bsp_debug)"
	# flags: 2 reads only, 3 writes only, 1 both, 0 none
	for mode in 2 3 1 0; do
		expect_store $D1/bsp_debug $mode OK
		reg_set $C1 44 0x11
		klog_clear
		cat $D1/cpld_usb_reset > /dev/null
		echo 0x22 > $D1/cpld_usb_reset
		r=0; w=0
		klog_has "cpld[0], reg=0x044, reg_val=0x11" && r=1
		klog_has "cpld[0], reg=0x044, reg_val=0x22" && w=1
		case $mode in
		0) want="0 0" ;; 1) want="1 1" ;; 2) want="1 0" ;; 3) want="0 1" ;;
		esac
		expect_eq "read and write lines with flags $mode" "$want" "$r $w"
	done
	expect_show $D1/bsp_debug 0
}

# writer FILE N LAST A B: N stores alternating A and B, then LAST
writer() {
	i=0
	while [ $i -lt $2 ]; do
		if [ $((i % 2)) = 0 ]; then echo $4 > $1; else echo $5 > $1; fi
		i=$((i + 1))
	done
	echo $3 > $1
}

# Four writers of the four fields of register 0x83, with reads slowed down
# so that the stores queue on the device lock: each must keep the others'
# bits.  Two rounds, since a lost store needs the lock to change hands
# inside one store.
concurrent_fields() {
	for round in 1 2; do
		reg_set $C1 83 0x00
		echo 2000 > $STUB/$C1/delay_us
		writer $D1/cpld_mgmt_port_0_led_status 20 1 0 2 &
		a=$!
		writer $D1/cpld_mgmt_port_1_led_status 20 2 0 1 &
		b=$!
		writer $D1/cpld_mgmt_port_0_led_speed 20 1 0 1 &
		c=$!
		writer $D1/cpld_mgmt_port_1_led_speed 20 1 0 1
		wait $a $b $c
		echo 0 > $STUB/$C1/delay_us
		# green 9 in 0x0d, yellow 8 in 0xd0, both speed bits
		expect_reg $C1 83 0xab
	done
}

files_kvl02() {
	expect_files $D1 "$(cpld1_files 64e)"
	expect_files $D2 "$(port_files qsfpdd)"
	expect_files $D3 "$(port_files qsfpdd)"
	expect_files $DF "$(fpga_files)"
	reg_set $C2 40 0x0f
	expect_store $D2/cpld_qsfpdd_reset_0 0xf0 OK
	expect_reg $C2 40 0xf0
	reg_set $C3 e9 0x81
	expect_eq "dbg fuse" "0x81|" "$(show_exact $D3/dbg_cpld_qsfpdd_intr_fuse_1)"
}

modprobe kvl01
add_all n1507_64eo_
run_case files_kvl01
run_case field_reads
run_case field_stores
run_case mgmt_leds
run_case log_switch
run_case concurrent_fields
run_case_as table_kvl01 check_table /tests/kvl01.rows
run_case_as unload_kvl01 expect_unload "$C1 $C2 $C3 $FP" kvl01

modprobe kvl02
add_all n1507_64e_
run_case files_kvl02
run_case_as table_kvl02 check_table /tests/kvl01-kvl02.rows
run_case_as unload_kvl02 expect_unload "$C1 $C2 $C3 $FP" kvl02

# --- the muxes ---

mux_probe() {
	expect_eq "cpld2 mux enable" 0x81 "$(reg_get $C2 a0)"
	expect_eq "cpld2 closed" 0x00 "$(reg_get $C2 a5)"
	expect_eq "fpga closed" 0x00 "$(reg_get $FP 40)"
	expect_eq "channels of cpld1" 0 "$(nchannels $D1)"
	expect_eq "channels of cpld2" 32 "$(nchannels $D2)"
	expect_eq "channels of cpld3" 32 "$(nchannels $D3)"
	expect_eq "channels of fpga" 2 "$(nchannels $DF)"
	expect_files $D2 "$(port_files osfp "idle_state 644 $(links 31)")"
	expect_files $DF "$(fpga_files "idle_state 644 $(links 1)")"
	expect_files $D1 "$(cpld1_files 64eo)"
	expect_show $D2/idle_state -2
}

mux_channels() {
	# idle -2: open, transfer, close, with the stuck check after the select
	log_clear
	expect_eq "chip behind channel 0" c0 "$(chan_read $D2 0)"
	expect_eq "cpld2 transfers" "a5=81 a5=00" "$(log_writes $C2)"
	expect_eq "stuck check" "1a" "$(log_reads $C2)"
	expect_eq "chip behind channel 3" c3 "$(chan_read $D2 3)"
	expect_eq "channel 1" "error ENXIO" "$(chan_read $D2 1)"
	expect_eq "cpld3 channel 0" "error ENXIO" "$(chan_read $D3 0)"
	expect_reg $C3 a5 0x00
	log_clear
	chan_read $DF 1 > /dev/null
	expect_eq "fpga select and close" "40=82 40=00" "$(log_writes $FP)"
	expect_eq "fpga stuck check" "13" "$(log_reads $FP)"
}

mux_idle() {
	for bad in 32 -3 x; do expect_store $D2/idle_state $bad EINVAL; done
	expect_store $DF/idle_state 2 EINVAL
	expect_store $DF/idle_state 1 OK
	expect_reg $FP 40 0x82
	expect_store $DF/idle_state -2 OK
	expect_reg $FP 40 0x00
	expect_store $D2/idle_state -1 OK
	expect_show $D2/idle_state -1
	chan_read $D2 3 > /dev/null
	log_clear
	# the channel stays open, and a repeated select sends nothing
	expect_eq "again" c3 "$(chan_read $D2 3)"
	expect_transfers $C2 0 "repeated select"
	expect_reg $C2 a5 0x84
	expect_store $D2/idle_state -2 OK
	expect_reg $C2 a5 0x00
	log_clear
	expect_store $D2/idle_state -2 OK
	expect_transfers $C2 0 "closing a closed mux"
	expect_store $D2/idle_state 3 OK
	expect_reg $C2 a5 0x84
	expect_store $D2/idle_state -2 OK
}

mux_stuck() {
	reg_set $C2 1b 0xff
	klog_clear
	chan_read $D2 3 > /dev/null
	# port 11 is channel 11 of cpld2: register 0x1b bit 3, 0 when blocked
	reg_set $C2 1b 0xf7
	for i in 1 2 3; do chan_read $D2 11 > /dev/null; done
	reg_set $C2 1b 0xff
	for i in 1 2; do chan_read $D2 11 > /dev/null; done
	expect_eq "blocked lines" 1 "$(dmesg | grep -c 'port(11) is blocked by CPLD/FPGA')"
	expect_eq "recovered lines" 1 "$(dmesg | grep -c 'port(11) is recovered by the CPLD/FPGA')"
	# cpld3 channel 20 is port 52: register 0x1c bit 4
	reg_set $C3 1c 0xef
	chan_read $D3 20 > /dev/null
	klog_has "port(52) is blocked by CPLD/FPGA" || fail "port 52 not blocked"
	reg_set $C3 1c 0xff
	chan_read $D3 20 > /dev/null
}

mux_retry() {
	echo 2 > $STUB/$C2/fail_count
	fail_write $C2 0xa5
	klog_clear
	expect_eq "read after two failed selects" c3 "$(chan_read $D2 3)"
	klog_has "Success to set cpld mux. port(3) chan(3) reg_val(0x84) retry(2)" ||
		fail "no retry line"
	fail_none $C2
	echo 0 > $STUB/$C2/fail_count
}

mux_failed_select() {
	expect_store $D2/idle_state -1 OK
	chan_read $D2 3 > /dev/null
	fail_write $C2 0xa5
	klog_clear
	expect_eq "failed select" "error EIO" "$(chan_read $D2 0)"
	klog_has "Fail to set cpld mux. port(0) chan(0) reg_val(0x81)" ||
		fail "no failure line"
	fail_none $C2
	# the code of the failed select is not taken as sent
	log_clear
	expect_eq "select after a failure" c0 "$(chan_read $D2 0)"
	expect_eq "select written" "a5=81" "$(log_writes $C2)"
	expect_store $D2/idle_state -2 OK
}

mux_unload() {
	# a failed read of the enable register leaves it as it is
	reg_set $C3 a0 0x83
	fail_read $C3 0xa0
	log_clear
	del_dev $C3
	expect_eq "cpld3 clean-up writes" "a5=00" "$(log_writes $C3)"
	expect_reg $C3 a0 0x83
	fail_none $C3
	log_clear
	del_dev $C2
	expect_eq "cpld2 clean-up writes" "a5=00 a0=01" "$(log_writes $C2)"
	# the FPGA's mux deleted while transfers run through its channel
	while_busy "del_dev $FP" kmodtool xfer /dev/i2c-$(chan_bus $DF 0) 0x50 data r 0x00
	expect_reg $FP 40 0x00
	expect_unload "$C1" kvl01
	expect_eq "adapters left" "i2c-$BUS" "$(cd /sys/bus/i2c/devices && ls -d i2c-*)"
}

reg_set $C2 1a 0xff; reg_set $C2 1b 0xff; reg_set $C3 1c 0xff; reg_set $FP 13 0xff
reg_set $C2 a0 0x01; reg_set $C3 a0 0x03
modprobe kvl01 mux_en=1
add_all n1507_64eo_
run_case mux_probe
run_case mux_channels
run_case mux_idle
run_case mux_stuck
run_case mux_retry
run_case mux_failed_select
run_case mux_unload
