// Read rate of zt_k01's FPGA I2C adapter against the register traffic under
// it. One qemu boot of Debian's 6.1 kernel: master 0 of the FPGA I2C master
// model is reached in pcie mode through the access layer, and the guest
// reads 256 bytes of an EEPROM at 0x50 (a 2-byte address, two 128-byte bus
// reads) through i2c-dev, in turns with kmodtool issuing the same register
// sequence through /dev/fpga0 with pread and pwrite, which is the floor of
// a user-space driver of the same master. Five rounds of N reads each,
// alternating; the best round of each counts, as the machine is shared.
//
//   kmod_fpga_i2c [reads per round (300)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 300;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_fpga_i2c [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_FPGA_I2C_READS", reads, {"adapter: ", "fpga0: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_fpga_i2c: the guest run failed\n");
        return 1;
    }
    const auto& adapter = (*rates)["adapter: "];
    const auto& fpga0 = (*rates)["fpga0: "];
    std::printf("zt_k01 256-byte EEPROM read:    %10.0f reads/s (best round, %ld reads)\n", adapter.best,
                adapter.reads);
    std::printf("baseline /dev/fpga0 sequence:   %10.0f reads/s (best round, %ld reads)\n", fpga0.best, fpga0.reads);
    std::printf("ratio: %.2f\n", adapter.best / fpga0.best);
    return 0;
}
