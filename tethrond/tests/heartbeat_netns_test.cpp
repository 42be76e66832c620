// Heartbeats on the wire. Four namespaces: tor (the prober), server (its
// kernel answers the echo requests), peer (heartbeat_peer_tor, the peer
// ToR) and cable, a bridge that learns nothing and so floods the server's
// replies to both ToRs, as the Y-cable does. Frames the server could not
// produce are injected on the cable's port towards tor.
#include <gtest/gtest.h>

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LogCapture.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"
#include "link_prober/IcmpPayload.h"
#include "link_prober/LinkProberSw.h"
#include "zuvex/testing/netns.h"

extern char** environ;

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using tethrond_test::RecordingLinkManager;
namespace frame = link_prober::frame;
using Bytes = std::vector<uint8_t>;

const char* const SERVER_IP = "192.0.2.10";
const char* const LOOPBACK2 = "198.51.100.1";
constexpr uint16_t SERVER_ID = 7;
constexpr uint32_t INTERVAL_MS = 20;
// The prober's warning for a mux-probe request of the peer.
const char* const MUX_PROBE_REQUEST = "handleTlvCommandRecv: MuxProbeRequestEvent";

// The software prober with a record of the replies it handled and a few
// ways to spoil or rewind its frame.
class NetnsProber : public link_prober::LinkProberSw {
public:
    using LinkProberSw::LinkProberSw;

    void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) override {
        handledSeqNos.push_back(link_prober::readBe16(icmpHeader + 6));
        ++handledTotal;
        LinkProberSw::handleIcmpPayload(bytesTransferred, icmpHeader, payloadHeader);
    }

    // Frames the kernel dropped on the prober's socket since the last call.
    unsigned kernelDrops() const {
        tpacket_stats stats{};
        socklen_t length = sizeof(stats);
        if (::getsockopt(mSocket, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0) {
            throw std::runtime_error("PACKET_STATISTICS");
        }
        return stats.tp_drops;
    }

    void rewindSequence(uint16_t seq) {
        postOnStrand([this, seq]() {
            mTxSeqNo = seq;
            initializeSendBuffer();
        });
    }
    void spoilIcmpChecksum() {
        postOnStrand([this]() { mIcmpChecksumSum += 1; });
    }
    void spoilIpChecksum() {
        postOnStrand([this]() { mTxBuffer[frame::IPV4_CHECKSUM] ^= 0x01; });
    }

    bool handled(uint16_t seq) const {
        return std::find(handledSeqNos.begin(), handledSeqNos.end(), seq) != handledSeqNos.end();
    }

    std::vector<uint16_t> handledSeqNos;
    // Read by an injecting thread.
    std::atomic<size_t> handledTotal{0};
};

struct Captured {
    Bytes bytes;
    int packetType;
};

// A packet socket on one interface of a namespace: captures and injects.
class RawPort {
public:
    RawPort(const std::string& ns, const std::string& ifName) {
        zuvex::testing::NetnsEnter enter(ns);
        mFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (mFd < 0) {
            throw std::runtime_error("packet socket");
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(ifName.c_str()));
        if (address.sll_ifindex == 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
            ::close(mFd);
            throw std::runtime_error("bind " + ifName);
        }
        // Room for a few hundred captured frames between two drains.
        int rcvbuf = 8 << 20;
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof(rcvbuf));
        drain();
    }
    ~RawPort() { ::close(mFd); }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    void send(const Bytes& bytes) {
        if (::send(mFd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("inject");
        }
    }

    std::vector<Captured> drain() {
        std::vector<Captured> frames;
        for (;;) {
            Bytes buffer(9100);
            sockaddr_ll from{};
            socklen_t fromLength = sizeof(from);
            ssize_t n =
                ::recvfrom(mFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                return frames;
            }
            buffer.resize(static_cast<size_t>(n));
            frames.push_back({std::move(buffer), from.sll_pkttype});
        }
    }

private:
    int mFd = -1;
};

// heartbeat_peer_tor in a namespace, stopped on destruction.
class PeerTor {
public:
    PeerTor(const std::string& ns, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ip", "netns", "exec", ns, HEARTBEAT_PEER_TOR};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        if (posix_spawnp(&mPid, "ip", nullptr, nullptr, cargv.data(), environ) != 0) {
            throw std::runtime_error("spawn peer ToR");
        }
    }
    ~PeerTor() {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
    PeerTor(const PeerTor&) = delete;
    PeerTor& operator=(const PeerTor&) = delete;

private:
    pid_t mPid = -1;
};

std::string macText(const common::MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

common::MacAddress parseMac(const std::string& text) {
    unsigned int b[6] = {};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        throw std::runtime_error("bad MAC " + text);
    }
    common::MacAddress mac;
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return mac;
}

bool isEchoReplyFrom(const Bytes& f, const std::string& source) {
    if (f.size() < frame::TLV || link_prober::readBe16(f.data() + frame::ETHER_TYPE) != frame::ETHERTYPE_IPV4 ||
        f[frame::IPV4_PROTOCOL] != 1 || f[frame::ICMP_HEADER] != frame::ICMP_ECHO_REPLY) {
        return false;
    }
    return boost::asio::ip::address_v4(link_prober::readBe32(f.data() + frame::IPV4_SRC)).to_string() == source;
}

