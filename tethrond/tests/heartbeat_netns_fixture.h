// Heartbeat tests on the wire: the namespaces, the peer and raw ports, and
// the fixture they share.
//
// Heartbeats on the wire. Four namespaces: tor (the prober), server (its
// kernel answers the echo requests), peer (heartbeat_peer_tor, the peer
// ToR) and cable, a bridge that learns nothing and so floods the server's
// replies to both ToRs, as the Y-cable does. Frames the server could not
// produce are injected on the cable's port towards tor.
#pragma once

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

// Named, not anonymous: the test files share one fixture class.
namespace heartbeat_netns_test {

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

// A program run in a namespace, stopped on destruction.
class NsProcess {
public:
    NsProcess(const std::string& ns, const std::vector<std::string>& program) {
        std::vector<std::string> argv{"ip", "netns", "exec", ns};
        argv.insert(argv.end(), program.begin(), program.end());
        std::vector<char*> cargv;
        for (auto& a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        if (posix_spawnp(&mPid, "ip", nullptr, nullptr, cargv.data(), environ) != 0) {
            throw std::runtime_error("spawn " + program.front());
        }
    }
    ~NsProcess() {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
    NsProcess(const NsProcess&) = delete;
    NsProcess& operator=(const NsProcess&) = delete;

private:
    pid_t mPid = -1;
};

// heartbeat_peer_tor in a namespace, stopped on destruction.
class PeerTor : public NsProcess {
public:
    PeerTor(const std::string& ns, const std::vector<std::string>& args) : NsProcess(ns, withProgram(args)) {}

private:
    static std::vector<std::string> withProgram(const std::vector<std::string>& args) {
        std::vector<std::string> program{HEARTBEAT_PEER_TOR};
        program.insert(program.end(), args.begin(), args.end());
        return program;
    }
};

inline std::string macText(const common::MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

inline common::MacAddress parseMac(const std::string& text) {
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

inline bool isEchoReplyFrom(const Bytes& f, const std::string& source) {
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

}  // namespace heartbeat_netns_test
