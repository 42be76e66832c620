# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# clockfw's download on a kernel with spidev's stock 4096-byte buffer: the
# image's 32768-byte bursts cannot pass, so nothing is sent.
SUITE=clockfw_stock
. /suite/bsp_lib.sh
qs_load 27 y8c

refused() {
	expect_eq "buffer" 4096 "$(cat /sys/module/spidev/parameters/bufsiz)"
	echo > $QS/clock/log
	out=$($TOOLS/clockfw_test -d)
	expect_eq "status" 1 $?
	expect_eq "text" "devIdx 0: a burst of 32770 bytes does not fit the spidev buffer of 4096 bytes; nothing downloaded" \
		"$(echo "$out" | tail -n 1)"
	expect_eq "nothing sent" "" "$(grep . $QS/clock/log)"
	expect_eq "no message" "" "$(grep '^0\.1 ' $QS/spi_log)"
}

run_case refused
rmmod qzctl_sim
