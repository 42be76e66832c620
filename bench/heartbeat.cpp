// CPU cost of the software heartbeat prober, at 4 and at 64 ports: N veth
// ports, each with its own server namespace whose kernel answers the echo
// requests. The figure is process CPU time (user + system, which includes
// the kernel's work on the veth pairs) per 1,000 answered heartbeats,
// counted as replies carrying the sender's own GUID on both sides.
//
// Per interval and port each side sends one heartbeat and reads its reply:
//   prober: one LinkProberSw per port on one io_service (its timers, its
//           frame patch and send, its receive with the prober state
//           machine's event);
//   floor:  one periodic timerfd for all ports (the prober's timers expire
//           in one wake-up too), then one send of the prober's own frame per
//           port; the replies read from level-triggered epoll on the ports'
//           packet sockets with the prober's filter.
// Each side's share of the heartbeats due is printed; a floor that answers
// fewer than the prober fails the run. For scale, the
// unpaced loop (send to every port, read the replies, as fast as it can) is
// printed as well. Each size runs as alternating back-to-back pairs of
// rounds; its figure is the median of the pairs' ratios.
//
//   heartbeat [seconds per round (0.6)] [interval ms (1)] [rounds (5)]
//
// The last line is the lower of the sizes' ratios, floor CPU / prober CPU.
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "best_of.h"
#include "common/MuxLogger.h"
#include "heartbeat_ports.h"
#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_prober/LinkProberSw.h"
#include "report.h"
#include "zuvex/testing/netns.h"

namespace {

using bench::Bytes;
using bench::parseMac;
using bench::RawPort;
using common::MuxPortConfig;
namespace frame = link_prober::frame;

constexpr int MAX_PORTS = 64;
constexpr auto WARM_UP = std::chrono::milliseconds(200);

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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

// Counts the replies to its own heartbeats.
class CountingProber : public link_prober::LinkProberSw {
public:
    using LinkProberSw::LinkProberSw;

    void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) override {
        const uint8_t* guid = payloadHeader + (frame::PAYLOAD_GUID - frame::PAYLOAD);
        answered += std::equal(guid, guid + 8, getSelfGuid().begin() + 8);
        LinkProberSw::handleIcmpPayload(bytesTransferred, icmpHeader, payloadHeader);
    }

    uint64_t answered = 0;
};

struct Topology {
    zuvex::testing::NetnsSet ns;
    std::string tor;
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
        }
    }
};

struct Result {
    uint64_t answered = 0;
    double cpu = 0;
    double perThousand() const { return answered == 0 ? 0 : cpu * 1e6 / static_cast<double>(answered); }
};

// The probers of the first ports ports; frames receives each one's heartbeat
// frame, for the loops below to send the same bytes.
Result runProbers(Topology& topo, int ports, double seconds, uint32_t intervalMs, std::vector<Bytes>& frames) {
    boost::asio::io_service io;
    common::MuxConfig config;
    config.setLoopbackIpv4Address(boost::asio::ip::make_address("198.51.100.1"));
    config.setTimeoutIpv4_msec(intervalMs);
    config.setPckLossCountUpdateInterval(300);

    struct Port {
        std::unique_ptr<boost::asio::io_service::strand> strand;
        std::unique_ptr<MuxPortConfig> config;
        std::unique_ptr<QuietLinkManager> linkManager;
        std::shared_ptr<CountingProber> prober;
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
        p.prober = std::make_shared<CountingProber>(*p.config, io, p.linkManager->getLinkProberStateMachinePtr().get());
        zuvex::testing::NetnsEnter enter(topo.tor);
        p.prober->initialize();
    }
    // Warm up (neighbour entries, caches), then measure.
    for (auto& p : list) {
        p.prober->startProbing();
    }
    io.run_for(WARM_UP);
    uint64_t answered0 = 0;
    for (auto& p : list) {
        answered0 += p.prober->answered;
    }
    double cpu0 = cpuSeconds();
    io.restart();
    io.run_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    Result result;
    result.cpu = cpuSeconds() - cpu0;
    frames.clear();
    for (auto& p : list) {
        result.answered += p.prober->answered;
        frames.emplace_back(p.prober->getTxBuffer(), p.prober->getTxBuffer() + p.prober->getTxPacketSize());
    }
    result.answered -= answered0;
    for (auto& p : list) {
        p.prober.reset();
    }
    io.restart();
    io.poll();
    return result;
}

