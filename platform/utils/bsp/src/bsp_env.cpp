/*
 * Loads the board's key=value configuration once and answers from it which card this is and where
 * its FPGA and PCON directories lie. bspGetBoardEnv builds the shared tBoardEnv on first use, and
 * the hwGet lookups for card and directories read from it. That object also owns the cached SPI
 * descriptors and closes them when it is destroyed or assigned over. The register file helpers are
 * independent of it and work on whatever path the caller gives. Time and uptime go through a
 * replaceable clock table, so callers of bspNow and bspUptime follow whatever bspSetClock
 * installed.
 */
#include "bsp/bsp_env.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace kavnos::platform::bsp {

namespace {

constexpr const char* kTrimChars = " \n\r\t\f\v";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(kTrimChars);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kTrimChars);
    return text.substr(first, last - first + 1);
}

// The match is exact and case-sensitive: "y9" is known, while "Y9" or an empty name is
// HW_CARD_UNKNOWN.
tHwCardType cardTypeOf(const std::string& board) {
    if (board == "y8c") return HW_CARD_Y8C;
    if (board == "y7c") return HW_CARD_Y7C;
    if (board == "y9") return HW_CARD_Y9;
    return HW_CARD_UNKNOWN;
}

// The fallback covers only a missing key. A line such as "ioctl=" stores an empty value, and that
// empty value is returned.
std::string valueOr(const tBoardEnv& env, const std::string& key, const char* fallback) {
    const auto it = env.keys.find(key);
    return it == env.keys.end() ? fallback : it->second;
}

}  // namespace

tBoardEnv::tBoardEnv(tBoardEnv&& other) noexcept
    : cardType(other.cardType),
      keys(std::move(other.keys)),
      pconDirs(std::move(other.pconDirs)),
      spiFds(std::move(other.spiFds)),
      cpuCtlFpgaDir(std::move(other.cpuCtlFpgaDir)),
      ioCtlFpgaDir(std::move(other.ioCtlFpgaDir)) {
    // A moved-from map is valid but its content is unspecified. Clearing it makes sure the
    // source's destructor does not close descriptors that now belong to this object.
    other.spiFds.clear();
}

tBoardEnv& tBoardEnv::operator=(tBoardEnv&& other) noexcept {
    // Without this check a self-assignment would close the descriptors that the object is meant to
    // keep.
    if (this != &other) {
        // Must come before spiFds is overwritten, or the old descriptors would leak.
        closeSpiFds();
        cardType = other.cardType;
        keys = std::move(other.keys);
        pconDirs = std::move(other.pconDirs);
        spiFds = std::move(other.spiFds);
        other.spiFds.clear();
        cpuCtlFpgaDir = std::move(other.cpuCtlFpgaDir);
        ioCtlFpgaDir = std::move(other.ioCtlFpgaDir);
    }
    return *this;
}

tBoardEnv::~tBoardEnv() { closeSpiFds(); }

void tBoardEnv::closeSpiFds() noexcept {
    for (const auto& entry : spiFds) close(entry.second);
    spiFds.clear();
}

// A file that cannot be opened is no error: the loop never runs, and the result has the default
// directories and an unknown card.
tBoardEnv bspLoadDevicesConf(const std::string& path) {
    tBoardEnv env;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        // Comments are cut off before '=' is looked for, so "#board=y9" sets nothing, and a value
        // can never contain '#'.
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so "a = b=c" stores "b=c" under "a". A repeated key keeps its
        // last value.
        env.keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }

    env.cardType = cardTypeOf(valueOr(env, "board", ""));
    env.cpuCtlFpgaDir = valueOr(env, "cpctl", kDefaultCpuCtlFpgaDir);
    env.ioCtlFpgaDir = valueOr(env, "ioctl", kDefaultIoCtlFpgaDir);
    // Numbering must be gapless from 0: with pcon0, pcon1 and pcon3 set, only the first two are
    // taken.
    for (int i = 0;; ++i) {
        const auto it = env.keys.find("pcon" + std::to_string(i));
        if (it == env.keys.end() || it->second.empty()) break;
        env.pconDirs[i] = it->second;
    }
    return env;
}

