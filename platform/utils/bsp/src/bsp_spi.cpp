/*
 * Sends messages to Linux spidev devices: a write, a read, or a write followed by a read.
 * Functions that take a tSpiDevice get their descriptor from spiOpenDevice, which opens each path
 * once and keeps it in the shared board environment; the spiFd functions use a descriptor supplied
 * by the caller. Both kinds transfer through sendMessage, which turns a failing ioctl into a
 * printed line and -1, and anything else into 0.
 */
#include "bsp/bsp_spi.h"

#include "bsp/bsp_env.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavnos::platform::bsp {

namespace {

constexpr const char* kXfer = "spi_xfer";
constexpr const char* kWrite = "spi_write";

spi_ioc_transfer transferOf(const uint8_t* tx, uint8_t* rx, uint32_t len) {
    spi_ioc_transfer t;
    // The kernel reads the whole structure, so unset fields must be zero; zero speed and word size
    // select the device's own settings.
    memset(&t, 0, sizeof t);
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = len;
    return t;
}

// One message of one or two transfers; the last one drops chip select.
// A negative result is reported under the operation's and message's names.
int sendMessage(int fd, spi_ioc_transfer* xfers, unsigned count, const char* op, const char* message) {
    xfers[count - 1].cs_change = 1;
    // The transfer count is part of the ioctl request number, hence the two spelled-out calls.
    // Callers may pass only 1 or 2.
    const int rc = count == 2 ? ioctl(fd, SPI_IOC_MESSAGE(2), xfers) : ioctl(fd, SPI_IOC_MESSAGE(1), xfers);
    if (rc < 0) {
        // Saved first because printf may change errno.
        const int err = errno;
        if (message)
            printf("%s(): %s failed with %i (%s)\n", op, message, rc, strerror(err));
        else
            printf("%s(): failed with %i (%s)\n", op, rc, strerror(err));
        return -1;
    }
    return 0;
}

// Both transfers travel in one message, and the first leaves cs_change at 0, so the chip stays
// selected between command and reply.
int writeRead(int fd, const uint8_t* tx, uint32_t txLen, uint8_t* rx, uint32_t rxLen, const char* op) {
    spi_ioc_transfer xfers[2] = {transferOf(tx, nullptr, txLen), transferOf(nullptr, rx, rxLen)};
    return sendMessage(fd, xfers, 2, op, kXfer);
}

int writeOnly(int fd, const uint8_t* tx, uint32_t len, const char* op, const char* message) {
    spi_ioc_transfer xfer = transferOf(tx, nullptr, len);
    return sendMessage(fd, &xfer, 1, op, message);
}

// Fills the fourth slot of the table in spiGetOps; it touches no device and reports success.
int spare(tSpiDevice, uint8_t) { return 0; }

}  // namespace

// Bus 14 is reached as bus 0, so chip select 1 on either gives /dev/spidev0.1 and shares one
// cached descriptor.
std::string spiDevicePath(const tSpiDevice& dev) {
    const uint32_t bus = dev.bus == 14 ? 0 : dev.bus;
    return "/dev/spidev" + std::to_string(bus) + "." + std::to_string(spiChipSelect(dev));
}

// The cache owns the descriptor, so callers must not close it. A failed open is not cached: the -1
// makes the transfer fail, and the next call tries again.
int spiOpenDevice(const tSpiDevice& dev) {
    auto& fds = bspGetBoardEnv().spiFds;
    const std::string path = spiDevicePath(dev);
    const auto it = fds.find(path);
    if (it != fds.end()) return it->second;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd != -1) fds.emplace(path, fd);
    return fd;
}

int spiRead8(tSpiDevice dev, uint8_t cmd, uint8_t* out) {
    return writeRead(spiOpenDevice(dev), &cmd, 1, out, 1, __func__);
}

int spiReadBlock(tSpiDevice dev, uint32_t word, uint8_t* buf, uint32_t len) {
    // Most significant byte first: 0x03001000 goes out as 03 00 10 00.
    const uint8_t tx[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                           static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    return writeRead(spiOpenDevice(dev), tx, 4, buf, len, __func__);
}

int spiWrite16(tSpiDevice dev, uint16_t value) {
    const uint8_t tx[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return writeOnly(spiOpenDevice(dev), tx, 2, __func__, nullptr);
}

int spiWrite8(tSpiDevice dev, uint8_t value) { return writeOnly(spiOpenDevice(dev), &value, 1, __func__, kWrite); }

int spiWriteNRead8(tSpiDevice dev, uint32_t value, uint32_t n, uint8_t* out) {
    if (n > 4) {
        printf("%s(): %u bytes asked, at most 4\n", __func__, n);
        return -1;
    }
    uint8_t tx[4];
    // Sends the low n bytes of value, highest first: 0xC024 with n = 2 goes out as C0 24. The
    // limit of 4 keeps both tx and the shift in range.
    for (uint32_t i = 0; i < n; ++i) tx[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
    return writeRead(spiOpenDevice(dev), tx, n, out, 1, __func__);
}

int spiWriteBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len) {
    return writeOnly(spiOpenDevice(dev), buf, len, __func__, nullptr);
}

int spiFdWriteRead(int fd, const uint8_t* tx, uint32_t txLen, uint8_t* rx, uint32_t rxLen) {
    return writeRead(fd, tx, txLen, rx, rxLen, __func__);
}

int spiFdRead(int fd, uint8_t* rx, uint32_t rxLen) {
    spi_ioc_transfer xfer = transferOf(nullptr, rx, rxLen);
    return sendMessage(fd, &xfer, 1, __func__, kXfer);
}

int spiFdWrite(int fd, const uint8_t* tx, uint32_t txLen) { return writeOnly(fd, tx, txLen, __func__, kWrite); }

int spiFdWrite8(int fd, uint8_t value) { return writeOnly(fd, &value, 1, __func__, kWrite); }

const tSpiOps& spiGetOps() {
    static const tSpiOps ops = {spiRead8, spiReadBlock, spiWrite8, spare, spiWriteBlock};
    return ops;
}

}  // namespace kavnos::platform::bsp
