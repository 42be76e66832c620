// Read rate of a hwmon telemetry attribute against the raw SMBus path under
// it. zt_k11 is bound to a sequencer on the stand-in I2C adapter; per read
// of one rail:
//   ours: the driver's in1_input: the file read, the lock, one SMBus word
//     read, the conversion, the text.
//   floor: i2c-dev's SMBus ioctl on the same chip and register, converted
//     and formatted the same way in user space.
//   context: a sysfs file of the kernel's own that touches no bus (the
//     module's refcnt): the kernel's text-attribute read path alone, which
//     bounds what any sysfs attribute can reach against the floor.
// Two qemu boots of Debian's 6.1 kernel, side by side: on Debian's default
// command line (the figure judged) and, for context, with
// "apparmor=0 hardened_usercopy=off", which removes costs that mainly the
// file read pays. Each boot runs ten rounds of N reads of each, in turns;
// the ratio is the median over the rounds of the attribute's rate over the
// floor's in the same round.
//
//   kmod_telemetry [reads per round (5000)]
#include <cstdio>

#include "kmod_guest.h"
#include "report.h"

int main(int argc, char** argv) {
    long reads = bench::kmodReadsArg(argc, argv, "kmod_telemetry");
    if (!reads) return 2;
    auto boots = bench::runKmodBoots("kmod_telemetry", "KMOD_TELEMETRY_READS", reads, {"attr: ", "smbus: ", "plain: "});
    if (!boots) return 1;
    boots->print([](std::map<std::string, bench::KmodRate>& r) {
        std::printf("  ours: zt_k11 in1_input read: %.0f reads/s (%ld reads)\n", r["attr: "].perSecond(),
                    r["attr: "].reads);
        std::printf("  floor: i2c-dev word read, same conversion: %.0f reads/s, attribute at %.2f of it\n",
                    r["smbus: "].perSecond(), bench::pairedMedianRatio(r["attr: "], r["smbus: "]));
        std::printf("  no-bus sysfs file: %.0f reads/s, at %.2f of the floor\n", r["plain: "].perSecond(),
                    bench::pairedMedianRatio(r["plain: "], r["smbus: "]));
    });
    auto& r = boots->stock;
    bench::report("", bench::text("%.0f in1_input reads/s", r["attr: "].perSecond()),
                  bench::text("%.0f i2c-dev word reads/s, same conversion", r["smbus: "].perSecond()), ">= 0.8",
                  bench::pairedMedianRatio(r["attr: "], r["smbus: "]));
    return 0;
}
