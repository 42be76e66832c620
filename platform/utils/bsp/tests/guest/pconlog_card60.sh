# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# pconlog on a simulated card 60, whose full-size PCONs keep the time and
# the host record further into an entry: a dump and the reboot analysis.
SUITE=pconlog_card60
. /suite/bsp_lib.sh
qs_load 60 y9
RPCON=1
LAYOUT=full
CHANNELS=31
. /suite/pconlog_lib.sh

dump() {
	image 0 <<-EOF
	{"mini": false, "channels": 35, "header": {"w": 1028}, "entries": [
	 {"slot": 3, "seconds": 86399, "flags": {"34": 1, "0": 2},
	  "record": {"power_cycle": 1027, "reset_cycles": 5, "reason": 0, "power_on": 1750000000}},
	 {"slot": 2, "seconds": 10, "words": {"20": 1}},
	 {"slot": 1, "seconds": 20},
	 {"slot": 1023, "seconds": 30, "imbv": 1000}
	]}
	EOF
	expect_golden pconlog_card60_dump.txt $PCONLOG -d 0 4
	expect_eq "violations" 0 "$(violations)"
}

run_case dump
run_case power_loss
run_case reset
run_case erased_words
rmmod qzctl_sim
