// The STATE_DB records of one switchover, posted from 64 port strands
// through a running DbInterface and timed until its strand has written them
// all into a private redis-server.
//
// Per switchover each side sends the same 12 commands, one at a time:
//   ours:  five posts (health, metrics start, switch cause, link prober
//          event, metrics end) on the port's strand; the DbInterface strand
//          turns them into HSET health, DEL + HSET metrics start, HSET cause
//          + HSET time, five HDEL + HSET prober event, HSET metrics end.
//   floor: one hiredis client on the same socket issuing those 12 commands
//          with fixed texts, reading each reply and doing nothing else.
// The server's own command counts of each side are printed per switchover.
// The figure is the median of the ratios of alternating back-to-back pairs
// of rounds (the machine may be shared).
//
//   tethrond_db_posts [switchovers per port (100)] [rounds (7)]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/log/trivial.hpp>

#include <hiredis/hiredis.h>

#include "DbInterface.h"
#include "MuxManager.h"
#include "best_of.h"
#include "common/MuxLogger.h"
#include "redis_commandstats.h"
#include "report.h"
#include "zuvex/testing/redis_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int Ports = 64;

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
    return Ports * switchoversPerPort / seconds;
}

// The floor: the 12 commands of a switchover per port from one client.
double runFloor(const zuvex::testing::RedisServer& redis, int switchoversPerPort) {
    redisContext* c = redisConnectUnix(redis.socketPath().c_str());
    if (c == nullptr || c->err) {
        std::printf("floor: cannot connect: %s\n", c ? c->errstr : "no memory");
        if (c) redisFree(c);
        return 0;
    }
    const std::string db = std::to_string(zuvex::testing::RedisServer::dbIndex("STATE_DB"));
    freeReplyObject(redisCommand(c, "SELECT %s", db.c_str()));
    const char* stamp = "2026-Dec-19 06:00:00.000450";
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < Ports; ++i) {
        const std::string port = "Ethernet" + std::to_string(4 * i);
        commands.push_back({"HSET", "MUX_TETHRON_TABLE|" + port, "state", "healthy"});
        commands.push_back({"DEL", "MUX_METRICS_TABLE|" + port});
        commands.push_back({"HSET", "MUX_METRICS_TABLE|" + port, "tethrond_switch_active_start", stamp});
        commands.push_back({"HSET", "MUX_SWITCH_CAUSE|" + port, "cause", "Peer_Heartbeat_Missing"});
        commands.push_back({"HSET", "MUX_SWITCH_CAUSE|" + port, "time", stamp});
        for (const char* field : mux::linkProberMetricNames) {
            commands.push_back({"HDEL", "LINK_PROBE_STATS|" + port, field});
        }
        commands.push_back({"HSET", "LINK_PROBE_STATS|" + port, "link_prober_active_start", stamp});
        commands.push_back({"HSET", "MUX_METRICS_TABLE|" + port, "tethrond_switch_active_end", stamp});
    }
    std::vector<std::vector<const char*>> argv(commands.size());
    std::vector<std::vector<size_t>> lengths(commands.size());
    for (size_t k = 0; k < commands.size(); ++k) {
        for (const auto& word : commands[k]) {
            argv[k].push_back(word.data());
            lengths[k].push_back(word.size());
        }
    }
    const size_t perPort = commands.size() / Ports;
    const auto t0 = Clock::now();
    for (int n = 0; n < switchoversPerPort; ++n) {
        for (int i = 0; i < Ports; ++i) {
            for (size_t k = i * perPort; k < (i + 1) * perPort; ++k) {
                auto* reply = static_cast<redisReply*>(
                    redisCommandArgv(c, static_cast<int>(argv[k].size()), argv[k].data(), lengths[k].data()));
                if (reply == nullptr) {
                    std::printf("floor: %s\n", c->errstr);
                    redisFree(c);
                    return 0;
                }
                freeReplyObject(reply);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    redisFree(c);
    return Ports * switchoversPerPort / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int switchoversPerPort = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (switchoversPerPort <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: tethrond_db_posts [switchovers per port] [rounds]\n");
        return 2;
    }
    zuvex::testing::RedisServer redis;
    // Posters of prober events log at warning; below error every record
    // would go to the console and the figure would time that instead.
    const auto level = boost::log::trivial::error;
    common::MuxLogger::getLogger()->setLevel(level);
    const int stateDb = zuvex::testing::RedisServer::dbIndex("STATE_DB");
    const double switchovers = double(Ports) * switchoversPerPort;

    // What each side sends per switchover, from the server's own counts.
    auto counted = [&](auto run) {
        redis.cli(stateDb, {"FLUSHDB"});
        const auto before = bench::commandStats(redis.socketPath());
        run();
        return bench::commandsPer(before, bench::commandStats(redis.socketPath()), switchovers);
    };
    const std::string oursSends = counted([&] { runOurs(switchoversPerPort); });
    const std::string floorSends = counted([&] { runFloor(redis, switchoversPerPort); });

    const auto paired = bench::medianOfPairs(
        rounds,
        [&] {
            redis.cli(stateDb, {"FLUSHDB"});
            return runOurs(switchoversPerPort);
        },
        [&] {
            redis.cli(stateDb, {"FLUSHDB"});
            return runFloor(redis, switchoversPerPort);
        });
    std::printf("%d ports x %d switchovers, median of %d alternating pairs of rounds\n", Ports, switchoversPerPort,
                rounds);
    std::printf("DbInterface, 5 posts per switchover, log level %s: %.0f switchovers per second; sends %s\n",
                boost::log::trivial::to_string(level), paired.ours, oursSends.c_str());
    std::printf("one hiredis client, the same commands one at a time: %.0f switchovers per second; sends %s\n",
                paired.base, floorSends.c_str());
    if (paired.base <= 0) return 1;
    bench::report("", bench::text("%.0f switchovers/s through DbInterface", paired.ours),
                  bench::text("%.0f switchovers/s, one hiredis client, same commands", paired.base), ">= 0.8",
                  paired.ratio);
    return 0;
}
