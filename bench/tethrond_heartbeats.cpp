// Heartbeats a running tethrond handles per CPU second. One daemon runs in a
// tor namespace against its own redis-server; each active-standby port is
// a veth pair to a server namespace whose kernel answers the heartbeats.
// MUX "active" and link "up" are seeded, interval_v4 is 10 ms, and the
// servers' neighbour entries are in the tor namespace.
//
// Per heartbeat each side sends one frame per port and interval and reads
// its reply:
//   tethrond: its software prober (timer, send, cancelled and restarted
//             read, reply, prober events on the port strand) on the I/O
//             threads, plus whatever else the daemon runs meanwhile; its
//             CPU time is utime + stime of all its threads;
//   floor:    one thread, one packet socket per port with the prober's
//             filter, one prebuilt heartbeat per port every 10 ms, replies
//             read through poll; its own CPU time.
// Heartbeats answered are the server interfaces' transmit counters. The
// floor has ports of its own, of the same shape, so that the daemon runs on
// throughout; rounds alternate between the daemon's window and the floor's,
// and the figure is the median of the pairs' ratios.
//
//   tethrond_heartbeats [ports (64, at most 128)] [window seconds (1.5)] [rounds (5)]
//
// The last line is ratio: daemon heartbeats per CPU second / floor's.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <boost/asio/io_service.hpp>

#include "best_of.h"
#include "common/MuxLogger.h"
#include "heartbeat_ports.h"
#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_prober/LinkProberSw.h"
#include "report.h"
#include "zuvex/testing/netns.h"
#include "zuvex/testing/redis_fixture.h"

namespace {

using bench::Bytes;
using Clock = std::chrono::steady_clock;

// Server addresses carry the port number in their last octet, so the cap keeps them valid: port
// 127 gets 192.0.2.129.
constexpr int MaxPorts = 128;
// Seeded as the daemon's interval and used to pace the bare loop, so both sides face the same
// load: 1.5 s gives 150 heartbeats per port.
constexpr uint32_t IntervalMs = 10;
const char* const Loopback = "198.51.100.1";

// The same name serves as interface, database key and prober port, so i = 3 is Ethernet12 in all
// of them.
std::string portName(int i) { return "Ethernet" + std::to_string(4 * i); }
std::string serverIp(int i) { return "192.0.2." + std::to_string(i + 2); }

// Six pairs of digits, five colons and the terminator make the 18 bytes.
std::string macText(const common::MacAddress& m) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// One tor namespace joined to one server namespace per port. The three vectors are filled together
// and indexed by port number. Two of these live side by side with equal interface names and
// addresses, which works because each uses the namespace names that add() returned.
struct Topology {
    zuvex::testing::NetnsSet ns;
    std::string tor;
    std::vector<std::string> servers;
    std::vector<common::MacAddress> torMacs, serverMacs;

    explicit Topology(int ports) {
        tor = ns.add("tbtor");
        ns.exec(tor, {"ip", "addr", "add", std::string(Loopback) + "/32", "dev", "lo"});
        for (int i = 0; i < ports; ++i) {
            servers.push_back(ns.add("tbsrv" + std::to_string(i)));
            const std::string& server = servers.back();
            ns.veth(tor, portName(i), "", server, "srv0", serverIp(i) + "/24");
            torMacs.push_back(bench::parseMac(ns.exec(tor, {"cat", "/sys/class/net/" + portName(i) + "/address"})));
            serverMacs.push_back(bench::parseMac(ns.exec(server, {"cat", "/sys/class/net/srv0/address"})));
            ns.exec(server, {"ip", "neigh", "add", "192.0.2.1", "lladdr", macText(torMacs.back()), "dev", "srv0"});
            // The loopback address lies outside the server's own /24, so without this route the
            // kernel could not send its replies.
            ns.exec(server, {"ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.1"});
            // Linux applies the stricter of the "all" and the per-interface value, so both must be
            // 0 to turn the source check off.
            ns.exec(server, {"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.srv0.rp_filter=0"});
            // A permanent entry does not age, so the tor kernel sends no ARP requests for it. The
            // ARP answers would leave through srv0 and be counted as heartbeats.
            ns.exec(tor, {"ip", "neigh", "add", serverIp(i), "lladdr", macText(serverMacs.back()), "dev", portName(i),
                          "nud", "permanent"});
        }
    }

