// Read rate of a kernel attribute of the register frame against the raw
// SMBus path under it. frame_test is bound to a chip of the stand-in I2C
// adapter; per read of one register:
//   ours: the frame's sysfs file "bit": the file read, the frame's lock,
//     one SMBus byte-data read, the text.
//   floor: i2c-dev's SMBus ioctl on the same chip and register.
//   no-bus file: a sysfs file of the kernel's own that touches no bus (a
//     module's refcnt): the kernel's text-attribute read path alone, which
//     under emulation already costs more than the ioctl with its transfer;
//     the attribute over it is the frame's own cost (judged, goal >= 0.75).
// Two qemu boots of Debian's 6.1 kernel, side by side: on Debian's default
// command line (the figures judged) and, for context, with
// "apparmor=0 hardened_usercopy=off", which removes costs that mainly the
// file read pays. Each boot runs ten rounds of N reads of each, in turns;
// a ratio is the median over the rounds of the two rates in the same
// round, since the host's load changes from round to round.
//
//   kmod_attr [reads per round (5000)]
#include <cstdio>

#include "kmod_guest.h"
#include "report.h"

int main(int argc, char** argv) {
    long reads = bench::kmodReadsArg(argc, argv, "kmod_attr");
    if (!reads) return 2;
    auto boots = bench::runKmodBoots("kmod_attr", "KMOD_ATTR_READS", reads, {"attr: ", "smbus: ", "plain: "});
    if (!boots) return 1;
    boots->print([](std::map<std::string, bench::KmodRate>& r) {
        std::printf("  ours: frame sysfs attribute read: %.0f reads/s (%ld reads)\n", r["attr: "].perSecond(),
                    r["attr: "].reads);
        std::printf("  floor: i2c-dev SMBus ioctl, same register: %.0f reads/s, attribute at %.2f of it\n",
                    r["smbus: "].perSecond(), bench::pairedMedianRatio(r["attr: "], r["smbus: "]));
        std::printf("  no-bus sysfs file: %.0f reads/s, at %.2f of the ioctl; attribute at %.2f of it\n",
                    r["plain: "].perSecond(), bench::pairedMedianRatio(r["plain: "], r["smbus: "]),
                    bench::pairedMedianRatio(r["attr: "], r["plain: "]));
    });
    auto& r = boots->stock;
    bench::report("no-bus", bench::text("%.0f attribute reads/s", r["attr: "].perSecond()),
                  bench::text("%.0f reads/s of a no-bus sysfs file", r["plain: "].perSecond()), ">= 0.75",
                  bench::pairedMedianRatio(r["attr: "], r["plain: "]));
    bench::report("", bench::text("%.0f attribute reads/s", r["attr: "].perSecond()),
                  bench::text("%.0f i2c-dev SMBus reads/s", r["smbus: "].perSecond()), ">= 0.8",
                  bench::pairedMedianRatio(r["attr: "], r["smbus: "]));
    return 0;
}
