// CPU cost of the software heartbeat prober: N veth ports, each with its
// own server namespace whose kernel answers the echo requests. The figure
// is process CPU time (user + system, which includes the kernel's work on
// the veth pairs) per 1,000 heartbeats answered. Baseline: a bare loop on
// raw sockets with the same filter on the same veth pairs, sending one
// request per port and reading the replies, as fast as it can.
//
//   heartbeat [ports (4)] [seconds (2)] [interval ms (1)]
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_prober/LinkProberSw.h"
#include "zuvex/testing/netns.h"

namespace {

using common::MuxPortConfig;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

common::MacAddress parseMac(const std::string& text) {
    unsigned int b[6] = {};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    common::MacAddress mac;
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return mac;
}

// The prober's state machine wants a link manager; this one keeps nothing.
class QuietLinkManager : public link_manager::LinkManagerStateMachineBase {
public:
    using LinkManagerStateMachineBase::LinkManagerStateMachineBase;
    void handleStateChange(link_prober::LinkProberEvent&, link_prober::LinkProberState::Label) override {}
    void handleStateChange(mux_state::MuxStateEvent&, mux_state::MuxState::Label) override {}
    void handleStateChange(link_state::LinkStateEvent&, link_state::LinkState::Label) override {}
    void initializeTransitionFunctionTable() override {}
    void setLabel(link_manager::HealthLabel) override {}
};

struct Topology {
    zuvex::testing::NetnsSet ns;
    std::string tor;
    std::vector<std::string> servers;
    std::vector<common::MacAddress> torMacs, serverMacs;

    explicit Topology(int ports) {
        tor = ns.add("hbtor");
        ns.exec(tor, {"ip", "addr", "add", "198.51.100.1/32", "dev", "lo"});
        for (int i = 0; i < ports; ++i) {
            std::string server = ns.add("hbsrv" + std::to_string(i));
            std::string torIf = "tor" + std::to_string(i);
            ns.veth(tor, torIf, "", server, "srv0", "192.0.2.10/24");
            torMacs.push_back(parseMac(ns.exec(tor, {"cat", "/sys/class/net/" + torIf + "/address"})));
            serverMacs.push_back(parseMac(ns.exec(server, {"cat", "/sys/class/net/srv0/address"})));
            char mac[18];
            const auto& m = torMacs.back();
            std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
            ns.exec(server, {"ip", "neigh", "add", "192.0.2.1", "lladdr", mac, "dev", "srv0"});
            ns.exec(server, {"ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.1"});
            ns.exec(server, {"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.srv0.rp_filter=0"});
            servers.push_back(server);
        }
    }
};

struct ProberResult {
    uint64_t heartbeats = 0;
    uint64_t unanswered = 0;
    double cpu = 0;
};

ProberResult runProbers(Topology& topo, int ports, double seconds, uint32_t intervalMs) {
    boost::asio::io_service io;
    common::MuxConfig config;
    config.setLoopbackIpv4Address(boost::asio::ip::make_address("198.51.100.1"));
    config.setTimeoutIpv4_msec(intervalMs);
    config.setPckLossCountUpdateInterval(300);

    struct Port {
        std::unique_ptr<boost::asio::io_service::strand> strand;
        std::unique_ptr<MuxPortConfig> config;
        std::unique_ptr<QuietLinkManager> linkManager;
        std::shared_ptr<link_prober::LinkProberSw> prober;
    };
    std::vector<Port> list(static_cast<size_t>(ports));
    for (int i = 0; i < ports; ++i) {
        Port& p = list[static_cast<size_t>(i)];
        p.strand = std::make_unique<boost::asio::io_service::strand>(io);
        p.config = std::make_unique<MuxPortConfig>(config, "tor" + std::to_string(i), static_cast<uint16_t>(i + 1),
                                                   MuxPortConfig::ActiveStandby);
        p.config->setBladeIpv4Address(boost::asio::ip::make_address("192.0.2.10"));
        p.config->setBladeMacAddress(topo.serverMacs[static_cast<size_t>(i)]);
        config.setVlanMacAddress(topo.torMacs[static_cast<size_t>(i)]);
        p.linkManager = std::make_unique<QuietLinkManager>(
            nullptr, *p.strand, *p.config,
            QuietLinkManager::CompositeState{link_prober::LinkProberState::Unknown, mux_state::MuxState::Wait,
                                             link_state::LinkState::Down});
        p.prober = std::make_shared<link_prober::LinkProberSw>(*p.config, io,
                                                               p.linkManager->getLinkProberStateMachinePtr().get());
        auto* raw = p.prober.get();
        p.prober->setReportHeartbeatReplyReceivedFn(
            [raw](link_prober::HeartbeatType t) { raw->reportHeartbeatReplyReceivedActiveStandby(t); });
        p.prober->setReportHeartbeatReplyNotReceivedFn(
            [raw](link_prober::HeartbeatType t) { raw->reportHeartbeatReplyNotReceivedActiveStandby(t); });
        zuvex::testing::NetnsEnter enter(topo.tor);
        p.prober->initialize();
    }
    // Warm up (neighbour entries, caches), then measure.
    for (auto& p : list) {
        p.prober->startProbing();
    }
    io.run_for(std::chrono::milliseconds(200));
    uint64_t sent0 = 0, unknown0 = 0;
    for (auto& p : list) {
        sent0 += p.prober->getIcmpPacketCount();
        unknown0 += p.prober->getIcmpUnknownEventCount();
    }
    double cpu0 = cpuSeconds();
    io.restart();
    io.run_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    ProberResult result;
    result.cpu = cpuSeconds() - cpu0;
    for (auto& p : list) {
        result.heartbeats += p.prober->getIcmpPacketCount();
        result.unanswered += p.prober->getIcmpUnknownEventCount();
    }
    result.heartbeats -= sent0;
    result.unanswered -= unknown0;
    for (auto& p : list) {
        p.prober.reset();
    }
    io.restart();
    io.poll();
    return result;
}

struct BaselineResult {
    uint64_t heartbeats = 0;
    double cpu = 0;
};

// The floor: same frame, same filter, no timers, no strands, no events.
BaselineResult runBaseline(Topology& topo, int ports, uint64_t heartbeats) {
    struct Raw {
        int fd;
        uint8_t frame[69];
        uint32_t sum;
        uint16_t seq;
    };
    std::vector<Raw> raws(static_cast<size_t>(ports));
    std::vector<pollfd> fds(static_cast<size_t>(ports));
    for (int i = 0; i < ports; ++i) {
        Raw& r = raws[static_cast<size_t>(i)];
        zuvex::testing::NetnsEnter enter(topo.tor);
        r.fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, 0);
        std::array<sock_filter, link_prober::ICMP_FILTER_LENGTH> filter = link_prober::ICMP_FILTER_TEMPLATE;
        filter[link_prober::ICMP_FILTER_ADDRESS_INSTRUCTION].k = 0xc000020a;  // 192.0.2.10
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        setsockopt(r.fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(("tor" + std::to_string(i)).c_str()));
        bind(r.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));

