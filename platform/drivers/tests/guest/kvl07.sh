# Kelvaro LPC register drivers kvl07, kvl08 and kvl09 on a model of the
# whole port space: files and table formats (no newline), switch and
# whole-byte stores, the BMC mailbox set-up with its Super I/O sequence,
# the mux resets, and the bsp files of each.
SUITE=kvl07
D7=/sys/devices/platform/kvl07
D8=/sys/devices/platform/kvl08
D9=/sys/devices/platform/kvl09
MAILBOX="2e=a5 2e=a5 2e=07 2f=0e 2e=30 2f=00 2e=60 2f=07 2e=61 2f=c0 2e=70 2f=07 2e=71 2f=01 2e=30 2f=01 2e=aa 786=00 787=00"

no_models() {
	for m in kvl07 kvl08 kvl09; do
		modprobe $m || fail "modprobe $m"
		[ -d /sys/devices/platform/$m/mb_cpld ] || fail "$m: no mb_cpld group"
		rmmod $m || fail "rmmod $m"
	done
}

models() {
	modprobe regmodel || fail "modprobe regmodel"
	echo "lpc io 0 10000" > $RM/add || fail "port model"
	for m in kvl07 kvl08 kvl09; do
		modprobe $m || fail "modprobe $m"
	done
}

files() {
	expect_files $D7/mb_cpld "board_id_0 444 board_sku_id 444 board_id_1 444
		board_hw_id 444 board_deph_id 444 board_build_id 444 board_bit_sel 444
		board_cpld_id_type 444 cpld_version_major 444 cpld_version_minor 444
		cpld_id 444 cpld_build 444 cpld_version_h 444 cpld_chip 444
		board_ext_id 444 mux_reset_all 200 mux_ctrl 644 uart_ctrl 644 usb_ctrl 644"
	expect_files $D7/ec "bios_boot_sel 444 cpu_rev_hw_rev 444 cpu_rev_dev_phase 444
		cpu_rev_build_id 444"
	expect_files $D7/bmc_mailbox "temp_mac_hwm 200"
	expect_files $D7/bsp "bsp_version 644 bsp_debug 644 bsp_pr_info 200
		bsp_pr_err 200 bsp_reg 644 bsp_reg_value 444 bsp_gpio_max 444"
	expect_files $D8/mb_cpld "board_id_0 444 board_sku_id 444 board_id_1 444
		board_hw_id 444 board_deph_id 444 board_build_id 444 board_ext_id 444
		cpld_id 444 cpld_version_major 444 cpld_version_minor 444
		cpld_version_build 444 cpld_version_h 444 mux_reset 200 mux_ctrl 644"
	expect_files $D8/ec "cpu_hw_id 444 cpu_deph_id 444 cpu_build_id 444 bios_boot_rom 444"
	expect_files $D8/bmc_mailbox "temp_mac_hwm 200"
	expect_files $D8/bsp "bsp_version 644 bsp_debug 644 bsp_pr_info 200
		bsp_pr_err 200 bsp_reg 644 bsp_gpio_max 444"
	expect_files $D9/mb_cpld "board_id_0 444 board_sku_id 444 board_id_1 444
		board_hw_id 444 board_deph_id 444 board_build_id 444 board_id_type 444
		mb_cpld_1_minor_ver 444 mb_cpld_1_major_ver 444 mb_cpld_1_build_ver 444
		mb_cpld_1_version_h 444 mux_reset_all 200 mux_ctrl 644"
	expect_files $D9/cpu_cpld "cpu_cpld_version 444 cpu_cpld_minor_ver 444
		cpu_cpld_major_ver 444 cpu_cpld_build_ver 444 cpu_cpld_version_h 444"
	expect_files $D9/bios "boot_rom 444 boot_cfg 444"
	expect_files $D9/i2c_alert "alert_status 444"
	expect_files $D9/bsp "bsp_version 644 bsp_debug 644 bsp_pr_info 200
		bsp_pr_err 200 bsp_gpio_max 444 bsp_fpga_pci_enable 644"
}