class HeartbeatNetns : public ::testing::Test {
protected:
    void SetUp() override {
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        mTor = mNs.add("tor");
        mCable = mNs.add("cable");
        mServer = mNs.add("srv");
        mPeer = mNs.add("peer");
        mNs.veth(mTor, "tor0", "192.0.2.1/24", mCable, "c-tor", "");
        mNs.veth(mServer, "srv0", std::string(SERVER_IP) + "/24", mCable, "c-srv", "");
        mNs.veth(mPeer, "peer0", "", mCable, "c-peer", "");
        mNs.exec(mCable, {"ip", "link", "add", "br0", "type", "bridge"});
        for (const char* port : {"c-tor", "c-srv", "c-peer"}) {
            mNs.exec(mCable, {"ip", "link", "set", port, "master", "br0"});
            mNs.exec(mCable, {"ip", "link", "set", "dev", port, "type", "bridge_slave", "learning", "off"});
        }
        mNs.exec(mCable, {"ip", "link", "set", "br0", "up"});
        mNs.exec(mTor, {"ip", "addr", "add", std::string(LOOPBACK2) + "/32", "dev", "lo"});
        mNs.exec(mServer, {"ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.1"});
        mNs.exec(mServer, {"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.srv0.rp_filter=0"});

        mTorMac = interfaceMac(mTor, "tor0");
        mServerMac = interfaceMac(mServer, "srv0");
        mPeerMac = interfaceMac(mPeer, "peer0");

        mConfig.setLoopbackIpv4Address(boost::asio::ip::make_address(LOOPBACK2));
        mConfig.setVlanMacAddress(mTorMac);
        mConfig.setTimeoutIpv4_msec(INTERVAL_MS);
        mConfig.setNegativeSignalCount(3);
        mConfig.setPositiveSignalCount(1);
    }

    void TearDown() override { stopProber(); }

    common::MacAddress interfaceMac(const std::string& ns, const std::string& ifName) {
        std::string out = mNs.exec(ns, {"cat", "/sys/class/net/" + ifName + "/address"});
        return parseMac(out.substr(0, 17));
    }

    // The prober of port tor0, initialised (in the tor namespace) and, when
    // asked, probing. Its reporters are the ones it binds itself.
    void startProber(MuxPortConfig::PortCableType cable, const common::MacAddress& bladeMac, bool probe = true) {
        stopProber();
        mPort = std::make_unique<MuxPortConfig>(mConfig, "tor0", SERVER_ID, cable);
        mPort->setBladeIpv4Address(boost::asio::ip::make_address(SERVER_IP));
        mPort->setBladeMacAddress(bladeMac);
        auto initial = cable == MuxPortConfig::ActiveStandby ? LinkProberState::Unknown : LinkProberState::Wait;
        mLinkManager = std::make_unique<RecordingLinkManager>(
            mStrand, *mPort,
            RecordingLinkManager::CompositeState{initial, mux_state::MuxState::Wait, link_state::LinkState::Down});
        mMachine = mLinkManager->getLinkProberStateMachinePtr().get();
        mProber = std::make_shared<NetnsProber>(*mPort, mIo, mMachine);
        {
            zuvex::testing::NetnsEnter enter(mTor);
            mProber->initialize();
        }
        if (probe) {
            mProber->startProbing();
        }
    }

    // Drops the prober and runs what it left queued before the link manager
    // that those handlers point at goes.
    void stopProber() {
        mProber.reset();
        mIo.restart();
        while (mIo.poll() != 0) {
        }
        // A poll that runs out of work leaves the service stopped.
        mIo.restart();
        mLinkManager.reset();
    }

    // Runs the I/O service on this thread until pred holds or time runs out.
    bool runUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            mIo.restart();
            mIo.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void runFor(int ms) {
        runUntil([] { return false; }, ms);
    }

    int label() {
        auto* state = static_cast<LinkProberState*>(mMachine->getCurrentState());
        return state ? state->getStateLabel() : -1;
    }
    int peerLabel() {
        auto* state = mMachine->getCurrentPeerState();
        return state ? state->getStateLabel() : -1;
    }

    size_t callCount(const std::string& operation) {
        size_t n = 0;
        for (const auto& c : mLinkManager->calls) {
            n += c.operation == operation;
        }
        return n;
    }
    // The printed arguments of every call of operation, in order.
    std::vector<std::string> details(const std::string& operation) {
        std::vector<std::string> found;
        for (const auto& c : mLinkManager->calls) {
            if (c.operation == operation) {
                found.push_back(c.detail);
            }
        }
        return found;
    }
    std::vector<std::string> lossReports() { return details("handlePostPckLossRatioNotification"); }
    std::vector<std::string> macNotifications() { return details("handleGetServerMacAddressNotification"); }
    // A MAC as the recording link manager prints it.
    static std::string macDetail(const common::MacAddress& mac) {
        std::string text;
        for (auto b : mac) {
            text += std::to_string(b) + ".";
        }
        return text;
    }

    Bytes selfGuidField() { return Bytes(mProber->getSelfGuid().begin() + 8, mProber->getSelfGuid().end()); }

    static bool carriesGuid(const Bytes& f, const Bytes& guid) {
        return f.size() >= frame::TLV && std::equal(guid.begin(), guid.end(), f.begin() + frame::PAYLOAD_GUID);
    }

