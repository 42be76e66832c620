// Counter polls per second through mod_zuvex in the trellid stand-in, beside
// two bare hiredis loops doing the same Redis work on one connection.
//
// Per item (one adaptor poll):
//   module:        the host sends "update_nio" for the adaptor; the module
//                  selects APPL_DB, reads "HGETALL PORT_TABLE:<port>",
//                  selects COUNTERS_DB, reads "HGETALL COUNTERS:<oid>", and
//                  hands the parsed counters to accumulateNioCounters (the
//                  round waits until all 258 adaptors are accumulated);
//   pre-formatted: the same four commands, built in wire form once before
//                  timing, queued with redisAsyncFormattedCommand; the two
//                  replies are only counted (the floor of the same work);
//   printf:        the same four commands formatted at every poll through
//                  hiredis's printf path, replies only counted.
// Each trial runs the three in turn (the order rotates from trial to trial);
// the figures are the medians over the trials, and the ratio is the median of
// the trials' module / pre-formatted ratios (judged, goal >= 0.9); the
// module over the printf loop is printed beside it, with no goal.
#include <hiredis/async.h>
#include <poll.h>
#include <trellid/stub.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "report.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int PORTS = 258;

std::string portName(int i) { return "Ethernet" + std::to_string(i * 4); }
std::string portOid(int i) {
    char buf[32];
    snprintf(buf, sizeof(buf), "oid:0x1000000%09x", i + 1);
    return buf;
}

const char* const COUNTER_FIELDS[] = {
    "SAI_PORT_STAT_IF_IN_OCTETS",          "SAI_PORT_STAT_IF_IN_UCAST_PKTS",      "SAI_PORT_STAT_IF_IN_MULTICAST_PKTS",
    "SAI_PORT_STAT_IF_IN_BROADCAST_PKTS",  "SAI_PORT_STAT_IF_IN_DISCARDS",        "SAI_PORT_STAT_IF_IN_ERRORS",
    "SAI_PORT_STAT_IF_IN_UNKNOWN_PROTOS",  "SAI_PORT_STAT_IF_OUT_OCTETS",         "SAI_PORT_STAT_IF_OUT_UCAST_PKTS",
    "SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS", "SAI_PORT_STAT_IF_OUT_BROADCAST_PKTS", "SAI_PORT_STAT_IF_OUT_DISCARDS",
    "SAI_PORT_STAT_IF_OUT_ERRORS"};

