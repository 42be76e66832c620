// Runs a test body in a forked child: the logger's sinks are process-wide
// and set up once, so each set-up mode gets a process of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace tethrond_test {

// A non-empty result is the child's failure text.
inline std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        if (!result.empty() && write(fds[1], result.data(), result.size()) < 0) {
            _exit(2);
        }
        _exit(result.empty() ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
        return "child did not exit normally (signal " + std::to_string(WTERMSIG(status)) + "): " + out;
    }
    if (WEXITSTATUS(status) != 0 && out.empty()) return "child failed";
    return out;
}

}  // namespace tethrond_test
