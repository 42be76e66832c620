// SPI access through spidev: one SPI_IOC_MESSAGE per operation, the node of a
// device opened once per process and kept in the board environment. Every
// operation returns 0, or -1 after printing what failed.
#pragma once

#include <cstdint>
#include <string>

namespace kavnos::platform::bsp {

struct tSpiDevice {
    uint32_t bus;     // 14 stands for bus 0
    uint32_t config;  // bits 8-12: chip select; the rest is carried
};

inline uint32_t spiChipSelect(const tSpiDevice& dev) { return (dev.config >> 8) & 0x1F; }

std::string spiDevicePath(const tSpiDevice& dev);
// The node's descriptor, opened on first use; -1 when it cannot be opened
// (not remembered, so the next call tries again).
int spiOpenDevice(const tSpiDevice& dev);

int spiRead8(tSpiDevice dev, uint8_t cmd, uint8_t* out);
int spiReadBlock(tSpiDevice dev, uint32_t word, uint8_t* buf, uint32_t len);
int spiWrite16(tSpiDevice dev, uint16_t value);
int spiWrite8(tSpiDevice dev, uint8_t value);
// Writes the n low bytes of value, most significant first (n 0 to 4), then
// reads one byte.
int spiWriteNRead8(tSpiDevice dev, uint32_t value, uint32_t n, uint8_t* out);
int spiWriteBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len);

// The same messages on a descriptor the caller owns.
int spiFdWriteRead(int fd, const uint8_t* tx, uint32_t txLen, uint8_t* rx, uint32_t rxLen);
int spiFdRead(int fd, uint8_t* rx, uint32_t rxLen);
int spiFdWrite(int fd, const uint8_t* tx, uint32_t txLen);
int spiFdWrite8(int fd, uint8_t value);

struct tSpiOps {
    int (*readByte)(tSpiDevice dev, uint8_t cmd, uint8_t* out);
    int (*readBlock)(tSpiDevice dev, uint32_t word, uint8_t* buf, uint32_t len);
    int (*writeByte)(tSpiDevice dev, uint8_t value);
    int (*spare)(tSpiDevice dev, uint8_t value);
    int (*writeBlock)(tSpiDevice dev, const uint8_t* buf, uint32_t len);
};
const tSpiOps& spiGetOps();

}  // namespace kavnos::platform::bsp