shows() {
	port_set lpc 0x704 5
	port_set lpc 0x6e0 5
	port_set lpc 0xe04 0x11
	check_port_shows lpc <<-ROWS
	$D7/mb_cpld/board_id_0 0x700 0x2a 0x2a
	$D7/mb_cpld/board_sku_id 0x700 0x2a 42
	$D7/mb_cpld/board_id_1 0x701 0xb5 0xb5
	$D7/mb_cpld/board_build_id 0x701 0xb5 2
	$D7/mb_cpld/board_bit_sel 0x701 0x20 1
	$D7/mb_cpld/board_cpld_id_type 0x701 0x7f 0
	$D7/mb_cpld/cpld_version_major 0x702 0x83 2
	$D7/mb_cpld/cpld_version_minor 0x702 0x83 3
	$D7/mb_cpld/cpld_version_h 0x702 0x83 2.03.005
	$D7/mb_cpld/cpld_id 0x703 0xff 7
	$D7/mb_cpld/cpld_build 0x704 0x05 5
	$D7/mb_cpld/cpld_chip 0x705 0xff 3
	$D7/mb_cpld/board_ext_id 0x706 0x0e 6
	$D7/mb_cpld/mux_ctrl 0x75c 0x0a 0x0a
	$D7/mb_cpld/uart_ctrl 0x75c 0x20 1
	$D7/mb_cpld/usb_ctrl 0x75c 0x7f 0
	$D7/ec/bios_boot_sel 0xe30c 0x40 1
	$D7/ec/cpu_rev_build_id 0xe317 0x18 3
	$D7/bsp/bsp_gpio_max 0x000 0x00 10239
	$D8/mb_cpld/cpld_id 0x703 0xff 255
	$D8/mb_cpld/cpld_version_build 0x704 0x05 5
	$D8/mb_cpld/cpld_version_h 0x702 0x83 2.03.005
	$D8/mb_cpld/board_id_1 0x701 0x0b 0x0b
	$D8/ec/bios_boot_rom 0xe30c 0xbf 0
	$D8/ec/cpu_deph_id 0xe317 0x04 1
	$D8/bsp/bsp_gpio_max 0x000 0x00 10239+
	$D9/cpu_cpld/cpu_cpld_version 0x600 0x83 0x83
	$D9/cpu_cpld/cpu_cpld_major_ver 0x600 0x83 2
	$D9/cpu_cpld/cpu_cpld_minor_ver 0x600 0x83 3
	$D9/cpu_cpld/cpu_cpld_build_ver 0x6e0 0x05 5
	$D9/cpu_cpld/cpu_cpld_version_h 0x600 0x83 2.03.005
	$D9/mb_cpld/mb_cpld_1_version_h 0xe02 0x41 1.01.017
	$D9/mb_cpld/board_build_id 0xe01 0x28 5
	$D9/mb_cpld/board_id_0 0xe00 0xc4 0xc4
	$D9/bios/boot_cfg 0x604 0x80 1
	$D9/i2c_alert/alert_status 0x780 0xdf 0
	$D9/bsp/bsp_gpio_max 0x000 0x00 10239
	ROWS
}


stores() {
	check_port_stores lpc <<-ROWS
	$D7/mb_cpld/uart_ctrl 0x75c 0x00 7 0x20
	$D7/mb_cpld/uart_ctrl 0x75c 0xff 0 0xdf
	$D7/mb_cpld/usb_ctrl 0x75c 0x01 1 0x81
	$D7/mb_cpld/mux_ctrl 0x75c 0x00 0xa5 0xa5
	$D7/mb_cpld/uart_ctrl 0x75c 0x5a x EINVAL
	$D7/mb_cpld/mux_ctrl 0x75c 0x5a 0x100 EINVAL
	$D8/mb_cpld/mux_ctrl 0x75c 0x00 90 0x5a
	$D8/mb_cpld/mux_ctrl 0x75c 0x5a -1 EINVAL
	$D9/mb_cpld/mux_ctrl 0xe5c 0x00 0x3c 0x3c
	$D9/mb_cpld/mux_ctrl 0xe5c 0x5a 256 EINVAL
	ROWS
}

