// The comparison tool as a user runs it: two dump files in, a verdict on
// standard error and in the exit code out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "DumpBuilder.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

extern char** environ;

namespace {

using namespace tandemcheck_test;
using zuvex::testing::TempDir;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct Result {
    int code = -1;
    std::string out, err;
};

class Tandemcheck : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir.path() + "/" + name; }

    std::string write(const std::string& name, const Dump& dump) {
        dump.write(path(name));
        return path(name);
    }
    std::string write(const std::string& name, const std::string& text) {
        writeFile(path(name), text);
        return path(name);
    }

    // Runs the program with the log going to syslogSocket (nowhere by
    // default).
    Result run(const std::vector<std::string>& args, const std::string& syslogSocket = "/dev/null") {
        std::vector<std::string> argv{"env", "VOBS_SYSLOG_SOCKET=" + syslogSocket, TANDEMCHECK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        std::string out = path("stdout"), err = path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, "env", &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Result r;
        if (rc != 0) return r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }

    TempDir m_dir{"tandemcheck"};
};

const char kUsage[] =
    "Usage: tandemcheck [-i] [-d] [-h] file1 file2\n"
    "\n"
    "    file1 and file2 must be in json fromat produced by redis-dump-load\n"
    "    for example: redisdl.py -d 1 -y\n"
    "\n"
    "    -i --enableLogLevelInfo\n"
    "        Enable LogLevel INFO\n"
    "    -d --dumpDiffToStdErr\n"
    "        Dump asic diff to stderr\n"
    "    -h --help\n"
    "        Print out this message\n";

TEST_F(Tandemcheck, TheSameSwitchDumpedTwiceIsEqual) {
    SmallSwitch first;
    // A second run numbers what the client made differently.
    SmallSwitch second(200);
    auto a = write("a.json", first.dump);
    auto b = write("b.json", second.dump);

    for (const auto& args : std::vector<std::vector<std::string>>{{a, a}, {a, b}, {"-d", a, b}}) {
        Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "views are equal\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