    // Frames sent by the server interfaces, read in each server namespace.
    uint64_t answered() const {
        uint64_t total = 0;
        for (const auto& server : servers) {
            // Moves the calling thread into the server's namespace for one pass of the loop. The
            // thread-self path below matters because a namespace belongs to a thread, not to the
            // whole process.
            zuvex::testing::NetnsEnter enter(server);
            std::ifstream dev("/proc/thread-self/net/dev");
            std::string line;
            while (std::getline(dev, line)) {
                const auto colon = line.find(':');
                // The header lines have no colon. On interface lines without srv0, find gives
                // npos, which is greater than any colon position, so they are skipped too.
                if (colon == std::string::npos || line.find("srv0") > colon) continue;
                std::istringstream fields(line.substr(colon + 1));
                // Eight receive columns come first, then transmitted bytes at index 8 and
                // transmitted packets at index 9.
                uint64_t v[10] = {};
                for (auto& x : v) fields >> x;
                total += v[9];  // transmitted packets
            }
        }
        return total;
    }
};

// utime + stime of a process, in seconds.
double processCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one. Unreadable text gives -1, which runDaemon turns into an error.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // The text after ") " starts at field 3. Skipping 11 fields leaves the stream at 14 and 15,
    // utime and stime.
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // The kernel counts in clock ticks: at 100 per second, 150 + 50 ticks are 2.0 s, and
    // differences come in steps of 10 ms.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ownCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rate {
    uint64_t heartbeats = 0;
    double cpu = 0;
    // 9600 heartbeats for 0.4 CPU s give 24000. A window without measurable CPU time gives 0
    // instead of a division by zero.
    double perCpuSecond() const { return cpu > 0 ? static_cast<double>(heartbeats) / cpu : 0; }
};

