# qemu: -machine q35
# modules: lpc_ich button
# monitor: =SCI-GPIO6= system_powerdown
# monitor: =SCI-OTHER= system_powerdown
# mrqk02 on a fake 8086:1F38 LPC function bound by Debian's lpc_ich: GPIO
# window at ports 0x1c00, ACPI at 0x1d00 and the PMC routing register at
# 0xfed03058 are register models safe in interrupt context; the SCIs come
# from qemu's power button (button.ko enables its event).
SUITE=mrqk02
DEV=/sys/devices/platform/jqv-ich.0
DRV=/sys/bus/platform/drivers/jqv-ich
LPCFG=$FP/04
SCI=/sys/firmware/acpi/interrupts/sci

modprobe regmodel
modprobe fake_pci
modprobe button		# its power-button handler enables the event
echo "gpio io 1c00 100 irq" > $RM/add
echo "acpi io 1d00 80 irq" > $RM/add
echo "pmc mmio fed03058 4 irq" > $RM/add
echo 32 > $RM/acpi/w1c		# gpe0a_sts: write-one-to-clear

# what the SCI set-up's read-modify-writes start from
mem_set gpio 0x80 0x00000003
mem_set gpio 0x84 0x00000000
mem_set gpio 0x8c 0x00000041
mem_set gpio 0x90 0x00000000
mem_set acpi 0x28 0x00000001
mem_set pmc 0 0x00003005

# ports of the thirteen claimed GPIO registers
GPIO_PORTS="1c00 1c04 1c08 1c0c 1c10 1c14 1c80 1c84 1c88 1c8c 1c90 1c94 1c98"

regions() {	# the driver's lines of /proc/ioports and /proc/iomem
	grep -h jqv_ich /proc/ioports /proc/iomem | sed 's/^ *//' | awk '{ print $1 }' | paste -sd ' '
}
expect_regions() {	# expect_regions claimed|none
	want=
	if [ $1 = claimed ]; then
		for p in $GPIO_PORTS; do
			want="${want:+$want }$p-$(printf '%04x' $((0x$p + 3)))"
		done
		want="$want fed03058-fed0305b"
	fi
	expect_eq "regions" "$want" "$(regions)"
}

no_private_data() {
	# no 8086:1F38 at all, then one that lpc_ich has not bound
	klog_clear
	modprobe mrqk02 || fail "modprobe mrqk02"
	klog_has "mrqk02: jqv_ich: Unable to retrieve private data" || fail "no private-data line"
	klog_has "mrqk02: jqv_ich jqv_ich_probe failed with : -19" || fail "not -ENODEV"
	[ -e $DEV/sc_use_sel ] && fail "files without a device"
	[ -e $DEV/driver ] && fail "bound without a device"
	rmmod mrqk02 || fail "rmmod mrqk02"
	mod_loaded mrqk02 && fail "module kept"

	echo "4 8086:1f38 0000:0000 060100" > $FP/add || fail "fake LPC function"
	echo 0x1d01 > $LPCFG/40		# ACPI base
	echo 0xfed03002 > $LPCFG/44	# PMC base
	echo 0x1c01 > $LPCFG/48		# GPIO base
	klog_clear
	modprobe mrqk02 || fail "modprobe mrqk02"
	klog_has "Unable to retrieve private data" || fail "unbound function taken"
	rmmod mrqk02 || fail "rmmod mrqk02"
	expect_regions none
}

