// A card's PCON register files as plain files in a temp dir, with the board
// environment pointed at them.
#pragma once

#include "bsp/hw_pcon.h"

#include <zuvex/testing/redis_fixture.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavnos::platform::bsp::test {

class PconBoard {
public:
    // Every PCON of the card with all its files, preset as a running card:
    // rails at nominal, trim 0x20, multiplier 1/64, samples 500.
    explicit PconBoard(tHwCardType card);
    ~PconBoard();

    const std::string& root() const { return m_dir.path(); }
    std::string devicePath(unsigned sysfsIndex, int key) const;
    std::string channelPath(unsigned sysfsIndex, unsigned channel, int key) const;

    void setDevice(unsigned sysfsIndex, int key, const std::string& text);
    void set(unsigned sysfsIndex, unsigned channel, int key, const std::string& text);
    void set(unsigned sysfsIndex, unsigned channel, int key, uint32_t value);
    // The file's text, or nothing when it is absent.
    std::optional<std::string> text(unsigned sysfsIndex, unsigned channel, int key) const;
    void remove(unsigned sysfsIndex, unsigned channel, int key);

    // Every register file's text under root, one "path=text" a line, sorted.
    std::string snapshot() const;

private:
    zuvex::testing::TempDir m_dir{"bsp-pcon"};
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// Captures what fn prints on standard output.
template <typename Fn>
std::string captureStdout(Fn fn);
// Runs a tool's entry point with argv = {name, args...}; its exit status,
// with what it printed in out.
template <typename Run>
int runProgram(const char* name, Run run, std::vector<std::string> args, std::string* out);

}  // namespace kavnos::platform::bsp::test

#include <gtest/gtest.h>

template <typename Fn>
std::string kavnos::platform::bsp::test::captureStdout(Fn fn) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

template <typename Run>
int kavnos::platform::bsp::test::runProgram(const char* name, Run run, std::vector<std::string> args,
                                            std::string* out) {
    args.insert(args.begin(), name);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    int rc = -1;
    *out = captureStdout([&] { rc = run(static_cast<int>(argv.size()), argv.data()); });
    return rc;
}