// The paced floor: one periodic timer for all ports, one send per port on
// each expiry, the replies read as they come.
Result runPacedFloor(const Topology& topo, int ports, double seconds, uint32_t intervalMs,
                     const std::vector<Bytes>& frames) {
    std::vector<std::unique_ptr<RawPort>> raws;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec period{};
    period.it_interval.tv_sec = intervalMs / 1000;
    period.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000;
    period.it_value = period.it_interval;
    timerfd_settime(tfd, 0, &period, nullptr);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(ep, EPOLL_CTL_ADD, tfd, &ev);
    for (int i = 0; i < ports; ++i) {
        raws.push_back(std::make_unique<RawPort>(topo.tor, "tor" + std::to_string(i), frames[static_cast<size_t>(i)]));
        ev.data.u64 = static_cast<uint64_t>(i) + 1;
        epoll_ctl(ep, EPOLL_CTL_ADD, raws.back()->fd(), &ev);
    }

    std::array<uint8_t, link_prober::MUX_MAX_ICMP_BUFFER_SIZE> rx{};
    std::array<epoll_event, MAX_PORTS + 1> events{};
    uint64_t answered = 0;
    auto run = [&](std::chrono::steady_clock::duration length) {
        auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 10);
            for (int e = 0; e < n; ++e) {
                const uint64_t id = events[static_cast<size_t>(e)].data.u64;
                if (id == 0) {
                    uint64_t expirations = 0;
                    if (::read(tfd, &expirations, sizeof(expirations)) > 0) {
                        for (auto& raw : raws) {
                            raw->send();
                        }
                    }
                } else {
                    answered += raws[id - 1]->recvOne(rx);
                }
            }
        }
    };
    run(WARM_UP);
    answered = 0;
    double cpu0 = cpuSeconds();
    run(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    Result result{answered, cpuSeconds() - cpu0};
    ::close(tfd);
    ::close(ep);
    return result;
}

// The unpaced loop: a heartbeat to every port, then read the replies, as
// fast as it goes, until heartbeats were answered.
Result runUnpacedLoop(const Topology& topo, int ports, uint64_t heartbeats, const std::vector<Bytes>& frames) {
    std::vector<std::unique_ptr<RawPort>> raws;
    std::vector<pollfd> fds;
    for (int i = 0; i < ports; ++i) {
        raws.push_back(std::make_unique<RawPort>(topo.tor, "tor" + std::to_string(i), frames[static_cast<size_t>(i)]));
        fds.push_back({raws.back()->fd(), POLLIN, 0});
    }
    std::array<uint8_t, link_prober::MUX_MAX_ICMP_BUFFER_SIZE> rx{};
    double cpu0 = cpuSeconds();
    uint64_t answered = 0;
    while (answered < heartbeats) {
        for (auto& r : raws) {
            r->send();
        }
        int pending = ports;
        while (pending > 0 && poll(fds.data(), fds.size(), 10) > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents & POLLIN) {
                    while (raws[i]->recvOne(rx)) {
                        ++answered;
                        --pending;
                    }
                }
            }
        }
    }
    return Result{answered, cpuSeconds() - cpu0};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 0.6;
    uint32_t intervalMs = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (seconds <= 0 || intervalMs < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: heartbeat [seconds per round] [interval ms] [rounds]\n");
        return 2;
    }
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::error);

    try {
        Topology topo(MAX_PORTS);
        std::printf("probe interval %u ms, CPU ms per 1000 answered heartbeats, median of %d alternating pairs\n",
                    intervalMs, rounds);
        double worst = 0;
        bool first = true;
        bool behind = false;
        for (int ports : {4, MAX_PORTS}) {
            // Heartbeats a side that keeps the pace answers in a round.
            const double due = ports * seconds * 1000.0 / intervalMs;
            std::vector<Bytes> frames;
            std::vector<uint64_t> oursAnswered, floorAnswered;
            std::vector<double> oursCost, floorCost;
            // The floor needs the probers' frames: one round of the probers first.
            runProbers(topo, ports, 0.05, intervalMs, frames);
            const auto paired = bench::medianOfPairs(
                rounds,
                [&] {
                    Result r = runProbers(topo, ports, seconds, intervalMs, frames);
                    oursAnswered.push_back(r.answered);
                    oursCost.push_back(r.perThousand());
                    return r.cpu > 0 ? static_cast<double>(r.answered) / r.cpu : 0;
                },
                [&] {
                    Result r = runPacedFloor(topo, ports, seconds, intervalMs, frames);
                    floorAnswered.push_back(r.answered);
                    floorCost.push_back(r.perThousand());
                    return r.cpu > 0 ? static_cast<double>(r.answered) / r.cpu : 0;
                });
            Result loop = runUnpacedLoop(topo, ports, static_cast<uint64_t>(std::max(due, 1000.0)), frames);
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            auto medianCount = [](std::vector<uint64_t> v) {
                std::sort(v.begin(), v.end());
                return static_cast<double>(v[v.size() / 2]);
            };
            const double oursKept = medianCount(oursAnswered);
            const double floorKept = medianCount(floorAnswered);
            std::printf(
                "%2d ports: prober %.3f (answers %.0f%% of the %.0f due), paced floor %.3f (answers %.0f%%), "
                "ratio %.2f; unpaced loop %.3f\n",
                ports, median(oursCost), 100 * oursKept / due, due, median(floorCost), 100 * floorKept / due,
                paired.ratio, loop.perThousand());
            // A floor that answers fewer heartbeats than the prober is no
            // floor: its cost per heartbeat is not the same work.
            if (floorKept < oursKept) {
                std::printf("%2d ports: the floor fell behind the prober\n", ports);
                behind = true;
            }
            worst = first ? paired.ratio : std::min(worst, paired.ratio);
            first = false;
        }
        bench::report("", bench::text("the worst size's prober at %.2f of its paced floor", worst),
                      "paced floor: one timerfd, one send per port per expiry", ">= 0.7", worst);
        return behind ? 1 : 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "heartbeat: %s\n", ex.what());
        return 1;
    }
}
