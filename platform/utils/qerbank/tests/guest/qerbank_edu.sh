# qemu: -machine q35 -vga none
# qemu: -device pcie-root-port,id=rp1,bus=pcie.0,addr=0x2.0,multifunction=on,chassis=1
# qemu: -device pcie-root-port,id=rp2,bus=pcie.0,addr=0x2.1,chassis=2
# qemu: -device pcie-root-port,id=rp3,bus=pcie.0,addr=0x2.2,chassis=3
# qemu: -device pcie-root-port,id=rp4,bus=pcie.0,addr=0x2.3,chassis=4
# qemu: -device pcie-root-port,id=rp5,bus=pcie.0,addr=0x3.0,chassis=5
# qemu: -device edu,bus=rp5
# qemu: -object memory-backend-ram,id=fpgamem,size=1M -device ivshmem-plain,memdev=fpgamem,bus=rp1
# share: /usr /usr
# share: {build} /build
# qerbank and fpgaflash on a real PCI device: qemu's edu device behind the
# root port at 00:03.0, whose four siblings before it take buses 1-4, so it
# is the board FPGA's 0000:05:00.0.  edu's register 0x00 reads 0x010000ed,
# 0x04 returns the complement of what was written and every unassigned
# register reads all ones.  Python is the host's, over 9p.
SUITE=qerbank_edu
RES=/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/resource0
MODDIR=/build/platform/utils/qerbank
FPGAFLASH=/build/platform/utils/fpgaflash/fpgaflash
# The host's merged /usr: its loader and libraries under the /lib names.
[ -e /lib64 ] || ln -s /usr/lib64 /lib64
[ -e /lib/x86_64-linux-gnu ] || ln -s /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu

