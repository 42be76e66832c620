# Guest side of bench/kmod_fpga_i2c: zt_k01's master 0 in pcie mode on the
# FPGA I2C master model with an EEPROM at 0x50; 256-byte reads through the
# adapter (i2c-dev) and, as the floor, bench_floor issuing the same register
# sequence (busy check, two 128-byte bus reads) from a kernel loop through
# the same pcie-mode accessor of /dev/fpga0, in turns; for context, kmodtool
# issuing it from user space through /dev/fpga0 with pread/pwrite.
SUITE=kmod_fpga_i2c
N=${KMOD_FPGA_I2C_READS:-300}
TD=/sys/kernel/debug/zt_testdata/sets
FIM=/sys/kernel/debug/fpga_i2c_model
BF=/sys/kernel/debug/bench_floor/run

# floor N: the kernel loop's rate line
floor() {
	echo "fpga /dev/fpga0 0x500 $1" > $BF && cat $BF
}

measure() {
	modprobe zt_k01 && insmod $MODS/fpga_i2c_model.ko && modprobe zt_testdata &&
		modprobe i2c-dev || { fail "modules"; return; }
	echo +fpga0 > $TD
	echo fpga0 > $FIM/attach
	echo "0 root 50 2" > $FIM/plug
	echo +k01 > $TD || { fail "masters"; return; }
	kmodtool eeread /dev/i2c-2 50 1 > /dev/null || { fail "adapter read"; return; }
	kmodtool fpgaseq /dev/fpga0 0x500 1 > /dev/null || { fail "sequence"; return; }
	insmod $MODS/bench_floor.ko || { fail "bench_floor"; return; }
	floor 1 > /dev/null || { fail "kernel loop"; return; }
	for round in $(seq 7); do
		echo "adapter: $(kmodtool eeread /dev/i2c-2 50 $N)"
		echo "floor: $(floor $N)"
		echo "fpga0: $(kmodtool fpgaseq /dev/fpga0 0x500 $N)"
	done
	rmmod bench_floor || fail "rmmod bench_floor"
	echo -k01 > $TD
}

run_case measure