        uint8_t* f = r.frame;
        std::memset(f, 0, sizeof(r.frame));
        std::copy(topo.serverMacs[static_cast<size_t>(i)].begin(), topo.serverMacs[static_cast<size_t>(i)].end(), f);
        std::copy(topo.torMacs[static_cast<size_t>(i)].begin(), topo.torMacs[static_cast<size_t>(i)].end(), f + 6);
        const uint8_t head[] = {0x08, 0x00, 0x45, 0xb8, 0,   55, 0, 1,  0, 0, 64, 1, 0, 0,
                                198,  51,   100,  1,    192, 0,  2, 10, 8, 0, 0,  0, 0, static_cast<uint8_t>(i + 1),
                                0,    0,    'V',  'o',  'r', 'q'};
        std::memcpy(f + 12, head, sizeof(head));
        f[57] = static_cast<uint8_t>(i + 1);
        f[66] = 0xff;
        link_prober::writeBe16(f + 24, link_prober::checksumFinish(link_prober::checksumSum(f + 14, 20)));
        r.sum = link_prober::checksumSum(f + 34, 35);
        r.seq = 0;
        fds[static_cast<size_t>(i)] = {r.fd, POLLIN, 0};
    }

    uint8_t rx[9100];
    double cpu0 = cpuSeconds();
    uint64_t done = 0;
    while (done < heartbeats) {
        for (auto& r : raws) {
            ++r.seq;
            link_prober::writeBe16(r.frame + 40, r.seq);
            if (r.seq != 0) {
                r.sum = (r.sum & 0xffff) + (r.sum >> 16) + 1;
            }
            link_prober::writeBe16(r.frame + 36, link_prober::checksumFinish(r.sum));
            send(r.fd, r.frame, sizeof(r.frame), 0);
        }
        int pending = ports;
        while (pending > 0) {
            if (poll(fds.data(), fds.size(), 10) <= 0) {
                break;
            }
            for (auto& p : fds) {
                if (p.revents & POLLIN) {
                    while (recv(p.fd, rx, sizeof(rx), 0) > 0) {
                        --pending;
                    }
                }
            }
        }
        done += static_cast<uint64_t>(ports);
    }
    BaselineResult result{done, cpuSeconds() - cpu0};
    for (auto& r : raws) {
        close(r.fd);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int ports = argc > 1 ? std::atoi(argv[1]) : 4;
    double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    uint32_t intervalMs = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
    if (ports < 1 || ports > 64 || seconds <= 0 || intervalMs < 1) {
        std::fprintf(stderr, "usage: heartbeat [ports 1..64] [seconds] [interval ms]\n");
        return 2;
    }
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::error);

    try {
        Topology topo(ports);
        ProberResult ours = runProbers(topo, ports, seconds, intervalMs);
        BaselineResult base = runBaseline(topo, ports, ours.heartbeats);
        if (ours.heartbeats == 0 || base.heartbeats == 0) {
            std::fprintf(stderr, "no heartbeats measured\n");
            return 1;
        }
        double oursPerK = ours.cpu * 1e3 / static_cast<double>(ours.heartbeats) * 1e3;
        double basePerK = base.cpu * 1e3 / static_cast<double>(base.heartbeats) * 1e3;
        std::printf("ports: %d, probe interval: %u ms\n", ports, intervalMs);
        std::printf("prober:   %llu heartbeats (%llu unanswered), CPU %.3f ms per 1000 heartbeats\n",
                    static_cast<unsigned long long>(ours.heartbeats), static_cast<unsigned long long>(ours.unanswered),
                    oursPerK);
        std::printf("baseline: %llu heartbeats, CPU %.3f ms per 1000 heartbeats (raw-socket echo loop)\n",
                    static_cast<unsigned long long>(base.heartbeats), basePerK);
        std::printf("ratio: %.2f\n", basePerK / oursPerK);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "heartbeat: %s\n", ex.what());
        return 1;
    }
    return 0;
}
