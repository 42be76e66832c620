// One transceiver monitor sweep over 258 configured ports, no module
// present, and the period at which the monitor reads each port (a sweep and
// its one-second pause). Runs in a private network namespace with its own
// redis-server on 127.0.0.1:6379, as the library reaches it there.
//
// Per port, ours reads the status with one HGET inside the sweep's single
// redis-cli request (a server-side loop over the 258 keys), under the
// monitor's lock, and records the port as empty; the floor sends the same
// request through one bare redis-cli and reads its 258 reply lines. Sweeps
// run as back-to-back pairs, alternating which side goes first; the figures
// are the medians of the pairs. For scale, the same reads with one redis-cli
// per port, as a monitor spawning a child per port would make them. Goal:
// the sweep at >= 0.8 of the floor's rate.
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
#include <vector>

#include "best_of.h"
#include "platform_hw.h"
#include "platform_internal.h"
#include "private_net.h"
#include "report.h"

extern char** environ;

namespace {

constexpr int kRounds = 7;
// The library's second: the pause after each sweep.
constexpr double kPauseSeconds = 1.0;

const char kHgetEach[] =
    "local r = {} for i, k in ipairs(KEYS) do local v = redis.call('HGET', k, ARGV[1]) "
    "r[i] = v and string.match(v, '^[^\\r\\n]*') or '' end return r";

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

void drain(const char* const* argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = spawnQuiet(argv, fds[1]);
    close(fds[1]);
    char buf[4096];
    while (read(fds[0], buf, sizeof(buf)) > 0) {
    }
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
}

std::string statusKey(int phy) { return "TRANSCEIVER_STATUS|Ethernet" + std::to_string(phy - 1); }

// The floor: the sweep's request through one bare redis-cli, replies read.
void bareSweep() {
    static std::vector<std::string> keys;
    static std::vector<const char*> argv;
    if (argv.empty()) {
        for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++) keys.push_back(statusKey(p));
        argv = {"redis-cli", "-n", "6", "EVAL", kHgetEach, "258"};
        for (auto& k : keys) argv.push_back(k.c_str());
        argv.push_back("status");
        argv.push_back(nullptr);
    }
    drain(argv.data());
}

// One redis-cli per port.
void spawnPerPort() {
    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++) {
        std::string key = statusKey(p);
        const char* argv[] = {"redis-cli", "-n", "6", "HGET", key.c_str(), "status", nullptr};
        drain(argv);
    }
}

template <typename F>
double perSecond(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return 1.0 / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    bench::PairedRates sweeps = bench::medianOfPairs(
        kRounds, [] { return perSecond(pltfm_transceiver_oir_sweep); }, [] { return perSecond(bareSweep); });
    double perPort = 1.0 / perSecond(spawnPerPort);

    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
    const double ours = 1.0 / sweeps.ours, bare = 1.0 / sweeps.base;
    std::printf("per port: ours one HGET in the sweep's one redis-cli request, under the lock, state recorded;\n");
    std::printf("          the floor the same request through one bare redis-cli, replies read\n");
    std::printf("monitor sweep, 258 ports: %.1f ms (median of %d pairs)\n", ours * 1e3, kRounds);
    std::printf("floor, one redis-cli for the 258 HGETs: %.1f ms\n", bare * 1e3);
    std::printf("one redis-cli per port, 258 children: %.1f ms\n", perPort * 1e3);
    std::printf("each port read every %.2f s (sweep and the %.0f s pause); %.2f s with a child per port\n",
                ours + kPauseSeconds, kPauseSeconds, perPort + kPauseSeconds);
    bench::report("", bench::text("%.1f ms per monitor sweep of 258 ports", ours * 1e3),
                  bench::text("%.1f ms per bare redis-cli of the same 258 HGETs", bare * 1e3), ">= 0.8", sweeps.ratio);
    return 0;
}
