# append: spidev.bufsiz=65536
# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# clockfw on a simulated card 27's timing chip, built with the synthetic
# data set: the listing, the download with its pauses, the command line.
SUITE=clockfw
. /suite/bsp_lib.sh
qs_load 27 y8c
CLOCKFW=$TOOLS/clockfw_test
DATA=$TOOLS/clockfw_test_data
CK=$QS/clock

listing() {
	out=$($CLOCKFW -i)
	expect_eq "status" 0 $?
	expect_eq "text" "My CardType 27
devIdx 0 Init idt8a3xxxx sem
There is 1 idt8a3xxxx device:

Device Index: 0 variant idt8a35003 name Quaster SETS
ProductId 0x5003 Product release 4.9.7
Image version 80-1234-15, released, minor rev 2" "$out"
}

download() {
	echo > $CK/log
	out=$($CLOCKFW -d)
	expect_eq "status" 0 $?
	echo "$out" | grep -qx "Did 18 bursts - now delay 2 seconds" || fail "no bursts in: $out"
	echo "$out" | grep -q "^600 registers in [0-9]* bursts - now delay 2 seconds on DevIdx 0$" ||
		fail "no settings in: $out"
	expect_eq "log" ok "$(python3 /suite/clock_check.py $DATA < $CK/log)"
}

no_image_built_in() {
	echo > $CK/log
	out=$($TOOLS/clockfw -d)
	expect_eq "status" 1 $?
	expect_eq "text" "My CardType 27
devIdx 0 Init idt8a3xxxx sem
no firmware image built in" "$out"
	expect_eq "nothing sent" "" "$(grep ' w' $CK/log)"
}

command_line() {
	out=$($CLOCKFW -i -d)
	expect_eq "both" "1 $CLOCKFW: both more than one action requested
$CLOCKFW: ( -i ) ([ -d | --download ] | [-f <firmware_file>])" "$? $out"
	out=$($CLOCKFW -f)
	expect_eq "-f last" "1 $CLOCKFW: not doing anything; neither filename nor download specified" \
		"$? $(echo "$out" | head -n 1)"
	mv /var/run/zuvex-platform-halvo/devices.conf /tmp/devices.conf
	out=$($CLOCKFW -i)
	expect_eq "no card" "1 Environment initialization appears to be failing; quitting" "$? $out"
	mv /tmp/devices.conf /var/run/zuvex-platform-halvo/devices.conf
}

run_case listing
run_case download
run_case no_image_built_in
run_case command_line
rmmod qzctl_sim
