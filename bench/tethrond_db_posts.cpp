// The STATE_DB records of one switchover (health label, metrics start and
// end, switch cause, link prober event) posted from 64 port strands
// through a running DbInterface, timed until its strand has written them
// all into a private redis-server; beside it redis-benchmark issuing the
// same Redis commands one at a time (-c 1 -P 1), one run per command shape
// with its share of the commands, times added.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/log/trivial.hpp>

#include "DbInterface.h"
#include "MuxManager.h"
#include "common/MuxLogger.h"
#include "zuvex/testing/redis_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int Ports = 64;
constexpr int RecordsPerSwitchover = 5;

// The writer side only; no database thread.
class WriterDbInterface : public mux::DbInterface {
public:
    using mux::DbInterface::DbInterface;
    void handleVobsNotification() override {}
};

double runOurs(int switchoversPerPort) {
    mux::MuxManager manager;
    auto db = std::make_shared<WriterDbInterface>(&manager, &manager.getIoService());
    manager.setDbInterfacePtr(db);
    db->initialize();
    db->getDbThreadPtr()->join();

    auto& io = manager.getIoService();
    std::vector<std::unique_ptr<boost::asio::io_service::strand>> strands;
    for (int i = 0; i < Ports; ++i) {
        strands.push_back(std::make_unique<boost::asio::io_service::strand>(io));
    }
    std::atomic<int> postersLeft{Ports};
    std::atomic<bool> drained{false};

    const auto t0 = Clock::now();
    for (int i = 0; i < Ports; ++i) {
        const std::string port = "Ethernet" + std::to_string(4 * i);
        boost::asio::post(*strands[i], [&, port, switchoversPerPort]() {
            for (int n = 0; n < switchoversPerPort; ++n) {
                db->setMuxTethronState(port, link_manager::Healthy);
                db->postMetricsEvent(port, mux::SwitchingStart, mux_state::MuxState::Active);
                db->postSwitchCause(port, mux::PeerHeartbeatMissing);
                db->postLinkProberMetricsEvent(port, mux::LinkProberActiveStart);
                db->postMetricsEvent(port, mux::SwitchingEnd, mux_state::MuxState::Active);
            }
            if (--postersLeft == 0) {
                // Everything is queued on the interface's strand before this.
                boost::asio::post(db->getStrand(), [&]() { drained = true; });
            }
        });
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&io]() { io.run(); });
    }
    while (!drained) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    io.stop();
    for (auto& w : workers) {
        w.join();
    }
    return Ports * switchoversPerPort * RecordsPerSwitchover / seconds;
}

// Requests per second of one command shape.
double benchmark(const zuvex::testing::RedisServer& redis, int count, const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"redis-benchmark",
                                     "-s",
                                     redis.socketPath(),
                                     "-c",
                                     "1",
                                     "-P",
                                     "1",
                                     "-n",
                                     std::to_string(count),
                                     "-q",
                                     "--dbnum",
                                     std::to_string(zuvex::testing::RedisServer::dbIndex("STATE_DB"))};
    argv.insert(argv.end(), command.begin(), command.end());
    const std::string out = zuvex::testing::runCommand(argv);
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(([0-9.]+) requests per second)"))) return std::stod(m[1]);
    std::printf("redis-benchmark output not understood: %s\n", out.c_str());
    return 0;
}

double runBase(const zuvex::testing::RedisServer& redis, int switchoversPerPort) {
    const int switchovers = Ports * switchoversPerPort;
    // Per switchover: HSET health, DEL + HSET metrics start, HSET cause and
    // time, five HDEL + HSET prober event, HSET metrics end.
    struct Shape {
        int perSwitchover;
        std::vector<std::string> command;
    };
    const std::vector<Shape> shapes = {
        {6, {"HSET", "MUX_METRICS_TABLE|Ethernet0", "tethrond_switch_active_start", "2026-Dec-19 06:00:00.000450"}},
        {1, {"DEL", "MUX_METRICS_TABLE|Ethernet0"}},
        {5, {"HDEL", "LINK_PROBE_STATS|Ethernet0", "link_prober_unknown_start"}},
    };
    double seconds = 0;
    for (const auto& shape : shapes) {
        const int count = switchovers * shape.perSwitchover;
        const double rate = benchmark(redis, count, shape.command);
        if (rate <= 0) return 0;
        seconds += count / rate;
    }
    return switchovers * RecordsPerSwitchover / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int switchoversPerPort = argc > 1 ? std::atoi(argv[1]) : 100;
    zuvex::testing::RedisServer redis;
    // Posters of prober events log at warning; below error every record
    // would go to the console and the figure would time that instead.
    const auto level = boost::log::trivial::error;
    common::MuxLogger::getLogger()->setLevel(level);

    double ours = 0, base = 0;
    for (int round = 0; round < 3; ++round) {
        redis.cli(zuvex::testing::RedisServer::dbIndex("STATE_DB"), {"FLUSHDB"});
        ours = std::max(ours, runOurs(switchoversPerPort));
        base = std::max(base, runBase(redis, switchoversPerPort));
    }
    std::printf("DbInterface posts, %d ports x %d switchovers, log level %s: %.0f records per second\n", Ports,
                switchoversPerPort, boost::log::trivial::to_string(level), ours);
    std::printf("redis-benchmark -c 1 -P 1, same commands, no logging: %.0f records per second\n", base);
    if (base <= 0) return 1;
    std::printf("ratio: %.2f\n", ours / base);
    return 0;
}
