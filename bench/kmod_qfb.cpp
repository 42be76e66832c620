// Read rate of hvk11's QFB read ioctl against the register accesses under
// it. One qemu boot of Debian's 6.1 kernel on its default command line:
// hvk11 maps the QFB window model, whose slot acknowledges at once. Per
// 4-byte QFB read:
//   ours: the 0x4C66 ioctl: record copied in, request checks, the bus lock,
//     six accesses on the window (signal, flush check, start, data access,
//     acknowledge, result), record copied out.
//   floor: bench_floor's kernel loop issues the same six accesses on the
//     same window through the same accessor: no system call, no copies, no
//     lock.
//   context: the version ioctl 0x4C00 with the same record (copy in and
//     out, no bus).
// Fifteen rounds of N reads each, in turns; the ratio is the median over
// the rounds of the QFB rate over the floor's in the same round, as the
// machine is shared and its load moves.
//
//   kmod_qfb [ioctls per round (4000)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"
#include "report.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 4000;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_qfb [ioctls per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_QFB_READS", reads, {"qfb: ", "floor: ", "version: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_qfb: the guest run failed\n");
        return 1;
    }
    const auto& qfb = (*rates)["qfb: "];
    const auto& floor = (*rates)["floor: "];
    const auto& version = (*rates)["version: "];
    std::printf("Debian's default kernel command line; medians of 15 alternating rounds (the machine is shared)\n");
    std::printf("ours: 4-byte QFB read ioctl of hvk11: %.0f reads/s (%ld reads)\n", qfb.perSecond(), qfb.reads);
    std::printf("floor: the same six window accesses from a kernel loop: %.0f reads/s (%ld reads)\n", floor.perSecond(),
                floor.reads);
    std::printf("context: the version ioctl, same record, no bus: %.0f ioctls/s, QFB read at %.2f of it\n",
                version.perSecond(), bench::pairedMedianRatio(qfb, version));
    bench::report("", bench::text("%.0f QFB reads/s through the ioctl", qfb.perSecond()),
                  bench::text("%.0f reads/s, same window accesses from a kernel loop", floor.perSecond()), ">= 0.5",
                  bench::pairedMedianRatio(qfb, floor));
    return 0;
}
