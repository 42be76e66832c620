# Frame attribute reads against raw i2c-dev SMBus reads, in one qemu boot.
zuvex_kmod_bench(kmod_attr)
