# Guest side of bench/kmod_fpga_i2c: zt_k01's master 0 in pcie mode on the
# FPGA I2C master model with an EEPROM at 0x50; 256-byte reads through the
# adapter (i2c-dev) and, as the floor, kmodtool issuing the same register
# sequence (busy check, two 128-byte bus reads) through /dev/fpga0 with
# pread/pwrite, in turns.
SUITE=kmod_fpga_i2c
N=${KMOD_FPGA_I2C_READS:-300}
TD=/sys/kernel/debug/zt_testdata/sets
FIM=/sys/kernel/debug/fpga_i2c_model

measure() {
	modprobe zt_k01 && insmod $MODS/fpga_i2c_model.ko && modprobe zt_testdata &&
		modprobe i2c-dev || { fail "modules"; return; }
	echo +fpga0 > $TD
	echo fpga0 > $FIM/attach
	echo "0 root 50 2" > $FIM/plug
	echo +k01 > $TD || { fail "masters"; return; }
	kmodtool eeread /dev/i2c-2 50 1 > /dev/null || { fail "adapter read"; return; }
	kmodtool fpgaseq /dev/fpga0 0x500 1 > /dev/null || { fail "sequence"; return; }
	for round in 1 2 3 4 5; do
		echo "adapter: $(kmodtool eeread /dev/i2c-2 50 $N)"
		echo "fpga0: $(kmodtool fpgaseq /dev/fpga0 0x500 $N)"
	done
	echo -k01 > $TD
}

run_case measure
