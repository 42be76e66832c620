# modules: i2c-mux
# FPGA-controlled PCA954x mux zt_k09 on zt_k01's masters of the FPGA I2C
# master model: the internal switch of master 0 (i2c-2) and an external
# PCA9548 at 0x77 behind master 1 (i2c-3, channels as buses 40-47).
SUITE=zt_k09
TD=/sys/kernel/debug/zt_testdata/sets
FIM=/sys/kernel/debug/fpga_i2c_model

insmod $MODS/cpld_stub.ko chips=0x41 nr=20
modprobe zt_k01
modprobe zt_k09 g_fpga_pca954x_error=1 || echo "modprobe zt_k09 failed"
insmod $MODS/fpga_i2c_model.ko
modprobe zt_testdata
modprobe i2c-dev
echo +fpga0 > $TD
echo fpga0 > $FIM/attach
for p in "0 in1 55 1" "1 ext77.5 56 1" "1 ext77.2 57 1"; do
	echo "$p" > $FIM/plug || echo "plug $p failed"
done
for f in 0-in1-55 1-ext77.5-56 1-ext77.2-57; do
	dd if=/dev/urandom of=$FIM/$f bs=4096 count=1 2>/dev/null
done
klog_clear
echo +k01 > $TD || echo "masters failed"
echo +k09 > $TD || echo "muxes failed"

rm_clear() { echo > $RM/log; }
rm_writes() { awk '$2 == "W" && $3 == "fpga0" { printf "%s%s=%s", s, $4, $5; s = " " }' $RM/log; }
mem() { kmodtool read $FIM/$1 $(($2)) $3; }
# bus number of channel CH of the mux client DEV
chan_bus() { basename $(readlink /sys/bus/i2c/devices/$1/channel-$2) | sed 's/i2c-//'; }
nchans() { ls -d /sys/bus/i2c/devices/$1/channel-* 2>/dev/null | wc -l; }
bound() { [ -e /sys/bus/i2c/devices/$1/driver ]; }

channels() {
	while read dev want; do
		expect_eq "channels of $dev" $want "$(nchans $dev)"
	done <<-ROWS
	2-0070 2
	2-0071 4
	3-0077 8
	ROWS
	klog_has "registered 2 multiplexed busses for I2C switch zt_fpga_pca9542" || fail "no 9542 line"
	klog_has "registered 4 multiplexed busses for I2C switch zt_fpga_pca9546" || fail "no 9546 line"
	expect_eq "first fixed bus" 40 "$(chan_bus 3-0077 0)"
	expect_eq "last fixed bus" 47 "$(chan_bus 3-0077 7)"
}

refused() {
	bound 4-0072 && fail "flag 3 bound"
	klog_has "4-0072: pca9548_reset_mode is forcibly set to the hardware automatic reset mode." ||
		fail "no reset-mode line"
	klog_has "4-0072: Error: fpga 954x flag config error, value:0x3." || fail "no flag line"
	klog_has "probe of 4-0072 failed with error -22" || fail "flag 3 not -EINVAL"
	bound 20-0073 && fail "bound on another driver's adapter"
	# the driver core keeps -ENODEV quiet: the driver's own line tells it
	klog_has "20-0073: root adapter of i2c-20 is no fpga i2c master." || fail "no foreign-root line"
}

external() {
	rm_clear
	expect_eq "read behind channel 5" "$(mem 1-ext77.5-56 0x10 2)" \
		"$(kmodtool rdwr /dev/i2c-45 w56:10 r56:2)"
	expect_eq "select, transfer, deselect" \
		"60c=01 610=77 614=20 61c=56 620=10 634=00000002 630=01 638=03 60c=02 614=00" \
		"$(rm_writes)"
	# master 1 has no error vector: a device that does not answer is -EREMOTEIO
	expect_eq "another channel's device" "error EREMOTEIO" "$(kmodtool rdwr /dev/i2c-45 w57:10 r57:2)"
	expect_eq "it on its own channel" "$(mem 1-ext77.2-57 0x10 2)" \
		"$(kmodtool rdwr /dev/i2c-42 w57:10 r57:2)"
	expect_eq "behind the mux only" "error EREMOTEIO" "$(kmodtool rdwr /dev/i2c-3 w56:10 r56:2)"
}

internal() {
	b=$(chan_bus 2-0070 1)
	rm_clear
	expect_eq "read behind internal channel 1" "$(mem 0-in1-55 0x20 1)" \
		"$(kmodtool rdwr /dev/i2c-$b w55:20 r55:1)"
	expect_eq "select and deselect" "518=02 51c=55 520=20 534=00000001 530=01 538=03 518=00" \
		"$(rm_writes)"
	expect_eq "channel 0" "error ENXIO" "$(kmodtool rdwr /dev/i2c-$(chan_bus 2-0070 0) w55:20 r55:1)"
	# a failed mux write passes its error on and the transfer is not made
	echo $((0x518)) > $RM/fpga0/fail_write
	expect_eq "failed select" "error EIO" "$(kmodtool rdwr /dev/i2c-$b w55:20 r55:1)"
	echo 4294967295 > $RM/fpga0/fail_write
}

# The external switch unbound while transfers run through a channel, and
# with a channel's i2c-dev file open: the unbind waits for the close, and
# binding again brings the fixed buses back.
unbind() {
	D=/sys/bus/i2c/drivers/zt_fpga_pca954x
	busy_unbind $D 3-0077 kmodtool rdwr /dev/i2c-45 w56:10 r56:2
	[ -e /sys/bus/i2c/devices/i2c-45 ] && fail "i2c-45 left after the unbind"
	echo 3-0077 > $D/bind || fail "bind 3-0077"
	expect_eq "read after binding again" "$(mem 1-ext77.5-56 0x10 2)" \
		"$(kmodtool rdwr /dev/i2c-45 w56:10 r56:2)"
	held_bus_unbind $D 3-0077 45
	echo 3-0077 > $D/bind || fail "bind 3-0077 again"
	expect_eq "last fixed bus" 47 "$(chan_bus 3-0077 7)"
}

unload() {
	echo -k09 > $TD
	rmmod zt_k09 || fail "rmmod zt_k09"
	[ -e /sys/bus/i2c/devices/i2c-40 ] && fail "i2c-40 left"
	echo -k01 > $TD
	rmmod zt_k01 || fail "rmmod zt_k01"
}

run_case channels
run_case refused
run_case external
run_case internal
run_case unbind
run_case unload
summary
