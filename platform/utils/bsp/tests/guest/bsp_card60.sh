# append: spidev.bufsiz=65536
# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# The board-support library on a simulated card 60: rail set-points through
# the write log, limits, missing files, spidev messages and the displays.
SUITE=bsp_card60
. /suite/bsp_lib.sh
# the library's SPI messages against the byte pattern
qs_load 60 y9 raw_spi=1

preset_board() {
	drv preset || fail "preset failed"
	expect_eq "applied target follows" 0x0155 "$(drv readch 2 1 28)"
}

target_steps() {
	# VDD1_0 (PCON 4, channel 1) from code 341 to 351: 1028 mV
	clear_logs
	expect_eq "rc" "rc=0" "$(drv target 2 1 1028)"
	c=pcon2/channel1
	expect_eq "writes" "$c/volt_set_inv_reg=679 $c/volt_set_reg=344 $c/volt_set_inv_reg=676 $c/volt_set_reg=347 $c/volt_set_inv_reg=673 $c/volt_set_reg=350 $c/volt_set_inv_reg=672 $c/volt_set_reg=351 " "$(writes)"
	expect_eq "measured follows" 0x015f "$(drv readch 2 1 28)"
	clear_logs
	expect_eq "back" "rc=0" "$(drv target 2 1 1000)"
	expect_eq "steps back" 8 "$(wc -l < $QS/write_log)"
	expect_eq "measured back" 0x0155 "$(drv readch 2 1 28)"
}

target_outside_trim() {
	clear_logs
	out=$(drv target 2 1 1100)
	expect_eq "message" "Target voltage 1100 mv is not allowed on rail VDD1_0, max trim +/-93
rc=-1" "$out"
	expect_eq "nothing written" "" "$(writes)"
}

under_low_target() {
	# a 700 mV target: the request gives way to target - 60
	qs set pcon2/channel1/volt_set_reg ef
	qs set pcon2/channel1/volt_set_inv_reg 310
	qs set pcon2/channel1/measured_volt_reg ef
	clear_logs
	expect_eq "rc" "rc=0" "$(drv under 2 1 500)"
	expect_eq "writes" "pcon2/channel1/under_volt_set_inv_reg=805 pcon2/channel1/under_volt_set_reg=218 " "$(writes)"
	drv preset > /dev/null
}

limits_near_measured() {
	clear_logs
	expect_eq "under" "Ignoring request under voltage limit 995 mv on rail VDD1_0
rc=-1" "$(drv under 2 1 995)"
	expect_eq "over" "Ignoring request over voltage limit 1004 mv exceeds current 999 mv on rail VDD1_0
rc=-1" "$(drv over 2 1 1004)"
	expect_eq "nothing written" "" "$(writes)"
	expect_eq "over accepted" "rc=0" "$(drv over 2 1 1100)"
	expect_eq "over writes" "pcon2/channel1/over_volt_set_inv_reg=648 pcon2/channel1/over_volt_set_reg=375 " "$(writes)"
}

limits_unread_voltage() {
	qs fail_read pcon2/channel1/measured_volt_reg 1
	clear_logs
	out=$(drv under 2 1 900)
	expect_eq "rc" "rc=-1" "$(echo "$out" | tail -n 1)"
	expect_eq "nothing written" "" "$(writes)"
	qs fail_read pcon2/channel1/measured_volt_reg 0
}

absent_and_failing_files() {
	qs absent pcon2/channel3/misc_reg 1
	[ -e $SYSDIR/pcon2/channel3/misc_reg ] && fail "file still there"
	expect_eq "absent" 0xffff "$(drv readch 2 3 58)"
	qs absent pcon2/channel3/misc_reg 0
	expect_eq "restored" 0x0003 "$(drv readch 2 3 58)"
	qs fail_read pcon2/channel3/misc_reg 1
	expect_eq "read error" 0xffff "$(drv readch 2 3 58)"
	qs fail_read pcon2/channel3/misc_reg 0
	expect_eq "hex refused" "EINVAL" "$(store_raw $SYSDIR/pcon2/channel3/start_time_reg 0x10)"
	expect_eq "too large refused" "EINVAL" "$(store_raw $SYSDIR/pcon2/channel3/start_time_reg 65536)"
	qs fail_write pcon2/channel3/start_time_reg 1
	expect_eq "write error" "EIO" "$(store_raw $SYSDIR/pcon2/channel3/start_time_reg 5)"
	qs fail_write pcon2/channel3/start_time_reg 0
}

current_samples() {
	# sample by sample: 400 and 426 count 0, then 428..441
	qs samples pcon2/channel1/measured_current_reg 190 1aa 1ac 1ad 1ae 1af 1b0 1b1 1b2 1b3 1b4 1b5 1b6 1b7 1b8 1b9
	expect_eq "average" "rc=0 ma=299" "$(drv current 2 1)"
	qs set pcon2/channel1/current_multiplier_reg 100
	out=$(drv current 2 1)
	expect_eq "divisor 0" "rc=-1 ma=0" "$(echo "$out" | tail -n 1)"
	qs set pcon2/channel1/current_multiplier_reg 140
	qs set pcon2/channel1/measured_current_reg 1f5
}

spi_messages() {
	clear_logs
	out=$(drv spi 1 1)
	expect_eq "results" "read8 rc=0 53
readblock rc=0 53 54 55 56 57 58 59 5a
write16 rc=0
write8 rc=0
writenread8.0 rc=0 53
writenread8.1 rc=0 53
writenread8.2 rc=0 53
writenread8.3 rc=0 53
writenread8.4 rc=0 53
writeblock rc=0
opens=1" "$out"
	expect_eq "transfers" "1.1 tx=12 rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=01020304 rx=0 cs_change=0
1.1 tx= rx=8 cs_change=1
1.1 end 0
1.1 tx=abcd rx=0 cs_change=1
1.1 end 0
1.1 tx=5a rx=0 cs_change=1
1.1 end 0
1.1 tx= rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=44 rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=3344 rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=223344 rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=11223344 rx=0 cs_change=0
1.1 tx= rx=1 cs_change=1
1.1 end 0
1.1 tx=010203040506 rx=0 cs_change=1
1.1 end 0" "$(grep -v '^$' $QS/spi_log)"
}

spi_failures() {
	qs spi_fail 0 1
	expect_eq "failed message" "spiRead8(): spi_xfer failed with -1 (Input/output error)
read8 rc=-1 00" "$(drv spiread8 0 2)"
	expect_eq "next one" "read8 rc=0 23" "$(drv spiread8 0 2)"
	expect_eq "no node" "spiRead8(): spi_xfer failed with -1 (Bad file descriptor)
read8 rc=-1 00" "$(drv spiread8 0 5)"
	expect_eq "buffer-sized block" "readblock rc=0" "$(drv spiblock 1 2 65536)"
	expect_eq "beyond the buffer" "spiReadBlock(): spi_xfer failed with -1 (Message too long)
readblock rc=-1" "$(drv spiblock 1 2 65537)"
	expect_eq "empty block" "readblock rc=0" "$(drv spiblock 1 2 0)"
}

displays() {
	expect_golden card60_channels.txt drv channels
	expect_golden card60_rail_tables.txt drv railtables
	expect_golden card60_device_info.txt drv deviceinfo
}

run_case preset_board
run_case target_steps
run_case target_outside_trim
run_case under_low_target
run_case limits_near_measured
run_case limits_unread_voltage
run_case absent_and_failing_files
run_case current_samples
run_case spi_messages
run_case spi_failures
run_case displays
rmmod qzctl_sim
