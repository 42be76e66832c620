# FPGA I2C adapter zt_k01 on the FPGA I2C master model: masters 0 and 1 in
# pcie mode (i2c-2, i2c-3), 2 in file mode (i2c-4), 3 in indirect mode
# through the window /dev/fwin (i2c-5).
SUITE=zt_k01
TD=/sys/kernel/debug/zt_testdata/sets
FIM=/sys/kernel/debug/fpga_i2c_model

modprobe zt_k01 g_zt_fpga_i2c_error=1 || echo "modprobe zt_k01 failed"
insmod $MODS/fpga_i2c_model.ko
insmod $MODS/indirect_model.ko
modprobe zt_testdata
modprobe i2c-dev
echo +fpga0 > $TD
echo fpga0 > $FIM/attach
for p in "0 root 50 2" "0 root 51 1" "1 root 51 1" "2 root 51 1" "3 root 51 1"; do
	echo "$p" > $FIM/plug || echo "plug $p failed"
done
for f in 0-root-50 0-root-51 2-root-51 3-root-51; do
	dd if=/dev/urandom of=$FIM/$f bs=4096 count=16 2>/dev/null
done
echo +cpld1 > $TD
echo "cpld1 fpga0 1 10 14 15 16 1a" > /sys/kernel/debug/indirect_model/attach
echo +fwin > $TD
echo +k01 > $TD || echo "masters failed"

rm_clear() { echo > $RM/log; }
# register writes of fpga0 as "off=val ...", and the offsets it read
rm_writes() { awk '$2 == "W" && $3 == "fpga0" { printf "%s%s=%s", s, $4, $5; s = " " }' $RM/log; }
rm_reads() { awk '$2 == "R" && $3 == "fpga0" { printf "%s%s", s, $4; s = " " }' $RM/log; }
rm_time() { awk -v w="$1" '$2 == "W" && $3 == "fpga0" && $4 "=" $5 == w { print $1; exit }' $RM/log; }
mem() { kmodtool read $FIM/$1 $(($2)) $3; }

# bus device-file write-order-of-a-4-byte-read-at-0x10
write_order() {
	while read bus dev order; do
		rm_clear
		expect_eq "i2c-$bus read" "$(mem $dev 0x10 4)" "$(kmodtool rdwr /dev/i2c-$bus w51:10 r51:4)"
		expect_eq "i2c-$bus write order" "$order" "$(rm_writes)"
	done <<-ROWS
	2 0-root-51 51c=51 520=10 534=00000004 530=01 538=03
	4 2-root-51 71c=51 720=10 734=00000004 730=01 738=03
	5 3-root-51 81c=51 820=10 834=04 835=00 836=00 837=00 830=01 838=03
	ROWS
	rm_clear
	expect_eq "write" ok "$(kmodtool rdwr /dev/i2c-2 w51:20ab)"
	expect_eq "write order" "51c=51 534=00000002 530=00 580=20 581=ab 538=02" "$(rm_writes)"
	expect_eq "written byte" ab "$(mem 0-root-51 0x20 1)"
}

# a read longer than the buffer after an address goes in 128-byte pieces
split_reads() {
	rm_clear
	expect_eq "300 bytes at 0x00f0" "$(mem 0-root-50 0xf0 300)" \
		"$(kmodtool rdwr /dev/i2c-2 w50:00f0 r50:300)"
	expect_eq "addresses of the pieces" "520=f0 521=00 520=70 521=01 520=f0 521=01" \
		"$(rm_writes | tr ' ' '\n' | grep -E '^52[01]=' | paste -sd ' ')"
	expect_eq "lengths of the pieces" "534=00000080 534=00000080 534=0000002c" \
		"$(rm_writes | tr ' ' '\n' | grep '^534=' | paste -sd ' ')"
	rm_clear
	kmodtool rdwr /dev/i2c-2 w51:f0 r51:300 > /dev/null || fail "1-byte address read"
	expect_eq "1-byte address: no carry" "520=f0 520=70 520=f0" \
		"$(rm_writes | tr ' ' '\n' | grep '^520=' | paste -sd ' ')"
}

busy() {
	echo 1 > $FIM/stuck
	rm_clear
	expect_eq "busy master with reset" "error EAGAIN" "$(kmodtool rdwr /dev/i2c-2 w51:00 r51:1)"
	expect_eq "reset writes" "80=5a5a0001 80=5a5a0000 500=4e 504=7c 508=7c" "$(rm_writes)"
	t1=$(rm_time 80=5a5a0001) t2=$(rm_time 80=5a5a0000) t3=$(rm_time 500=4e)
	[ $((t2 - t1)) -ge 9 ] || fail "reset held $((t2 - t1)) ms"
	[ $((t3 - t2)) -ge 19 ] || fail "init $((t3 - t2)) ms after the release"
	rm_clear
	expect_eq "busy master without reset" "error EAGAIN" "$(kmodtool rdwr /dev/i2c-3 w51:00 r51:1)"
	expect_eq "registers touched" "" "$(rm_writes)"
	expect_eq "registers read" "63c" "$(rm_reads)"
	echo 0 > $FIM/stuck
	expect_eq "after the reset" "$(mem 0-root-51 0 1)" "$(kmodtool rdwr /dev/i2c-2 w51:00 r51:1)"
}

