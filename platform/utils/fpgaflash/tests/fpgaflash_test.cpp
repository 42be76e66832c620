// fpgaflash, unchanged, against the preloaded engine model: what reaches the
// engine's registers, in which order and at which virtual time, what the
// program prints and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zuvex/testing/redis_fixture.h"

namespace {

using Env = std::map<std::string, std::string>;

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint32_t kStrobe = 0x00, kData = 0x04, kReset = 0x14;

struct Store {
    uint64_t t;
    uint32_t reg, value;
};

// What the model saw, from its log.
struct EngineLog {
    std::vector<uint32_t> words;
    std::vector<Store> stores;
    std::vector<uint64_t> sleeps;
    std::map<std::string, long long> counters;

    long long at(const std::string& name) const {
        auto it = counters.find(name);
        return it == counters.end() ? -1 : it->second;
    }
};

struct Outcome {
    std::string out;
    std::vector<std::string> lines;
    int rc = -1;
    EngineLog engine;

    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> r;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) r.push_back(l);
        return r;
    }
};

std::vector<uint8_t> image(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x2545f491;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    if (n >= 4) v[0] = 0x12, v[1] = 0x34, v[2] = 0x56, v[3] = 0x78;
    return v;
}

// The image as the engine must receive it: big-endian words, the missing
// bytes of a short last word 0xFF.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& img) {
    std::vector<uint32_t> w;
    for (size_t off = 0; off < img.size(); off += 4) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; i++) v = v << 8 | (off + i < img.size() ? img[off + i] : 0xFF);
        w.push_back(v);
    }
    return w;
}

// The sixteen status lines for a status word, bit 15 first.
std::vector<std::string> status_lines(uint32_t st) {
    static const char* names[16] = {"ready(1)/busy(0)",
                                    "done",
                                    "error any",
                                    "error checkId",
                                    "error erase",
                                    "error program",
                                    "error timeout",
                                    "error crc",
                                    "stage started",
                                    "stage inited",
                                    "stage checked id",
                                    "stage erasred",
                                    "stage upload erase img",
                                    "stage upload program img",
                                    "stage verified",
                                    "stage completed"};
    std::vector<std::string> r{"debug : #########################"};
    for (int bit = 15; bit >= 0; bit--)
        r.push_back("debug : " + std::to_string((st >> bit) & 1) + " " + names[15 - bit]);
    return r;
}

class FpgaFlash : public ::testing::Test {
protected:
    void SetUp() override {
        m_res = m_dir.path() + "/resource0";
        m_fw = m_dir.path() + "/fw.bin";
        m_log = m_dir.path() + "/engine.log";
        ASSERT_EQ(0, truncate_new(m_res, 0x100000));
    }

    static int truncate_new(const std::string& path, off_t size) {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return -1;
        int rc = ftruncate(fd, size);
        ::close(fd);
        return rc;
    }