# writes of the mailbox sequence: each 5 ms after the one before
expect_mailbox_steps() {
	gaps=$(awk '$2 == "W" && ($4 == "2e" || $4 == "2f" || $4 == "786" || $4 == "787") {
		if (n++) printf "%s ", $1 - t; t = $1 }' $RM/log)
	for g in $gaps; do
		[ $g -ge 4 ] || { fail "mailbox steps $gaps ms apart"; break; }
	done
}

# Another Super I/O user holds the index and data ports: the store fails
# and sets nothing up, so a later one does.
mailbox_busy() {
	insmod $MODS/port_hold.ko start=0x2e len=2 || fail "insmod port_hold"
	rm_log_clear
	expect_store $D7/bmc_mailbox/temp_mac_hwm 30 EBUSY
	expect_eq "writes with the ports held" "" "$(rm_writes)"
	rmmod port_hold || fail "rmmod port_hold"
}

mailbox() {
	F=$D7/bmc_mailbox/temp_mac_hwm
	rm_log_clear
	for v in -129 256 abc; do
		expect_store $F $v EINVAL
	done
	expect_eq "writes of refused temperatures" "" "$(rm_writes)"
	expect_store $F -5 OK
	expect_eq "first store" "$MAILBOX 7c0=fb" "$(rm_writes)"
	expect_mailbox_steps
	rm_log_clear
	expect_store $F 100 OK
	expect_eq "second store" "7c0=64" "$(rm_writes)"
	grep -q "^ *002e-002f" /proc/ioports && fail "Super I/O ports left claimed"
}

# Two first stores at once: the set-up runs once, whole.
mailbox_concurrent() {
	F=$D8/bmc_mailbox/temp_mac_hwm
	rm_log_clear
	echo -128 > $F &
	echo 0x7f > $F
	wait
	got=$(rm_writes)
	case "$got" in
	"$MAILBOX 7c0=80 7c0=7f" | "$MAILBOX 7c0=7f 7c0=80") ;;
	*) fail "two first stores wrote '$got'" ;;
	esac
}

# rows "file port preset held-value released-value min-ms"
mux_resets() {
	while read f p pre held rel ms; do
		[ -n "$f" ] || continue
		port_set lpc $p $pre
		rm_log_clear
		expect_store $f 1 EINVAL
		expect_store $f 0 OK
		cat $D7/mb_cpld/cpld_chip > /dev/null
		off=$(printf '%x' $p)
		expect_eq "$f writes" "$off=$held $off=$rel" "$(rm_writes)"
		t0=$(rm_write_times $off $held); t1=$(rm_write_times $off $rel)
		t2=$(awk '$2 == "R" && $4 == "705" { print $1 }' $RM/log)
		[ $((t1 - t0)) -ge $((ms * 98 / 100)) ] || fail "$f held $((t1 - t0)) ms"
		[ $((t2 - t1)) -ge 490 ] || fail "$f returned $((t2 - t1)) ms after the release"
	done <<-ROWS
	$D7/mb_cpld/mux_reset_all 0x746 0x95 80 bf 100
	$D8/mb_cpld/mux_reset 0x746 0x95 00 ff 5
	$D9/mb_cpld/mux_reset_all 0xe46 0x95 00 ff 100
	ROWS
}

