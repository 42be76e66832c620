# qemu: -machine q35 -vga none
# qemu: -device pcie-root-port,id=rp1,bus=pcie.0,addr=0x2.0,multifunction=on,chassis=1
# qemu: -device pcie-root-port,id=rp2,bus=pcie.0,addr=0x2.1,chassis=2
# qemu: -device pcie-root-port,id=rp3,bus=pcie.0,addr=0x2.2,chassis=3
# qemu: -device pcie-root-port,id=rp4,bus=pcie.0,addr=0x2.3,chassis=4
# qemu: -device pcie-root-port,id=rp5,bus=pcie.0,addr=0x3.0,chassis=5
# qemu: -device edu,bus=rp5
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
for off in (2, 0x80000):
    try:
        q.hw_io(off)
        print("no error at", hex(off))
    except ValueError:
        print("ValueError")
print(q.hw_release())
print(q.hw_release())')
	expect_eq "session" "True 0x10000ed None 0xedcba987 0xedcba987 0xfffffffe ValueError ValueError True False" \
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
run_case without_device
