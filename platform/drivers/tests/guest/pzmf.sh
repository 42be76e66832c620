# PZMF board modules on the core stand-ins: the LED client pzmf_k01 on a
# CPLD (by address and name) and on FPGAs reached over I2C (pzmf_k07), the
# system-status tables pzmf_k09 and pzmf_k08, and the CPLD mux channel
# routines of pzmf_k10.
# modules: i2c-mux
SUITE=pzmf
CPLD=60 FPGA=61 SCPLD=62 MUXCPLD=64 BEHIND=68
PZ=/sys/kernel/pzmf
L=$PZ/led
SA=$L/state_attr
CS=$L/cur_state

insmod $MODS/i2c-dev.ko
# chip 0x68 answers only while register 0x10 of the mux CPLD opens
# channel 3 (0x14)
insmod $MODS/cpld_stub.ko chips=0x$CPLD,0x$FPGA,0x$SCPLD,0x$MUXCPLD,0x$BEHIND \
	chan=-1,-1,-1,-1,3 sel_addr=0x$MUXCPLD sel_reg=0x10 sel_base=0x11
stub_bus
insmod $MODS/i2c-stub.ko chip_addr=0x$FPGA
B2=$(bus_named "SMBus stub driver")
insmod $MODS/pzmf_client_module.ko
insmod $MODS/pzmf_cpld_driver.ko
modprobe pzmf_k01 || echo "modprobe pzmf_k01 failed"
DC=$(new_dev pzmf_cpld $CPLD)
DS=$(new_dev pzmf_cpld $SCPLD)
DF=$(new_dev i2c_fpga $FPGA)
DF2=$(new_dev i2c_fpga $FPGA $B2)

dyndbg() { echo "module $1 +p" > /sys/kernel/debug/dynamic_debug/control; }

# led_load NAME INDEX ADDR OFFSET DEVTYPE DEVNAME BITS VALUE STATE: one
# colour state of one LED through the staging files
led_load() {
	echo "$1" > $L/device_name
	echo "$2" > $L/index
	echo "$3" > $L/swpld_addr
	echo "$4" > $L/swpld_addr_offset
	echo "$5" > $L/attr_devtype
	echo "$6" > $L/attr_devname
	echo "$7" > $SA/bits
	echo "$8" > $SA/value
	echo "$9" > $L/dev_ops
}
# led_pick NAME INDEX: stage the LED a command works on
led_pick() {
	echo "$1" > $L/device_name
	echo "$2" > $L/index
}
led_op() { store $L/dev_ops "$1"; }

# The system LED on the CPLD at 0x60 register 0x30, bits 1:0: off 0, green
# 1, red 2.
sys_led_setup() {
	for row in "off 0x0" "green 0x1" "red 0x2"; do
		set -- $row
		led_load SYS_LED 0 0x60 0x30 cpld pzmf_cpld 1:0 $2 $1
	done
}

led_files() {
	expect_files $L "device_name 644 attr_devtype 644 attr_devname 644
		index 644 swpld_addr 644 swpld_addr_offset 644 dev_ops 200
		state_attr 755 cur_state 755"
	expect_files $SA "bits 644 value 644"
	expect_files $CS "color 644 sys_led 644 loc_led 644 bmc_led 644 hvk24 644
		$(port_names fantray%d_led 644 1 7) psu1_led 444 psu2_led 444
		psu_led 644"
	expect_files $PZ/platform "num_psus 644 num_fantrays 644"
	expect_store $PZ/platform/num_psus 2 OK
	expect_show $PZ/platform/num_psus 2
	expect_store $PZ/platform/num_fantrays x OK
	expect_show $PZ/platform/num_fantrays 0
}

# Staging texts and numbers: texts lose their newline and are cut to 31
# characters; numbers that do not parse leave the field.
led_staging() {
	echo 0x48 > $L/swpld_addr
	expect_show $L/swpld_addr 0x48
	echo zz > $L/swpld_addr
	expect_show $L/swpld_addr 0x48
	echo 12 > $L/index
	expect_show $L/index 12
	echo 1x > $L/index
	expect_show $L/index 12
	long=abcdefghijklmnopqrstuvwxyz0123456789
	echo $long > $L/attr_devname
	expect_show $L/attr_devname abcdefghijklmnopqrstuvwxyz01234
	expect_eq "text without newline" "cpld|" "$(echo -n cpldx > $L/attr_devtype; show_exact $L/attr_devtype | tr -d '\n')"
	led_pick "" 0
	echo 0 > $L/swpld_addr
}

