// Drives the board-support library inside the qemu guest, against the
// simulated board: one operation per command line argument set, results on
// standard output for the suite to check.
#include "bsp/bsp_env.h"
#include "bsp/bsp_spi.h"
#include "bsp/hw_pcon.h"

#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kavnos::platform::bsp;

namespace {

// Base 0 also takes 0x numbers and, after a leading 0, octal; text that is no number gives 0.
unsigned arg(char** argv, int i) { return static_cast<unsigned>(strtoul(argv[i], nullptr, 0)); }

// Descriptors of this process open on the node.
int openCount(const std::string& node) {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator, so n is what bounds the string. It fails for the . and ..
        // entries, which are then skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == node) ++count;
    }
    closedir(dir);
    return count;
}

// Prints the buffer whatever rc says; the callers zero it first, so a failed read shows what the
// library left in it.
void printBytes(const char* what, int rc, const uint8_t* buf, size_t len) {
    printf("%s rc=%d", what, rc);
    for (size_t i = 0; i < len; ++i) printf(" %02x", buf[i]);
    printf("\n");
}

// Every rail at its nominal voltage (complement first, so the simulated
// controller applies it) and the phases of a rail marked as its slaves.
int preset() {
    const tHwCardHandle handle = hwGetCardHandle();
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    // Failures are ORed together, so one bad write does not stop the rest but still makes the
    // result nonzero.
    int rc = 0;
    for (int row = 0; row < count; ++row) {
        const unsigned index = table[row].sysfsIndex;
        const tPconRailInfo rails = hwPconGetRailInfo(handle, index);
        for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
            const tPconChannelInfo& info = rails.channels[ch];
            // A master of 255 means the channel belongs to no other rail. A phase of rail 3 gets
            // 0x302 and no voltage of its own.
            if (info.master != 255) {
                rc |= hwPconWriteChannelReg(handle, index, ch, PCON_MISC, (uint32_t(info.master) << 8) | 2u);
                continue;
            }
            if (info.nominalMv == 65535) continue;
            const uint32_t code =
                hwPconMvToCode(hwPconScaleDivider(PCON_SCALE_TO_ADC, info.nominalMv, info.nominalMv), 0);
            // The complement is taken in ten bits: for code 0x1DC, 0x223 is written first and then
            // the code itself.
            rc |= hwPconWriteChannelReg(handle, index, ch, PCON_VOLT_SET_INV, ~code & 0x3FF);
            rc |= hwPconWriteChannelReg(handle, index, ch, PCON_VOLT_SET, code);
        }
    }
    return rc;
}

// Runs the transfer calls in a fixed order on one device, with distinct byte values so that a
// wrong byte order shows. Return codes are printed for the suite to judge; the function itself
// always returns 0.
int spiSequence(tSpiDevice dev) {
    uint8_t byte = 0;
    uint8_t block[8] = {};
    printBytes("read8", spiRead8(dev, 0x12, &byte), &byte, 1);
    printBytes("readblock", spiReadBlock(dev, 0x01020304, block, sizeof block), block, sizeof block);
    printf("write16 rc=%d\n", spiWrite16(dev, 0xabcd));
    printf("write8 rc=%d\n", spiWrite8(dev, 0x5a));
    for (uint32_t n = 0; n <= 4; ++n) {
        byte = 0;
        const int rc = spiWriteNRead8(dev, 0x11223344, n, &byte);
        printBytes(("writenread8." + std::to_string(n)).c_str(), rc, &byte, 1);
    }
    const uint8_t out[6] = {1, 2, 3, 4, 5, 6};
    printf("writeblock rc=%d\n", spiWriteBlock(dev, out, sizeof out));
    // Counted after ten transfers: descriptors left open by repeated calls would raise it.
    printf("opens=%d\n", openCount(spiDevicePath(dev)));
    return 0;
}

// For most commands exit status 0 means only that the command ran; a library failure shows as rc
// in the output. preset differs and exits with 1 if a write failed. A command that needs operands
// but gets the wrong number of them falls through to the usage text and 2.
int run(int argc, char** argv) {
    if (hwGetCardType() == HW_CARD_UNKNOWN) {
        printf("Environment initialization appears to be failing; quitting\n");
        return 1;
    }
    const std::string cmd = argc > 1 ? argv[1] : "";
    const tHwCardHandle handle = hwGetCardHandle();
    if (cmd == "preset") return preset() == 0 ? 0 : 1;
    if (argc == 5 && (cmd == "target" || cmd == "under" || cmd == "over")) {
        const unsigned index = arg(argv, 2), rail = arg(argv, 3), mv = arg(argv, 4);
        const int rc = cmd == "target"  ? hwPconSetRailTargetVoltage(handle, index, rail, mv)
                       : cmd == "under" ? hwPconSetRailUnderVoltage(handle, index, rail, mv)
                                        : hwPconSetRailOverVoltage(handle, index, rail, mv);
        printf("rc=%d\n", rc);
        return 0;
    }
    if (cmd == "readch" && argc == 5) {
        printf("0x%04x\n", hwPconReadChannelReg(handle, arg(argv, 2), arg(argv, 3), static_cast<int>(arg(argv, 4))));
        return 0;
    }
    if (cmd == "current" && argc == 4) {
        uint32_t ma = 0;
        const int rc = hwPconGetChannelCurrent(hwPconGetRegHandle(handle, arg(argv, 2)), arg(argv, 3), &ma, false);
        printf("rc=%d ma=%u\n", rc, ma);
        return 0;
    }
    // The chip select goes in from bit 8 up: CS 1 becomes 0x100.
    if (cmd == "spi" && argc == 4) return spiSequence({arg(argv, 2), arg(argv, 3) << 8});
    if (cmd == "spiread8" && argc == 4) {
        uint8_t byte = 0;
        printBytes("read8", spiRead8({arg(argv, 2), arg(argv, 3) << 8}, 0x12, &byte), &byte, 1);
        return 0;
    }
    if (cmd == "spiblock" && argc == 5) {
        // Sized from the command line, so that the suite can choose the transfer length; the
        // contents are not printed.
        std::vector<uint8_t> buf(arg(argv, 4));
        const int rc =
            spiReadBlock({arg(argv, 2), arg(argv, 3) << 8}, 0, buf.data(), static_cast<uint32_t>(buf.size()));
        printf("readblock rc=%d\n", rc);
        return 0;
    }
    if (cmd == "channels") {
        hwPconShowChannels(handle);
        return 0;
    }
    if (cmd == "railtables") {
        hwPconShowRailTables(handle);
        return 0;
    }
    if (cmd == "deviceinfo") {
        hwPconShowDeviceInfo(handle, true);
        return 0;
    }
    fprintf(stderr,
            "usage: %s preset | target|under|over INDEX RAIL MV | readch INDEX CHANNEL KEY |\n"
            "  current INDEX CHANNEL | spi|spiread8 BUS CS | spiblock BUS CS LEN |\n"
            "  channels | railtables | deviceinfo\n",
            argv[0]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The register maps throw on a key they do not hold.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Goes to standard output, where the suite looks for results, and ends with 1 like an
        // environment failure.
        printf("%s: %s\n", argv[0], e.what());
        return 1;
    }
}