probe() {
	modprobe lpc_ich || fail "lpc_ich"
	[ -e /sys/bus/pci/devices/007e:00:04.0/driver ] || fail "lpc_ich left the fake function alone"
	klog_clear
	modprobe mrqk02 || fail "modprobe mrqk02"
	klog_has "mrqk02: jqv_ich base_addr_cfg fed03002 base_addr fed03000" || fail "no base line"
	klog_has "mrqk02: jqv_ich pmc res_start:end fed03058:fed0305b" || fail "no window line"
	klog_has "probe failed" && fail "probe failed"
	expect_files $DEV "sc_use_sel 644 sc_io_sel 644 sc_gp_lvl 644 sc_gp_tpe 644
		sc_gp_tne 644 sc_gp_ts 644 sus_use_sel 644 sus_io_sel 644
		sus_gp_lvl 644 sus_gp_tpe 644 sus_gp_tne 644 sus_gp_ts 644
		gpe0a_sts 644 gpe0a_en 644 gpio_rout 644 sci_int_gpio_sus6 644
		driver_override 644"
	expect_regions claimed
}

sci_setup() {
	# GPIO 6 of the suspend well: function, input, falling edge only;
	# event bit 22; routing bits 12-13 to SCI; every other bit kept
	expect_eq "sus_use_sel" 0x00000043 "$(mem_get gpio 0x80)"
	expect_eq "sus_io_sel" 0x00000040 "$(mem_get gpio 0x84)"
	expect_eq "sus_gp_tpe" 0x00000001 "$(mem_get gpio 0x8c)"
	expect_eq "sus_gp_tne" 0x00000040 "$(mem_get gpio 0x90)"
	expect_eq "gpe0a_en" 0x00400001 "$(mem_get acpi 0x28)"
	expect_eq "gpio_rout" 0x00002005 "$(mem_get pmc 0)"
}

registers() {
	# file, window, offset: a show reads the register, a store writes it
	while read f w off; do
		mem_set $w $off 0x12345678
		expect_show $DEV/$f 0x12345678
		expect_store $DEV/$f a5a5f00d OK
		expect_eq "$f register" 0xa5a5f00d "$(mem_get $w $off)"
	done <<-T
	sc_use_sel gpio 0x00
	sc_io_sel gpio 0x04
	sc_gp_lvl gpio 0x08
	sc_gp_tpe gpio 0x0c
	sc_gp_tne gpio 0x10
	sc_gp_ts gpio 0x14
	sus_use_sel gpio 0x80
	sus_io_sel gpio 0x84
	sus_gp_lvl gpio 0x88
	sus_gp_tpe gpio 0x8c
	sus_gp_tne gpio 0x90
	sus_gp_ts gpio 0x94
	gpe0a_en acpi 0x28
	gpio_rout pmc 0
	T
}

stores() {
	# 64-bit hexadecimal, the low 32 bits written; bad text writes nothing
	for t in ffffffff 1ffffffff 0xffffffff; do
		mem_set gpio 0 0
		expect_store $DEV/sc_use_sel $t OK
		expect_eq "sc_use_sel after $t" 0xffffffff "$(mem_get gpio 0)"
		expect_show $DEV/sc_use_sel 0xffffffff
	done
	mem_set gpio 0 0x11
	rm_log_clear
	expect_store $DEV/sc_use_sel xyz EINVAL
	expect_store $DEV/sc_use_sel "" EINVAL
	expect_store $DEV/sc_use_sel 12345678123456789 ERANGE
	expect_eq "writes of refused stores" "" "$(rm_writes)"
	expect_eq "register kept" 0x00000011 "$(mem_get gpio 0)"
	# a failing port: the error, not a value
	echo 0 > $RM/gpio/fail_read
	expect_show $DEV/sc_use_sel EIO
	echo 4294967295 > $RM/gpio/fail_read
	# the count is set by a store
	expect_store $DEV/sci_int_gpio_sus6 1f OK
	expect_show $DEV/sci_int_gpio_sus6 0x0000001f
	expect_store $DEV/sci_int_gpio_sus6 0 OK
}

gpe_status() {
	# write-one-to-clear: 400000 clears event bit 22 alone
	mem_set acpi 0x20 0x00400005
	expect_store $DEV/gpe0a_sts 400000 OK
	expect_eq "gpe0a_sts" 0x00000005 "$(mem_get acpi 0x20)"
	expect_show $DEV/gpe0a_sts 0x00000005
}

