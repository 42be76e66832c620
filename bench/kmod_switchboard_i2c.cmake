# 256-byte cage-EEPROM reads through mrqk01's cage adapter against the same
# master and switch register sequence issued from user space through the
# "fwupgrade" READREG/WRITEREG ioctls, in one qemu boot.
zuvex_kmod_bench(kmod_switchboard_i2c)
