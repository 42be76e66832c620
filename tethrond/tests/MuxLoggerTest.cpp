// Logger and exceptions: record layout, severity filter, formatting that
// cannot throw, the exception texts, and (in child processes, since sinks
// are process-wide and added once) the set-up modes: extra log file and
// native syslog, and a sink that fails while writing.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace {

using boost::log::trivial::severity_level;
using common::MuxLogger;
using tethrond_test::LogCapture;

// text is prefix, then a line number, then exactly suffix.
bool matchesWithLineNumber(const std::string& text, const std::string& prefix, const std::string& suffix) {
    // compare() clips the count to the length of text, so a text shorter than prefix simply
    // compares unequal and the index below starts inside the string.
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    size_t i = prefix.size();
    size_t digits = 0;
    // The cast matters because isdigit() is undefined for negative values, which a plain char can
    // hold.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    // At least one digit is required, and the whole remainder must equal suffix. For "a.cpp:31 f:
    // x" with prefix "a.cpp:", i stops after "31" and " f: x" is compared. When the digits end the
    // text, substr() yields an empty string and does not throw.
    return digits > 0 && text.substr(i) == suffix;
}

// "[" time stamp "] " rest
std::string afterTimeStamp(const std::string& line) {
    // Every text that does not look like a stamped line gives an empty string, which then fails
    // the caller's prefix match.
    if (line.empty() || line[0] != '[') return "";
    // The first "] " closes the time stamp, so the bracketed severity that follows stays in the
    // rest. With the opening bracket at index 0, the first dash sits at index 5 and the first
    // colon at 14; the lower bound on close keeps both indexes inside the line.
    auto close = line.find("] ");
    // boost.log's rendering: "2026-12-18 19:50:01.123456"
    if (close == std::string::npos || close < 20 || line[5] != '-' || line[14] != ':') return "";
    return line.substr(close + 2);
}

// A file that cannot be opened reads as an empty string, so callers notice it through their checks
// on the content.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The logger is one object for the whole process, so a level set by one test would leak into the
// next. Trace, the lowest level, is therefore set both before and after each test.
class MuxLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { MuxLogger::getLogger()->setLevel(boost::log::trivial::trace); }
    void TearDown() override { MuxLogger::getLogger()->setLevel(boost::log::trivial::trace); }
};

TEST_F(MuxLoggerTest, RecordLayoutIsFileLineFunctionMessage) {
    LogCapture log;
    // The two log statements must stay on the two lines right after this one, because the expected
    // line numbers are line and line + 1. Anything inserted between them breaks the test.
    const int line = __LINE__ + 1;
    MUXLOGINFO("%s: state db link state: %s", "Ethernet0", "Up");
    MUXLOGWARNING(std::string("Ethernet4"));
    auto records = log.records();
    // ASSERT stops the test here when a record is missing, so the indexing below stays in range.
    ASSERT_EQ(records.size(), 2u);
    // The function name is TestBody because the test macro places the braces' content in a method
    // of that name.
    EXPECT_EQ(records[0].message,
              "tests/MuxLoggerTest.cpp:" + std::to_string(line) + " TestBody: Ethernet0: state db link state: Up");
    EXPECT_EQ(records[0].severity, boost::log::trivial::info);
    EXPECT_EQ(records[1].message, "tests/MuxLoggerTest.cpp:" + std::to_string(line + 1) + " TestBody: Ethernet4");
    EXPECT_EQ(records[1].severity, boost::log::trivial::warning);
}

// The cases pin the rule that src must be a whole path component: a leading "src/" or everything
// up to "/src/" is dropped, while "mysrc/a.cpp" stays whole. Paths without it, the empty one
// included, come back unchanged.
TEST(MuxLoggerPaths, SourceRootIsStripped) {
    struct Case {
        const char* path;
        const char* expected;
    };
    for (auto c : {Case{"src/DbInterface.cpp", "DbInterface.cpp"},
                   Case{"src/link_prober/LinkProberBase.cpp", "link_prober/LinkProberBase.cpp"},
                   Case{"/work/tethrond/src/common/MuxLogger.cpp", "common/MuxLogger.cpp"},
                   Case{"tests/MuxLoggerTest.cpp", "tests/MuxLoggerTest.cpp"}, Case{"mysrc/a.cpp", "mysrc/a.cpp"},
                   Case{"", ""}}) {
        EXPECT_STREQ(common::logdetail::stripSourceRoot(c.path), c.expected) << c.path;
    }
}

