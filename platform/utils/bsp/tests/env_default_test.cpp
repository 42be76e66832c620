// The process's environment from the fixed path. Run under with-tmpfs.sh,
// which puts a private tmpfs over /var/run/zuvex-platform-halvo.
#include "bsp/bsp_env.h"
#include "bsp/bsp_spi.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kavnos::platform::bsp {
namespace {

// The environment is built on first use and kept for the life of the process, so this test has to
// run before anything else touches it.
TEST(DefaultEnvironment, LoadedOnceFromTheFixedPath) {
    // The test overwrites the real configuration path, so it runs only where the private mount is
    // known to be in place.
    if (!getenv("BSP_PRIVATE_RUN")) GTEST_SKIP() << "needs the private tmpfs of with-tmpfs.sh";
    test::writeFile(kDevicesConfPath, "board = y8c # card\ncpctl=/c\npcon0=/p0\npcon1=/p1\n");
    EXPECT_EQ(hwGetCardType(), 27);
    // The card type sits in the upper 32 bits of the handle, and the lower half stays 0.
    EXPECT_EQ(hwGetCardHandle(), tHwCardHandle(27) << 32);
    EXPECT_EQ(hwGetCpuCtlFpgaDir(), "/c");
    EXPECT_EQ(hwGetIoCtlFpgaDir(), kDefaultIoCtlFpgaDir);
    EXPECT_EQ(hwGetPconDir(1), "/p1");
    EXPECT_EQ(hwGetPconDir(2), "");

    // Built once: a later change of the file is not seen.
    test::writeFile(kDevicesConfPath, "board=y9\n");
    EXPECT_EQ(hwGetCardType(), 27);
    EXPECT_EQ(&bspGetBoardEnv(), &bspGetBoardEnv());
}

TEST(Spi, MissingNodeFailsEachTimeAndIsNotRemembered) {
    // The digit after the dot comes from bits 8 and up without the 0x4000 flag: 0x4706 gives 7 and
    // 0x0200 gives 2.
    const tSpiDevice dev{14, (7u << 8) | 0x4006};
    ASSERT_FALSE(std::filesystem::exists("/dev/spidev0.7"));
    EXPECT_EQ(spiDevicePath(dev), "/dev/spidev0.7");
    EXPECT_EQ(spiDevicePath({1, 0x0200}), "/dev/spidev1.2");
    uint8_t byte = 0;
    // The second round shows that a failed open is tried again and leaves no descriptor in the
    // table.
    for (int i = 0; i < 2; ++i) {
        const std::string out = test::captureStdout([&] { EXPECT_EQ(spiRead8(dev, 0x12, &byte), -1); });
        EXPECT_EQ(out, "spiRead8(): spi_xfer failed with -1 (Bad file descriptor)\n");
        EXPECT_TRUE(bspGetBoardEnv().spiFds.empty());
    }
    EXPECT_EQ(test::captureStdout([&] { EXPECT_EQ(spiWrite16(dev, 0x1234), -1); }),
              "spiWrite16(): failed with -1 (Bad file descriptor)\n");
    // The size is checked before the node is opened, hence a different message from the ones
    // above.
    EXPECT_EQ(test::captureStdout([&] { EXPECT_EQ(spiWriteNRead8(dev, 0, 5, &byte), -1); }),
              "spiWriteNRead8(): 5 bytes asked, at most 4\n");
    const tSpiOps& ops = spiGetOps();
    EXPECT_EQ(ops.readByte, &spiRead8);
    EXPECT_EQ(ops.readBlock, &spiReadBlock);
    EXPECT_EQ(ops.writeByte, &spiWrite8);
    // The spare operation reports success even though the device has no node.
    EXPECT_EQ(ops.spare(dev, 1), 0);
    EXPECT_EQ(ops.writeBlock, &spiWriteBlock);
}

}  // namespace
}  // namespace kavnos::platform::bsp