    // A reply to the prober's current frame as the server would send it.
    Bytes replyTemplate() {
        Bytes f(mProber->getTxBuffer(), mProber->getTxBuffer() + 69);
        std::copy(mTorMac.begin(), mTorMac.end(), f.begin() + frame::ETHER_DST);
        std::copy(mServerMac.begin(), mServerMac.end(), f.begin() + frame::ETHER_SRC);
        f[frame::ICMP_HEADER] = frame::ICMP_ECHO_REPLY;
        link_prober::writeBe32(f.data() + frame::IPV4_SRC, boost::asio::ip::make_address_v4(SERVER_IP).to_uint());
        link_prober::writeBe32(f.data() + frame::IPV4_DST, boost::asio::ip::make_address_v4(LOOPBACK2).to_uint());
        return f;
    }

    // Sends f and behind it a reply numbered markerSeq, and runs until the
    // prober handled that reply: by then it has dealt with f as well.
    bool sendBeforeMarker(RawPort& cable, const Bytes& f, uint16_t markerSeq) {
        Bytes marker = replyTemplate();
        link_prober::writeBe16(marker.data() + frame::ICMP_SEQ, markerSeq);
        cable.send(f);
        cable.send(marker);
        return runUntil([&] { return mProber->handled(markerSeq); });
    }

    static void fixChecksums(Bytes& f) {
        size_t ihl = static_cast<size_t>(f[frame::IPV4_HEADER] & 0x0f) * 4;
        link_prober::writeBe16(f.data() + frame::IPV4_CHECKSUM, 0);
        link_prober::writeBe16(f.data() + frame::IPV4_CHECKSUM,
                               link_prober::checksumFinish(link_prober::checksumSum(f.data() + 14, ihl)));
    }

    zuvex::testing::NetnsSet mNs;
    std::string mTor, mCable, mServer, mPeer;
    common::MacAddress mTorMac{}, mServerMac{}, mPeerMac{};

    boost::asio::io_service mIo;
    boost::asio::io_service::strand mStrand{mIo};
    common::MuxConfig mConfig;
    std::unique_ptr<MuxPortConfig> mPort;
    std::unique_ptr<RecordingLinkManager> mLinkManager;
    link_prober::LinkProberStateMachineBase* mMachine = nullptr;
    std::shared_ptr<NetnsProber> mProber;
};

TEST_F(HeartbeatNetns, ServerRepliesGiveActiveAndItsRemovalUnknown) {
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    runFor(5 * INTERVAL_MS);
    ASSERT_EQ(label(), LinkProberState::Active);

    // At every interval's end, before it is reported: the label, and
    // whether the interval was silent. A reply the prober reads late
    // counts for the interval it is read in, so only a run of silent
    // intervals leads to Unknown.
    struct IntervalEnd {
        int label;
        bool silent;
    };
    std::vector<IntervalEnd> ends;
    NetnsProber* p = mProber.get();
    mProber->setReportHeartbeatReplyNotReceivedFn([this, p, &ends](link_prober::HeartbeatType t) {
        ends.push_back({label(), p->getRxSelfSeqNo() != p->getTxSeqNo()});
        p->reportHeartbeatReplyNotReceivedActiveStandby(t);
    });
    mNs.exec(mServer, {"ip", "link", "del", "srv0"});
    ASSERT_TRUE(runUntil([&] { return !ends.empty() && ends.back().label == LinkProberState::Unknown; }));
    auto firstUnknown = std::find_if(ends.begin(), ends.end(),
                                     [](const IntervalEnd& e) { return e.label == LinkProberState::Unknown; });
    auto run = std::find_if(std::make_reverse_iterator(firstUnknown), ends.rend(),
                            [](const IntervalEnd& e) { return !e.silent; });
    EXPECT_EQ(static_cast<size_t>(run - std::make_reverse_iterator(firstUnknown)), mConfig.getNegativeSignalCount())
        << "Unknown after exactly the configured count of silent intervals";
    EXPECT_TRUE(std::all_of(ends.begin(), firstUnknown,
                            [](const IntervalEnd& e) { return e.label == LinkProberState::Active; }));

    runFor(INTERVAL_MS);
    std::vector<int> labels;
    for (const auto& c : mLinkManager->calls) {
        if (c.operation == "handleStateChange") {
            labels.push_back(c.label);
        }
    }
    EXPECT_EQ(labels, (std::vector<int>{LinkProberState::Active, LinkProberState::Unknown}));
}

TEST_F(HeartbeatNetns, FirstFrameGivesTheServerMac) {
    // Probing from the start: the first read is still outstanding when the
    // first reply comes; that reply gives the MAC and counts as a reply.
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    EXPECT_TRUE(mProber->handled(0)) << "the reply to the first heartbeat";
    EXPECT_EQ(macNotifications(), std::vector<std::string>{macDetail(mServerMac)});

    // A frame before the first probe cycle: only its sender's MAC is taken.
    const common::MacAddress sender{0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    startProber(MuxPortConfig::ActiveStandby, mServerMac, false);
    RawPort cable(mCable, "c-tor");
    Bytes f = replyTemplate();
    std::copy(sender.begin(), sender.end(), f.begin() + frame::ETHER_SRC);
    cable.send(f);
    ASSERT_TRUE(runUntil([&] { return !macNotifications().empty(); }));
    EXPECT_EQ(macNotifications(), std::vector<std::string>{macDetail(sender)}) << "not the ToR's own MAC";
    EXPECT_TRUE(mProber->handledSeqNos.empty()) << "no heartbeat of ours was out";

    mProber->startProbing();
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; })) << "reading resumes with the cycle";
    EXPECT_EQ(macNotifications().size(), 1u) << "later frames give no MAC";
}