led_cpld() {
	sys_led_setup
	# verify shows the loaded record through the staging files
	led_pick SYS_LED 0
	expect_eq verify OK "$(led_op verify)"
	expect_show $L/swpld_addr 0x60
	expect_show $L/swpld_addr_offset 0x30
	expect_show $L/attr_devtype cpld
	expect_show $L/attr_devname pzmf_cpld
	led_pick SYS_LED 0
	reg_set $CPLD 30 0xf1
	log_clear
	expect_eq get_status OK "$(led_op get_status)"
	expect_show $CS/color green
	expect_transfers $CPLD 1 "get_status"
	echo red > $CS/color
	log_clear
	expect_eq set_status OK "$(led_op set_status)"
	expect_reg $CPLD 30 0xf2
	expect_eq "set_status transfers" "R W R" "$(log_get | awk '{ printf "%s%s", s, $2; s = " " }')"
	log_clear
	expect_show $CS/sys_led 3
	expect_transfers $CPLD 1 "state show"
	expect_store $CS/sys_led 1 OK
	expect_reg $CPLD 30 0xf1
	expect_show $CS/sys_led 1
	# a register value of 0: the unloaded states match it, the last wins
	reg_set $CPLD 30 0x00
	led_pick SYS_LED 0
	led_op get_status > /dev/null
	expect_show $CS/color amber_blink
	expect_show $CS/sys_led 10
	# a value no state holds shows nothing
	reg_set $CPLD 30 0x03
	expect_eq "no state" "|" "$(show_exact $CS/sys_led | tr -d '\n')"
}

# Refused state numbers and colours: nothing is written.
led_refused() {
	reg_set $CPLD 30 0xf1
	log_clear
	for n in 11 -1 x 4; do
		expect_store $CS/sys_led $n EPERM
	done
	led_pick SYS_LED 0
	echo purple > $CS/color
	expect_eq "unknown colour" EPERM "$(led_op set_status)"
	led_pick SYS_LED 0
	echo blue > $CS/color
	expect_eq "unloaded colour" EPERM "$(led_op set_status)"
	expect_eq "writes" "" "$(log_writes $CPLD)"
	expect_reg $CPLD 30 0xf1
	# records never loaded, and the name without a record
	expect_show $CS/bmc_led EPERM
	expect_store $CS/loc_led 1 EPERM
	expect_show $CS/psu_led EPERM
	expect_store $CS/psu_led 1 EPERM
	led_pick LOC_LED 0
	expect_eq "unconfigured get" EPERM "$(led_op get_status)"
	klog_has "not configured" || fail "no not-configured message"
}

# Failed transfers are errors; nothing is written after a failed read.
led_faults() {
	reg_set $CPLD 30 0x00
	fail_read $CPLD 0x30
	log_clear
	led_pick SYS_LED 0
	echo off > $CS/color
	expect_eq "get_status read fails" EIO "$(led_op get_status)"
	expect_show $CS/color off
	led_pick SYS_LED 0
	echo green > $CS/color
	expect_eq "set_status read fails" EIO "$(led_op set_status)"
	expect_show $CS/sys_led EIO
	expect_store $CS/sys_led 3 EIO
	expect_eq "writes after failed reads" "" "$(log_writes $CPLD)"
	fail_none $CPLD
	fail_write $CPLD 0x30
	expect_store $CS/sys_led 3 EIO
	led_pick SYS_LED 0
	echo red > $CS/color
	expect_eq "set_status write fails" EIO "$(led_op set_status)"
	fail_none $CPLD
	expect_reg $CPLD 30 0x00
}