tBoardEnv& bspGetBoardEnv() {
    // A function-local static: built once, thread-safely, destroyed at exit.
    static tBoardEnv env = bspLoadDevicesConf(kDevicesConfPath);
    return env;
}

tHwCardType hwGetCardType() { return bspGetBoardEnv().cardType; }

tHwCardHandle hwGetCardHandle() { return hwMakeCardHandle(hwGetCardType()); }

std::string hwCardDescription(tHwCardHandle handle) {
    char text[64];
    if (hwHandleInstance(handle) == 0)
        snprintf(text, sizeof text, "Card with card_type=%i", hwHandleCardType(handle));
    else
        snprintf(text, sizeof text, "Unknown instance id %i", static_cast<int>(hwHandleInstance(handle)));
    return text;
}

const char* hwFpgaName(int index) {
    switch (index) {
        case 0:
            return "QzCtlFpga";
        case 1:
            return "IoCtlFpga";
        default:
            return "NULL";
    }
}

const std::string& hwGetCpuCtlFpgaDir() { return bspGetBoardEnv().cpuCtlFpgaDir; }

const std::string& hwGetIoCtlFpgaDir() { return bspGetBoardEnv().ioCtlFpgaDir; }

std::string hwGetPconDir(int sysfsIndex) {
    const auto& dirs = bspGetBoardEnv().pconDirs;
    const auto it = dirs.find(sysfsIndex);
    return it == dirs.end() ? std::string() : it->second;
}

// Reads whole seconds only, as %ld stops at the decimal point: "1234.56" gives 1234. A file that
// is missing or holds no number gives 0.
long hwGetUptime(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    long seconds = 0;
    if (fscanf(f, "%ld", &seconds) != 1) seconds = 0;
    fclose(f);
    return seconds;
}

time_t hwGetCurrentTime() { return time(nullptr); }

namespace {

// Wraps the default path argument, since a pointer to hwGetUptime itself would still need a path.
long systemUptime() { return hwGetUptime(); }

const tBspClock kSystemClock = {hwGetCurrentTime, systemUptime};
const tBspClock* g_clock = &kSystemClock;

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use; null restores the system
// clock.
void bspSetClock(const tBspClock* clock) { g_clock = clock ? clock : &kSystemClock; }

time_t bspNow() { return g_clock->now(); }

long bspUptime() { return g_clock->uptime(); }

namespace {

// One hexadecimal number (with or without "0x") no larger than max.
bool readRegFileUpTo(const std::string& path, uint32_t max, uint32_t* value) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A register file holds one number; anything longer is not one.
    char buf[64];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';

    const std::string text = trim(std::string(buf, static_cast<size_t>(n)));
    size_t pos = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) pos = 2;
    // Refuses blank text and a bare "0x", which would otherwise pass as 0.
    if (pos == text.size()) return false;
    uint64_t result = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        result = result * 16 + digit;
        // Testing after every digit also keeps the 64-bit sum from overflowing on long input. With
        // max 0xFFFF, "12345" reaches 0x1234 and is refused at 0x12345.
        if (result > max) return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

}  // namespace

bool bspReadRegFile(const std::string& path, uint16_t* value) {
    uint32_t wide = 0;
    if (!readRegFileUpTo(path, 0xFFFF, &wide)) return false;
    *value = static_cast<uint16_t>(wide);
    return true;
}

bool bspReadRegFile(const std::string& path, uint32_t* value) { return readRegFileUpTo(path, 0xFFFFFFFFu, value); }

// Writes decimal text, 0x1F as "31", whereas the readers above take digits as hexadecimal. A short
// write or a failing close counts as failure.
int bspWriteRegFile(const std::string& path, uint32_t value) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return -1;
    const std::string text = std::to_string(value);
    ssize_t n;
    do {
        n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    const int closed = close(fd);
    return n == static_cast<ssize_t>(text.size()) && closed == 0 ? 0 : -1;
}

}  // namespace kavnos::platform::bsp
