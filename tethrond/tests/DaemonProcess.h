// Runs the tethrond binary as a child process for a test: stdout and
// stderr go to files in a temp dir; the child is killed if the test ends
// while it still runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zuvex/testing/redis_fixture.h>

namespace tethrond_test {

class DaemonProcess {
public:
    static constexpr int TimedOut = -1000;

    explicit DaemonProcess(const std::vector<std::string>& argv) : mDir("tethrond-daemon") {
        mOut = mDir.path() + "/stdout";
        mErr = mDir.path() + "/stderr";
        // Nothing allocates in the child: another thread of the test may
        // hold the allocator's lock at the fork.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        mPid = fork();
        if (mPid == 0) {
            int out = open(mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~DaemonProcess() {
        if (mStatus == NotReaped && mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    void signal(int sig) { kill(mPid, sig); }

    bool running() { return poll() == NotReaped; }

    // Exit status, the negated signal number, or TimedOut.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (poll() == NotReaped) {
            if (std::chrono::steady_clock::now() > end) return TimedOut;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return mStatus;
    }

    std::string out() const { return read(mOut); }
    std::string err() const { return read(mErr); }

private:
    static constexpr int NotReaped = -2000;

    int poll() {
        if (mStatus != NotReaped) return mStatus;
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        return mStatus;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    zuvex::testing::TempDir mDir;
    std::string mOut, mErr;
    pid_t mPid = -1;
    int mStatus = NotReaped;
};

}  // namespace tethrond_test
