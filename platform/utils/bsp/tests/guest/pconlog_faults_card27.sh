# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# pconlog's reboot analysis on a simulated card 27 against the faults of
# the reset-log PCON's memory and its select register.
SUITE=pconlog_faults_card27
. /suite/bsp_lib.sh
qs_load 27 y8c
RPCON=3
LAYOUT=mini
CHANNELS=16
. /suite/pconlog_lib.sh

# a reader that does not take the memory from its PCON sees nothing of it
unborrowed_read() {
	violations0=$(violations)
	expect_eq "read" "read8 rc=0 ff" "$(drv spiread8 0 2)"
	expect_eq "violation counted" $((violations0 + 1)) "$(violations)"
}

run_case unborrowed_read
run_case stuck_busy
run_case protected
run_case select_unreadable
rmmod qzctl_sim