TEST_F(HeartbeatNetns, ReportersFollowTheCableTypeAndMayBeReplaced) {
    struct Case {
        MuxPortConfig::PortCableType cable;
        int peerLabel;  // with the server answering and no peer ToR
    };
    for (const Case& c :
         {Case{MuxPortConfig::ActiveStandby, -1}, Case{MuxPortConfig::ActiveActive, LinkProberState::PeerUnknown}}) {
        startProber(c.cable, mServerMac);
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active && peerLabel() == c.peerLabel; }))
            << c.cable;

        // Empty reporters: intervals go on, nothing is reported.
        mProber->setReportHeartbeatReplyReceivedFn({});
        mProber->setReportHeartbeatReplyNotReceivedFn({});
        mPort->setBladeMacAddress(common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
        mProber->updateEthernetFrame();
        runFor(2);
        uint64_t intervals = mProber->getIcmpPacketCount();
        uint64_t unknown = mProber->getIcmpUnknownEventCount();
        ASSERT_TRUE(runUntil([&] { return mProber->getIcmpPacketCount() >= intervals + 5; })) << c.cable;
        EXPECT_EQ(mProber->getIcmpUnknownEventCount(), unknown) << c.cable;
        EXPECT_EQ(label(), LinkProberState::Active) << c.cable;

        size_t notReceived = 0;
        mProber->setReportHeartbeatReplyNotReceivedFn([&](link_prober::HeartbeatType) { ++notReceived; });
        ASSERT_TRUE(runUntil([&] { return notReceived >= 3; })) << "an override is called";
    }
}

TEST_F(HeartbeatNetns, BurstsAndFloodsOfRepliesAreEachHandledOnce) {
    // Replies tagged by their ICMP sequence number, self and peer replies in
    // turn, injected from a second thread while the prober runs its cycle.
    // A window of replies in flight keeps the socket's queue from
    // overflowing, so every reply reaches the prober.
    struct Case {
        const char* name;
        uint32_t intervalMs;
        size_t burst;  // replies sent back to back
        int gapMs;     // pause after each burst
    };
    const std::vector<Case> cases = {
        {"flood, 1 ms interval", 1, 1, 0},
        {"flood, 100 ms interval", 100, 1, 0},
        {"bursts of 4 every 10 ms, 1 ms interval", 1, 4, 10},
        {"bursts of 4 every 10 ms, 100 ms interval", 100, 4, 10},
    };
    constexpr size_t WINDOW = 32;
    constexpr size_t MAX_REPLIES = 60000;
    const auto duration = std::chrono::milliseconds(350);
    const Bytes peerGuid = {0, 0, 0, 0, 0x0b, 0xad, 0xf0, 0x0d};
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::warning);
    tethrond_test::LogCapture log;

    for (const Case& c : cases) {
        mConfig.setTimeoutIpv4_msec(c.intervalMs);
        startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
        NetnsProber* p = mProber.get();
        std::array<size_t, 2> reported{};
        p->setReportHeartbeatReplyReceivedFn([p, &reported](link_prober::HeartbeatType t) {
            ++reported[t];
            p->reportHeartbeatReplyReceivedActiveStandby(t);
        });
        RawPort cable(mCable, "c-tor");
        Bytes self = replyTemplate();
        Bytes peer = self;
        std::copy(peerGuid.begin(), peerGuid.end(), peer.begin() + frame::PAYLOAD_GUID);
        p->kernelDrops();
        log.clear();

        std::atomic<size_t> sent{0};
        std::atomic<bool> done{false};
        std::thread injector([&]() {
            auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end && sent < MAX_REPLIES) {
                for (size_t i = 0; i < c.burst; ++i) {
                    auto stall = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                    while (sent >= p->handledTotal + WINDOW && std::chrono::steady_clock::now() < stall) {
                        std::this_thread::yield();
                    }
                    const size_t tag = sent;
                    Bytes& f = tag % 2 == 0 ? self : peer;
                    link_prober::writeBe16(f.data() + frame::ICMP_SEQ, static_cast<uint16_t>(tag));
                    cable.send(f);
                    ++sent;
                }
                if (c.gapMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
                }
            }
            done = true;
        });
        runUntil([&] { return done && p->handledTotal >= sent; }, 5000);
        runFor(5);
        injector.join();

        const size_t total = sent;
        std::vector<unsigned> seen(total, 0);
        size_t foreign = 0;
        for (uint16_t seq : p->handledSeqNos) {
            seq < total ? ++seen[seq] : ++foreign;
        }
        size_t missing = 0, twice = 0;
        for (unsigned n : seen) {
            missing += n == 0;
            twice += n > 1;
        }
        EXPECT_EQ(p->kernelDrops(), 0u) << c.name << ": a loss of the kernel, not of the prober";
        EXPECT_GE(total, c.gapMs > 0 ? 80u : 1000u) << c.name;
        EXPECT_EQ(missing, 0u) << c.name << " of " << total;
        EXPECT_EQ(twice, 0u) << c.name << " of " << total;
        EXPECT_EQ(foreign, 0u) << c.name;
        EXPECT_EQ(reported[link_prober::HEARTBEAT_SELF], (total + 1) / 2) << c.name;
        EXPECT_EQ(reported[link_prober::HEARTBEAT_PEER], total / 2) << c.name;
        EXPECT_EQ(log.count("Received invalid packet"), 0u) << c.name;
    }
}