// Owns the child process from fork to reaping. Copying is disabled because two owners would both
// signal and wait for the same pid.
class Daemon {
public:
    Daemon(const Topology& topo) {
        mPid = fork();
        if (mPid == 0) {
            // "ip netns exec" replaces itself with the program, so mPid is the daemon's own pid
            // and processCpu can read it directly.
            execl("/usr/sbin/ip", "ip", "netns", "exec", topo.tor.c_str(), TETHROND_BIN, "-v", "warning",
                  static_cast<char*>(nullptr));
            // A failed exec must not run the parent's exit handlers in the child. awaitHealthy
            // then finds the child gone and throws.
            _exit(127);
        }
    }
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const { return mPid; }
    // waitpid gives 0 only while the child lives. The call that first sees it ended also reaps it,
    // and later calls get -1, so the answer stays false.
    bool running() { return mPid > 0 && waitpid(mPid, nullptr, WNOHANG) == 0; }
    void stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        // Allows up to 300 x 10 ms, about 3 s, for an orderly exit; the waitpid in the condition
        // reaps the child.
        for (int i = 0; i < 300 && waitpid(mPid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A reaped child no longer has a pid to signal, so this holds only if it outlasted the
        // wait.
        if (kill(mPid, 0) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        // Makes a second stop(), such as the destructor's, do nothing.
        mPid = -1;
    }

private:
    pid_t mPid = -1;
};

// Has to run before the daemon starts, so that it finds its whole configuration at startup.
// CONFIG_DB and STATE_DB keys use '|' as separator, the APPL_DB key ':'.
void seed(zuvex::testing::RedisServer& redis, int ports) {
    auto config = [&](const char* db, std::vector<std::string> args) {
        args.insert(args.begin(), "HSET");
        redis.cli(zuvex::testing::RedisServer::dbIndex(db), args);
    };
    config("CONFIG_DB", {"DEVICE_METADATA|localhost", "mac", "02:aa:bb:cc:dd:ee"});
    // heartbeatFrames sets the same VLAN MAC for the floor's frames; change both together.
    config("CONFIG_DB", {"VLAN|Vlan1000", "mac", "02:aa:bb:cc:dd:10"});
    // A redis hash cannot exist without fields, so a NULL pair stands for an entry with none.
    config("CONFIG_DB", {"LOOPBACK_INTERFACE|Loopback2", "NULL", "NULL"});
    config("CONFIG_DB", {"LOOPBACK_INTERFACE|Loopback2|" + std::string(Loopback) + "/32", "NULL", "NULL"});
    config("CONFIG_DB", {"MUX_TETHRON|LINK_PROBER", "interval_v4", std::to_string(IntervalMs)});
    for (int i = 0; i < ports; ++i) {
        config("CONFIG_DB", {"MUX_CABLE|" + portName(i), "cable_type", "active-standby", "server_ipv4",
                             serverIp(i) + "/32", "state", "auto"});
        config("STATE_DB", {"MUX_CABLE_TABLE|" + portName(i), "state", "active"});
        config("APPL_DB", {"PORT_TABLE:" + portName(i), "oper_status", "up"});
    }
}

bool allHealthy(int ports) {
    vobs::DBConnector db("STATE_DB", 0);
    vobs::Table table(&db, "MUX_TETHRON_TABLE");
    for (int i = 0; i < ports; ++i) {
        std::string state;
        // A port whose state is not written yet counts as not healthy.
        if (!table.hget(portName(i), "state", state) || state != "healthy") return false;
    }
    return true;
}

void awaitHealthy(Daemon& daemon, int ports) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!allHealthy(ports)) {
        // Checking the process as well ends the wait at once if the daemon dies, instead of after
        // 30 s.
        if (!daemon.running() || Clock::now() > deadline) {
            throw std::runtime_error("ports did not all become healthy");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Lets the ports settle after the last one turned healthy, as runBaseline does with its own
    // 200 ms lead-in.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

Rate runDaemon(const Topology& topo, Daemon& daemon, int ports, double window) {
    awaitHealthy(daemon, ports);
    // Both ends read the counters first and the CPU time second, so the two spans are shifted
    // alike and stay about equally long.
    const uint64_t answered0 = topo.answered();
    const double cpu0 = processCpu(daemon.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(window * 1000)));
    const uint64_t answered1 = topo.answered();
    const double cpu1 = processCpu(daemon.pid());
    if (!daemon.running() || cpu0 < 0 || cpu1 < 0) {
        throw std::runtime_error("daemon ended during the window");
    }
    return Rate{answered1 - answered0, cpu1 - cpu0};
}

// The heartbeat frame of each port as the software prober builds it.
std::vector<Bytes> heartbeatFrames(const Topology& topo, int ports) {
    boost::asio::io_service io;
    common::MuxConfig config;
    config.setLoopbackIpv4Address(boost::asio::ip::make_address(Loopback));
    config.setVlanMacAddress(bench::parseMac("02:aa:bb:cc:dd:10"));
    boost::asio::io_service::strand strand(io);
    std::vector<Bytes> frames;
    for (int i = 0; i < ports; ++i) {
        common::MuxPortConfig portConfig(config, portName(i), static_cast<uint16_t>(4 * i),
                                         common::MuxPortConfig::ActiveStandby);
        portConfig.setBladeIpv4Address(boost::asio::ip::make_address(serverIp(i)));
        portConfig.setBladeMacAddress(topo.serverMacs[static_cast<size_t>(i)]);
        auto prober = std::make_shared<link_prober::LinkProberSw>(portConfig, io, nullptr);
        {
            // The port's interface exists only in the tor namespace, so initialize() has to run
            // inside it.
            zuvex::testing::NetnsEnter enter(topo.tor);
            prober->initialize();
        }
        frames.emplace_back(prober->getTxBuffer(), prober->getTxBuffer() + prober->getTxPacketSize());
    }
    return frames;
}

Rate runBaseline(const Topology& topo, int ports, double window) {
    const auto frames = heartbeatFrames(topo, ports);
    std::vector<std::unique_ptr<bench::RawPort>> raws;
    std::vector<pollfd> fds;
    for (int i = 0; i < ports; ++i) {
        raws.push_back(std::make_unique<bench::RawPort>(topo.tor, portName(i), frames[static_cast<size_t>(i)]));
        // fds[i] and raws[i] belong to the same port; the receive loop relies on that.
        fds.push_back({raws.back()->fd(), POLLIN, 0});
    }
    std::array<uint8_t, link_prober::MUX_MAX_ICMP_BUFFER_SIZE> rx{};
    auto run = [&](std::chrono::milliseconds length) {
        const auto end = Clock::now() + length;
        auto next = Clock::now();
        while (Clock::now() < end) {
            if (Clock::now() >= next) {
                for (auto& r : raws) r->send();
                // Advancing from the planned time, not from now, lets a late round be caught up,
                // so the average rate holds.
                next += std::chrono::milliseconds(IntervalMs);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // The wait is cut to whole milliseconds, so 0.4 ms left polls with 0 and loops again.
            // The lower bound matters because a negative timeout would make poll block without
            // limit.
            if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait, 0))) > 0) {
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].revents & POLLIN) {
                        // Empties the socket, since several replies may be waiting after one
                        // wake-up; their contents are not used.
                        while (raws[i]->recvOne(rx)) {
                        }
                    }
                }
            }
        }
    };
    // Gets traffic flowing before the first reading, so that setup and the first sends stay out of
    // the figures.
    run(std::chrono::milliseconds(200));
    const uint64_t answered0 = topo.answered();
    const double cpu0 = ownCpu();
    run(std::chrono::milliseconds(static_cast<long>(window * 1000)));
    // Taken before answered() is called again: that walk through all namespaces runs in this
    // process and would be charged to the floor.
    const double cpu1 = ownCpu();
    return Rate{topo.answered() - answered0, cpu1 - cpu0};
}

}  // namespace

