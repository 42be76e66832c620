# Guest side of bench/kmod_switchboard_i2c: mrqk01 on a fake 10EE:7021 with
# the master model, SFP1's EEPROM at 0x50 behind channel 0 of the switch
# 0x72 on master 10; 256-byte reads through SFP1's adapter (i2c-dev) and, as
# the floor, bench_floor issuing the same register sequence from a kernel
# loop on the same BAR, in turns; for context, kmodtool issuing it from user
# space through the fwupgrade ioctls (one system call per register access).
SUITE=kmod_switchboard_i2c
N=${KMOD_SWITCHBOARD_READS:-200}
MM=/sys/kernel/debug/mrqk_model
EE=$MM/m10-72-0-50
BF=/sys/kernel/debug/bench_floor/run

# floor N: the kernel loop's rate line
floor() {
	echo "mrqk 10 0 72 0 50 $1" > $BF && cat $BF
}

measure() {
	modprobe regmodel && modprobe fake_pci && modprobe mrqk_model &&
		modprobe i2c-dev || { fail "modules"; return; }
	echo "7 10ee:7021 0000:0000 058000 m8000" > $FP/add || { fail "fake FPGA"; return; }
	echo p07b0 > $MM/attach
	echo "10 72" > $MM/switch
	echo "10 72 0 50" > $MM/plug
	kmodtool write $EE 0 $(seq 0 255 | awk '{ printf "%02x", $1 }') > /dev/null
	insmod $MODS/mrqk01.ko || { fail "mrqk01"; return; }
	# both paths read the EEPROM's bytes, through channel 0 of 0x72
	expect_eq "adapter bytes" "e0e1e2e3" "$(kmodtool xfer /dev/i2c-2 0x50 i2cblock r 0xe0 04 | tr -d ' ')"
	echo > $MM/log
	kmodtool fwseq /dev/fwupgrade 10 0 72 0 50 1 > /dev/null || { fail "sequence"; return; }
	expect_eq "sequence transfers" "10 72 w 01|10 50 w 00|10 50 r 00" \
		"$(head -n 3 $MM/log | cut -c1-10 | tr '\n' '|' | sed 's/|$//')"
	expect_eq "sequence's transfers and last bytes" "17 10 50 r e0 e1" "$(grep -c '' $MM/log) $(tail -n 1 $MM/log | cut -c1-13)"
	insmod $MODS/bench_floor.ko || { fail "bench_floor"; return; }
	# the kernel loop moves the same transfers as the ioctl sequence
	echo > $MM/log
	floor 1 > /dev/null || { fail "kernel loop"; return; }
	expect_eq "loop transfers" "10 72 w 01|10 50 w 00|10 50 r 00" \
		"$(head -n 3 $MM/log | cut -c1-10 | tr '\n' '|' | sed 's/|$//')"
	expect_eq "loop's transfers and last bytes" "17 10 50 r e0 e1" "$(grep -c '' $MM/log) $(tail -n 1 $MM/log | cut -c1-13)"
	kmodtool smbread /dev/i2c-2 50 1 > /dev/null || { fail "adapter read"; return; }
	for round in $(seq 7); do
		echo "adapter: $(kmodtool smbread /dev/i2c-2 50 $N)"
		echo "floor: $(floor $N)"
		echo "fwupgrade: $(kmodtool fwseq /dev/fwupgrade 10 0 72 0 50 $N)"
	done
	rmmod bench_floor || fail "rmmod bench_floor"
	rmmod mrqk01 || fail "rmmod mrqk01"
}

run_case measure