# sci_wait N: /sys/firmware/acpi/interrupts/sci reaches N
sci_wait() {
	for i in $(seq 1 200); do
		[ "$(awk '{ print $1 }' $SCI)" -ge $1 ] && return 0
		sleep 0.1
	done
	fail "SCI count stayed at $(awk '{ print $1 }' $SCI), not $1"
}

sci_event() {
	echo 0 > $DEV/sci_int_gpio_sus6
	mem_set acpi 0x20 0x00400001
	before=$(awk '{ print $1 }' $SCI)
	(exec 3<&-; kmodtool poll $DEV/sci_int_gpio_sus6 20000 pri > /tmp/poll.out) &
	poller=$!
	sleep 0.5	# the poller is waiting before the event
	echo "=SCI-GPIO6="
	wait $poller
	expect_eq "poller" "ready 0xa" "$(cat /tmp/poll.out)"
	sci_wait $((before + 1))
	expect_show $DEV/sci_int_gpio_sus6 0x00000001
	# the status read back and written: both set bits cleared
	expect_eq "gpe0a_sts after the SCI" 0x00000000 "$(mem_get acpi 0x20)"

	# an SCI without bit 22 is someone else's: not counted, not cleared
	mem_set acpi 0x20 0x00000001
	before=$(awk '{ print $1 }' $SCI)
	echo "=SCI-OTHER="
	sci_wait $((before + 1))
	expect_show $DEV/sci_int_gpio_sus6 0x00000001
	expect_eq "gpe0a_sts kept" 0x00000001 "$(mem_get acpi 0x20)"
}

remove() {
	klog_clear
	echo jqv-ich.0 > $DRV/unbind || fail "unbind"
	klog_has "mrqk02: jqv_ich : jqv_ich_remove done." || fail "no remove line"
	expect_regions none
	[ -e $DEV/sc_use_sel ] && fail "files kept"
	echo jqv-ich.0 > $DRV/bind || fail "bind"
	expect_regions claimed
	rmmod mrqk02 || fail "rmmod mrqk02"
	expect_regions none
}

probe_failures() {
	# each failure releases what the probe had claimed
	while read off val text; do
		old=$(cat $LPCFG/$off)
		echo $val > $LPCFG/$off
		klog_clear
		modprobe mrqk02 || fail "modprobe mrqk02"
		klog_has "$(echo $text | tr '~' ' ')" || fail "config $off=$val: no '$text'"
		klog_has "mrqk02: jqv_ich jqv_ich_probe failed with : -19" || fail "config $off=$val: not -ENODEV"
		expect_regions none
		rmmod mrqk02 || fail "rmmod mrqk02"
		echo $old > $LPCFG/$off
	done <<-T
	48 0x0000007f mrqk02:~jqv_ich~I/O~space~for~GPIO~uninitialized
	40 0x00000001 mrqk02:~jqv_ich~I/O~space~for~ACPI~uninitialized
	44 0x000001ff mrqk02:~jqv_ich~PMC~space~for~GPIO~uninitialized
	T
	# a GPIO register someone else holds: -EBUSY, the others given back
	insmod $MODS/port_hold.ko start=0x1c84 len=4 || fail "port_hold"
	klog_clear
	modprobe mrqk02 || fail "modprobe mrqk02"
	klog_has "mrqk02: jqv_ich: request_region failed for GPIO : 1c84" || fail "no taken-port line"
	klog_has "mrqk02: jqv_ich jqv_ich_probe failed with : -16" || fail "not -EBUSY"
	expect_regions none
	rmmod mrqk02 || fail "rmmod mrqk02"
	rmmod port_hold
}

run_case no_private_data
run_case probe
run_case sci_setup
run_case registers
run_case stores
run_case gpe_status
run_case sci_event
run_case remove
run_case probe_failures
