# append: spidev.bufsiz=65536
# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# The board-support library on a simulated card 27: a divided 5 V rail,
# the PCON on the CPU-control FPGA's bus and the card's channel table.
SUITE=bsp_card27
. /suite/bsp_lib.sh
# the library's SPI messages against the byte pattern
qs_load 27 y8c raw_spi=1

divided_rail() {
	drv preset || fail "preset failed"
	# PELMOTH PCON 4 (index 3) VDD5_0: channel 9, 5000 mV through the /2 divider
	expect_eq "preset code" 0x0355 "$(drv readch 3 9 28)"
	clear_logs
	expect_eq "rc" "rc=0" "$(drv target 3 3 5020)"
	c=pcon3/channel9
	expect_eq "writes" "$c/volt_set_inv_reg=167 $c/volt_set_reg=856 $c/volt_set_inv_reg=166 $c/volt_set_reg=857 " "$(writes)"
	expect_eq "under" "rc=0" "$(drv under 3 3 4800)"
	expect_eq "under code" 0x0333 "$(drv readch 3 9 22)"
}

nodes_of_the_card() {
	for n in 0.1 0.2 1.1 1.2 1.3; do
		[ -c /dev/spidev$n ] || fail "no /dev/spidev$n"
	done
	[ -e /dev/spidev1.4 ] && fail "card 32's chip select present"
	clear_logs
	expect_eq "bus 0" "read8 rc=0 23" "$(drv spiread8 0 2)"
	expect_eq "log" "0.2 tx=12 rx=0 cs_change=0 0.2 tx= rx=1 cs_change=1 0.2 end 0 " \
		"$(grep -v '^$' $QS/spi_log | tr '\n' ' ')"
	expect_eq "bus 14 is bus 0" "read8 rc=0 13" "$(drv spiread8 14 1)"
}

channels() {
	expect_golden card27_channels.txt drv channels
}

run_case divided_rail
run_case nodes_of_the_card
run_case channels
rmmod qzctl_sim
