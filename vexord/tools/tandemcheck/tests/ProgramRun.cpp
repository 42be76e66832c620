/*
 * Starts a child process with its output streams redirected to two files, waits for it to end and
 * reads the files back. Unlike a pipe that nobody drains during the wait, a file cannot fill up
 * and block the child.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tandemcheck_test {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir) {
    // The spawn call takes non-const character pointers, so they point into this copy, which must
    // not change until the call is done.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const std::string out = dir + "/stdout", err = dir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    // The spawn call returns its error number directly. The exit code then stays at -1, which no
    // finished child yields.
    if (rc != 0) {
        run.err = "spawn failed: " + std::to_string(rc);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

ProgramRun runTandemcheck(const std::vector<std::string>& args, const std::string& dir,
                          const std::string& syslogSocket) {
    std::vector<std::string> argv{"env", "VOBS_SYSLOG_SOCKET=" + syslogSocket, TANDEMCHECK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, dir);
}

}  // namespace tandemcheck_test