# With the write log on, a request during a reset says it is ignored.
mux_reset_ignored() {
	F=$D9/mb_cpld/mux_reset_all
	expect_store $D9/bsp/bsp_debug 1 OK
	rm_log_clear
	klog_clear
	echo 0 > $F &
	n=0
	while [ -z "$(rm_write_times e46 00)" ] && [ $n -lt 100 ]; do
		sleep 0.01; n=$((n + 1))
	done
	expect_store $F 0 OK
	expect_eq "writes when the second store returned" "e46=00 e46=ff" "$(rm_writes)"
	wait
	klog_has "i2c mux reset is triggered..." || fail "no trigger line"
	klog_has "i2c mux is resetting... (ignore)" || fail "no ignore line"
	klog_has "reg=0xe46, reg_val=0x00" || fail "no line of the hold"
	expect_store $D9/bsp/bsp_debug 0 OK
}

bsp_files() {
	for d in $D7 $D8 $D9; do
		expect_eq "$d bsp_debug at load" "0|" "$(show_exact $d/bsp/bsp_debug)"
	done
	expect_store $D7/bsp/bsp_debug 12 EINVAL
	expect_store $D7/bsp/bsp_debug 2 OK
	expect_eq "bsp_debug keeps one character" "2|" "$(show_exact $D7/bsp/bsp_debug)"
	expect_store $D7/bsp/bsp_debug 0 OK
	port_set lpc 0x7c0 0x2b
	expect_store $D7/bsp/bsp_reg 0x7c0 OK
	expect_eq "kvl07 bsp_reg" "0x7c0
|" "$(show_exact $D7/bsp/bsp_reg)"
	expect_eq "kvl07 bsp_reg_value" "0x2b|" "$(show_exact $D7/bsp/bsp_reg_value)"
	expect_store $D7/bsp/bsp_reg 0x10000 EINVAL
	expect_store $D8/bsp/bsp_reg 0x7c0 OK
	expect_eq "kvl08 bsp_reg" "0x2b|" "$(show_exact $D8/bsp/bsp_reg)"
	expect_store $D8/bsp/bsp_reg 0x10000 EINVAL
	expect_eq "kvl08 bsp_reg after a refusal" "0x2b|" "$(show_exact $D8/bsp/bsp_reg)"
	# the FPGA's PCI enable: once, 0 or 1 only
	E=$D9/bsp/bsp_fpga_pci_enable
	expect_show $E -1
	expect_store $E 2 EINVAL
	expect_store $E x EINVAL
	expect_show $E -1
	expect_store $E 1 OK
	expect_show $E 1
	expect_store $E 0 EINVAL
	expect_show $E 1
	klog_clear
	expect_store $D8/bsp/bsp_pr_err "mailbox down" OK
	expect_eq "level of bsp_pr_err" "<3>" "$(dmesg -r | grep -F "[BSP]mailbox down" | cut -c1-3)"
}

# Unbound during a mux reset, during reads, and with a file held open.
unbind() {
	P=/sys/bus/platform/drivers
	echo 0 > $D9/mb_cpld/mux_reset_all &
	sleep 0.2
	echo kvl09 > $P/kvl09/unbind || fail "unbind during a reset"
	wait $! || fail "reset store failed"
	echo kvl09 > $P/kvl09/bind || fail "bind kvl09"
	busy_unbind $P/kvl08 kvl08 cat $D8/mb_cpld/board_id_0
	echo kvl08 > $P/kvl08/bind || fail "bind kvl08"
	held_unbind $P/kvl07 kvl07 $D7/mb_cpld/mux_ctrl
}

unload() {
	for m in kvl07 kvl08 kvl09; do
		rmmod $m || fail "rmmod $m"
		[ -e /sys/devices/platform/$m ] && fail "$m: device left"
	done
	rmmod regmodel || fail "rmmod regmodel"
}

run_case no_models
run_case models
run_case files
run_case shows
run_case stores
run_case mailbox_busy
run_case mailbox
run_case mailbox_concurrent
run_case mux_resets
run_case mux_reset_ignored
run_case bsp_files
run_case_as table_kvl07 check_port_table /tests/kvl07.rows lpc $D7
run_case_as table_kvl08 check_port_table /tests/kvl07-kvl08.rows lpc $D8
run_case_as table_kvl09 check_port_table /tests/kvl07-kvl09.rows lpc $D9
run_case unbind
run_case unload
