# modules: i2c-algo-bit libphy
# Maker G's sixteen device-data modules: each loads, creates its devices,
# clients and GPIO lookups as tabled, and unloads leaving nothing; failed
# registrations are marked and skipped.  None of the drivers is loaded but
# the kernel's i2c-gpio and mdio-gpio, on lines of "test-gpio".
SUITE=zt_data
TD=/sys/kernel/debug/zt_testdata/sets
PD=/sys/bus/platform/devices
CD=/sys/bus/i2c/devices

# buses 1, 2 and 5 of the boards' clients; 3 comes from zt_k17's i2c-gpio
insmod $MODS/cpld_stub.ko chips=0x41 nr=1,2,5 chip_bus=0
insmod $MODS/test_gpio.ko
modprobe zt_testdata
modprobe i2c-gpio
modprobe mdio-gpio
modprobe zt_i2c_ocores
modprobe zt_i2c_mux_pca954x

# module params-to-load devices-it-makes
MODS_TABLE="
zt_k16 gpio_chip_name=test-gpio|zt_spi_gpio.0
zt_k17 gpio_chip_name=test-gpio bus_num=3 gpio_sda=4 gpio_scl=5|i2c-gpio.3
zt_k18 |
zt_k19 |
zt_k20 g_zt_k20_error=1|
zt_k21 g_zt_k21_debug=1|zt-io-dev.1 zt-io-dev.2
zt_k22 |zt_k02.0 zt_k02.1
zt_k23 |zt-k04.1 zt-k04.2 zt-k04.3 zt-k04.4
zt_k24 |$(seq 1 14 | sed 's/^/zt-ocores-i2c./' | paste -sd ' ')
zt_k25 |$(seq 1 20 | sed 's/^/zt-fpga-i2c./' | paste -sd ' ')
zt_k26 |zt-lpc.1 zt-lpc.2 zt-lpc.3
zt_k27 g_zt_k27_error=1|
zt_k28 gpio_chip_name=test-gpio gpio_mdc=6 gpio_mdio=7|mdio-gpio
zt_k29 |zt-spioc.1
zt_k30 |zt-pci-dev.1
zt_k31 |zt-spi-dev-device.1
"
CLIENTS="1-0070 1-0073 3-0077 5-0077 2-001d 2-002d 2-003d"

load_all() {
	klog_clear
	while IFS='|' read mod devs; do
		[ -n "$mod" ] || continue
		set -- $mod
		m=$1
		shift
		modprobe $m "$@" || fail "load $m"
		for d in $devs; do
			[ -e $PD/$d ] || fail "$m: no $d"
		done
	done <<-ROWS
	$MODS_TABLE
	ROWS
	for c in $CLIENTS; do [ -e $CD/$c ] || fail "no client $c"; done
	expect_eq "pca954x clients" "zt_pca9548 zt_pca9548" "$(cat $CD/1-0070/name $CD/1-0073/name | paste -sd ' ')"
	expect_eq "fpga pca954x client" zt_fpga_pca9548 "$(cat $CD/5-0077/name)"
	expect_eq "i2c dev client" zt-i2c-dev "$(cat $CD/2-003d/name)"
	[ -e $CD/4-003d ] && fail "a client on a missing bus"
	klog_has "[ZT_K20][ERR]" || fail "no zt_k20 error line"
	klog_has "get i2c bus 4 adapter fail." || fail "no missing-bus line"
	klog_has "[ZT_K21][VER]" || fail "no zt_k21 trace line"
	klog_has "get bus_num 1 spi master failed." || fail "no missing-controller line"
	klog_has "Failed to register spi dev device zt-k06 at bus 1!" || fail "no zt_k27 failure line"
}

