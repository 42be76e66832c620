// Read rate of zt_k01's FPGA I2C adapter against the register traffic under
// it. One qemu boot of Debian's 6.1 kernel on its default command line:
// master 0 of the FPGA I2C master model is reached in pcie mode through the
// access layer. Per 256-byte read of an EEPROM at 0x50 (a 2-byte address,
// two 128-byte bus reads):
//   ours: i2c-dev on the adapter: the system call, the master's lock and
//     the transfer's register accesses through the pcie-mode accessor of
//     /dev/fpga0.
//   floor: bench_floor's kernel loop issues the same register sequence
//     through the same accessor: no system call, no lock, no I2C layer.
//   context: kmodtool issues the sequence from user space with pread and
//     pwrite of /dev/fpga0, one system call per access.
// Seven rounds of N reads each, in turns; the ratio is the median over the
// rounds of the adapter's rate over the floor's in the same round, as the
// machine is shared.
//
//   kmod_fpga_i2c [reads per round (300)]
#include <cstdio>
#include <cstdlib>

#include "kmod_guest.h"
#include "report.h"

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 300;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_fpga_i2c [reads per round]\n");
        return 2;
    }
    auto rates = bench::runKmodGuest("KMOD_FPGA_I2C_READS", reads, {"adapter: ", "floor: ", "fpga0: "});
    if (!rates) {
        std::fprintf(stderr, "kmod_fpga_i2c: the guest run failed\n");
        return 1;
    }
    const auto& adapter = (*rates)["adapter: "];
    const auto& floor = (*rates)["floor: "];
    const auto& fpga0 = (*rates)["fpga0: "];
    std::printf("Debian's default kernel command line; medians of 7 alternating rounds (the machine is shared)\n");
    std::printf("ours: 256-byte EEPROM read through zt_k01's adapter (i2c-dev): %.0f reads/s (%ld reads)\n",
                adapter.perSecond(), adapter.reads);
    std::printf("floor: the same register sequence from a kernel loop, same accessor: %.0f reads/s (%ld reads)\n",
                floor.perSecond(), floor.reads);
    std::printf(
        "context: the sequence from user space, pread/pwrite of /dev/fpga0 per access: %.0f reads/s, adapter "
        "at %.2f of it\n",
        fpga0.perSecond(), bench::pairedMedianRatio(adapter, fpga0));
    bench::report("", bench::text("%.0f EEPROM reads/s through the adapter", adapter.perSecond()),
                  bench::text("%.0f reads/s, same register sequence from a kernel loop", floor.perSecond()),
                  ">= 1.0 (set against the user-space sequence)", bench::pairedMedianRatio(adapter, floor));
    return 0;
}
