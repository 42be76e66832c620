// Read rate of a kernel attribute of the register frame against the raw
// SMBus path under it. One qemu boot of Debian's 6.1 kernel: frame_test is
// bound to a chip of the stand-in I2C adapter, and the guest reads one
// register alternately through the frame's sysfs file ("bit": lock, one
// SMBus byte-data read, format) and through i2c-dev's SMBus ioctl on the
// same chip and register, which is the floor. Ten rounds of N reads each,
// the three reads in turns; the ratio is the median over the rounds of the
// attribute's rate over the ioctl's in the same round, since the host's
// load changes from round to round. For context it also reads a sysfs
// file of the kernel's own that touches no bus (a module's refcnt): the
// kernel's text-attribute read path alone, which bounds what any sysfs
// attribute can reach against the ioctl.
//
//   kmod_attr [reads per round (5000)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 5000;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_attr [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_ATTR_READS", reads, {"attr: ", "smbus: ", "plain: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_attr: the guest run failed\n");
        return 1;
    }
    const auto& attr = (*rates)["attr: "];
    const auto& smbus = (*rates)["smbus: "];
    const auto& plain = (*rates)["plain: "];
    std::printf("frame sysfs attribute read:   %10.0f reads/s (%ld reads)\n", attr.perSecond(), attr.reads);
    std::printf("baseline i2c-dev SMBus read:  %10.0f reads/s (%ld reads)\n", smbus.perSecond(), smbus.reads);
    std::printf("kernel sysfs file, no bus:    %10.0f reads/s (%ld reads)\n", plain.perSecond(), plain.reads);
    std::printf("no-bus file over the ioctl:   %10.2f (median of rounds)\n", bench::pairedMedianRatio(plain, smbus));
    std::printf("ratio: %.2f\n", bench::pairedMedianRatio(attr, smbus));
    return 0;
}