void seed(const zuvex::testing::RedisServer& r) {
    std::string script;
    auto cmd = [&](int db, const std::vector<std::string>& args) {
        script += "SELECT " + std::to_string(db) + "\n";
        for (auto& a : args) script += a + " ";
        script += "\n";
    };
    for (int i = 0; i < PORTS; i++) {
        cmd(2, {"HSET", "COUNTERS_PORT_NAME_MAP", portName(i), portOid(i)});
        cmd(6, {"HSET", "PORT_INDEX_TABLE|" + portName(i), "index", std::to_string(i), "ifindex",
                std::to_string(100 + i)});
        cmd(0, {"HSET", "PORT_TABLE:" + portName(i), "speed", "100000", "alias", "etp" + std::to_string(i),
                "admin_status", "up", "oper_status", "up"});
        std::vector<std::string> c{"HSET", "COUNTERS:" + portOid(i)};
        for (const char* f : COUNTER_FIELDS) {
            c.push_back(f);
            c.push_back(std::to_string(1234567890123ull + static_cast<unsigned>(i)));
        }
        cmd(2, c);
    }
    cmd(4, {"HSET", "SFLOW|global", "admin_state", "up"});
    std::string path = r.dir() + "/seed.txt";
    FILE* f = fopen(path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string sh = "redis-cli -s " + r.socketPath() + " < " + path + " > /dev/null";
    if (system(sh.c_str()) != 0) {
        fprintf(stderr, "seeding failed\n");
        exit(1);
    }
}

// Polls of all adaptors per second over rounds rounds of pollAll().
template <typename PollAll>
double pollRate(const char* who, int rounds, PollAll&& pollAll) {
    auto t0 = Clock::now();
    for (int round = 0; round < rounds; round++) {
        if (!pollAll()) {
            fprintf(stderr, "%s round %d incomplete\n", who, round);
            exit(1);
        }
    }
    return rounds * PORTS / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The module in the stand-in host, run into its RUN step, its ports known.
struct Ours {
    trellid::Host host;
    std::vector<TRAdaptor*> ads;

    explicit Ours(const zuvex::testing::RedisServer& r) {
        host.settings().zuvex_unixsock = 1;
        host.settings().zuvex_dbconfig = strdup(r.configPath().c_str());
        for (int i = 0; i < PORTS; i++) ads.push_back(host.addAdaptor(portName(i), 100 + static_cast<uint32_t>(i)));
        std::string err = host.loadModule(MOD_ZUVEX_PATH);
        if (!err.empty()) {
            fprintf(stderr, "cannot load the module: %s\n", err.c_str());
            exit(1);
        }
        for (int i = 0; i < 12; i++) {
            host.tick();
            host.pumpQuiet(20);
        }
        if (!pollAll()) {
            fprintf(stderr, "the module did not answer all polls\n");
            exit(1);
        }
    }
    bool pollAll() {
        size_t want = host.rec().accumulations.size() + PORTS;
        for (TRAdaptor* ad : ads) host.updateNio(ad);
        bool ok = host.pumpUntil([&] { return host.rec().accumulations.size() >= want; }, 10000);
        host.rec().accumulations.clear();
        return ok;
    }
    double rate(int rounds) {
        return pollRate("module", rounds, [&] { return pollAll(); });
    }
};

// The bare loop: one connection, made once, polled directly; the commands
// formatted at every poll, or built in wire form once.
class Bare {
public:
    Bare(const zuvex::testing::RedisServer& r, bool preformatted) : m_preformatted(preformatted) {
        m_ctx = redisAsyncConnectUnix(r.socketPath().c_str());
        if (!m_ctx || m_ctx->err) {
            fprintf(stderr, "baseline cannot connect\n");
            exit(1);
        }
        m_ctx->ev.data = this;
        m_ctx->ev.addWrite = [](void* p) { static_cast<Bare*>(p)->m_wantWrite = true; };
        m_ctx->ev.delWrite = [](void* p) { static_cast<Bare*>(p)->m_wantWrite = false; };
        for (int i = 0; i < PORTS; i++) {
            m_names.push_back(portName(i));
            m_oids.push_back(portOid(i));
            m_portTable.push_back(wire({"HGETALL", "PORT_TABLE:" + m_names.back()}));
            m_counters.push_back(wire({"HGETALL", "COUNTERS:" + m_oids.back()}));
        }
        m_select0 = wire({"select", "0"});
        m_select2 = wire({"select", "2"});
        // Connected and warm, as the module is when timing starts.
        if (!pollAll()) {
            fprintf(stderr, "baseline did not answer all polls\n");
            exit(1);
        }
    }
    ~Bare() { redisAsyncFree(m_ctx); }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    double rate(int rounds) {
        return pollRate(m_preformatted ? "pre-formatted baseline" : "printf baseline", rounds,
                        [&] { return pollAll(); });
    }

private:
    static std::string wire(const std::vector<std::string>& args) {
        std::string out = "*" + std::to_string(args.size()) + "\r\n";
        for (auto& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
        return out;
    }

    bool pollAll() {
        auto counted = [](redisAsyncContext*, void* reply, void* p) {
            if (reply) static_cast<Bare*>(p)->m_replies++;
        };
        long want = m_replies + PORTS * 2;
        for (int i = 0; i < PORTS; i++) {
            if (m_preformatted) {
                auto send = [&](redisCallbackFn* fn, const std::string& cmd) {
                    redisAsyncFormattedCommand(m_ctx, fn, fn ? this : nullptr, cmd.data(), cmd.size());
                };
                send(nullptr, m_select0);
                send(counted, m_portTable[i]);
                send(nullptr, m_select2);
                send(counted, m_counters[i]);
                continue;
            }
            redisAsyncCommand(m_ctx, nullptr, nullptr, "select 0");
            redisAsyncCommand(m_ctx, counted, this, "HGETALL PORT_TABLE:%s", m_names[i].c_str());
            redisAsyncCommand(m_ctx, nullptr, nullptr, "select 2");
            redisAsyncCommand(m_ctx, counted, this, "HGETALL COUNTERS:%s", m_oids[i].c_str());
        }
        while (m_replies < want) {
            pollfd pfd{m_ctx->c.fd, static_cast<short>(POLLIN | (m_wantWrite ? POLLOUT : 0)), 0};
            if (poll(&pfd, 1, 1000) <= 0) return false;
            if (pfd.revents & POLLOUT) redisAsyncHandleWrite(m_ctx);
            if (pfd.revents & POLLIN) redisAsyncHandleRead(m_ctx);
        }
        return true;
    }

    bool m_preformatted;
    redisAsyncContext* m_ctx = nullptr;
    bool m_wantWrite = false;
    long m_replies = 0;
    std::vector<std::string> m_names, m_oids;
    std::vector<std::string> m_portTable, m_counters;
    std::string m_select0, m_select2;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 1000;
    if (rounds <= 0) rounds = 1000;
    zuvex::testing::RedisServer redis;
    seed(redis);
    Ours mine(redis);
    Bare preformatted(redis, true);
    Bare printfPath(redis, false);
    // Many short trials, each running all three back to back, and the
    // median of their ratios: on a shared machine single trials of either
    // side swing by a third, best-of figures by as much from run to run.
    constexpr int TRIALS = 16;
    int perTrial = std::max(1, rounds / TRIALS);
    std::vector<double> ours, pre, fmt, ratios, fmtRatios;
    for (int t = 0; t < TRIALS; t++) {
        double o = 0, p = 0, f = 0;
        for (int k = 0; k < 3; k++) {
            switch ((t + k) % 3) {
                case 0:
                    o = mine.rate(perTrial);
                    break;
                case 1:
                    p = preformatted.rate(perTrial);
                    break;
                default:
                    f = printfPath.rate(perTrial);
                    break;
            }
        }
        ours.push_back(o);
        pre.push_back(p);
        fmt.push_back(f);
        ratios.push_back(p > 0 ? o / p : 0);
        fmtRatios.push_back(f > 0 ? o / f : 0);
    }
    printf("adaptors: %d, rounds: %d per side (%d trials of three alternating runs, medians)\n", PORTS,
           perTrial * TRIALS, TRIALS);
    printf(
        "per poll, each side: SELECT 0, HGETALL PORT_TABLE:<port>, SELECT 2, HGETALL COUNTERS:<oid> on one\n"
        "connection; the module also parses the counters and hands them to the host\n");
    printf("mod_zuvex update_nio polls/s:                    %.0f\n", median(ours));
    printf("pre-formatted commands, replies counted polls/s: %.0f\n", median(pre));
    printf("printf-formatted commands, replies counted /s:   %.0f\n", median(fmt));
    // The printf path formats every command as the module no longer does:
    // shown beside the module, not a goal.
    bench::report("printf", bench::text("%.0f module polls/s", median(ours)),
                  bench::text("%.0f polls/s, commands formatted through hiredis's printf path", median(fmt)), "none",
                  median(fmtRatios));
    bench::report("", bench::text("%.0f module polls/s", median(ours)),
                  bench::text("%.0f polls/s, pre-formatted commands, replies counted", median(pre)), ">= 0.9",
                  median(ratios));
    return 0;
}