# An LED on the FPGA over I2C: bit 5 alone; the FPGA at 0x61 bound first
# (the stand-in adapter) serves the address.
led_fpga() {
	led_load LOC_LED 0 0x61 0x20 fpgai2c "" 5 0x1 green
	led_load LOC_LED 0 0x61 0x20 fpgai2c "" 5 0x0 off
	reg_set $FPGA 20 0x0f
	i2cset -f -y $B2 0x$FPGA 0x20 0x00
	expect_store $CS/loc_led 1 OK
	expect_reg $FPGA 20 0x2f
	expect_eq "second FPGA untouched" 0x00 "$(i2cget -f -y $B2 0x$FPGA 0x20)"
	expect_show $CS/loc_led 1
	led_pick LOC_LED 0
	led_op get_status > /dev/null
	expect_show $CS/color green
	led_pick LOC_LED 0
	echo off > $CS/color
	expect_eq set_status OK "$(led_op set_status)"
	expect_reg $FPGA 20 0x0f
}

# Bits texts, value lists and device names as the log's record dump shows
# them.  Rows: bits, then the pos and mask the state gets.
led_parse() {
	while read bits pos mask; do
		[ -n "$bits" ] || continue
		klog_clear
		led_load DIAG_LED 0 0x60 0x31 cpld pzmf_cpld "$bits" 0x1 green
		klog_has "bits=$bits pos=$pos mask=$mask " ||
			fail "bits $bits: no pos=$pos mask=$mask"
	done <<-ROWS
	3:2 2 0xfffffff3
	5 5 0xffffffdf
	7:4 4 0xf
	2:3 3 0xffffffff
	zz 0 0x0
	ROWS
	klog_clear
	led_load DIAG_LED 0 0x60 0x31 cpld pzmf_cpld 1:0 "0x1;0x2;zz" red
	klog_has "values=01 02 ff ff ff" || fail "value list not 01 02 ff ff ff"
	expect_eq "conversion errors" 1 "$(dmesg | grep -c 'conversion error')"
	# type by name: PSU_LED2 is a PSU LED, its lower case unrecognised
	reg_set $CPLD 32 0x01
	led_load PSU_LED2 1 0x60 0x32 cpld pzmf_cpld 0 0x1 green
	expect_show $CS/psu2_led 1
	klog_clear
	led_load psu_led2 1 0x60 0x32 cpld pzmf_cpld 0 0x1 red
	klog_has "*psu_led2 Unsupported Led Type" || fail "psu_led2 accepted"
	led_load FANTRAY_LED 7 0x60 0x33 cpld pzmf_cpld 0 0x1 red
	klog_has "invalid index: 7 for type:3" || fail "fantray index 7 accepted"
	led_load SYS_LED 1 0x60 0x33 cpld pzmf_cpld 0 0x1 red
	klog_has "invalid index: 1 for type:0" || fail "sys index 1 accepted"
	expect_eq "bad command" OK "$(led_op bogus)"
	klog_has "Invalid value for dev_ops bogus" || fail "no dev_ops message"
	led_pick SYS_LED 0
	klog_clear
	led_op show > /dev/null
	klog_has "[SYS_LED;0] state 3 red: addr=0x60;0x30 bits=1:0" ||
		fail "show dumps no red state"
}

# Two LEDs of one register set at once, with a pause after each read: both
# are kept.
led_concurrent() {
	led_load SYS_LED 0 0x60 0x40 cpld pzmf_cpld 1:0 0x1 green
	led_load SYS_LED 0 0x60 0x40 cpld pzmf_cpld 1:0 0x2 red
	led_load FANTRAY_LED 0 0x60 0x40 cpld pzmf_cpld 3:2 0x1 green
	led_load FANTRAY_LED 0 0x60 0x40 cpld pzmf_cpld 3:2 0x2 red
	echo 20000 > /sys/kernel/debug/pzmf_cpld/read_gap_us
	for want in "1 1 0x05" "3 3 0x0a" "1 3 0x09"; do
		set -- $want
		reg_set $CPLD 40 0x00
		echo $1 > $CS/sys_led &
		echo $2 > $CS/fantray1_led &
		wait
		expect_reg $CPLD 40 $3
	done
	echo 0 > /sys/kernel/debug/pzmf_cpld/read_gap_us
	# back to the first record of the system LED
	sys_led_setup
}