TEST_F(HeartbeatNetns, PeerRepliesGiveStandbyAndCarryItsCommands) {
    // The server ignores our heartbeats (wrong destination MAC) but answers
    // the peer's, whose replies reach us through the cable.
    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    const std::vector<std::string> peerArgs = {"--if",          "peer0",
                                               "--src-mac",     macText(mPeerMac),
                                               "--dst-mac",     macText(mServerMac),
                                               "--src-ip",      LOOPBACK2,
                                               "--dst-ip",      SERVER_IP,
                                               "--guid",        "00c0ffee",
                                               "--server-id",   std::to_string(SERVER_ID),
                                               "--interval-ms", "10"};
    {
        PeerTor peer(mPeer, peerArgs);
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Standby; }));
        EXPECT_EQ(mProber->getPeerGuidStr(), "0x00c0ffee");
        EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered("0x00c0ffee"));
        uint64_t unknown = mProber->getIcmpUnknownEventCount();
        runFor(5 * INTERVAL_MS);
        EXPECT_EQ(label(), LinkProberState::Standby);
        EXPECT_LE(mProber->getIcmpUnknownEventCount() - unknown, 1u) << "peer replies count as seen";
        EXPECT_EQ(callCount("handleSwitchActiveRequestEvent"), 0u);
    }

    std::vector<std::string> commandArgs = peerArgs;
    commandArgs.insert(commandArgs.end(), {"--command", "1", "--count", "3"});
    PeerTor peer(mPeer, commandArgs);
    ASSERT_TRUE(runUntil([&] { return callCount("handleSwitchActiveRequestEvent") == 3; }));
    EXPECT_EQ(callCount("handleMuxProbeRequestEvent"), 0u);
}

TEST_F(HeartbeatNetns, ServerKernelAnswersPlainCommandAndWrappingHeartbeats) {
    RawPort tap(mTor, "tor0");
    tethrond_test::LogCapture log;
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    const Bytes guid = selfGuidField();

    auto ownReplies = [&]() {
        std::vector<Bytes> replies;
        for (auto& c : tap.drain()) {
            if (isEchoReplyFrom(c.bytes, SERVER_IP) && carriesGuid(c.bytes, guid)) {
                replies.push_back(c.bytes);
            }
        }
        return replies;
    };

    auto plain = ownReplies();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front().size(), 69u);
    EXPECT_EQ(link_prober::readBe16(plain.front().data() + frame::IPV4_TOTAL_LENGTH), 55);

    mProber->sendPeerMuxProbeCommand();
    runFor(3 * INTERVAL_MS);
    bool sawCommand = false;
    for (const auto& r : ownReplies()) {
        if (r.size() == 73) {
            sawCommand = true;
            EXPECT_EQ(Bytes(r.begin() + 66, r.end()), (Bytes{5, 0, 1, 2, 0xff, 0, 0}));
            EXPECT_EQ(link_prober::readBe16(r.data() + frame::IPV4_TOTAL_LENGTH), 59);
        } else {
            EXPECT_EQ(r.size(), 69u);
        }
    }
    EXPECT_TRUE(sawCommand) << "the 73-byte command frame was answered";
    EXPECT_EQ(log.count(MUX_PROBE_REQUEST), 0u) << "our own command is not for us";

    // Replies still in flight from before the rewind come first.
    mProber->rewindSequence(0xfffc);
    std::vector<uint16_t> seqs;
    const std::vector<uint16_t> wrap = {0xfffd, 0xfffe, 0xffff, 0x0000, 0x0001};
    auto first = [&] { return std::find(seqs.begin(), seqs.end(), wrap.front()); };
    ASSERT_TRUE(runUntil([&] {
        for (const auto& r : ownReplies()) {
            seqs.push_back(link_prober::readBe16(r.data() + frame::ICMP_SEQ));
        }
        return seqs.end() - first() >= static_cast<long>(wrap.size());
    }));
    EXPECT_EQ(std::vector<uint16_t>(first(), first() + 5), wrap);
    EXPECT_EQ(label(), LinkProberState::Active);
}

TEST_F(HeartbeatNetns, CorruptedChecksumsAreNotAnswered) {
    struct Case {
        const char* name;
        std::function<void(NetnsProber&)> spoil;
    };
    const std::vector<Case> cases = {
        {"ICMP checksum", [](NetnsProber& p) { p.spoilIcmpChecksum(); }},
        {"IPv4 header checksum", [](NetnsProber& p) { p.spoilIpChecksum(); }},
    };
    RawPort tap(mTor, "tor0");
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    for (const auto& c : cases) {
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; })) << c.name;
        c.spoil(*mProber);
        runFor(2);
        tap.drain();
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Unknown; })) << c.name;
        size_t requests = 0, replies = 0;
        for (auto& f : tap.drain()) {
            if (f.packetType == PACKET_OUTGOING && carriesGuid(f.bytes, selfGuidField())) {
                ++requests;
            } else if (isEchoReplyFrom(f.bytes, SERVER_IP)) {
                ++replies;
            }
        }
        EXPECT_GE(requests, 3u) << c.name;
        EXPECT_EQ(replies, 0u) << c.name;
        mProber->updateEthernetFrame();
    }
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; })) << "a rebuild mends the frame";
}