params_check() {
	kmodtool write $RM/fpga0/mem $((0x604)) 00 > /dev/null
	klog_clear
	rm_clear
	kmodtool rdwr /dev/i2c-3 w51:00 r51:1 > /dev/null || fail "transfer after a lost value"
	expect_eq "re-initialised first" "600=4e 604=7c 608=7c 61c=51" \
		"$(rm_writes | cut -d' ' -f1-4)"
	klog_has "fpga i2c params check failed, try to reinitialize." || fail "no check line"
	rm_clear
	kmodtool rdwr /dev/i2c-3 w51:00 r51:1 > /dev/null || fail "transfer"
	expect_eq "nothing to re-initialise" "61c=51" "$(rm_writes | cut -d' ' -f1)"
}

errors() {
	while read bus cause want; do
		echo $cause > $FIM/error
		expect_eq "cause $cause on i2c-$bus" "error $want" "$(kmodtool rdwr /dev/i2c-$bus w51:00 r51:1)"
	done <<-ROWS
	2 1 ETIMEDOUT
	2 2 EDEADLK
	2 3 ENXIO
	2 9 EREMOTEIO
	3 1 EREMOTEIO
	ROWS
	echo 0 > $FIM/error
	expect_eq "no device" "error ENXIO" "$(kmodtool rdwr /dev/i2c-2 w33:00 r33:1)"
	kmodtool write $FIM/0-root-51 $((0x40)) 21 > /dev/null
	expect_eq "block count 33" "error EPROTO" "$(kmodtool xfer /dev/i2c-2 0x51 block r 0x40)"
	kmodtool write $FIM/0-root-51 $((0x40)) 03aabbcc > /dev/null
	case "$(kmodtool xfer /dev/i2c-2 0x51 block r 0x40)" in
	error*) fail "block count 3 refused" ;;
	esac
}

# refused before any register access
bad_input() {
	long=$(printf '%034d' 0)
	while IFS='|' read what msgs; do
		rm_clear
		expect_eq "$what" "error EINVAL" "$(kmodtool rdwr /dev/i2c-2 $msgs)"
		expect_eq "$what: accesses" "" "$(grep fpga0 $RM/log)"
	done <<-ROWS
	three messages|w51:00 r51:1 r51:1
	read then write|r51:1 w51:00
	17-byte address|w50:$long r50:1
	read past the buffer|r51:129
	ROWS
}

i2cdump_file_mode() {
	row=$(i2cdump -y 4 0x51 b | grep '^10:' | cut -c5-51 | tr -d ' ')
	expect_eq "row 0x10 of i2cdump" "$(mem 2-root-51 0x10 16)" "$row"
}

# a master unbound while transfers run on it, then bound again
# a failed register access of master 0: the transfer fails with EIO and
# the access is logged
access_lines() {
	while read file off msgs line; do
		echo $((0x$off)) > $RM/fpga0/$file
		klog_clear
		expect_eq "$file at $off" "error EIO" "$(kmodtool rdwr /dev/i2c-2 $msgs)"
		echo 4294967295 > $RM/fpga0/$file
		klog_has "$line" || fail "no line of $file at $off"
	done <<-ROWS
	fail_write 51c w51:00 fpga reg write failed, dev name:/dev/fpga0, offset:0x51c
	fail_write 534 w51:00 fpga reg write 32 failed, dev name:/dev/fpga0, offset:0x534
	ROWS
}

busy_unbind_master() {
	drv=/sys/bus/platform/drivers/zt-fpga-i2c
	dev=$(basename "$(dirname "$(readlink -f /sys/bus/i2c/devices/i2c-2)")")
	busy_unbind $drv $dev kmodtool rdwr /dev/i2c-2 w51:10 r51:4
	[ -e /sys/bus/i2c/devices/i2c-2 ] && fail "i2c-2 left"
	echo $dev > $drv/bind || fail "bind $dev"
	expect_eq "read after a bind" "$(mem 0-root-51 0x10 4)" "$(kmodtool rdwr /dev/i2c-2 w51:10 r51:4)"
}

unload() {
	echo -k01 > $TD
	rmmod zt_k01 || fail "rmmod zt_k01"
	for b in 2 3 4 5; do
		[ -e /sys/bus/i2c/devices/i2c-$b ] && fail "i2c-$b left"
	done
}

run_case write_order
run_case split_reads
run_case busy
run_case params_check
run_case errors
run_case bad_input
run_case access_lines
run_case i2cdump_file_mode
run_case busy_unbind_master
run_case unload
summary