fpga_regval() {
	reg_set $FPGA 21 0x11
	i2cset -f -y $B2 0x$FPGA 0x21 0x22
	echo 0 > /sys/kernel/debug/pzmf_fpgai2c/reg_addr
	expect_show $DF/regval xx
	echo 0x121 > /sys/kernel/debug/pzmf_fpgai2c/reg_addr
	expect_show $DF/regval 0x11
	# the first client bound at the address answers for both
	expect_show $DF2/regval 0x11
	expect_mode $DF/regval 444
	fail_read $FPGA 0x21
	expect_show $DF/regval EIO
	fail_none $FPGA
	del_dev $FPGA
	expect_show $DF2/regval 0x22
	DF=$(new_dev i2c_fpga $FPGA)
	expect_show $DF/regval 0x22
	echo 0 > /sys/kernel/debug/pzmf_fpgai2c/reg_addr
}

# ss_add NAME ADDR OFFSET MASK: one table entry through the staging files
SSD=$PZ/sysstatus
ss_add() {
	echo $1 > $SSD/attr_name
	echo $2 > $SSD/attr_devaddr
	echo $3 > $SSD/attr_offset
	echo $4 > $SSD/attr_mask
	store $SSD/attr_ops 1
}

# The generic table: values masked in place, read only.
sysstatus_k09() {
	modprobe pzmf_k09 || { fail "modprobe pzmf_k09"; return; }
	dyndbg pzmf_k09
	expect_files $SSD "attr_name 644 attr_devaddr 644 attr_offset 644
		attr_mask 644 attr_len 644 attr_ops 200 sysstatus_data 755"
	klog_clear
	expect_show $SSD/sysstatus_data/misc3 0x0
	klog_has "misc3 is not supported attribute for this client" ||
		fail "no not-supported message"
	expect_eq add OK "$(ss_add misc1 0x62 0x05 0x30)"
	expect_show $SSD/attr_name ""
	reg_set $SCPLD 05 0xa5
	log_clear
	expect_show $SSD/sysstatus_data/misc1 0x20
	expect_transfers $SCPLD 1 "status show"
	ss_add misc1 0x62 0x05 0x0f > /dev/null
	expect_show $SSD/sysstatus_data/misc1 0x5
	expect_store $SSD/sysstatus_data/misc1 1 EIO
	expect_reg $SCPLD 05 0xa5
	fail_read $SCPLD 0x05
	expect_show $SSD/sysstatus_data/misc1 EIO
	fail_none $SCPLD
	# 32 entries fit; the 33rd is refused and changes nothing
	i=2
	while [ $i -le 30 ]; do ss_add board_info 0x62 0x06 0x0$((i % 8)) > /dev/null; i=$((i + 1)); done
	ss_add board_info 0x62 0x06 0xff > /dev/null
	expect_eq "33rd entry" ENOSPC "$(ss_add misc2 0x62 0x05 0xff)"
	expect_show $SSD/sysstatus_data/misc2 0x0
	reg_set $SCPLD 06 0x3c
	expect_show $SSD/sysstatus_data/board_info 0x3c
	rmmod pzmf_k09 || fail "rmmod pzmf_k09"
}