TEST_F(MuxLoggerTest, ArgumentsPrintAsTheyShould) {
    LogCapture log;
    // A bool prints as a word, not as 1 or 0, although the placeholder is %s.
    MUXLOGINFO("%s: detected Prober type HW(%s) ", "Ethernet8", true);
    MUXLOGINFO("%s: detected Prober type HW(%s) ", "Ethernet8", false);
    // The severity enumerator prints as its name. Fatal is used here only as the record's severity
    // and does not end the process.
    MUXLOGFATAL("Updated mux log level to: %s", boost::log::trivial::warning);
    // The value is 2^64 - 1. It must print in full and unsigned under %d, where a conversion to
    // int would print something else.
    MUXLOGINFO("%s: pck_loss_count / pck_expected_count : %d / %d", "Ethernet8", uint64_t{18446744073709551615ULL},
               uint64_t{3});
    // A message without arguments is not treated as a template, so its percent sign needs no
    // doubling.
    MUXLOGDEBUG("100% verbatim when alone");
    auto records = log.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_NE(records[0].message.find(": Ethernet8: detected Prober type HW(true) "), std::string::npos);
    EXPECT_NE(records[1].message.find(": Ethernet8: detected Prober type HW(false) "), std::string::npos);
    EXPECT_NE(records[2].message.find(": Updated mux log level to: warning"), std::string::npos);
    EXPECT_NE(records[3].message.find(": 18446744073709551615 / 3"), std::string::npos) << records[3].message;
    EXPECT_NE(records[4].message.find(": 100% verbatim when alone"), std::string::npos);
}

// The four templates have too few arguments, too many arguments, a conversion that does not suit
// %s-style printing of a bool, and a dangling percent sign. Each must still leave one record, so a
// mistake in a log statement costs neither the caller nor the record.
TEST_F(MuxLoggerTest, BadTemplatesNeverThrow) {
    LogCapture log;
    EXPECT_NO_THROW(MUXLOGINFO("%s: %s %s", "only one"));
    EXPECT_NO_THROW(MUXLOGINFO("%s", "one", "too", "many"));
    EXPECT_NO_THROW(MUXLOGINFO("%s: HW(%b)", "Ethernet0", true));
    EXPECT_NO_THROW(MUXLOGINFO("%1$s %", 5));
    EXPECT_EQ(log.records().size(), 4u);
    // Even with placeholders left unfilled, the argument that was given reaches the text.
    EXPECT_NE(log.records().at(0).message.find("only one"), std::string::npos);
}

TEST_F(MuxLoggerTest, LevelIsTestedBeforeFormatting) {
    auto logger = MuxLogger::getLogger();
    logger->setLevel(boost::log::trivial::info);
    int formatted = 0;
    // The counter shows whether a log statement evaluated its argument at all, which a look at the
    // records alone could not tell.
    auto expensive = [&] {
        ++formatted;
        return std::string("x");
    };
    LogCapture log;
    // Both forms, the lone message and the template with arguments, must skip the call when their
    // severity is below info.
    MUXLOGDEBUG(expensive());
    MUXLOGTRACE("%s", expensive());
    EXPECT_EQ(formatted, 0);
    // Info equals the set level and passes, so the threshold is inclusive. The argument is
    // evaluated exactly once.
    MUXLOGINFO(expensive());
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(MuxLoggerTest, SeverityFilterDropsRecordsBelowTheLevel) {
    auto logger = MuxLogger::getLogger();
    LogCapture log;
    // The capture is already in place when the level changes, so the filter must act on sinks that
    // were added earlier.
    logger->setLevel(boost::log::trivial::error);
    EXPECT_EQ(logger->getLevel(), boost::log::trivial::error);

    MUXLOGWARNING("dropped by level");
    // A record that bypasses the level test still meets the core filter.
    logger->log(boost::log::trivial::warning, "x.cpp", 1, "f", std::string("dropped by filter"));
    // Called directly, log() takes the path, line and function as given, which allows a comparison
    // of the full text "x.cpp:2 f: kept" below.
    logger->log(boost::log::trivial::error, "x.cpp", 2, "f", std::string("kept"));
    MUXLOGFATAL("kept too");
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "x.cpp:2 f: kept");
    EXPECT_NE(records[1].message.find("kept too"), std::string::npos);

    // Lowering the level must open the core filter again too, otherwise the trace record would
    // pass the macro's test and still be dropped.
    logger->setLevel(boost::log::trivial::trace);
    log.clear();
    MUXLOGTRACE("now passes");
    EXPECT_EQ(log.records().size(), 1u);
}

