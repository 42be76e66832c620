/*
 * Runs a command line through sh and captures what it prints. run_command makes two pipes, spawns
 * the shell with them as its standard output and error, lets collect read both until they end, and
 * only then reaps the child and builds the result from its exit status. Pipe owns the descriptors
 * and closes whatever is still open on each way out.
 */
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utf8.h"

extern char** environ;

namespace watchdog {

namespace {

class Pipe {
public:
    Pipe() {
        // With both ends at -1, valid() is false and the destructor closes nothing.
        if (pipe2(m_fd, O_CLOEXEC) != 0) m_fd[0] = m_fd[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool valid() const { return m_fd[0] >= 0; }
    int readEnd() const { return m_fd[0]; }
    int writeEnd() const { return m_fd[1]; }
    void closeRead() { closeFd(m_fd[0]); }
    void closeWrite() { closeFd(m_fd[1]); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        // Marking the descriptor closed makes a second close harmless; the destructor relies on
        // this after an early closeRead or closeWrite.
        fd = -1;
    }
    int m_fd[2];
};

// Reads both pipes to their ends at once, so a child that fills one while
// the other is unread cannot stall.
void collect(Pipe& out, Pipe& err, std::string& outText, std::string& errText) {
    Pipe* pipes[2] = {&out, &err};
    std::string* texts[2] = {&outText, &errText};
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        int n = 0;
        int which[2];
        for (int k = 0; k < 2; k++) {
            if (pipes[k]->readEnd() < 0) continue;
            fds[n] = {pipes[k]->readEnd(), POLLIN, 0};
            // Once one pipe is closed, the other moves to slot 0; which maps a poll slot back to
            // its pipe and text.
            which[n++] = k;
        }
        if (n == 0) return;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int j = 0; j < n; j++) {
            // Any event leads to a read, because a hang-up can arrive without POLLIN and only read
            // reveals the end of the data.
            if (!fds[j].revents) continue;
            int k = which[j];
            ssize_t got = ::read(pipes[k]->readEnd(), buf, sizeof(buf));
            if (got > 0) {
                texts[k]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                pipes[k]->closeRead();
            }
        }
    }
}

}  // namespace

CommandResult run_command(const std::string& command) {
    CommandResult result;
    auto spawnFailure = [&](int err) {
        result.text = "Failed to spawn command '" + command + "': " + std::strerror(err);
        return result;
    };
    Pipe out, err;
    if (!out.valid() || !err.valid()) return spawnFailure(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The dup2 copies lose close-on-exec, while the original pipe ends keep it and vanish in the
    // shell.
    posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
    // The server ignores SIGPIPE; the command's pipelines must not.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char sh[] = "sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) return spawnFailure(rc);

    // While the parent holds a write end, the matching read end never reports end of file and
    // collect would not return.
    out.closeWrite();
    err.closeWrite();
    std::string outBytes, errBytes;
    collect(out, err, outBytes, errBytes);
    int status = 0;
    // Reaping comes after collect: a child blocked on a full pipe would never exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Set before the status is examined, so failed runs keep their output too.
    result.output = decodeLossy(outBytes);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ok = true;
        result.text = result.output;
        return result;
    }
    std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "unknown";
    result.text = "Command '" + command + "' failed with status " + code + ": " + decodeLossy(errBytes);
    return result;
}

}  // namespace watchdog