# edu's PCI function, wherever the firmware numbered its bus.
edu_dev() {
	for d in /sys/bus/pci/devices/*; do
		[ "$(cat $d/vendor)" = 0x1234 ] && [ "$(cat $d/device)" = 0x11e8 ] && { echo $d; return; }
	done
}

# py CODE: runs CODE after "import qerbank as q"; stdout and stderr.
# When the firmware numbered the buses otherwise, a private mount namespace
# shows edu's resource0 at the fixed path.
py() {
	if [ -e $RES ] || [ -z "$EDU_REAL" ]; then
		PYTHONPATH=$MODDIR PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "import qerbank as q
$1" 2>&1
	else
		unshare -m sh -c '
			mount --bind "$1" /tmp/edu_resource0 &&
			mount -t tmpfs tmpfs /sys/devices/pci0000:00 &&
			mkdir -p "${2%/*}" && : > "$2" &&
			mount --bind /tmp/edu_resource0 "$2" &&
			PYTHONPATH=$3 PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 -c "import qerbank as q
$4"' _ "$EDU_REAL/resource0" $RES $MODDIR "$1" 2>&1
	fi
}

EDU=$(edu_dev)
EDU_REAL=
if [ -z "$EDU" ]; then
	echo "no edu device"
elif [ ! -e $RES ]; then
	echo "edu is $EDU, not at the fixed path: bind-mounted there"
	EDU_REAL=$EDU
	: > /tmp/edu_resource0
fi
# Nothing binds edu: turn its memory decoding on.
[ -z "$EDU" ] || echo 1 > $EDU/enable

release_before_init() {
	expect_eq "release" "False" "$(py 'print(q.hw_release())')"
}

registers() {
	out=$(py '
print(q.hw_init())
print(hex(q.hw_io(0)))
print(q.hw_io(4, 0x12345678))
print(hex(q.hw_io(4)))
print(hex(q.hw_io(4, 0x1FFFFFFFF)))
q.hw_io(4, 0x3_0000_0001)
print(hex(q.hw_io(4)))
q.hw_io(4, -1)
print(hex(q.hw_io(4)))
for off in (2, 0x80000):
    try:
        q.hw_io(off)
        print("no error at", hex(off))
    except ValueError:
        print("ValueError")
print(q.hw_release())
print(q.hw_release())')
	expect_eq "session" "True 0x10000ed None 0xedcba987 0xedcba987 0xfffffffe 0x0 ValueError ValueError True False" \
		"$(echo $out)"
}

documentation() {
	out=$(py '
print(repr(q.__doc__))
for f in (q.hw_init, q.hw_release, q.hw_io):
    print(f.__name__, repr(f.__doc__))')
	expect_eq "texts" "'1. hw_init():\\n   return value: True/False\\n2. hw_release():\\n   return value: True/False\\n3. hw_io(offset,[data])\\n   return value:\\n     In reading operation: data which is read from FPGA\\n     In writing operation: None\\n'
hw_init 'Initialize resources for accessing FPGA'
hw_release 'Release resources for accessing FPGA'
hw_io 'Access FPGA'" "$out"
}

# edu has no flash engine: its registers at 0x2000 read all ones, so the
# status shows the error bit at the first reading.
fpgaflash_on_edu() {
	dd if=/dev/zero of=/tmp/fw.bin bs=400 count=1 2>/dev/null
	res=$RES
	[ -z "$EDU_REAL" ] || res=$EDU_REAL/resource0
	out=$($FPGAFLASH $res /tmp/fw.bin)
	expect_eq "exit" 1 $?
	expect_eq "last line" "Program Error : error code ffffffff " "$(echo "$out" | tail -n 1)"
	expect_eq "status lines set" 16 "$(echo "$out" | grep -c '^debug : 1 ')"
	expect_eq "ready bit" "debug : 1 ready(1)/busy(0)" "$(echo "$out" | grep 'ready(1)')"
	echo "$out" | grep -q "^400 bytes read$" || fail "no '400 bytes read' in: $out"
	echo "$out" | grep -q "waiting status" && fail "waited although the error bit was set"
}

# fpgaflash's success path on a real PCI mapping: edu has nothing at 0x2000,
# so the memory BAR of an ivshmem device (1af4:1110) stands for the engine's
# block, its status preset to ready.  Plain memory keeps the last value each
# register was given: the last word, the strobe low and the reset held.
ivshmem_bar() {
	for d in /sys/bus/pci/devices/*; do
		[ "$(cat $d/vendor)" = 0x1af4 ] && [ "$(cat $d/device)" = 0x1110 ] && { echo $d; return; }
	done
}

# regs RESOURCE [STATUS]: the block's strobe, data, status and reset words,
# after presetting the status when given
regs() {
	/usr/bin/python3 -c '
import mmap, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_SYNC)
m = mmap.mmap(fd, 0x3000, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
if len(sys.argv) > 2:
    m[0x2000:0x2018] = bytes(24)
    m[0x2010:0x2014] = struct.pack("<I", int(sys.argv[2], 0))
w = [struct.unpack("<I", m[0x2000 + o:0x2004 + o])[0] for o in (0, 4, 0x10, 0x14)]
print(" ".join("%x" % v for v in w))' "$@"
}

fpgaflash_success_on_a_mapping() {
	bar=$(ivshmem_bar)
	[ -n "$bar" ] || { fail "no ivshmem device"; return; }
	echo 1 > $bar/enable
	expect_eq "preset" "0 0 80f8 0" "$(regs $bar/resource2 0x80f8)"
	printf '\022\064\126\170' > /tmp/fw.bin
	dd if=/dev/zero bs=3996 count=1 2>/dev/null >> /tmp/fw.bin
	printf '\336\255\276\357' >> /tmp/fw.bin
	out=$($FPGAFLASH $bar/resource2 /tmp/fw.bin)
	expect_eq "exit" 0 $?
	expect_eq "last line" "Programing is complete" "$(echo "$out" | tail -n 1)"
	expect_eq "progress lines" 10 "$(echo "$out" | grep -c '^ FPGA programing \.\.\. ')"
	expect_eq "one wait" 1 "$(echo "$out" | grep -c '^ waiting status to ready')"
	# strobe low, the last word, the status untouched, held in reset
	expect_eq "registers" "0 deadbeef 80f8 1" "$(regs $bar/resource2)"
}

without_device() {
	[ -n "$EDU" ] && echo 1 > $EDU/remove
	[ -e $RES ] && fail "$RES still there"
	EDU_REAL=
	expect_eq "init" "False" "$(py 'print(q.hw_init())')"
}

run_case release_before_init
run_case registers
run_case documentation
run_case fpgaflash_on_edu
run_case fpgaflash_success_on_a_mapping
run_case without_device
