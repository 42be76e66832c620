/*
 * Runs child programs and manages the temp directories and redis server that tests use.
 * RedisServer hands its directory to redis-fixture.sh for start, restart and stop, all through
 * runCommand, and fills its fields from the KEY=value lines that start prints. cli then talks to
 * the socket reported there. The layout path is exported in the process environment, which the
 * destructor clears again, so a process should hold one server at a time.
 */
#include "zuvex/testing/redis_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace zuvex::testing {

std::string runCommand(const std::vector<std::string>& argv, int* status) {
    // The child of a threaded test may not allocate: another thread can hold
    // the allocator's lock at the fork.
    std::vector<char*> args;
    // The pointers borrow argv's strings, and the const_cast only suits execvp's signature, which
    // does not modify them. args[0] is the program to look up, so argv needs at least one element.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        execvp(args[0], args.data());
        // 127 is the shell's code for a command that was not found. _exit skips the exit handlers
        // and stdio buffers copied from the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // read reports end of file only when no write end is open, so the parent must close its own
    // before the loop. Reading to the end before waitpid also keeps a child with more output than
    // the pipe holds from blocking forever.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (status) *status = code;
    return out;
}

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so afterwards tmpl holds the real directory
    // name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

static std::string fixtureScript() { return std::string(ZUVEX_TESTING_DIR) + "/redis-fixture.sh"; }

RedisServer::RedisServer(const Options& options) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuvex-redis.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    int st = 0;
    std::vector<std::string> argv{"bash", fixtureScript(), "start", m_dir};
    if (options.tcp) argv.push_back("--tcp");
    std::string out = runCommand(argv, &st);
    if (st != 0) {
        // The destructor does not run when this constructor throws, so the directory has to be
        // removed here.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        throw std::runtime_error("redis fixture did not start (its reasons are on stderr): " + out);
    }
    std::istringstream is(out);
    for (std::string line; std::getline(is, line);) {
        // Only the first = splits the line, so A=b=c gives the key A and the value b=c. Lines
        // without one are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "REDIS_SOCKET")
            m_socket = v;
        else if (k == "REDIS_PORT")
            m_port = std::stoi(v);
        else if (k == "VOBS_DB_CONFIG")
            m_config = v;
    }
    setenv("VOBS_DB_CONFIG", m_config.c_str(), 1);
}

RedisServer::~RedisServer() {
    // The script is given only m_dir to find the server by, so the stop has to come before the
    // directory is removed.
    runCommand({"bash", fixtureScript(), "stop", m_dir});
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    unsetenv("VOBS_DB_CONFIG");
}

void RedisServer::restart() {
    int st = 0;
    // The output is not parsed again: m_socket, m_port and m_config keep the values from start.
    runCommand({"bash", fixtureScript(), "restart", m_dir}, &st);
    if (st != 0) throw std::runtime_error("redis fixture did not restart (its reasons are on stderr)");
}

std::string RedisServer::cli(int db, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"redis-cli", "-s", m_socket, "-n", std::to_string(db)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = runCommand(argv);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

int RedisServer::dbIndex(const std::string& dbName) {
    // This map is fixed here and not read from the layout file, so the two have to be changed
    // together. An unknown name makes at throw std::out_of_range.
    static const std::map<std::string, int> ids = {
        {"APPL_DB", 0},         {"ASIC_DB", 1},  {"COUNTERS_DB", 2}, {"LOGLEVEL_DB", 3},     {"CONFIG_DB", 4},
        {"FLEX_COUNTER_DB", 5}, {"STATE_DB", 6}, {"GB_ASIC_DB", 9},  {"GB_COUNTERS_DB", 10}, {"GB_FLEX_COUNTER_DB", 11},
    };
    return ids.at(dbName);
}

}  // namespace zuvex::testing
