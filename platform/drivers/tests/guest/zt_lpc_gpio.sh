# qemu: -machine q35
# modules: uio
# zt_k12's LPC decode windows on the q35 ICH9 bridge (00:1f.0) from zt_k26,
# zt_k13's D1500 GPIO lines on a port model at 0x500, and zt_k10's UIO
# interrupt on a line of "test-gpio".
SUITE=zt_lpc_gpio
TD=/sys/kernel/debug/zt_testdata/sets
LPC=/sys/bus/pci/devices/0000:00:1f.0

modprobe regmodel
insmod $MODS/test_gpio.ko hardirq=1
modprobe zt_testdata
modprobe zt_k12
modprobe zt_k13
modprobe zt_k10 debug=1
insmod $MODS/gpio_atomic.ko
GA=/sys/kernel/debug/gpio_atomic/value

# config dword at OFF of the bridge
cfg() { v=$(kmodtool read $LPC/config $1 4); echo 0x$(echo $v | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'); }

lpc_windows() {
	insmod $MODS/port_hold.ko start=0xb00 len=0x100 || fail "port_hold"
	klog_clear
	insmod $MODS/zt_k26.ko || fail "zt_k26"
	expect_eq "decode at 0x84" 0x00fc0701 "$(cfg 0x84)"
	expect_eq "decode at 0x88" 0x00fc0901 "$(cfg 0x88)"
	grep -q "0900-09ff : zt_lpc" /proc/ioports || fail "0x900 not reserved"
	klog_has "Failed to request_region [0xb00][0x100]." || fail "no taken-region line"
	klog_has "probe of zt-lpc.3 failed with error -16" || fail "taken region not -EBUSY"
	rmmod zt_k26 || fail "rmmod zt_k26"
	grep -q zt_lpc /proc/ioports && fail "regions kept"
	rmmod port_hold
}

d1500_lines() {
	# a spin-locked window: the chip is driven from contexts that may not sleep
	echo "d1500 io 500 50 irq" > $RM/add
	mem_set d1500 0x04 0xffffffff
	mem_set d1500 0x34 0xffffffff
	mem_set d1500 0x38 0
	echo +d1500 > $TD || fail "zt_k13 device"
	klog_has "register 1280 gpio success." || fail "no register line"
	echo 40 > /sys/class/gpio/export || fail "export 40"
	expect_eq "use-select" 0x00000100 "$(mem_get d1500 0x30)"
	echo high > /sys/class/gpio/gpio40/direction
	expect_eq "direction of line 40 out" 0xfffffeff "$(mem_get d1500 0x34)"
	expect_eq "level of line 40 high" 0x00000100 "$(mem_get d1500 0x38)"
	echo 0 > /sys/class/gpio/gpio40/value
	expect_eq "level of line 40 low" 0x00000000 "$(mem_get d1500 0x38)"
	echo in > /sys/class/gpio/gpio40/direction
	expect_eq "direction of line 40 in" 0xffffffff "$(mem_get d1500 0x34)"
	mem_set d1500 0x38 0x00000100
	expect_show /sys/class/gpio/gpio40/value 1
	echo 5 > /sys/class/gpio/export
	echo low > /sys/class/gpio/gpio5/direction
	expect_eq "bank 0 direction" 0xffffffdf "$(mem_get d1500 0x04)"
	# driven by a caller that may not sleep
	echo "5 1" > $GA || fail "set line 5"
	expect_eq "line 5 set under a spin lock" 0x00000020 "$(mem_get d1500 0x0c)"
	echo 5 > $GA
	expect_eq "line 5 read under a spin lock" 1 "$(cat $GA)"
	expect_klog_clean
	echo 5 > /sys/class/gpio/unexport
	echo 40 > /sys/class/gpio/unexport
	echo -d1500 > $TD
	klog_has "unregister d1500 gpio success" || fail "no unregister line"
}

# events of the UIO device: its counter, awaited up to 3 s for N
uio_count() { cat /sys/class/uio/$UN/event; }
await_count() {
	local i=0
	while [ $(uio_count) -lt $1 ] && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
	uio_count
}
edge() { echo 0 > $L; echo 8 > $L; }

uio_events() {
	echo +uio > $TD || { fail "uio-irq device"; return; }
	UN=$(ls /sys/bus/platform/devices/uio-irq.0/uio/)
	E=/sys/bus/platform/devices/uio-irq.0/irq_enable
	L=/sys/kernel/debug/test_gpio/levels
	expect_eq "no event yet" 0 "$(uio_count)"
	edge
	expect_eq "event" 1 "$(await_count 1)"
	# the handler disabled the line: the next edge gives no event
	edge
	sleep 0.3
	expect_eq "edge while disabled" 1 "$(uio_count)"
	expect_store $E 2 EINVAL
	sleep 0.3
	expect_eq "still disabled" 1 "$(uio_count)"
	# enabling through the UIO device; an edge held while disabled may
	# be replayed, so the next edge makes two or three
	printf '\001\000\000\000' > /dev/$UN || fail "enable through the UIO device"
	edge
	n=$(await_count 2)
	[ $n -ge 2 ] || fail "no event after enabling ($n)"
	edge
	sleep 0.3
	n2=$(uio_count)
	expect_store $E 1 OK
	edge
	[ $(await_count $((n2 + 1))) -gt $n2 ] || fail "no event after irq_enable 1"
	echo -uio > $TD
}

unload() {
	rmmod gpio_atomic zt_k10 zt_k13 zt_k12 zt_testdata test_gpio || fail "rmmod"
}

run_case lpc_windows
run_case d1500_lines
run_case uio_events
run_case unload
summary
