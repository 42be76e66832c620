# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# clockfw programming a simulated card 27's timing-chip EEPROM through the
# chip's EEPROM engine, and the engine's and the image's failures.
SUITE=clockfw_eeprom
. /suite/bsp_lib.sh
qs_load 27 y8c
CLOCKFW=$TOOLS/clockfw_test
CK=$QS/clock

eeprom() {
	dd if=/dev/urandom of=/tmp/clock.img bs=1024 count=128 2> /dev/null
	qs clk_polls 1
	echo > $CK/eeprom_log
	out=$($CLOCKFW -f /tmp/clock.img)
	expect_eq "status" 0 $?
	expect_eq "last line" "Programming passed" "$(echo "$out" | tail -n 1)"
	cmp -s $CK/eeprom /tmp/clock.img || fail "the EEPROM differs from the image"
	expect_eq "commands" 1024 "$(grep -c 'cmd=ee02.*status=8000' $CK/eeprom_log)"
	expect_eq "block switch" "i2c=51 offset=0ff80 i2c=55 offset=10000" \
		"$(grep -o 'i2c=.. offset=\(0ff80\|10000\)' $CK/eeprom_log | tr '\n' ' ' | sed 's/ $//')"
}

eeprom_failures() {
	dd if=/dev/urandom of=/tmp/clock.img bs=1024 count=128 2> /dev/null
	qs clk_polls 1
	qs clk_status 100 8005
	echo > $CK/eeprom_log
	out=$($CLOCKFW -f /tmp/clock.img)
	expect_eq "status" 1 $?
	expect_eq "last lines" "Write failed rc = 0x8005 (write failed) numRetries 10
Programming failed" "$(echo "$out" | tail -n 2)"
	expect_eq "attempts" 11 "$(grep -c 'offset=00100.*status=8005' $CK/eeprom_log)"
	qs clk_status 0 0
	dd if=/dev/zero of=/tmp/short.img bs=1024 count=1 2> /dev/null
	echo > $CK/eeprom_log
	out=$($CLOCKFW -f /tmp/short.img)
	expect_eq "short status" 1 $?
	expect_eq "short" "The image of 1024 bytes is shorter than the EEPROM's 131072 bytes
Programming failed" "$(echo "$out" | tail -n 2)"
	expect_eq "nothing programmed" "" "$(cat $CK/eeprom_log | grep .)"
	out=$($CLOCKFW -f /tmp)
	expect_eq "directory" "1 Failed to get the bit file" "$? $(echo "$out" | tail -n 1)"
}

run_case eeprom
run_case eeprom_failures
rmmod qzctl_sim
