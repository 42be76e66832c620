// Fixtures of the transceiver and callback tests: the process runs in its
// own network namespace (loopback up, so 127.0.0.1:6379 is private) and
// mount namespace (tmpfs over the EEPROM directory and /usr/share/zuvex),
// set up before main while the process has one thread; a redis-server on
// that loopback; module EEPROM images; the settings directory; and runs of
// the SDK stand-in.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace serdes_hw_test {

// Timer unit the tests give the library (milliseconds per "second").
constexpr int kTickMs = 10;

// Whether the namespaces could be set up; tests skip otherwise.
bool privateRunReady();

// redis-server on 127.0.0.1:6379 of the private namespace.
class Redis6379 {
public:
    Redis6379();
    ~Redis6379();
    Redis6379(const Redis6379&) = delete;
    Redis6379& operator=(const Redis6379&) = delete;
    void stop();
    // SIGSTOP / SIGCONT: a server that accepts connections and never answers.
    void pause() const;
    void resume() const;
    std::string cli(int db, const std::vector<std::string>& args) const;
    void hset(int db, const std::string& key, const std::string& field, const std::string& value) const;
    std::string hget(int db, const std::string& key, const std::string& field) const;
    // Calls of one command so far (INFO commandstats).
    long calls(const std::string& command) const;

private:
    pid_t m_pid = -1;
    std::string m_dir;
};

// The server's command stream (redis-cli MONITOR), to await commands of the
// library by their order at the server.
class RedisMonitor {
public:
    RedisMonitor();
    ~RedisMonitor();
    RedisMonitor(const RedisMonitor&) = delete;
    RedisMonitor& operator=(const RedisMonitor&) = delete;
    int count(const std::string& text) const;
    // Waits until two more commands holding text have run than now: the
    // later one ran wholly after this call.
    bool waitTwoMore(const std::string& text) const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// An EEPROM image: byte r of page g at g * 128 + r.
class Eeprom {
public:
    Eeprom& set(int page, int offset, int value);
    // Writes the image for the cage on bus, size bytes (at least 2304).
    void write(int bus, size_t size = 4096) const;

private:
    std::map<size_t, uint8_t> m_bytes;
};
std::string eepromPath(int bus);
int eepromByte(int bus, int page, int offset);
void removeEeproms();

// SFF-8636 (identifier 13 or 17), SFP (3) and CMIS (24) images.
Eeprom qsfpImage(int identifier, int tech147, int length146);
Eeprom sfpImage(int connector, int length18);
Eeprom cmisCopperImage(int byte202);
// A CMIS optical module: appsel of lanes 0..7 (page 10h byte 145 + i) and
// application lane counts (code -> host << 4 | media).
Eeprom cmisOpticsImage(const std::vector<int>& appsel, const std::map<int, int>& counts, int txDisable130);

// Settings directory and port configuration under /usr/share/zuvex.
std::string csvDir();
void clearSettings();
void writeSettings(const std::string& name, const std::string& text);
void removeSettings(const std::string& name);
void writePortConfig(const std::string& text);

// A settings file of one cable type, vendor and lane-speed group: one row
// per (front port, lane), cells from value(port, lane, column name).
std::string serdesCsv(const std::string& cable, const std::string& vendor, const std::string& speed,
                      const std::string& encoding, const std::vector<std::string>& columns,
                      std::string (*value)(int port, int lane, const std::string& column),
                      const std::vector<int>& ports, int lanes = 8);

// A run of txs-sdk-stub with a scenario; output and log in files.
class StubRun {
public:
    explicit StubRun(const std::string& scenario);
    ~StubRun();
    StubRun(const StubRun&) = delete;
    StubRun& operator=(const StubRun&) = delete;
    std::string out() const;
    std::string err() const;
    // Waits until out() (or err()) holds text count times; false on time-out.
    bool waitOut(const std::string& text, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitErr(const std::string& text, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits for the program to end; its exit status (-1 killed).
    int wait();
    void stop();

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

int countOf(const std::string& text, const std::string& what);

// Children of this process running program (zombies included).
int childrenNamed(const std::string& program);

// A test with its own Redis, no EEPROMs, no settings, an empty port
// configuration.
class HwTest : public ::testing::Test {
protected:
    void SetUp() override;
    Redis6379& redis() { return *m_redis; }
    std::unique_ptr<Redis6379> m_redis;
};

constexpr const char* kQsfpDdType = "QSFP-DD Double Density 8X Pluggable Transceiver";

// A 3 m passive QSFP-DD of the transceiver daemon's tables.
void setQsfpDdDac3m(Redis6379& r, const std::string& name);

// The "attr <name> id=<id> ..." lines of the last pre-init of name in out.
std::multimap<unsigned, std::string> lastList(const std::string& out, const std::string& name);

}  // namespace serdes_hw_test
