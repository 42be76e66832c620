# share: /usr /usr
# share: {build} /build
# share: {guest} /suite
# pconlog's reboot analysis on a simulated card 27: the cause file and the
# record in the reset-log PCON's memory.
SUITE=pconlog_reboot_card27
. /suite/bsp_lib.sh
qs_load 27 y8c
RPCON=3
LAYOUT=mini
CHANNELS=16
. /suite/pconlog_lib.sh

run_case power_loss
run_case reset
run_case erased_words
run_case cause_file_unwritable
rmmod qzctl_sim
