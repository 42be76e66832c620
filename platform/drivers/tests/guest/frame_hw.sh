# qemu: -device pc-testdev
# qemu: -object memory-backend-ram,id=ftmem,size=1M -device ivshmem-plain,memdev=ftmem
# The attribute frame's own accessors on emulated hardware, with no register
# model loaded: port I/O on the 32-bit register of qemu's pc-testdev at
# 0xe0 (byte lanes of one word), read back through /dev/port too, and MMIO
# on the RAM BAR of an ivshmem device in big- and little-endian order, each
# order checked through the other one over the same memory.
SUITE=frame_hw
PORT=0xe0
PD=/sys/bus/platform/devices/frame_test_io
PCIDRV=/sys/bus/pci/drivers/frame_test

ivshmem_dev() {
	for d in /sys/bus/pci/devices/*; do
		[ "$(cat $d/vendor)" = 0x1af4 ] && [ "$(cat $d/device)" = 0x1110 ] && { echo $d; return; }
	done
}

# shows D FILE...: the files' texts, space separated
shows() {
	d=$1
	shift
	for f in "$@"; do printf '%s ' "$(show $d/$f)"; done | sed 's/ $//'
}

port_io() {
	mod_loaded regmodel && fail "register models loaded"
	modprobe frame_test hw=1 io=$PORT io_len=4 || { fail "modprobe frame_test"; return; }
	[ -e $PD/driver ] || { fail "port device not bound"; return; }
	grep -q "00e0-00e3 : frame_test_io" /proc/ioports || fail "ports not claimed"

	# one 32-bit outl, seen as its byte lanes, halves and by inb
	expect_store $PD/w0 11223344 OK
	expect_eq "bytes" "44 33 22 11" "$(shows $PD b0 b1 b2 b3)"
	expect_eq "halves" "0x3344 0x1122" "$(shows $PD h0 h2)"
	expect_eq "/dev/port" 44332211 "$(kmodtool read /dev/port $((PORT)) 4)"
	expect_show $PD/w0 0x11223344

	# byte and half stores replace their lanes only
	expect_store $PD/b1 a5 OK
	expect_store $PD/h2 beef OK
	expect_show $PD/w0 0xbeefa544
	expect_eq "/dev/port after stores" 44a5efbe "$(kmodtool read /dev/port $((PORT)) 4)"

	# a field of the word: read-modify-write through inl and outl
	expect_store $PD/nbit 31 OK
	expect_show $PD/w0 0xbeefbf44
	expect_store $PD/nbit 0 OK
	expect_show $PD/w0 0xbeef8144
	expect_store $PD/nbit 32 EINVAL
	expect_show $PD/w0 0xbeef8144

	# outside the four ports: refused before any access
	expect_eq "outside" EINVAL "$(show $PD/outside)"
	expect_store $PD/outside 1 EINVAL
	expect_eq "/dev/port at the end" 4481efbe "$(kmodtool read /dev/port $((PORT)) 4)"

	rmmod frame_test || fail "rmmod frame_test"
	grep -q frame_test /proc/ioports && fail "ports left claimed"
}

# bind_order ORDER: frame_test (hw=1, BAR 2) bound to the ivshmem device
# with big-endian (1) or little-endian (0) registers
bind_order() {
	echo "1af4 1110 ffffffff ffffffff 0 0 $1" > $PCIDRV/new_id || fail "new_id $1"
	[ -e $DEV/driver ] || fail "ivshmem not bound (order $1)"
}

unbind_order() {
	echo $(basename $DEV) > $PCIDRV/unbind
	echo "1af4 1110 ffffffff ffffffff 0 0" > $PCIDRV/remove_id || fail "remove_id"
	[ -e $DEV/driver ] && fail "ivshmem still bound"
}

mmio_orders() {
	DEV=$(ivshmem_dev)
	[ -n "$DEV" ] || { fail "no ivshmem device"; return; }
	modprobe frame_test hw=1 bar=2 || { fail "modprobe frame_test"; return; }
	[ -e $DEV/driver ] && fail "bound without an id"

	# big-endian: iowrite32be puts the high byte first in memory
	bind_order 1
	expect_store $DEV/w0 a1b2c3d4 OK
	expect_eq "bytes (be)" "a1 b2 c3 d4" "$(shows $DEV b0 b1 b2 b3)"
	expect_eq "halves (be)" "0xa1b2 0xc3d4" "$(shows $DEV h0 h2)"
	expect_show $DEV/w0 0xa1b2c3d4
	expect_store $DEV/nbit 0 OK
	expect_show $DEV/w0 0xa1b2c1d4
	expect_store $DEV/h2 5566 OK
	expect_eq "bytes after a half (be)" "a1 b2 55 66" "$(shows $DEV b0 b1 b2 b3)"
	grep -q "frame_test" /proc/iomem || fail "BAR not claimed"
	unbind_order

	# the same memory in little-endian order
	bind_order 0
	expect_show $DEV/w0 0x6655b2a1
	expect_eq "halves (le)" "0xb2a1 0x6655" "$(shows $DEV h0 h2)"
	expect_store $DEV/w0 01020304 OK
	expect_eq "bytes (le)" "04 03 02 01" "$(shows $DEV b0 b1 b2 b3)"
	expect_store $DEV/nbit 31 OK
	expect_show $DEV/w0 0x01023f04
	unbind_order

	# and read back big-endian
	bind_order 1
	expect_show $DEV/w0 0x043f0201
	expect_eq "outside" EINVAL "$(show $DEV/outside)"
	expect_store $DEV/outside 1 EINVAL
	unbind_order

	rmmod frame_test || fail "rmmod frame_test"
	grep -q frame_test /proc/iomem && fail "BAR left claimed"
	expect_klog_clean
}

run_case port_io
run_case mmio_orders
