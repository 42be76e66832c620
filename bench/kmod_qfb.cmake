# 4-byte QFB reads of hvk11 against its version ioctl with the same record,
# in one qemu boot.
zuvex_kmod_bench(kmod_qfb)