TEST_F(HeartbeatNetns, PacketFilterPassesOnlyEchoRepliesFromTheServer) {
    enum Outcome { Delivered, Filtered, Malformed };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"echo reply from the server", [](Bytes&) {}, Delivered},
        {"echo request from the server", [](Bytes& f) { f[frame::ICMP_HEADER] = 8; }, Filtered},
        {"reply from another address", [](Bytes& f) { f[frame::IPV4_SRC + 3] = 99; }, Filtered},
        {"later fragment", [](Bytes& f) { link_prober::writeBe16(f.data() + frame::IPV4_FRAGMENT, 0x0001); }, Filtered},
        {"first fragment", [](Bytes& f) { link_prober::writeBe16(f.data() + frame::IPV4_FRAGMENT, 0x2000); },
         Delivered},
        {"not IPv4", [](Bytes& f) { link_prober::writeBe16(f.data() + frame::ETHER_TYPE, 0x86dd); }, Filtered},
        {"UDP", [](Bytes& f) { f[frame::IPV4_PROTOCOL] = 17; }, Filtered},
        {"IPv4 options",
         [](Bytes& f) {
             // A 24-byte header: the filter finds the echo reply behind it,
             // the prober does not read such frames at fixed offsets.
             f.insert(f.begin() + 34, {1, 1, 1, 0});
             f[frame::IPV4_HEADER] = 0x46;
             link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(f.size() - 14));
         },
         Malformed},
    };

    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    RawPort cable(mCable, "c-tor");
    tethrond_test::LogCapture log;
    uint16_t seq = 0xa000;
    for (const auto& c : cases) {
        Bytes f = replyTemplate();
        link_prober::writeBe16(f.data() + frame::ICMP_SEQ, ++seq);
        const uint16_t caseSeq = seq;
        c.change(f);
        fixChecksums(f);
        const uint16_t markerSeq = ++seq;
        size_t malformedBefore = log.count("dropped malformed frame");

        ASSERT_TRUE(sendBeforeMarker(cable, f, markerSeq)) << c.name;
        bool delivered = mProber->handled(caseSeq);
        bool malformed = log.count("dropped malformed frame") > malformedBefore;
        EXPECT_EQ(delivered, c.outcome == Delivered) << c.name;
        EXPECT_EQ(malformed, c.outcome == Malformed) << c.name;
    }
}

