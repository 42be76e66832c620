// Read rate of hvk11's QFB read ioctl against the ioctl floor under it. One
// qemu boot of Debian's 6.1 kernel: hvk11 maps the QFB window model, whose
// slot acknowledges at once, and the guest issues 4-byte QFB reads (copy
// in, locks, flush, start, data access, wait, result, copy out) in turns
// with the version ioctl on the same device and record (copy in and out,
// no bus), which is the floor. Fifteen rounds of N ioctls each, in turns;
// the ratio is the median over the rounds of the QFB rate over the floor's
// in the same round, as the machine is shared and its load moves.
//
//   kmod_qfb [ioctls per round (4000)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 4000;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_qfb [ioctls per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_QFB_READS", reads, {"qfb: ", "version: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_qfb: the guest run failed\n");
        return 1;
    }
    const auto& qfb = (*rates)["qfb: "];
    const auto& version = (*rates)["version: "];
    std::printf("hvk11 4-byte QFB read:          %10.0f ioctls/s (%ld ioctls)\n", qfb.perSecond(), qfb.reads);
    std::printf("baseline version ioctl:         %10.0f ioctls/s (%ld ioctls)\n", version.perSecond(), version.reads);
    std::printf("ratio: %.2f\n", bench::pairedMedianRatio(qfb, version));
    return 0;
}
