# Shared part of the board-support suites: the host's /usr and the build
# tree come over 9p, the simulated board's files are named here.
QS=/sys/kernel/debug/qzctl_sim
SYSDIR=/sys/devices/qzctl_sim
DRIVER=/build/platform/utils/bsp/bsp_guest_driver
GOLDEN=/suite/golden
# The host's merged /usr: its loader and libraries under the /lib names.
[ -e /lib64 ] || ln -s /usr/lib64 /lib64
[ -e /lib/x86_64-linux-gnu ] || ln -s /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu

# qs_load CARD BOARD [PARAM...]: the simulated card and its environment file
qs_load() {
	card=$1
	board=$2
	shift 2
	insmod $MODS/qzctl_sim.ko card=$card "$@" || fail "qzctl_sim card=$card did not load"
	mkdir -p /var/run/zuvex-platform-halvo
	{
		echo "board=$board"
		echo "cpctl=$SYSDIR/cpctl/"
		echo "ioctl=$SYSDIR/ioctl/"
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
	"$@" > /tmp/$name 2>&1
	if ! cmp -s /tmp/$name $GOLDEN/$name; then
		fail "$name differs from its golden file:"
		diff $GOLDEN/$name /tmp/$name | sed 's/^/  | /' | head -40
	fi
}

# The tools and their event-log memories.
TOOLS=/build/platform/utils/bsp
EL=$QS/eventlog
# image PCON [KEY]: the PCON's memory built from the JSON description on
# stdin; with a KEY built once and kept for the next call with that key
image() {
	if [ -n "$2" ] && [ -f /tmp/image.$2 ]; then
		cat /tmp/image.$2 > $EL/pcon$1
		return
	fi
	python3 /suite/eventlog_image.py - > /tmp/image.new || fail "no image for pcon$1"
	cat /tmp/image.new > $EL/pcon$1
	[ -n "$2" ] && mv /tmp/image.new /tmp/image.$2
}
# record PCON SLOT mini|full: the host record stored in a slot, as
# "power_cycle=P reset_cycles=R reason=X power_on=T crc=ok|bad"
record() {
	at=$(($2 * 128 + 96))
	[ $3 = mini ] && at=$(($2 * 128 + 44))
	od -An -tu1 -v -j $at -N 32 $EL/pcon$1 | awk '
		{ for (i = 1; i <= NF; i++) b[n++] = $i }
		function le(from, len,   v, i) { v = 0; for (i = len - 1; i >= 0; i--) v = v * 256 + b[from + i]; return v }
		END {
			crc = 255
			for (i = 0; i < 31; i++) {
				crc = xor(crc, b[i])
				for (k = 0; k < 8; k++)
					crc = and(and(crc, 128) ? xor(lshift(crc, 1), 7) : lshift(crc, 1), 255)
			}
			printf "power_cycle=%.0f reset_cycles=%.0f reason=%d power_on=%.0f crc=%s\n", le(0, 4), le(4, 4),
				b[8], le(16, 8), crc == b[31] ? "ok" : "bad"
		}'
}
# messages that reached a memory its PCON held, over all PCONs
violations() {
	awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^violations=/) n += substr($i, 12) } END { print n + 0 }' $EL/status
}
# write messages in the SPI log not followed at once by write-disable
unfinished_writes() {
	awk '/ tx=/ { if (w && $2 != "tx=04") bad++; w = ($2 ~ /^tx=02/) } END { print bad + w }' $QS/spi_log
}
# expect_ctime WHAT FIRST LAST TEXT: TEXT is the C library's ctime form of
# a second from FIRST to LAST
expect_ctime() {
	t=$2
	while [ $t -le $3 ]; do
		[ "$4" = "$(date -u -d @$t '+%a %b %e %H:%M:%S %Y')" ] && return
		t=$((t + 1))
	done
	fail "$1: '$4' is no time from $(date -u -d @$2) to $(date -u -d @$3)"
}
