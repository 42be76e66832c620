# qemu: -object memory-backend-ram,id=shm,size=1M -device ivshmem-plain,memdev=shm
# Morvant switchboard FPGA (mrqk01): a fake 10EE:7021 at slot 7 whose
# 32 KiB BAR 0 is a register model, and qemu's ivshmem-plain (also in the id
# table) with its 256-byte register BAR, which binds but is too short.
SUITE=mrqk01
W=p07b0
DEV=/sys/bus/pci/devices/007e:00:07.0
P=/sys/devices/platform/haldrun2
F=$P/FPGA
FW=/dev/fwupgrade
SFF=/sys/devices/virtual/haldrun2_fpga/sff_device

modprobe regmodel && modprobe fake_pci || fail "bench modules"

# The ivshmem function, kept away from the driver unless a case wants it.
IVSHMEM=
for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = "0x1af4:0x1110" ] && IVSHMEM=$d
done
[ -n "$IVSHMEM" ] && echo none > $IVSHMEM/driver_override

expect_mem() {
	expect_eq "register $1" "$(printf '0x%08x' $(($2)))" "$(mem_get $W $1)"
}
load_err() { if err=$(insmod $MODS/mrqk01.ko 2>&1); then echo OK; else errname "$err"; fi; }
# reg_ioctl CMD ADDR [VALUE]: the record after the ioctl as "VALUE ADDR"
# (hex, eight digits each), or the errno name
reg_ioctl() {
	out=$(kmodtool ioctl $FW $1 u64:0x$(printf '%08x%08x' $(($3 + 0)) $(($2))) 2>&1) ||
		{ echo "${out#error }"; return; }
	printf '%16s\n' "${out#* 0x}" | tr ' ' 0 | sed 's/^\(........\)/\1 /'
}

no_device() {
	[ -n "$IVSHMEM" ] || fail "no ivshmem function"
	klog_clear
	expect_eq "load without FPGA" ENODEV "$(load_err)"
	klog_has "FPGA PCIe device not found!" || fail "no not-found message"
	mod_loaded mrqk01 && fail "module left loaded"
}

ivshmem() {
	echo > $IVSHMEM/driver_override
	klog_clear
	insmod $MODS/mrqk01.ko || { fail "insmod"; return; }
	expect_eq "bound to" haldrun2_fpga_pci "$(basename $(readlink $IVSHMEM/driver))"
	for m in "data_mmio_start = " "data_mmio_len = 256" "FPGA PCIe driver probe OK." \
		"FPGA ioremap registers of size 256" "FPGA VERSION : " \
		"Initializing the switchboard driver" \
		"FPGA fw upgrade device node created correctly"; do
		klog_has "$m" || fail "no probe line '$m'"
	done
	klog_has "BAR 0 of 256 bytes cannot hold the registers" || fail "short BAR taken"
	[ -e $F ] && fail "register files on a short BAR"
	# the node reaches the 256 bytes there are, and nothing beyond
	expect_eq "ivshmem read beyond" EINVAL "$(reg_ioctl 0 0x100)"
	reg_ioctl 0 0xfc | grep -q "^........ 000000fc$" || fail "ivshmem last register"
	rmmod mrqk01 || fail "rmmod"
	grep -q haldrun2_fpga_pci /proc/iomem && fail "ivshmem regions left"
	echo none > $IVSHMEM/driver_override
}

bind() {
	echo "7 10ee:7021 0000:0000 058000 m8000" > $FP/add || fail "fake FPGA"
	mem_set $W 0x00 0x00020005
	mem_set $W 0x0c 0xfffffffe
	klog_clear
	insmod $MODS/mrqk01.ko || { fail "insmod"; return; }
	[ -e $DEV/driver ] || fail "not bound"
	grep -q haldrun2_fpga_pci /proc/iomem || fail "regions not claimed"
	klog_has "FPGA VERSION : 00020005" || fail "no version line"
	[ -c $FW ] || fail "no fwupgrade node"
	expect_eq "FPGA files" "dump getreg ready scratch setreg" "$(ls $F | tr '\n' ' ' | sed 's/ $//')"
	expect_mode $F/getreg 600
	expect_mode $F/setreg 200
	expect_mode $F/ready 444
	[ -e $P/SFF/SFP1 ] || fail "no SFF link to the cages"
}

fpga_files() {
	expect_show $F/ready 0
	mem_set $W 0x0c 1
	expect_show $F/ready 1
	mem_set $W 0x04 0xdeadbeef
	expect_show $F/scratch 0xdeadbeef
	expect_store $F/scratch 1234abcd OK
	expect_mem 0x04 0x1234abcd
	expect_store $F/scratch xyz EINVAL
	expect_mem 0x04 0x1234abcd
	expect_show $F/getreg 0x00020005	# offset 0 at probe
	expect_store $F/getreg 4 OK
	expect_show $F/getreg 0x1234abcd
	mem_set $W 0x7ffc 0xa5a5a5a5
	expect_store $F/getreg 7ffc OK
	expect_show $F/getreg 0xa5a5a5a5
	for bad in 8000 7ffd 6 zz; do
		expect_store $F/getreg $bad EINVAL
	done
	expect_show $F/getreg 0xa5a5a5a5
}