// Constructing an exception also writes an error record. Each type is raised once with the level
// at error, where the record appears, and once at fatal, where it is filtered but the exception
// must be thrown all the same.
TEST_F(MuxLoggerTest, ExceptionTextsAndTheirErrorRecord) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    // Each throw sits in its own callable because the type thrown is fixed at compile time and a
    // table of names could not select it.
    const Case cases[] = {
        {"MuxException", [] { throw common::MuxException("x", "src/a.cpp", 7); }},
        {"RunTimeErrorException", [] { throw common::RunTimeErrorException("x", "src/a.cpp", 7); }},
        {"SocketErrorException", [] { throw common::SocketErrorException("x", "src/a.cpp", 7); }},
        {"BadAllocException", [] { throw common::BadAllocException("x", "src/a.cpp", 7); }},
        {"ConfigNotFoundException", [] { throw common::ConfigNotFoundException("x", "src/a.cpp", 7); }},
        {"MuxLoggerException", [] { throw common::MuxLoggerException("x", "src/a.cpp", 7); }},
    };
    auto logger = MuxLogger::getLogger();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto level : {boost::log::trivial::error, boost::log::trivial::fatal}) {
            logger->setLevel(level);
            // A fresh capture for each round keeps the record of the previous exception out of the
            // count.
            LogCapture log;
            try {
                // Catching by the base class also proves that the type belongs to the family; an
                // unrelated type would escape this handler and fail the test.
                c.raise();
                ADD_FAILURE() << "not thrown";
            } catch (const common::MuxException& e) {
                EXPECT_STREQ(e.what(), "src/a.cpp:7: x");
            }
            auto records = log.records();
            if (level == boost::log::trivial::fatal) {
                EXPECT_TRUE(records.empty());
                continue;
            }
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].severity, boost::log::trivial::error);
            // The function name is MuxException for all the derived types as well, so the record
            // comes from the base constructor. Its line in that source file is left open, so edits
            // there do not break this test.
            EXPECT_TRUE(
                matchesWithLineNumber(records[0].message, "common/MuxException.cpp:", " MuxException: src/a.cpp:7: x"))
                << records[0].message;
        }
    }

    EXPECT_EQ(common::badAllocMessage(std::bad_alloc()), "Failed allocate memory. Exception details: std::bad_alloc");
    EXPECT_EQ(common::muxLoggerMessage(std::runtime_error("disk full")),
              "MUX Logger exception!!. Exception details: disk full");
    // The family's types, as a catch site sees them.
    try {
        // A BadAllocException must be caught as a RunTimeErrorException. The rfind() with position
        // 0 is a starts-with test, here for the file name at the head of the text.
        throw common::BadAllocException(common::badAllocMessage(std::bad_alloc()), __FILE__, __LINE__);
    } catch (const common::RunTimeErrorException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("tests/MuxLoggerTest.cpp:", 0), 0u) << e.what();
    }
}

// A sink that fails on every record.
class FailingBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    // The exception leaves through the sink frontend into the logging core, which hands it to the
    // handler installed by the logger.
    void consume(const boost::log::record_view&) { throw std::runtime_error("sink broke"); }
};