    void write_fw(const std::vector<uint8_t>& img) {
        std::ofstream f(m_fw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }

    // Runs fpgaflash with the model preloaded; args default to the
    // resource and firmware files.
    Outcome run(const Env& model = {}, std::vector<std::string> args = {}, bool with_underscore = true) {
        if (args.empty()) args = {m_res, m_fw};
        std::vector<std::string> argv{FPGAFLASH};
        argv.insert(argv.end(), args.begin(), args.end());
        Env vars{{"LD_PRELOAD", ENGINE_MODEL},
                 {"FPGA_MODEL_RESOURCE", m_res},
                 {"FPGA_MODEL_LOG", m_log},
                 // A sanitized fpgaflash: the model's library comes after the
                 // runtime, and its fault handler stays in place.
                 {"ASAN_OPTIONS", "verify_asan_link_order=0:allow_user_segv_handler=1:handle_segv=0"}};
        if (with_underscore) vars["_"] = "/usr/local/sbin/fpgaflash";
        for (const auto& [k, v] : model) vars[k] = v;
        std::vector<std::string> env;
        for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
        ::unlink(m_log.c_str());

        Outcome r;
        std::string out_path = m_dir.path() + "/stdout";
        pid_t pid = fork();
        if (pid == 0) {
            int fd = ::open(out_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            dup2(fd, 1);
            std::vector<char*> a, e;
            for (auto& s : argv) a.push_back(s.data());
            for (auto& s : env) e.push_back(s.data());
            a.push_back(nullptr);
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::ifstream o(out_path);
        std::stringstream ss;
        ss << o.rdbuf();
        r.out = ss.str();
        std::istringstream is(r.out);
        for (std::string l; std::getline(is, l);) r.lines.push_back(l);
        std::ifstream lf(m_log);
        for (std::string l; std::getline(lf, l);) {
            std::istringstream ls(l);
            std::string key;
            ls >> key;
            if (key == "word") {
                uint32_t w;
                ls >> std::hex >> w;
                r.engine.words.push_back(w);
            } else if (key == "store") {
                Store s;
                ls >> s.t >> std::hex >> s.reg >> s.value;
                r.engine.stores.push_back(s);
            } else if (key == "sleep") {
                uint64_t ns;
                ls >> ns;
                r.engine.sleeps.push_back(ns);
            } else {
                long long v;
                ls >> v;
                r.engine.counters[key] = v;
            }
        }
        return r;
    }

    zuvex::testing::TempDir m_dir{"fpgaflash"};
    std::string m_res, m_fw, m_log;
};

void expect_banner(const Outcome& r) {
    ASSERT_GE(r.lines.size(), 3u) << r.out;
    EXPECT_EQ(" FPGA PROGRAMMNG version 0.0.1 ", r.lines[0]);
    EXPECT_EQ(0u, r.lines[1].rfind(" build date : ", 0)) << r.lines[1];
    EXPECT_GT(r.lines[1].size(), std::string(" build date : ").size() + 10);
    EXPECT_EQ("", r.lines[2]);
}

// The engine's state when the program has ended: strobe released, held in
// reset, every store flushed, the registers unmapped and the file closed.
void expect_left_in_reset(const Outcome& r) {
    const auto& e = r.engine;
    ASSERT_GE(e.stores.size(), 2u);
    const Store& last = e.stores.back();
    const Store& before = e.stores[e.stores.size() - 2];
    EXPECT_EQ(kStrobe, before.reg);
    EXPECT_EQ(0u, before.value);
    EXPECT_EQ(kReset, last.reg);
    EXPECT_EQ(1u, last.value);
    EXPECT_EQ(static_cast<long long>(e.stores.size()), e.at("flushes"));
    EXPECT_EQ(0, e.at("bad_flushes"));
    EXPECT_EQ(1, e.at("unmapped"));
    EXPECT_EQ(1, e.at("closed"));
    EXPECT_EQ(0, e.at("stray"));
}

TEST_F(FpgaFlash, ProgramsAnImageWordByWordBigEndian) {
    auto img = image(4000);
    write_fw(img);
    // Busy for three reads after each word: a strobe before the engine is
    // ready again would be refused and the word lost.
    Outcome r = run({{"FPGA_MODEL_BUSY", "3"}});
    ASSERT_EQ(0, r.rc) << r.out;
    expect_banner(r);
    EXPECT_TRUE(r.has("4000 bytes read"));
    EXPECT_EQ(r.lines.back(), "Programing is complete");
    ASSERT_FALSE(r.engine.words.empty());
    EXPECT_EQ(0x12345678u, r.engine.words[0]);
    EXPECT_EQ(words_of(img), r.engine.words);
    EXPECT_EQ(0, r.engine.at("refused"));

    std::vector<std::string> progress;
    for (int off = 400; off <= 4000; off += 400)
        progress.push_back(" FPGA programing ... " + std::to_string(off) + "/4000");
    EXPECT_EQ(progress, r.starting(" FPGA programing ..."));
    EXPECT_TRUE(r.has("Status = 80F8"));
    expect_left_in_reset(r);

    // Reset held one second, released one second, then ready at the first
    // reading: one waiting line and one more second.
    const auto& s = r.engine.stores;
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(kReset, s[0].reg);
    EXPECT_EQ(1u, s[0].value);
    EXPECT_EQ(0u, s[0].t);
    EXPECT_EQ(kReset, s[1].reg);
    EXPECT_EQ(0u, s[1].value);
    EXPECT_EQ(kSecond, s[1].t);
    EXPECT_EQ(static_cast<long long>(2 * kSecond), r.engine.at("first_read_ns"));
    EXPECT_EQ((std::vector<uint64_t>{kSecond, kSecond, kSecond}), r.engine.sleeps);
    EXPECT_EQ((std::vector<std::string>{" waiting status to ready ... 1 s.  status = 80f8"}),
              r.starting(" waiting status"));
    EXPECT_EQ(kData, s[2].reg);
    EXPECT_EQ(kStrobe, s[3].reg);
    EXPECT_EQ(3 * kSecond, s[2].t);
}

// Ready means the ready bit and every stage up to the image: the ready bit
// alone, while preparing or after a word, is not enough.
TEST_F(FpgaFlash, WaitsOneSecondPerReadingUntilReady) {
    write_fw(image(400));
    Outcome r = run({{"FPGA_MODEL_READY_AFTER", "3"},
                     {"FPGA_MODEL_PREP_STATUS", "0x80c0"},
                     {"FPGA_MODEL_BUSY", "3"},
                     {"FPGA_MODEL_BUSY_STATUS", "0x80f0"}});
    ASSERT_EQ(0, r.rc) << r.out;
    EXPECT_EQ(
        (std::vector<std::string>{
            " waiting status to ready ... 1 s.  status = 80c0", " waiting status to ready ... 2 s.  status = 80c0",
            " waiting status to ready ... 3 s.  status = 80c0", " waiting status to ready ... 4 s.  status = 80f8"}),
        r.starting(" waiting status"));
    EXPECT_EQ(0, r.engine.at("refused"));
    EXPECT_EQ(6u, r.engine.sleeps.size());
    // Four readings, then the one before the first word.
    EXPECT_EQ(4 + 1, r.engine.at("wait_reads"));
    EXPECT_EQ(words_of(image(400)), r.engine.words);
}

// Images whose length is not a multiple of 4 or 40.
TEST_F(FpgaFlash, ShortAndUnevenImages) {
    struct Case {
        size_t length;
        std::vector<std::string> progress;
    } cases[] = {
        {4001, {}},  // filled below: 400 ... 4000, nothing at 4004
        {30, {}},    // an interval of zero: no progress lines
        {3, {}},
    };
    for (int off = 400; off <= 4000; off += 400)
        cases[0].progress.push_back(" FPGA programing ... " + std::to_string(off) + "/4001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto img = image(c.length);
        write_fw(img);
        Outcome r = run();
        ASSERT_EQ(0, r.rc) << r.out;
        EXPECT_EQ(words_of(img), r.engine.words);
        EXPECT_EQ(c.progress, r.starting(" FPGA programing ..."));
        EXPECT_EQ(r.lines.back(), "Programing is complete");
        expect_left_in_reset(r);
    }
    // The padding itself, spelled out.
    std::vector<uint8_t> odd(5, 0x00);
    odd[4] = 0xA5;
    write_fw(odd);
    Outcome r = run();
    EXPECT_EQ((std::vector<uint32_t>{0x00000000u, 0xA5FFFFFFu}), r.engine.words);
}

TEST_F(FpgaFlash, EngineFailuresStopProgrammingAndExitOne) {
    struct Case {
        const char* name;
        Env model;
        const char* code;  // as printed after "error code "
        size_t words;      // words the engine took
    } cases[] = {
        {"error while preparing", {{"FPGA_MODEL_WAIT_ERROR", "1"}}, "ffffffff", 0},
        {"never ready", {{"FPGA_MODEL_NEVER_READY", "1"}}, "ffffffff", 0},
        {"error at word 28", {{"FPGA_MODEL_ERROR_AT", "28"}}, "24f8", 8},
        {"busy forever after a word", {{"FPGA_MODEL_HANG_AT", "8"}}, "02f8", 3},
        // No error bit and no ready bit: the time-out bit alone makes the
        // code, whose low byte is 0.
        {"status stuck at 0", {{"FPGA_MODEL_ZERO_AT", "0"}}, "0200", 1},
    };
    write_fw(image(4000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.model);
        EXPECT_EQ(1, r.rc) << r.out;
        EXPECT_EQ(r.lines.back(), std::string("Program Error : error code ") + c.code + " ");
        EXPECT_FALSE(r.has("Programing is complete"));
        EXPECT_EQ(c.words, r.engine.words.size());
        // Released from reset, so put back in it on every failure.
        expect_left_in_reset(r);
        EXPECT_EQ(0, r.engine.at("refused"));
    }
}

// SIGTERM or SIGINT mid-run: the step under way is finished, the engine put
// back in reset with the strobe low, the log complete, the exit non-zero.
TEST_F(FpgaFlash, StopSignalFinishesTheStepAndResetsTheEngine) {
    struct Case {
        const char* name;
        Env model;
        int rc;
        size_t words;  // the signalled word is still taken
        const char* last;
    } cases[] = {
        {"SIGTERM at word 40",
         {{"FPGA_MODEL_KILL_AT", "40"}, {"FPGA_MODEL_BUSY", "50"}},
         128 + SIGTERM,
         11,
         "Stopped by signal 15: engine put back in reset"},
        {"SIGINT at the first word",
         {{"FPGA_MODEL_KILL_AT", "0"}, {"FPGA_MODEL_KILL_SIGNAL", "2"}},
         128 + SIGINT,
         1,
         "Stopped by signal 2: engine put back in reset"},
        {"SIGTERM while waiting for ready",
         {{"FPGA_MODEL_KILL_WAIT", "2"}, {"FPGA_MODEL_READY_AFTER", "5"}},
         128 + SIGTERM,
         0,
         "Stopped by signal 15: engine put back in reset"},
    };
    write_fw(image(4000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.model);
        EXPECT_EQ(c.rc, r.rc) << r.out;
        EXPECT_EQ(c.words, r.engine.words.size());
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(c.last, r.lines.back());
        EXPECT_FALSE(r.has("Programing is complete"));
        // The lines before the signal reached the file: the banner first.
        EXPECT_EQ(" FPGA PROGRAMMNG version 0.0.1 ", r.lines.front());
        expect_left_in_reset(r);
        // The signalled word's wait ran to its end: nothing offered after.
        EXPECT_EQ(0, r.engine.at("refused"));
    }
    // Killed outright, the log written so far is in the file, line by line.
    Outcome killed = run({{"FPGA_MODEL_KILL_AT", "400"}, {"FPGA_MODEL_KILL_SIGNAL", "9"}});
    EXPECT_EQ(128 + SIGKILL, killed.rc);
    EXPECT_TRUE(killed.has("Ready, Start FPGA Flash ...")) << killed.out;
    EXPECT_EQ(" FPGA programing ... 400/4000", killed.lines.back());
    // While waiting: the wait stops at the signalled reading.
    Outcome r = run({{"FPGA_MODEL_KILL_WAIT", "2"}, {"FPGA_MODEL_READY_AFTER", "5"}});
    EXPECT_EQ(2, r.engine.at("wait_reads"));
    EXPECT_EQ(0, r.count("Ready, Start FPGA Flash"));
}

TEST_F(FpgaFlash, ErrorWhilePreparingPrintsTheStatusBits) {
    write_fw(image(4000));
    Outcome r = run({{"FPGA_MODEL_WAIT_ERROR", "1"}});
    EXPECT_EQ(1, r.rc);
    auto expected = status_lines(0x20c0);
    expected.push_back("Program Error : error code ffffffff ");
    ASSERT_GE(r.lines.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(r.lines.end() - static_cast<long>(expected.size()), r.lines.end()));
    EXPECT_EQ(0, r.count(" waiting status"));
}

TEST_F(FpgaFlash, ErrorAtAWordNamesItsOffset) {
    write_fw(image(4000));
    Outcome r = run({{"FPGA_MODEL_ERROR_AT", "28"}});
    auto expected = std::vector<std::string>{"FPGA programing fail at 28/4000"};
    for (auto& l : status_lines(0x24f8)) expected.push_back(l);
    expected.push_back("debug : Status = 24F8");
    expected.push_back("Status = 24F8");
    expected.push_back("Program Error : error code 24f8 ");
    ASSERT_GE(r.lines.size(), expected.size()) << r.out;
    EXPECT_EQ(expected, std::vector<std::string>(r.lines.end() - static_cast<long>(expected.size()), r.lines.end()));
    EXPECT_EQ(1, r.rc);
}

TEST_F(FpgaFlash, PollLimits) {
    write_fw(image(4000));
    // After a word: one read after the strobe, then 100001 polls.
    Outcome hung = run({{"FPGA_MODEL_HANG_AT", "0"}});
    EXPECT_EQ(1 + 100001, hung.engine.at("word_reads"));
    EXPECT_TRUE(hung.has("debug : wait ready timeout . . ."));
    EXPECT_TRUE(hung.has("FPGA programing fail at 0/4000"));
    EXPECT_TRUE(hung.has("debug : Status = 02F8"));
    EXPECT_EQ(3u, hung.engine.sleeps.size());  // busy polls do not sleep

    // Before the image: the time-out comes at the 182nd reading, after 181
    // waiting lines and as many seconds.
    Outcome never = run({{"FPGA_MODEL_NEVER_READY", "1"}});
    EXPECT_EQ(182, never.engine.at("wait_reads"));
    EXPECT_EQ(181, never.count(" waiting status to ready ..."));
    EXPECT_EQ(" waiting status to ready ... 181 s.  status = c0", never.starting(" waiting status").back());
    EXPECT_EQ(2u + 181u, never.engine.sleeps.size());
    EXPECT_TRUE(never.has("debug : wait ready timeout . . ."));
    EXPECT_EQ(0, never.count("Ready, Start FPGA Flash"));
}

TEST_F(FpgaFlash, UsageUnlessExactlyTwoArguments) {
    const std::string usage_tail =
        " <resfile> <fwfile>\n"
        "  resfile     PCI resource file eg. /sys/bus/pci/devices/0000:03:00.0/resource0\n"
        "  fwfile      FPGA firmware binary file\n";
    struct Case {
        std::vector<std::string> args;
        bool underscore;
        std::string name;
    } cases[] = {
        {{"only-one"}, true, "/usr/local/sbin/fpgaflash"},
        {{"a", "b", "c"}, true, "/usr/local/sbin/fpgaflash"},
        {{"only-one"}, false, FPGAFLASH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        Outcome r = run({}, c.args, c.underscore);
        EXPECT_EQ(0, r.rc);
        expect_banner(r);
        EXPECT_NE(std::string::npos, r.out.find("\n\nUsage: " + c.name + usage_tail)) << r.out;
        EXPECT_TRUE(r.engine.stores.empty());
    }
}

TEST_F(FpgaFlash, FileFailuresExitWithTheErrno) {
    const std::string dir = m_dir.path();
    const std::string small = dir + "/small_resource";
    ASSERT_EQ(0, truncate_new(small, 0x2000));
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    const std::string empty = dir + "/empty.bin";
    ASSERT_EQ(0, truncate_new(empty, 0));
    write_fw(image(400));

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string line;
    } cases[] = {
        {{dir + "/missing", m_fw}, 2, "Error while opening \"" + dir + "/missing\" : No such file or directory"},
        {{m_res, dir + "/missing.bin"},
         2,
         "Error while opening \"" + dir + "/missing.bin\" : No such file or directory"},
        {{m_res, dir}, 21, "Error while opening \"" + dir + "\" : Is a directory"},
        // Never waits for a writer; a FIFO has no length to take.
        {{m_res, fifo}, 29, "Error while opening \"" + fifo + "\" : Illegal seek"},
        {{m_res, empty}, 1, "Firmware file \"" + empty + "\" is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Outcome r = run({}, c.args);
        EXPECT_EQ(c.rc, r.rc) << r.out;
        expect_banner(r);
        EXPECT_EQ(c.line, r.lines.back());
        EXPECT_TRUE(r.engine.stores.empty()) << "the engine was touched";
    }

    // A resource too small to hold the engine's registers is refused before
    // it is mapped (an access past its end would be a bus error).
    Outcome r = run({{"FPGA_MODEL_RESOURCE", small}}, {small, m_fw});
    EXPECT_EQ(22, r.rc) << r.out;
    EXPECT_EQ(0u, r.lines.back().rfind("Error while mmapping the file : ", 0)) << r.out;
    EXPECT_EQ(0, r.engine.at("mapped"));
}

}  // namespace
