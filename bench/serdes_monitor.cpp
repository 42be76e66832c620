// One transceiver monitor sweep over 258 configured ports (one status read
// each, no module present) beside a bare loop that spawns redis-cli for the
// same 258 HGETs. Runs in a private network namespace with its own
// redis-server on 127.0.0.1:6379, as the library reaches it there.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform_hw.h"
#include "platform_internal.h"
#include "private_net.h"

extern char** environ;

namespace {

constexpr int kRounds = 2;

pid_t spawnQuiet(const char* const* argv, int outFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The floor: the same HGETs, one redis-cli each, first line read.
void bareLoop() {
    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++) {
        std::string key = "TRANSCEIVER_STATUS|Ethernet" + std::to_string(p - 1);
        const char* argv[] = {"redis-cli", "-n", "6", "HGET", key.c_str(), "status", nullptr};
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_t pid = spawnQuiet(argv, fds[1]);
        close(fds[1]);
        char buf[64];
        while (read(fds[0], buf, sizeof(buf)) > 0) {
        }
        close(fds[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
}

template <typename F>
double bestSeconds(F f) {
    double best = 1e9;
    for (int i = 0; i < kRounds; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    if (unshare(CLONE_NEWNET) != 0 || !serdes_hw_test::loopbackUp()) {
        std::fprintf(stderr, "serdes_monitor: needs a private network namespace (root)\n");
        return 1;
    }
    const char* server[] = {"redis-server", "--bind", "127.0.0.1",    "--port", "6379",
                            "--save",       "",       "--appendonly", "no",     nullptr};
    pid_t redis = spawnQuiet(server, -1);
    for (int i = 0; i < 500 && !serdes_hw_test::redisListening(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (redis < 0 || !serdes_hw_test::redisListening()) {
        std::fprintf(stderr, "serdes_monitor: redis-server did not start\n");
        return 1;
    }

    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++)
        std::snprintf(port_ar[p].intf_name, sizeof(port_ar[p].intf_name), "Ethernet%d", p - 1);
    double ours = bestSeconds(pltfm_transceiver_oir_sweep);
    double bare = bestSeconds(bareLoop);

    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
    std::printf("monitor sweep, 258 ports: %.1f ms\n", ours * 1e3);
    std::printf("bare redis-cli loop, 258 HGETs: %.1f ms\n", bare * 1e3);
    std::printf("ratio: %.2f\n", bare / ours);
    return 0;
}