TEST(MuxLoggerSetUp, FailingSinkCostsTheRecordNotTheCaller) {
    // The lambda runs in a child process and returns a description of the first failure, or an
    // empty string for success, which the parent compares.
    auto failure = tethrond_test::inChild([]() -> std::string {
        auto logger = MuxLogger::getLogger();
        // The extra log file is switched off by the first false, so the path is not opened and
        // need not exist.
        logger->initialize("/nonexistent/never-created.log", boost::log::trivial::info, false, false);
        auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<FailingBackend>>();
        boost::log::core::get()->add_sink(sink);
        // The installed handler turns the sink's failure into the logger's own exception...
        try {
            // Opening and pushing the record by hand goes past the log macros, which would swallow
            // the exception that this part wants to see.
            auto record =
                logger->getBoostLogger().open_record(boost::log::keywords::severity = boost::log::trivial::error);
            // open_record() gives an empty record when the filter rejects it. Error is above the
            // info level set here, so an empty one means the set-up went wrong.
            if (!record) return "no record opened";
            logger->getBoostLogger().push_record(boost::move(record));
            return "sink failure not reported";
        } catch (const common::MuxLoggerException& e) {
            // find() is used instead of equality because the exception text begins with a file and
            // line.
            if (std::string(e.what()).find("MUX Logger exception!!. Exception details: sink broke") ==
                std::string::npos) {
                return std::string("wrong text: ") + e.what();
            }
        }
        // ...but a log statement swallows it.
        try {
            // Both statement forms are tried, since the template form and the lone message must
            // each contain the failure.
            MUXLOGERROR("%s: still running", "Ethernet0");
            MUXLOGINFO(std::string("and again"));
        } catch (...) {
            return "log statement threw";
        }
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(MuxLoggerSetUp, ExtraLogFileReplacesTheOldOne) {
    // mkdtemp() writes the chosen name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/tethrond-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tethrond.log";
    {
        // The inner block closes the stream, so the old content is on disk before the child
        // starts.
        std::ofstream old(path);
        old << "record of an earlier run\n";
    }
    auto failure = tethrond_test::inChild([&]() -> std::string {
        auto logger = MuxLogger::getLogger();
        logger->initialize(path, boost::log::trivial::debug, true, false);
        if (logger->getLevel() != boost::log::trivial::debug) return "level not stored";
        if (logger->isLinkedToVobs()) return "linked without being asked";
        MUXLOGDEBUG("%s: first", "Ethernet0");
        MUXLOGTRACE("below the level");
        MUXLOGERROR(std::string("second"));
        // The flush brings buffered records to the file before the child ends and the parent reads
        // it.
        boost::log::core::get()->flush();
        return "";
    });
    // The content says nothing if the child failed, so the test stops here.
    ASSERT_EQ(failure, "");

    std::string content = readFile(path);
    EXPECT_EQ(content.find("earlier run"), std::string::npos) << content;
    EXPECT_EQ(content.find("below the level"), std::string::npos) << content;
    std::istringstream lines(content);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // Exactly two lines also rules out a remnant of the old file and a stray trace record, and it
    // guards the two indexes below.
    ASSERT_EQ(all.size(), 2u) << content;
    // The function reads operator() because the log statements stand inside a lambda.
    EXPECT_TRUE(matchesWithLineNumber(afterTimeStamp(all[0]),
                                      "[debug] tests/MuxLoggerTest.cpp:", " operator(): Ethernet0: first"))
        << all[0];
    EXPECT_TRUE(
        matchesWithLineNumber(afterTimeStamp(all[1]), "[error] tests/MuxLoggerTest.cpp:", " operator(): second"))
        << all[1];

    // The file has to go first, since rmdir() removes only empty directories.
    std::remove(path.c_str());
    rmdir(dir);
}

// The native sink writes through the C library to /dev/log; the child gets
// a private mount namespace with a tmpfs over /dev holding only its own
// socket there.
TEST(MuxLoggerSetUp, NativeSyslogMapsSeverities) {
    auto failure = tethrond_test::inChild([]() -> std::string {
        // A new mount namespace needs privileges that a build machine may withhold. That is
        // reported as a skip, not as a failure.
        if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
        // Mounts must be private before the tmpfs is mounted, or the new /dev could propagate to
        // the namespace the child came from.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: cannot make / private";
        if (mount("tmpfs", "/dev", "tmpfs", 0, "size=1m") != 0) return "skip: cannot mount tmpfs on /dev";
        // With a datagram socket each syslog message arrives as one recv(), so no line splitting
        // is needed.
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, "/dev/log", sizeof(addr.sun_path) - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return "cannot bind /dev/log";
        // The two-second limit turns a record that never arrives into a failed recv() instead of a
        // test that hangs.
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

        // The socket is bound by now, so the C library finds a listener at /dev/log when the
        // logger writes.
        MuxLogger::getLogger()->initialize("/nonexistent/unused.log", boost::log::trivial::trace, false, false);
        MUXLOGTRACE("t");
        MUXLOGDEBUG("d");
        MUXLOGINFO("i");
        MUXLOGWARNING("w");
        MUXLOGERROR("e");
        // With an argument present the text is a template, so %% stands for a single percent sign
        // in the output.
        MUXLOGFATAL("%s: 100%% f", "Ethernet0");
        // The number is facility times 8 plus severity, with the user facility 1. Trace and debug
        // both become 8 + 7 = 15, info 8 + 6 = 14, warning goes out as notice, 8 + 5 = 13, error
        // is 8 + 3 = 11 and fatal goes out as alert, 8 + 1 = 9.
        const char* expected[][2] = {{"<15>", "operator(): t"}, {"<15>", "operator(): d"},
                                     {"<14>", "operator(): i"}, {"<13>", "operator(): w"},
                                     {"<11>", "operator(): e"}, {"<9>", "operator(): Ethernet0: 100% f"}};
        for (const auto& e : expected) {
            char buf[1024];
            ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
            if (n <= 0) return std::string("no syslog line for ") + e[1];
            std::string line(buf, static_cast<size_t>(n));
            // The line must start with the priority and end with the function and message. The
            // size test comes before the subtraction, which would wrap around for a line shorter
            // than the expected tail.
            if (line.rfind(e[0], 0) != 0 || line.find(std::string("tests/MuxLoggerTest.cpp:")) == std::string::npos ||
                line.size() < std::strlen(e[1]) ||
                line.compare(line.size() - std::strlen(e[1]), std::string::npos, e[1]) != 0) {
                return "unexpected syslog line: " + line;
            }
        }
        close(fd);
        return "";
    });
    // The child cannot skip the test from its own process, so the reason travels back as text and
    // the parent does the skipping.
    if (failure.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << failure;
    }
    EXPECT_EQ(failure, "");
}

TEST(MuxLoggerSetUp, ExtraLogFileThatCannotBeReplacedFailsSetUp) {
    char dir[] = "/tmp/tethrond-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The path given as the log file names a directory, which set-up has to remove before it can
    // write its own file.
    const std::string path = std::string(dir) + "/busy";
    ASSERT_EQ(mkdir((path).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((path + "/child").c_str(), 0700), 0);  // a non-empty directory cannot be removed
    auto failure = tethrond_test::inChild([&]() -> std::string {
        try {
            MuxLogger::getLogger()->initialize(path, boost::log::trivial::info, true, false);
        } catch (const common::MuxLoggerException& e) {
            // Only the fixed lead of the text is checked, because the detail after it depends on
            // the system's error message.
            if (std::string(e.what()).find("MUX Logger exception!!. Exception details: ") == std::string::npos) {
                return std::string("wrong text: ") + e.what();
            }
            return "";
        }
        return "set-up did not fail";
    });
    EXPECT_EQ(failure, "");
    // Directories are removed from the inside out, as each must be empty when its turn comes.
    rmdir((path + "/child").c_str());
    rmdir(path.c_str());
    rmdir(dir);
}

}  // namespace
