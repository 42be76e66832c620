# 256-byte EEPROM reads through zt_k01's FPGA I2C adapter against the same
# register sequence issued from user space through /dev/fpga0, in one qemu
# boot.
zuvex_kmod_bench(kmod_fpga_i2c)
