// clockfw's command line, its image files and the EEPROM programming.
#include "bsp/clockfw.h"

#include "bsp/bsp_env.h"
#include "bsp_tool.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kavnos::platform::bsp {

namespace {

constexpr int kMaxArgs = 32;
constexpr const char* kUsage = "%s: ( -i ) ([ -d | --download ] | [-f <firmware_file>])\n";
constexpr uint32_t kFileMax = 0x2A00000;
constexpr uint32_t kMinImage = 1024;
// Bytes kept free in front of an image when the caller asks for its length: one word for the
// length and one of 0xFFFFFFFF.
constexpr uint32_t kHeader = 8;

// Has to be static, since the driver stores a pointer to it at registration rather than a copy.
tIdt8a3xxxxDeviceConfigInfo g_config;
// IDT8A_MAX_DEVICES, one past the last valid index, stands for no registered device.
tIdt8a3xxxxDevIndex g_devIdx = IDT8A_MAX_DEVICES;

bool present(const std::vector<std::string>& args, const char* option) {
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == option) return true;
    return false;
}

void putWord(uint8_t* at, uint32_t value) { memcpy(at, &value, sizeof value); }

// Prints [from, to). The address label appears only at multiples of 16, so from should be one, as
// in the calls below.
void printBytes(const uint8_t* image, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        if (i % 16 == 0) printf("\n0x%05x: ", i);
        printf(" %02x", image[i]);
    }
}

}  // namespace

// Accepts exactly one action. Only the first -f counts, and without a name after it the file stays
// empty and adds no action. The word after -f is also seen by the option scan, so "-f -d" counts
// as a file and a download and is refused.
tClockfwArgs clockfwParseArgs(int argc, const char* const* argv) {
    if (argc > kMaxArgs) throw std::runtime_error("too many input parameters!");
    const std::vector<std::string> args(argv, argv + argc);
    tClockfwArgs out;
    out.list = present(args, "-i");
    out.download = present(args, "-d") || present(args, "--download");
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "-f") {
            if (i + 1 < args.size()) out.file = args[i + 1];
            break;
        }
    const int actions = int(out.list) + int(out.download) + int(!out.file.empty());
    if (actions >= 2) throw std::runtime_error("both more than one action requested");
    if (actions == 0) throw std::runtime_error("not doing anything; neither filename nor download specified");
    return out;
}

tIdt8a3xxxxDevIndex clockfwRegisterDevice() {
    switch (hwGetCardType()) {
        case 27:
        case 32:
        case 35:
        case 60:
            break;
        default:
            // Other cards register nothing and keep the present index, which stays
            // IDT8A_MAX_DEVICES if there was no device before.
            return g_devIdx;
    }
    g_config = tIdt8a3xxxxDeviceConfigInfo();
    g_config.accessMode = IDT8A_ACCESS_SPI_2B;
    g_config.spi = {0, 0x4110};
    g_config.variant = IDT8A_VARIANT_35003;
    g_config.deviceName = "Quaster SETS";
    g_config.regConfig = kClockfwBuiltIn.settings;
    g_config.firmware = kClockfwBuiltIn.firmware;
    g_config.eepromFlag = 0;
    g_config.eepromI2cAddress[0] = 0x51;
    g_config.eepromI2cAddress[1] = 0x55;
    // Set before the device is initialised, because initialisation builds the trigger map from
    // this list.
    idt8a3xxxxSetTriggerRegs(kClockfwBuiltIn.triggers, kClockfwBuiltIn.triggerCount);
    // The -1 asks the driver for the next unused index.
    g_devIdx = idt8a3xxxxInitDevInfo(-1, &g_config);
    return g_devIdx;
}

// Registers on the first call and returns the remembered index afterwards. While the card is
// unsupported, each call tries again and yields an index that the driver's lookup rejects.
tIdt8a3xxxxDevIndex clockfwGetDevIndex() {
    if (g_devIdx > 9) clockfwRegisterDevice();
    return g_devIdx;
}

// Index and driver table are cleared together; otherwise clockfwGetDevIndex would go on returning
// an index whose slot is empty.
void clockfwResetDevice() {
    g_devIdx = IDT8A_MAX_DEVICES;
    idt8a3xxxxResetDevices();
}