TEST_F(HeartbeatNetns, TlvsAndGuidsOfInjectedReplies) {
    const Bytes foreign = {0, 0, 0, 0, 0x0b, 0xad, 0xf0, 0x0d};
    struct Case {
        const char* name;
        Bytes guid;  // empty: our own
        Bytes tlvs;  // from offset 66
        std::function<void(Bytes&)> change;
        size_t switchActive;  // requests posted (reaching the link manager)
        size_t muxProbe;      // requests posted (an active-standby machine keeps them)
        const char* logText;  // expected in the log, or null
    };
    const std::vector<Case> cases = {
        {"switch active from the peer", foreign, {5, 0, 1, 1, 0xff, 0, 0}, nullptr, 1, 0, nullptr},
        {"switch active under our own GUID", {}, {5, 0, 1, 1, 0xff, 0, 0}, nullptr, 0, 0, nullptr},
        {"mux probe from the peer", foreign, {5, 0, 1, 2, 0xff, 0, 0}, nullptr, 0, 1, nullptr},
        {"three hundred commands, the first acted on", foreign,
         [] {
             Bytes tlvs;
             for (int i = 0; i < 300; ++i) {
                 tlvs.insert(tlvs.end(), {5, 0, 1, 1});
             }
             tlvs.insert(tlvs.end(), {0xff, 0, 0});
             return tlvs;
         }(),
         nullptr, 1, 0, "299 command TLVs in RxBuffer not processed"},
        {"a mux probe, then switch actives",
         foreign,
         {5, 0, 1, 2, 5, 0, 1, 1, 5, 0, 1, 1, 0xff, 0, 0},
         nullptr,
         0,
         1,
         "2 command TLVs in RxBuffer not processed"},
        {"first TLV claims too much",
         foreign,
         {5, 0, 200, 1, 0xff, 0, 0},
         nullptr,
         0,
         0,
         "7 bytes in RxBuffer not processed"},
        {"two bytes after the payload header", foreign, {0xff, 0}, nullptr, 0, 0, "2 bytes in RxBuffer not processed"},
        {"short frame",
         foreign,
         {},
         [](Bytes& f) {
             f.resize(50);
             link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, 36);
         },
         0,
         0,
         "dropped malformed frame"},
        {"total length beyond the frame",
         foreign,
         {5, 0, 1, 1, 0xff, 0, 0},
         [](Bytes& f) { link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, 200); },
         0,
         0,
         "dropped malformed frame"},
        {"zero GUID", Bytes(8, 0), {5, 0, 1, 1, 0xff, 0, 0}, nullptr, 0, 0, "Received 0x0 GUID"},
        {"wrong identifier",
         foreign,
         {5, 0, 1, 1, 0xff, 0, 0},
         [](Bytes& f) { link_prober::writeBe16(f.data() + frame::ICMP_ID, SERVER_ID + 1); },
         0,
         0,
         "Received invalid packet in software prober"},
        {"reserved word set",
         foreign,
         {5, 0, 1, 1, 0xff, 0, 0},
         [](Bytes& f) { f[frame::PAYLOAD_RESERVED] = 1; },
         0,
         0,
         "Received invalid packet in software prober"},
        {"session cookie excuses the identifier",
         foreign,
         {5, 0, 1, 2, 0xff, 0, 0},
         [](Bytes& f) {
             link_prober::writeBe16(f.data() + frame::ICMP_ID, SERVER_ID + 1);
             std::copy(link_prober::SESSION_COOKIE.begin(), link_prober::SESSION_COOKIE.end(),
                       f.begin() + frame::PAYLOAD);
         },
         0,
         1,
         nullptr},
    };

    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    RawPort cable(mCable, "c-tor");
    tethrond_test::LogCapture log;
    uint16_t markerSeq = 0xb000;
    for (const auto& c : cases) {
        Bytes f = replyTemplate();
        f.resize(frame::TLV);
        f.insert(f.end(), c.tlvs.begin(), c.tlvs.end());
        link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(f.size() - 14));
        const Bytes guid = c.guid.empty() ? selfGuidField() : c.guid;
        std::copy(guid.begin(), guid.end(), f.begin() + frame::PAYLOAD_GUID);
        if (c.change) {
            c.change(f);
        }
        fixChecksums(f);
        const uint16_t seq = ++markerSeq;

        size_t switchBefore = callCount("handleSwitchActiveRequestEvent");
        size_t probeBefore = log.count(MUX_PROBE_REQUEST);
        size_t logBefore = c.logText ? log.count(c.logText) : 0;
        size_t unprocessedBefore = log.count("bytes in RxBuffer not processed");

        ASSERT_TRUE(sendBeforeMarker(cable, f, seq)) << c.name;
        runFor(5);
        EXPECT_EQ(callCount("handleSwitchActiveRequestEvent") - switchBefore, c.switchActive) << c.name;
        EXPECT_EQ(log.count(MUX_PROBE_REQUEST) - probeBefore, c.muxProbe) << c.name;
        if (c.logText) {
            EXPECT_EQ(log.count(c.logText) - logBefore, 1u) << c.name;
        } else {
            EXPECT_EQ(log.count("bytes in RxBuffer not processed"), unprocessedBefore) << c.name;
        }
    }
    EXPECT_EQ(mProber->getPeerHeartbeatKind(), 2) << "a peer heartbeat with the session cookie";
    EXPECT_EQ(mProber->getPeerGuidStr(), "0x0badf00d");
}

TEST_F(HeartbeatNetns, PacketLossCounts) {
    mConfig.setTimeoutIpv4_msec(5);
    mConfig.setPckLossCountUpdateInterval(10);

    // Nothing answers: every interval is lost.
    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    ASSERT_TRUE(runUntil([&] { return lossReports().size() >= 2; }));
    EXPECT_EQ(lossReports()[0], "10/10");
    EXPECT_EQ(lossReports()[1], "20/20");

    mProber->resetIcmpPacketCounts();
    ASSERT_TRUE(runUntil([&] { return lossReports().size() >= 3; }));
    EXPECT_EQ(lossReports()[2], "0/0");
    ASSERT_TRUE(runUntil([&] { return lossReports().size() >= 4; }));
    EXPECT_EQ(lossReports()[3], "10/10") << "the next report comes at the next multiple";

    // The server answers from now on: few intervals are lost (a loaded
    // machine may run a timeout before a reply that came in time).
    mPort->setBladeMacAddress(mServerMac);
    mProber->updateEthernetFrame();
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    mProber->resetIcmpPacketCounts();
    size_t reports = lossReports().size();
    ASSERT_TRUE(runUntil([&] { return lossReports().size() >= reports + 3; }));
    EXPECT_EQ(lossReports()[reports], "0/0");
    unsigned lost = 0, expected = 0;
    ASSERT_EQ(std::sscanf(lossReports()[reports + 2].c_str(), "%u/%u", &lost, &expected), 2);
    EXPECT_EQ(expected, 20u);
    EXPECT_LE(lost, 4u) << lossReports()[reports + 2];
}

