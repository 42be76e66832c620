# Shared part of the board-support suites: the host's /usr and the build
# tree come over 9p, the simulated board's files are named here.
QS=/sys/kernel/debug/qzctl_sim
SYSDIR=/sys/devices/qzctl_sim
DRIVER=/build/platform/utils/bsp/bsp_guest_driver
GOLDEN=/suite/golden
# The host's merged /usr: its loader and libraries under the /lib names.
[ -e /lib64 ] || ln -s /usr/lib64 /lib64
[ -e /lib/x86_64-linux-gnu ] || ln -s /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu

# qs_load CARD BOARD: the simulated card and its environment file
qs_load() {
	insmod $MODS/qzctl_sim.ko card=$1 || fail "qzctl_sim card=$1 did not load"
	mkdir -p /var/run/zuvex-platform-halvo
	{
		echo "board=$2"
		echo "cpctl=$SYSDIR/cpctl"
		echo "ioctl=$SYSDIR/ioctl"
		for p in $SYSDIR/pcon*; do echo "$(basename $p)=$p"; done
	} > /var/run/zuvex-platform-halvo/devices.conf
}

drv() { $DRIVER "$@" 2>&1; }
qs() { echo "$*" > $QS/ctl || fail "ctl '$*' refused"; }
clear_logs() { echo > $QS/write_log; echo > $QS/spi_log; }
# the write log without its times
writes() { awk '{ print $2 }' $QS/write_log | tr '\n' ' '; }

# expect_golden NAME COMMAND...: the command's output against golden/NAME
expect_golden() {
	name=$1
	shift
	drv "$@" > /tmp/$name
	if ! cmp -s /tmp/$name $GOLDEN/$name; then
		fail "$name differs from its golden file:"
		diff $GOLDEN/$name /tmp/$name | sed 's/^/  | /' | head -40
		# the whole output, byte for byte, for a new golden file
		base64 /tmp/$name | sed "s/^/  base64 $name /"
	fi
}