setreg() {
	mem_set $W 0x4000 0xffffff00
	expect_store $F/setreg "4000 10" OK
	expect_mem 0x4000 0x10
	mem_set $W 0x4000 0xffffffff
	expect_store $F/setreg "4000 10 8" OK
	expect_mem 0x4000 0xffffff10
	expect_store $F/setreg "4001 22 8" OK	# a byte needs no alignment
	expect_mem 0x4000 0xffff2210
	mem_set $W 0x4000 0
	for bad in "4000 10 16" "4000" "" "zz 10" "4002 10" "8000 1 8" "7ffd 1"; do
		expect_store $F/setreg "$bad" EINVAL
	done
	expect_mem 0x4000 0
	expect_store $F/setreg "7fff 5a 8" OK
	expect_eq "last byte" "5a" "$(kmodtool read $RM/$W/mem 0x7fff 1)"
}

dump() {
	mem_set $W 0x4000 0x04030201
	mem_set $W 0x4ffc 0xddccbbaa
	expect_eq "dump head" "01020304" "$(kmodtool read $F/dump 0 4)"
	expect_eq "dump tail" "aabbccdd" "$(kmodtool read $F/dump 4092 4)"
	expect_eq "dump past the end" "error EINVAL" "$(kmodtool read $F/dump 4090 16 2>&1)"
	expect_eq "whole dump" 4096 "$(cat $F/dump | wc -c)"
}

ioctls() {
	mem_set $W 0x10 0x11223344
	expect_eq "READREG" "11223344 00000010" "$(reg_ioctl 0 0x10)"
	expect_eq "WRITEREG" "cafef00d 00000014" "$(reg_ioctl 1 0x14 0xcafef00d)"
	expect_mem 0x14 0xcafef00d
	expect_eq "last register" "5aa5a5a5 00007ffc" "$(reg_ioctl 0 0x7ffc)"
	mem_set $W 0x0 0x55
	# (command 2 is the VFS's own block-size query and never gets here)
	for c in "3 0" "0x100 0" "0 0x8000" "1 0x8000" "0 0x7ffe" "1 2"; do
		expect_eq "ioctl $c" EINVAL "$(reg_ioctl $c 0x99)"
	done
	expect_mem 0x0 0x55
	expect_mem 0x14 0xcafef00d
	expect_eq "bad pointer" "error EFAULT" "$(kmodtool ioctl $FW 0 int:1 2>&1)"
}

ports() {
	n=$(ls -d $SFF/SFP* $SFF/QSFP* | wc -l)
	expect_eq "port devices" 56 "$n"
	for p in SFP48 QSFP1 QSFP8; do [ -d $SFF/$p ] || fail "no $p"; done
	for a in qsfp_modirq qsfp_modprs sfp_txfault sfp_rxlos sfp_modabs; do
		expect_mode $SFF/QSFP3/$a 444
	done
	for a in qsfp_lpmode qsfp_reset sfp_txdisable; do
		expect_mode $SFF/SFP2/$a 644
	done
	# status of port 5 (SFP5) at 0x4044, of port 56 (QSFP8) at 0x4374
	mem_set $W 0x4044 0x00000025
	mem_set $W 0x4374 0x00000012
	for row in "SFP5 qsfp_modirq 1" "SFP5 qsfp_modprs 0" "SFP5 sfp_txfault 1" \
		"SFP5 sfp_rxlos 0" "SFP5 sfp_modabs 1" "QSFP8 qsfp_modprs 1" \
		"QSFP8 sfp_rxlos 1" "QSFP8 sfp_modabs 0" "SFP4 qsfp_modprs 0"; do
		set -- $row
		expect_show $SFF/$1/$2 $3
	done
	mem_set $W 0x4040 0x80000001
	expect_store $SFF/SFP5/qsfp_reset 1 OK
	expect_mem 0x4040 0x80000011
	expect_show $SFF/SFP5/qsfp_reset 1
	expect_store $SFF/SFP5/sfp_txdisable 0 OK
	expect_mem 0x4040 0x80000010
	expect_store $SFF/QSFP8/qsfp_lpmode 0x2 OK
	expect_mem 0x4370 0x40
	expect_store $SFF/QSFP8/qsfp_lpmode -1 OK
	expect_mem 0x4370 0x40
	expect_store $SFF/QSFP8/qsfp_lpmode 0 OK
	expect_mem 0x4370 0
	expect_store $SFF/SFP5/qsfp_reset on EINVAL
	expect_mem 0x4040 0x80000010
	expect_mem 0x4030 0
}

unload() {
	rmmod mrqk01 || fail "rmmod"
	grep -q haldrun2_fpga_pci /proc/iomem && fail "regions left"
	[ -e $P ] && fail "platform device left"
	[ -e /sys/class/haldrun2_fpga ] && fail "class left"
	[ -e $FW ] && fail "node left"
	insmod $MODS/mrqk01.ko || fail "insmod again"
	expect_show $F/scratch 0x1234abcd
	expect_show $SFF/SFP5/qsfp_reset 1
	rmmod mrqk01 || fail "rmmod again"
	echo 7 > $FP/remove
}

run_case no_device
run_case ivshmem
run_case bind
run_case fpga_files
run_case setreg
run_case dump
run_case ioctls
run_case ports
run_case unload
