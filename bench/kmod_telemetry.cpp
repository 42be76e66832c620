// Read rate of a hwmon telemetry attribute against the raw SMBus path under
// it. One qemu boot of Debian's 6.1 kernel: zt_k11 is bound to a sequencer
// on the stand-in I2C adapter, and the guest reads one rail alternately
// through the driver's in1_input (lock, one SMBus word read, conversion,
// format) and through i2c-dev's SMBus ioctl on the same chip and register,
// converted and formatted the same way in user space, which is the floor.
// Ten rounds of N reads each, in turns; the ratio is the median over the
// rounds of the attribute's rate over the floor's in the same round. For
// context it also reads a sysfs file of the kernel's own that touches no
// bus (the module's refcnt): the kernel's text-attribute read path alone,
// which bounds what any sysfs attribute can reach against the floor.
//
//   kmod_telemetry [reads per round (5000)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 5000;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_telemetry [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_TELEMETRY_READS", reads, {"attr: ", "smbus: ", "plain: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_telemetry: the guest run failed\n");
        return 1;
    }
    const auto& attr = (*rates)["attr: "];
    const auto& smbus = (*rates)["smbus: "];
    const auto& plain = (*rates)["plain: "];
    std::printf("zt_k11 in1_input read:            %10.0f reads/s (%ld reads)\n", attr.perSecond(), attr.reads);
    std::printf("baseline i2c-dev word + convert:  %10.0f reads/s (%ld reads)\n", smbus.perSecond(), smbus.reads);
    std::printf("kernel sysfs file, no bus:        %10.0f reads/s (%ld reads)\n", plain.perSecond(), plain.reads);
    std::printf("no-bus file over the floor:       %10.2f (median of rounds)\n",
                bench::pairedMedianRatio(plain, smbus));
    std::printf("ratio: %.2f\n", bench::pairedMedianRatio(attr, smbus));
    return 0;
}