// A non-null length selects the layout: the image then starts at byte 8 behind the header,
// otherwise at byte 0. On success buffer has its full fixed size whatever the file's length, so
// its size() does not tell where the image ends. On failure buffer and length keep their old
// content.
int bspLoadImageFile(const char* path, const char* imageName, std::vector<uint8_t>* buffer, uint32_t* length,
                     int32_t* extra) {
    if (extra) *extra = -1;
    printf("Looking for file %s ...\n", path);
    // Not blocking: a FIFO without a writer reads as an empty file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        puts("Can't find file");
        return -1;
    }
    std::vector<uint8_t> data;
    try {
        data.assign(kFileMax + 0x100, 0);
    } catch (const std::bad_alloc&) {
        printf("ERROR: Could not allocate %u bytes for .bit file.\n", kFileMax);
        close(fd);
        return -1;
    }
    printf("Reading file ... ");
    const uint32_t start = length ? kHeader : 0;
    uint32_t len = 0;
    bool failed = false;
    // A read may deliver less than asked for, so this loops until end of file, an error or
    // kFileMax bytes.
    while (len < kFileMax) {
        const ssize_t n = read(fd, data.data() + start + len, kFileMax - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        len += static_cast<uint32_t>(n);
    }
    close(fd);
    // Both limits lie below kFileMax, so a file that fills the read range is refused as possibly
    // cut off. With a header the limit is 8 lower: 0x29FFFF7 + 8 = 0x29FFFFF.
    const uint32_t limit = length ? 0x29FFFF7 : 0x29FFFFF;
    if (failed || len < kMinImage || len > limit) {
        printf("ERROR: could not read file or bad file (len=%u)\n", len);
        return -1;
    }
    printf("%d bytes read", static_cast<int>(len));
    printf("New FPGA image:       %s\n", imageName ? imageName : "(none)");
    printf("New FPGA size:        0x%02X\n", len);
    if (length) {
        putWord(data.data(), len);
        putWord(data.data() + 4, 0xFFFFFFFFu);
        *length = len;
    }
    *buffer = std::move(data);
    return 0;
}

int idt8a3xxxxProgramEeprom(tIdt8a3xxxxDevIndex devIdx, const char* path) {
    std::vector<uint8_t> buffer;
    uint32_t length = 0;
    if (bspLoadImageFile(path, nullptr, &buffer, &length, nullptr) != 0) {
        puts("Failed to get the bit file");
        return -1;
    }
    // A shorter image would program whatever the buffer holds after it.
    if (length < IDT8A_EEPROM_SIZE) {
        printf("The image of %u bytes is shorter than the EEPROM's %u bytes\n", length, IDT8A_EEPROM_SIZE);
        puts("Programming failed");
        return -1;
    }
    const uint8_t* image = buffer.data() + kHeader;
    printf("First 16 bytes...");
    printBytes(image, 0, 16);
    printf("\nAt block boundary...");
    // Shows the 16 bytes on each side of the 64 KiB boundary at 65536.
    printBytes(image, 65520, 65552);
    printf("\nAt the end of the image...");
    printBytes(image, 0x1FFF0, 0x20000);
    puts("\nProgramming the EEPROM...");
    // An unsupported card's index ends here, after the image was loaded and shown but before
    // anything is written.
    if (devIdx < 0 || devIdx >= IDT8A_MAX_DEVICES) {
        printf("Bad parm: devIdx %u dataPtr %p\n", static_cast<unsigned>(devIdx), static_cast<const void*>(image));
        puts("Programming failed");
        return -1;
    }
    const int rc = idt8a3xxxxEepromWriteImage(devIdx, image);
    puts(rc == 0 ? "Programming passed" : "Programming failed");
    return rc == 0 ? 0 : -1;
}

int clockfwRun(int argc, const char* const* argv) {
    if (hwGetCardType() == HW_CARD_UNKNOWN) {
        printf("Environment initialization appears to be failing; quitting\n");
        return 1;
    }
    tClockfwArgs args;
    if (!bspParseCommandLine(argc, argv, kUsage, clockfwParseArgs, &args)) return 1;
    printf("My CardType %i\n", hwGetCardType());
    // Registration comes before every action, so the listing has a device to show on a supported
    // card.
    const tIdt8a3xxxxDevIndex devIdx = clockfwGetDevIndex();
    int status = 0;
    // The parser let exactly one action through, so the last branch can count on a non-empty file
    // name.
    if (args.list) {
        idt8a3xxxxListDevices();
    } else if (args.download) {
        if (!kClockfwBuiltIn.firmware) {
            puts("no firmware image built in");
            status = 1;
        } else if (idt8a3xxxxDownloadFirmware(devIdx) != 0) {
            status = 1;
        }
    } else if (idt8a3xxxxProgramEeprom(devIdx, args.file.c_str()) != 0) {
        status = 1;
    }
    fflush(stdout);
    return status;
}

}  // namespace kavnos::platform::bsp