gpio_buses() {
	expect_eq "i2c-gpio bound" i2c-gpio "$(basename $(readlink $PD/i2c-gpio.3/driver))"
	expect_eq "its bus" i2c-gpio3 "$(cat /sys/bus/i2c/devices/i2c-3/name)"
	expect_eq "mdio-gpio bound" mdio-gpio "$(basename $(readlink $PD/mdio-gpio/driver))"
	# "line consumer" of the test chip's taken lines, counted from its base
	taken=$(awk '/test-gpio/ { split($3, r, "-"); base = r[1] }
		/gpio-[0-9]+ \(/ { split($1, g, "-"); split($0, c, "|"); sub(/ *\).*/, "", c[2]);
			printf "%s%d %s", s, g[2] - base, c[2]; s = ", " }' /sys/kernel/debug/gpio)
	expect_eq "lines as looked up" "4 sda, 5 i2c-gpio.3, 6 mdio-gpio, 7 mdio-gpio" "$taken"
	[ -e $PD/zt_spi_gpio.0/driver ] && fail "zt_spi_gpio bound"
	expect_eq "ocores masters bound" 14 "$(ls -d $PD/zt-ocores-i2c.*/driver | wc -l)"
	for c in 1-0070 1-0073; do
		[ -e $CD/$c/driver ] || fail "$c not bound"
	done
}

# every record a module hands its devices, field by field, against the
# module's table
records() {
	insmod $MODS/zt_pdata.ko || { fail "insmod zt_pdata"; return; }
	for m in zt_k18 zt_k19 zt_k20 zt_k21 zt_k22 zt_k23 zt_k24 zt_k25 zt_k26 zt_k29 \
		zt_k30 zt_k31; do
		[ -r /tests/zt_data-$m.rows ] || fail "no table of $m"
		while read bus name rec; do
			case "$bus" in ''|'#'*) continue ;; esac
			echo "$bus $name" > /sys/kernel/debug/zt_pdata/dev
			expect_eq "$m: record of $name" "$rec" "$(cat /sys/kernel/debug/zt_pdata/dev)"
		done < /tests/zt_data-$m.rows
	done
	rmmod zt_pdata
}

unload_all() {
	for m in zt_k31 zt_k30 zt_k29 zt_k28 zt_k27 zt_k26 zt_k25 zt_k24 zt_k23 \
		zt_k22 zt_k21 zt_k20 zt_k19 zt_k18 zt_k17 zt_k16; do
		rmmod $m || fail "rmmod $m"
	done
	left=$(ls $PD | grep -E '^(zt|i2c-gpio|mdio-gpio|qn)' | paste -sd ' ')
	expect_eq "platform devices left" "" "$left"
	for c in $CLIENTS; do [ -e $CD/$c ] && fail "client $c left"; done
	expect_eq "lines left taken" 0 "$(grep -cE 'gpio-[0-9]+ +\(' /sys/kernel/debug/gpio)"
	# the lookups went too: the same lines load again
	modprobe zt_k17 gpio_chip_name=test-gpio bus_num=3 gpio_sda=4 gpio_scl=5 || fail "reload zt_k17"
	[ -e $PD/i2c-gpio.3/driver ] || fail "i2c-gpio.3 not bound again"
	rmmod zt_k17
}

# zt_k17 unloaded while transfers run on its GPIO bus and with the bus's
# i2c-dev file open: the unload waits for the close and leaves nothing.
k17_busy() {
	K17="gpio_chip_name=test-gpio bus_num=3 gpio_sda=4 gpio_scl=5"
	modprobe i2c-dev
	modprobe zt_k17 $K17 || fail "load zt_k17"
	[ -c /dev/i2c-3 ] || { fail "no /dev/i2c-3"; return; }
	while_busy "rmmod zt_k17 || fail 'rmmod zt_k17 during transfers'" \
		kmodtool xfer /dev/i2c-3 0x50 data r 0
	[ -e $PD/i2c-gpio.3 ] && fail "i2c-gpio.3 left"
	modprobe zt_k17 $K17 || fail "load zt_k17 again"
	[ -c /dev/i2c-3 ] || { fail "no /dev/i2c-3 after loading again"; return; }
	exec 3<> /dev/i2c-3
	( exec 3>&-; rmmod zt_k17 ) &
	p=$!
	sleep 1
	kill -0 $p 2> /dev/null || fail "unloaded under an open i2c-3"
	exec 3>&-
	wait $p || fail "rmmod zt_k17"
	[ -e $PD/i2c-gpio.3 ] && fail "i2c-gpio.3 left after the close"
	expect_eq "lines left taken" 0 "$(grep -cE 'gpio-[0-9]+ +\(' /sys/kernel/debug/gpio)"
	expect_klog_clean
}

taken_name() {
	echo +taken > $TD
	klog_clear
	modprobe zt_k25 g_zt_fpga_i2c_error=1 || fail "load zt_k25"
	klog_has "qn-fpga-i2c.7 register failed!" || fail "no failure line"
	# the driver core dumps the stack of a taken name: that one is expected
	klog_has "sysfs: cannot create duplicate filename '/devices/platform/zt-fpga-i2c.7'" ||
		fail "no taken-name line"
	dmesg -c > /dev/null
	expect_eq "devices" 20 "$(ls $PD | grep -c '^zt-fpga-i2c\.')"
	rmmod zt_k25 || fail "rmmod zt_k25"
	expect_eq "devices after unload" zt-fpga-i2c.7 "$(ls $PD | grep '^zt-fpga-i2c\.' | paste -sd ' ')"
	echo -taken > $TD
}

run_case load_all
run_case gpio_buses
run_case records
run_case unload_all
run_case k17_busy
run_case taken_name
summary