int main(int argc, char** argv) {
    const int ports = argc > 1 ? std::atoi(argv[1]) : 64;
    const double window = argc > 2 ? std::atof(argv[2]) : 1.5;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // atoi and atof turn text that is not a number into 0, which these bounds reject as well.
    if (ports < 1 || ports > MaxPorts || window <= 0 || rounds < 1) {
        std::fprintf(stderr, "usage: tethrond_heartbeats [ports 1..%d] [window seconds] [rounds]\n", MaxPorts);
        return 2;
    }
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::error);
    try {
        // Declaration order matters: redis, seed, namespaces, daemon. Destruction runs backwards,
        // so the daemon is stopped before its interfaces and its database go away, also when a
        // round throws.
        zuvex::testing::RedisServer redis;
        seed(redis, ports);
        Topology topo(ports);
        // The floor's own ports: the daemon keeps running while it works.
        Topology floorTopo(ports);
        Daemon daemon(topo);
        // Keeps each window's raw counts for the totals printed below; medianOfPairs gets just the
        // rates.
        std::vector<Rate> ours, base;
        const auto paired = bench::medianOfPairs(
            rounds,
            [&] {
                ours.push_back(runDaemon(topo, daemon, ports, window));
                return ours.back().perCpuSecond();
            },
            [&] {
                base.push_back(runBaseline(floorTopo, ports, window));
                return base.back().perCpuSecond();
            });
        auto total = [](const std::vector<Rate>& rates) {
            Rate sum;
            for (const auto& r : rates) {
                sum.heartbeats += r.heartbeats;
                sum.cpu += r.cpu;
            }
            return sum;
        };
        const Rate o = total(ours), b = total(base);
        // Without replies the rates are 0 and their ratio means nothing, so the run fails instead
        // of reporting one.
        if (o.heartbeats == 0 || b.heartbeats == 0) {
            std::fprintf(stderr, "tethrond_heartbeats: no heartbeats answered\n");
            return 1;
        }
        std::printf("%d ports, interval %u ms, %d alternating pairs of %.1f s windows\n", ports, IntervalMs, rounds,
                    window);
        std::printf("tethrond: %llu heartbeats, %.3f CPU s in all; median %.0f per CPU s, %.1f per port\n",
                    static_cast<unsigned long long>(o.heartbeats), o.cpu, paired.ours, paired.ours / ports);
        std::printf("bare loop: %llu heartbeats, %.3f CPU s in all; median %.0f per CPU s, %.1f per port\n",
                    static_cast<unsigned long long>(b.heartbeats), b.cpu, paired.base, paired.base / ports);
        bench::report("", bench::text("tethrond %.0f heartbeats per CPU s", paired.ours),
                      bench::text("bare loop %.0f heartbeats per CPU s", paired.base), ">= 0.6", paired.ratio);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "tethrond_heartbeats: %s\n", ex.what());
        return 1;
    }
    return 0;
}
