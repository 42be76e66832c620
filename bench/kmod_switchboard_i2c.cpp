// Read rate of mrqk01's cage adapters against the register traffic under
// them. One qemu boot of Debian's 6.1 kernel: the switchboard FPGA is a
// fake 10EE:7021 whose BAR 0 carries the model of its I2C masters, with a
// PCA9548 at 0x72 on master 10 and SFP1's EEPROM at 0x50 behind channel 0.
// The guest reads 256 bytes of that EEPROM (eight 32-byte I2C-block reads)
// through SFP1's adapter with i2c-dev, in turns with kmodtool driving the
// same master and switch register sequence through the "fwupgrade" READREG
// and WRITEREG ioctls, which is the floor of a user-space driver of the
// same master. Five rounds of N reads each, alternating; the best round of
// each counts, as the machine is shared.
//
//   kmod_switchboard_i2c [reads per round (200)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 200;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_switchboard_i2c [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_SWITCHBOARD_READS", reads, {"adapter: ", "fwupgrade: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_switchboard_i2c: the guest run failed\n");
        return 1;
    }
    const auto& adapter = (*rates)["adapter: "];
    const auto& fw = (*rates)["fwupgrade: "];
    std::printf("mrqk01 256-byte cage EEPROM read: %10.0f reads/s (best round, %ld reads)\n", adapter.best,
                adapter.reads);
    std::printf("baseline fwupgrade ioctl sequence: %10.0f reads/s (best round, %ld reads)\n", fw.best, fw.reads);
    std::printf("ratio: %.2f\n", adapter.best / fw.best);
    return 0;
}
