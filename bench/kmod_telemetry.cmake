# Rail-voltage reads of zt_k11 against raw i2c-dev word reads converted the
# same way, in one qemu boot.
zuvex_kmod_bench(kmod_telemetry)
