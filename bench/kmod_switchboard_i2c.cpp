// Read rate of mrqk01's cage adapters against the register traffic under
// them. One qemu boot of Debian's 6.1 kernel on its default command line:
// the switchboard FPGA is a fake 10EE:7021 whose BAR 0 carries the model of
// its I2C masters, with a PCA9548 at 0x72 on master 10 and SFP1's EEPROM at
// 0x50 behind channel 0. Per 256-byte read:
//   ours: i2c-dev on SFP1's adapter, eight 32-byte I2C-block reads: the
//     system call, the adapter's channel check, the master's lock and each
//     transaction's CR, SR and DR accesses on BAR 0.
//   floor: bench_floor's kernel loop issues the same register sequence on
//     the same BAR through the same accessor, channel selected once as the
//     adapter caches it: no system call, no lock, no SMBus layer.
//   context: kmodtool issues the sequence from user space through the
//     "fwupgrade" READREG and WRITEREG ioctls, one system call per access.
// Seven rounds of N reads each, in turns; the ratio is the median over the
// rounds of the adapter's rate over the floor's in the same round, as the
// machine is shared.
//
//   kmod_switchboard_i2c [reads per round (200)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"
#include "report.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 200;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_switchboard_i2c [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_SWITCHBOARD_READS", reads, {"adapter: ", "floor: ", "fwupgrade: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_switchboard_i2c: the guest run failed\n");
        return 1;
    }
    const auto& adapter = (*rates)["adapter: "];
    const auto& floor = (*rates)["floor: "];
    const auto& fw = (*rates)["fwupgrade: "];
    std::printf("Debian's default kernel command line; medians of 7 alternating rounds (the machine is shared)\n");
    std::printf("ours: 256-byte cage EEPROM read through mrqk01's adapter (i2c-dev): %.0f reads/s (%ld reads)\n",
                adapter.perSecond(), adapter.reads);
    std::printf("floor: the same register sequence from a kernel loop on the same BAR: %.0f reads/s (%ld reads)\n",
                floor.perSecond(), floor.reads);
    std::printf(
        "context: the sequence from user space, one fwupgrade ioctl per access: %.0f reads/s, adapter at "
        "%.2f of it\n",
        fw.perSecond(), bench::pairedMedianRatio(adapter, fw));
    bench::report("", bench::text("%.0f cage EEPROM reads/s through the adapter", adapter.perSecond()),
                  bench::text("%.0f reads/s, same register sequence from a kernel loop", floor.perSecond()),
                  ">= 1.0 (set against the user-space sequence)", bench::pairedMedianRatio(adapter, floor));
    return 0;
}