# The board variant: values shifted down to the field; a store writes the
# field back into its register (a whole-byte row the register).
sysstatus_k08() {
	modprobe pzmf_k08 || { fail "modprobe pzmf_k08"; return; }
	dyndbg pzmf_k08
	D=$SSD/sysstatus_data
	expect_mode $D/board_sku_id 444
	expect_mode $D/cpld2_i2c_ctrl 644
	expect_mode $D/cpld_mac_rov 444
	expect_mode $D/cpld_port_led_clr 644
	ss_add board_sku_id 0x62 0x05 0x30 > /dev/null
	ss_add cpld2_i2c_ctrl 0x62 0x07 0xff > /dev/null
	ss_add psu_status 0x62 0x08 0x00 > /dev/null
	reg_set $SCPLD 05 0xa5
	expect_show $D/board_sku_id 0x2
	reg_set $SCPLD 08 0xff
	expect_show $D/psu_status 0x0
	reg_set $SCPLD 07 0x00
	log_clear
	expect_store $D/cpld2_i2c_ctrl 0x5a OK
	expect_eq "whole byte written" "07=5a" "$(log_writes $SCPLD)"
	expect_store $D/cpld2_i2c_ctrl 017 OK
	expect_reg $SCPLD 07 0x0f
	expect_store $D/cpld2_i2c_ctrl 33 OK
	expect_reg $SCPLD 07 0x21
	log_clear
	klog_clear
	expect_store $D/cpld3_i2c_ctrl 1 EINVAL
	klog_has "cpld3_i2c_ctrl is not supported attribute" || fail "no message"
	expect_eq "write of a row not in the table" "" "$(log_writes $SCPLD)"
	# every writable row on a masked field: what it shows stores back
	# unchanged, a new value changes the field alone, a value wider than
	# the field is refused
	while read name reg mask preset shown new after wide; do
		ss_add $name 0x62 $reg $mask > /dev/null
		reg_set $SCPLD $reg $preset
		expect_show $D/$name $shown
		expect_store $D/$name $(cat $D/$name) OK
		expect_reg $SCPLD $reg $preset
		expect_store $D/$name $new OK
		expect_reg $SCPLD $reg $after
		expect_show $D/$name $new
		log_clear
		expect_store $D/$name $wide EINVAL
		expect_eq "$name: writes of a refused value" "" "$(log_writes $SCPLD)"
	done <<-R
	cpld2_i2c_ctrl 07 0x0f 0xa5 0x5 0x3 0xa3 0x10
	cpld3_i2c_ctrl 09 0x30 0xe7 0x2 0x1 0xd7 0x4
	cpld1_evt_ctrl 0a 0x01 0xfe 0x0 0x1 0xff 0x2
	cpld2_evt_ctrl 0b 0x80 0x80 0x1 0x0 0x00 0x2
	cpld3_evt_ctrl 0c 0x06 0xf9 0x0 0x3 0xff 0x4
	fpga_evt_ctrl 0d 0xf0 0x3c 0x3 0xc 0xcc 0x10
	cpld_port_led_clr 0e 0x40 0x00 0x0 0x1 0x40 0x2
	R
	# a failed read of the register writes nothing
	fail_read $SCPLD 0x07
	log_clear
	expect_store $D/cpld2_i2c_ctrl 1 EIO
	expect_eq "writes after a failed read" "" "$(log_writes $SCPLD)"
	fail_none $SCPLD
	ss_add cpld2_i2c_ctrl 0x62 0x07 0xff > /dev/null
	log_clear
	for bad in 256 abc -1; do expect_store $D/cpld2_i2c_ctrl $bad EINVAL; done
	expect_eq "refused writes" "" "$(log_writes $SCPLD)"
	fail_write $SCPLD 0x07
	expect_store $D/cpld2_i2c_ctrl 1 EIO
	fail_none $SCPLD
	rmmod pzmf_k08 || fail "rmmod pzmf_k08"
}

# pzmf_k10 on the stand-in mux: CPLD 0x64 register 0x10 takes 0x11..0x14
# to open channels 0..3 and 0 to release them.
mux_load() {
	modprobe pzmf_cpldmux_driver parent_bus=$BUS cpld_addr=0x$MUXCPLD \
		num_chan=4 chan_cache=$1 offset=0x10 sel=0x11,0x12,0x13,0x14 \
		desel=0,0,0,0
}
MUXD=/sys/kernel/debug/pzmf_cpldmux
mux_call() { echo "$1 $2" > $MUXD/call; cat $MUXD/call; }