TEST_F(HeartbeatNetns, SuspendedShutDownAndForcedHeartbeats) {
    RawPort tap(mTor, "tor0");
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    auto sentHeartbeats = [&]() {
        size_t n = 0;
        for (auto& f : tap.drain()) {
            n += f.packetType == PACKET_OUTGOING && carriesGuid(f.bytes, selfGuidField());
        }
        return n;
    };

    mProber->suspendTxProbes(10 * INTERVAL_MS);
    runFor(2);
    sentHeartbeats();
    uint64_t intervals = mProber->getIcmpPacketCount();
    uint16_t seq = mProber->getTxSeqNo();
    runFor(5 * INTERVAL_MS);
    EXPECT_EQ(sentHeartbeats(), 0u);
    EXPECT_GE(mProber->getIcmpPacketCount() - intervals, 3u) << "intervals still counted";
    EXPECT_NE(mProber->getTxSeqNo(), seq);
    seq = mProber->getTxSeqNo();
    mProber->sendPeerSwitchActiveCommand();
    ASSERT_TRUE(runUntil([&] { return callCount("handleSwitchActiveCommandCompletion") == 1; }));
    EXPECT_EQ(sentHeartbeats(), 0u) << "a suspended command send puts nothing on the wire";
    EXPECT_NE(mProber->getTxSeqNo(), seq);
    ASSERT_TRUE(runUntil([&] { return callCount("handleSuspendTimerExpiry") == 1; }));
    runFor(3 * INTERVAL_MS);
    EXPECT_GE(sentHeartbeats(), 1u) << "sending resumes after the suspension";

    mProber->shutdownTxProbes();
    runFor(2 * INTERVAL_MS);
    sentHeartbeats();
    // Forced heartbeats go out while shut down; a count above what the 8-bit
    // state counters can reach sends no more than they can count.
    for (auto [count, forced] : {std::pair<uint32_t, size_t>{3, 3}, {5'000'000, 255}}) {
        mConfig.setPositiveSignalCount(count);
        mProber->detectLink();
        runFor(INTERVAL_MS / 2);
        EXPECT_EQ(sentHeartbeats(), forced) << count;
        runFor(3 * INTERVAL_MS);
        EXPECT_EQ(sentHeartbeats(), 0u) << count;
    }
    mProber->restartTxProbes();
    runFor(3 * INTERVAL_MS);
    EXPECT_GE(sentHeartbeats(), 1u);
}

TEST_F(HeartbeatNetns, ActiveActiveTracksSelfAndPeerApart) {
    startProber(MuxPortConfig::ActiveActive, mServerMac);
    ASSERT_TRUE(
        runUntil([&] { return label() == LinkProberState::Active && peerLabel() == LinkProberState::PeerUnknown; }));

    PeerTor peer(mPeer, {"--if", "peer0", "--src-mac", macText(mPeerMac), "--dst-mac", macText(mServerMac), "--src-ip",
                         LOOPBACK2, "--dst-ip", SERVER_IP, "--guid", "00beef01", "--server-id",
                         std::to_string(SERVER_ID), "--interval-ms", "5"});
    ASSERT_TRUE(runUntil([&] { return peerLabel() == LinkProberState::PeerActive; }));
    EXPECT_EQ(label(), LinkProberState::Active);
}

TEST_F(HeartbeatNetns, FilterFollowsANewServerAddress) {
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    mNs.exec(mServer, {"ip", "addr", "del", std::string(SERVER_IP) + "/24", "dev", "srv0"});
    mNs.exec(mServer, {"ip", "addr", "add", "192.0.2.20/24", "dev", "srv0"});
    mNs.exec(mServer, {"ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.1"});
    mPort->setBladeIpv4Address(boost::asio::ip::make_address("192.0.2.20"));
    mProber->updateEthernetFrame();
    runFor(2);
    uint64_t unknown = mProber->getIcmpUnknownEventCount();
    runFor(10 * INTERVAL_MS);
    EXPECT_LE(mProber->getIcmpUnknownEventCount() - unknown, 1u) << "replies from the new address pass the filter";
    EXPECT_EQ(label(), LinkProberState::Active);
}

TEST_F(HeartbeatNetns, PortStrandCallsFromSeveralThreadsThenDestruction) {
    // The daemon runs its I/O service on several threads: the link manager's
    // calls (port strand) race the prober's handlers unless they are posted.
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    auto work = boost::asio::make_work_guard(mIo);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([this]() { mIo.run(); });
    }
    auto onPortStrand = [this](std::function<void()> fn) {
        std::promise<void> done;
        boost::asio::post(mStrand, [&]() {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    };

    std::weak_ptr<NetnsProber> weak = mProber;
    NetnsProber* p = mProber.get();
    for (int i = 0; i < 200; ++i) {
        onPortStrand([p]() {
            p->suspendTxProbes(1);
            p->resumeTxProbes();
            p->decreaseProbeIntervalAfterSwitch(3);
            p->revertProbeIntervalAfterSwitchComplete();
            p->detectLink();
            p->updateEthernetFrame();
            p->sendHeartbeatIfPeerSoftware();
            p->sendPeerSwitchActiveCommand();
            p->resetIcmpPacketCounts();
        });
    }
    // Every command send completes, and the replies still make it Active.
    bool settled = false;
    for (int i = 0; i < 600 && !settled; ++i) {
        onPortStrand([&]() {
            settled = label() == LinkProberState::Active && callCount("handleSwitchActiveCommandCompletion") == 200;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(settled);

    // The link manager drops the prober while its reads and waits are pending.
    onPortStrand([this]() {
        mProber->suspendTxProbes(50);
        mProber.reset();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * INTERVAL_MS));
    EXPECT_TRUE(weak.expired());
    work.reset();
    mIo.stop();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(callCount("handleSwitchActiveCommandCompletion"), 200u);
}

}  // namespace