cpldmux() {
	mux_load 1 || { fail "mux load"; return; }
	klog_clear
	expect_eq "core select" 0 "$(mux_call select 1)"
	klog_has "pzmf_cpldmux: default select 1" || fail "core routine not called"
	modprobe pzmf_k10 || fail "modprobe pzmf_k10"
	log_clear
	klog_clear
	mux_call select 2 > /dev/null
	mux_call select 2 > /dev/null
	expect_eq "cached select" "10=13" "$(log_writes $MUXCPLD)"
	mux_call deselect 2 > /dev/null
	mux_call select 2 > /dev/null
	expect_eq "select after a release" "10=13 10=00 10=13" "$(log_writes $MUXCPLD)"
	mux_call deselect 2 > /dev/null
	klog_has "default" && fail "core routine called with pzmf_k10 loaded"
	log_clear
	expect_eq "select channel 4" 0 "$(mux_call select 4)"
	expect_eq "release channel 4" 0 "$(mux_call deselect 4)"
	klog_has "pzmf_cpldmux_select: wrong channel number 4, supported channels 4" ||
		fail "no select range message"
	klog_has "pzmf_cpldmux_deselect: wrong channel number 4" ||
		fail "no release range message"
	expect_transfers $MUXCPLD 0 "out-of-range channel"
	# a failed select is not cached: the next select tries again
	fail_write $MUXCPLD 0x10
	expect_eq "failed select" -5 "$(mux_call select 1)"
	fail_none $MUXCPLD
	log_clear
	expect_eq "select after failure" 0 "$(mux_call select 1)"
	expect_eq "retried write" "10=12" "$(log_writes $MUXCPLD)"
	# a transfer on channel 3's adapter opens and releases it around, every
	# time: the chip behind it answers only while it is open
	chan3=$(bus_named "i2c-$BUS-mux (chan_id 3)")
	reg_set $BEHIND-c3 00 0x5c
	log_clear
	for i in 1 2 3; do
		expect_eq "read $i behind channel 3" 0x5c "$(i2cget -f -y $chan3 0x$BEHIND 0x00 2>&1)"
	done
	expect_eq "transfers on channel 3" "W 10=14 R 00 W 10=00 W 10=14 R 00 W 10=00 W 10=14 R 00 W 10=00" \
		"$(log_get | awk '$3 == "64" && $2 == "W" { printf "%sW %s=%s", s, $4, $5; s = " " } $3 == "68" { printf "%sR %s", s, $4; s = " " }')"
	expect_eq "closed channel" "" "$(i2cget -f -y $BUS 0x$BEHIND 0x00 2>/dev/null)"
	rmmod pzmf_k10 || fail "rmmod pzmf_k10"
	klog_clear
	mux_call select 2 > /dev/null
	klog_has "pzmf_cpldmux: default select 2" || fail "core routine not restored"
	rmmod pzmf_cpldmux_driver
	# without the cache every select writes
	mux_load 0 || { fail "mux load"; return; }
	modprobe pzmf_k10
	log_clear
	mux_call select 2 > /dev/null
	mux_call select 2 > /dev/null
	expect_eq "uncached selects" "10=13 10=13" "$(log_writes $MUXCPLD)"
	rmmod pzmf_k10
	rmmod pzmf_cpldmux_driver || fail "rmmod pzmf_cpldmux_driver"
}

# Without a device directory the clients refuse to load.
no_dir() {
	expect_unload "" pzmf_k01 pzmf_k07
	del_dev $FPGA $B2
	rmmod pzmf_client_module
	insmod $MODS/pzmf_client_module.ko no_dir=1
	for m in pzmf_k01 pzmf_k08 pzmf_k09; do
		err=$(modprobe $m 2>&1) && fail "$m loaded without a directory"
		mod_loaded $m && fail "$m stayed"
	done
	rmmod pzmf_k07
	rmmod pzmf_client_module
}

run_case led_files led_files
run_case led_staging led_staging
run_case led_cpld led_cpld
run_case led_refused led_refused
run_case led_faults led_faults
run_case led_fpga led_fpga
run_case led_parse led_parse
run_case led_concurrent led_concurrent
run_case fpga_regval fpga_regval
run_case sysstatus_k09 sysstatus_k09
run_case sysstatus_k08 sysstatus_k08
run_case cpldmux cpldmux
del_dev $FPGA
del_dev $CPLD
del_dev $SCPLD
run_case no_dir no_dir
run_case_as unload expect_unload "" pzmf_cpld_driver pzmf_fpgai2c_module
summary
