// Heartbeat frame, checksums, GUIDs, TLV walk and the prober's timers and
// socket set-up, without traffic: the frame is checked byte by byte and the
// checksums are verified the way a receiver does (the sum over the covered
// bytes, checksum included, folds to zero).
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/bad_address_cast.hpp>
#include <boost/system/system_error.hpp>

#include "LogCapture.h"
#include "RecordingLinkManager.h"
#include "common/MuxException.h"
#include "common/MuxLogger.h"
#include "link_prober/IcmpPayload.h"
#include "link_prober/LinkProberSw.h"

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using tethrond_test::RecordingLinkManager;
namespace frame = link_prober::frame;

// Exposes the frame operations and the receive buffer.
class FrameProber : public link_prober::LinkProberSw {
public:
    using LinkProberBase::appendTlvCommand;
    using LinkProberBase::appendTlvSentinel;
    using LinkProberBase::getGuidStr;
    using LinkProberBase::handleSendMuxProbeCommand;
    using LinkProberBase::handleSendSwitchActiveCommand;
    using LinkProberBase::initializeSendBuffer;
    using LinkProberBase::sendHeartbeat;
    using LinkProberBase::updateChecksums;
    using LinkProberSw::LinkProberSw;

    // Changes the length alone and leaves the buffer bytes as they are. Setting it back to
    // frame::TLV lets a test write other TLVs over the sentinel.
    void setTxPacketSize(size_t size) { mTxPacketSize = size; }
    // Copies a received frame in and hands it to the prober as a read would.
    void receive(const std::vector<uint8_t>& bytes) {
        // The frame must fit into mRxBuffer, since the copy does not check its length. Bytes
        // beyond a shorter frame keep their old contents, so the size passed on below is what
        // limits the handler.
        std::copy(bytes.begin(), bytes.end(), mRxBuffer->begin());
        handleIcmpPayload(bytes.size(), mRxBuffer->data() + frame::ICMP_HEADER, mRxBuffer->data() + frame::PAYLOAD);
    }
};

bool ipChecksumValid(const uint8_t* f) {
    // Twenty bytes is the header without options, matching the 0x45 first byte: five words of four
    // bytes.
    return link_prober::checksumFinish(link_prober::checksumSum(f + frame::IPV4_HEADER, 20)) == 0;
}

bool icmpChecksumValid(const uint8_t* f, size_t size) {
    // The ICMP checksum covers everything from the ICMP header to the end of the frame, so the
    // result depends on the size passed in. For the plain frame that is 69 - 34 = 35 bytes.
    return link_prober::checksumFinish(link_prober::checksumSum(f + frame::ICMP_HEADER, size - frame::ICMP_HEADER)) ==
           0;
}

// The count includes the two dot entries and the descriptor that opendir itself holds, so the
// number means something only when compared with another call. It is 0 when the directory cannot
// be opened.
size_t openDescriptors() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++n;
        }
        closedir(dir);
    }
    return n;
}

class HeartbeatFrame : public ::testing::Test {
protected:
    // The VLAN and ToR MAC addresses differ in their last byte so that a frame shows which one was
    // used, and the server id 0x1234 has two different bytes so that a swapped byte order would
    // show. The link manager must exist before makeProber runs, because the prober takes its state
    // machine from it.
    void SetUp() override {
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::debug);
        mConfig.setLoopbackIpv4Address(boost::asio::ip::make_address("198.51.100.1"));
        mConfig.setVlanMacAddress({0x02, 0, 0, 0, 0, 0x01});
        mConfig.setTorMacAddress({0x02, 0, 0, 0, 0, 0x02});
        mPort = std::make_unique<MuxPortConfig>(mConfig, "Ethernet4", 0x1234, MuxPortConfig::ActiveStandby);
        mPort->setBladeIpv4Address(boost::asio::ip::make_address("192.0.2.10"));
        mPort->setBladeMacAddress({0x02, 0, 0, 0, 0, 0x10});
        mLinkManager = std::make_unique<RecordingLinkManager>(
            mStrand, *mPort,
            RecordingLinkManager::CompositeState{LinkProberState::Unknown, mux_state::MuxState::Wait,
                                                 link_state::LinkState::Down});
        mProber = makeProber();
    }

    std::shared_ptr<FrameProber> makeProber() {
        // The prober receives a plain pointer to the state machine, which does not keep it alive.
        // The link manager has to outlive each prober made here.
        auto prober = std::make_shared<FrameProber>(*mPort, mIo, mLinkManager->getLinkProberStateMachinePtr().get());
        // The callbacks are stored in the prober itself. Capturing the shared pointer would make
        // the prober own itself, and the tests that reset mProber and expect it to be gone would
        // fail.
        FrameProber* p = prober.get();
        prober->setReportHeartbeatReplyReceivedFn(
            [p](link_prober::HeartbeatType t) { p->reportHeartbeatReplyReceivedActiveStandby(t); });
        prober->setReportHeartbeatReplyNotReceivedFn(
            [p](link_prober::HeartbeatType t) { p->reportHeartbeatReplyNotReceivedActiveStandby(t); });
        return prober;
    }

    // Runs handlers for a while; every timer here is short.
    void runFor(int ms) {
        // An io_service that has run out of work is stopped, and a later run would return at once.
        // Restarting allows repeated calls within one test. The call may also return before the
        // time is up when no work is left.
        mIo.restart();
        mIo.run_for(std::chrono::milliseconds(ms));
    }

    size_t callCount(const std::string& operation) {
        size_t n = 0;
        for (const auto& c : mLinkManager->calls) {
            n += c.operation == operation;
        }
        return n;
    }

    // A reply as the server returns our frame: echo reply, addresses swapped.
    std::vector<uint8_t> replyOf(const uint8_t* request, size_t size) {
        // The checksums are copied, not recomputed. Swapping the two addresses leaves the IPv4 sum
        // as it was, but the changed type byte is not worked into the ICMP checksum.
        std::vector<uint8_t> reply(request, request + size);
        reply[frame::ICMP_HEADER] = frame::ICMP_ECHO_REPLY;
        // Both copies read from the request, not from the reply, so the second one does not pick
        // up bytes the first has already replaced.
        std::copy(request + frame::IPV4_DST, request + frame::IPV4_DST + 4, reply.begin() + frame::IPV4_SRC);
        std::copy(request + frame::IPV4_SRC, request + frame::IPV4_SRC + 4, reply.begin() + frame::IPV4_DST);
        return reply;
    }

    // Members are destroyed in reverse order, so the prober goes before the link manager, the port
    // and the configuration it works with, and the io_service goes last. Keep this order when
    // adding members.
    boost::asio::io_service mIo;
    boost::asio::io_service::strand mStrand{mIo};
    common::MuxConfig mConfig;
    std::unique_ptr<MuxPortConfig> mPort;
    std::unique_ptr<RecordingLinkManager> mLinkManager;
    std::shared_ptr<FrameProber> mProber;
};

TEST_F(HeartbeatFrame, FreshProberAndFrame) {
    // Starting at 0xffff makes the first heartbeat carry sequence 0, because the number wraps when
    // it is advanced for the send.
    EXPECT_EQ(mProber->getTxSeqNo(), 0xffff);
    EXPECT_EQ(mProber->getRxSelfSeqNo(), 0);
    EXPECT_EQ(mProber->getRxPeerSeqNo(), 0);
    EXPECT_EQ(mProber->getPeerHeartbeatKind(), 0);
    const std::string& guid = mProber->getSelfGuidStr();
    // Two characters for the prefix and eight hex digits for the last four bytes of the GUID. The
    // twelve bytes before them are zero, as the loop below checks.
    EXPECT_EQ(guid.size(), 10u);
    EXPECT_EQ(guid.substr(0, 2), "0x");
    EXPECT_EQ(guid.find_first_not_of("0123456789abcdef", 2), std::string::npos) << guid;
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(mProber->getSelfGuid().data[i], 0) << i;
    }
    EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered(mProber->getSelfGuidStr()));

    mProber->initializeSendBuffer();
    const uint8_t* f = mProber->getTxBuffer();
    // The TLVs start at offset 66 and a plain heartbeat holds just the three-byte sentinel, giving
    // 69. The IPv4 total length leaves out the 14 Ethernet bytes: 69 - 14 = 55.
    ASSERT_EQ(mProber->getTxPacketSize(), 69u);
    const std::vector<uint8_t> head(f, f + 42);
    // The identification and both checksums are taken from the frame itself and so always match
    // here. The two checksum tests further down are what really verify them.
    const std::vector<uint8_t> expectedHead = {
        0x02,  0,     0,     0,     0,    0x10,         // server MAC
        0x02,  0,     0,     0,     0,    0x01,         // VLAN MAC (src_mac is not ToRMac)
        0x08,  0x00,  0x45,  0xb8,  0,    55,           // IPv4, total length 55
        f[18], f[19], 0,     0,     64,   1,            // id is random
        f[24], f[25],                                   // header checksum, checked below
        198,   51,    100,   1,     192,  0,    2, 10,  // Loopback2 -> server
        8,     0,     f[36], f[37], 0x12, 0x34,         // echo request, identifier = server id
        0xff,  0xff};                                   // sequence as constructed
    EXPECT_EQ(head, expectedHead);
    EXPECT_EQ(std::vector<uint8_t>(f + 42, f + 50), (std::vector<uint8_t>{'V', 'o', 'r', 'q', 0, 0, 0, 0}));
    // The GUID field in the frame has eight bytes: four zeros, then the last four bytes of the
    // 16-byte GUID.
    EXPECT_EQ(std::vector<uint8_t>(f + 50, f + 54), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(f + 54, f + 58),
              std::vector<uint8_t>(mProber->getSelfGuid().begin() + 12, mProber->getSelfGuid().end()));
    // Eight zero bytes end the payload header at offset 65. The sentinel follows as type 0xff with
    // a two-byte length of 0.
    EXPECT_EQ(std::vector<uint8_t>(f + 58, f + 69), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0}));
    EXPECT_TRUE(ipChecksumValid(f));
    EXPECT_TRUE(icmpChecksumValid(f, 69)) << "35 bytes, byte 68 as the high byte of the last word";

    // The setting takes effect at the next rebuild, which reuses the same buffer, so f still
    // points at the current frame.
    mConfig.setSrcMacIsTorMac(true);
    mProber->initializeSendBuffer();
    EXPECT_EQ(std::vector<uint8_t>(f + 6, f + 12), (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x02}));
}

TEST_F(HeartbeatFrame, EverySequenceNumberCarriesAValidChecksum) {
    mProber->initializeSendBuffer();
    const uint8_t* f = mProber->getTxBuffer();
    // Two full laps of the 16-bit sequence, each patched from the running sum.
    for (uint32_t i = 0; i < 2 * 65536 + 3; ++i) {
        mProber->sendHeartbeat(true);
        // The cast wraps like the sequence itself: round 65536 expects 0 again. Fatal assertions
        // stop at the first mismatch instead of reporting up to 131075 of them.
        uint16_t expected = static_cast<uint16_t>(i);
        ASSERT_EQ(link_prober::readBe16(f + frame::ICMP_SEQ), expected);
        ASSERT_TRUE(icmpChecksumValid(f, 69)) << "sequence " << expected;
    }
    // The last round is i = 131074, which wraps to 2. The self receive number ends one behind it.
    EXPECT_EQ(mProber->getRxSelfSeqNo(), 1);
    EXPECT_EQ(mProber->getTxSeqNo(), 2);
}

TEST_F(HeartbeatFrame, CommandFrameAndItsRestore) {
    mProber->initializeSendBuffer();
    const uint8_t* f = mProber->getTxBuffer();
    // Cuts the frame back to the TLV offset so that the command replaces the plain sentinel
    // instead of following it.
    mProber->setTxPacketSize(frame::TLV);
    // One type byte, two length bytes and one command byte make 4. With the sentinel the frame
    // grows to 66 + 4 + 3 = 73, and the IPv4 total length to 73 - 14 = 59.
    EXPECT_EQ(mProber->appendTlvCommand(link_prober::Command::MuxProbe), 4u);
    EXPECT_EQ(mProber->appendTlvSentinel(), 3u);
    // Has to follow both appends, since the ICMP checksum covers the TLVs.
    mProber->updateChecksums();
    ASSERT_EQ(mProber->getTxPacketSize(), 73u);
    EXPECT_EQ(std::vector<uint8_t>(f + 66, f + 73), (std::vector<uint8_t>{5, 0, 1, 2, 0xff, 0, 0}));
    EXPECT_EQ(link_prober::readBe16(f + frame::IPV4_TOTAL_LENGTH), 59);
    EXPECT_TRUE(ipChecksumValid(f));
    EXPECT_TRUE(icmpChecksumValid(f, 73));

    // The whole command send: the plain frame is back, still consistent,
    // and the sequence advanced although nothing could be written.
    mProber->initializeSendBuffer();
    mProber->handleSendSwitchActiveCommand();
    EXPECT_EQ(mProber->getTxPacketSize(), 69u);
    EXPECT_EQ(link_prober::readBe16(f + frame::IPV4_TOTAL_LENGTH), 55);
    // One send was made from 0xffff, so the number wrapped to 0.
    EXPECT_EQ(mProber->getTxSeqNo(), 0);
    EXPECT_TRUE(ipChecksumValid(f));
    EXPECT_TRUE(icmpChecksumValid(f, 69));
    // A heartbeat after a command patches the sum kept for the plain message. If the restore left
    // the command's sum in place, this frame would carry a wrong checksum.
    mProber->sendHeartbeat(true);
    EXPECT_TRUE(icmpChecksumValid(f, 69)) << "running sum follows the rebuilt message";

    // Handlers get time to run before the count. Exactly one completion must reach the link
    // manager, even though no frame went out.
    runFor(20);
    EXPECT_EQ(callCount("handleSwitchActiveCommandCompletion"), 1u);
}

TEST_F(HeartbeatFrame, GuidText) {
    struct Case {
        std::vector<uint8_t> field;
        std::string text;
    };
    // The text shows the last four bytes, but the short form 0x0 is reserved for a field whose
    // eight bytes are all zero. A 1 in the fourth byte therefore gives 0x00000000, although none
    // of the printed digits is set.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0x12, 0x34, 0xab, 0xcd}, "0x1234abcd"},
        {{0, 0, 0, 1, 0, 0, 0, 0}, "0x00000000"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0x0"},
        {{0, 0, 0, 0, 0, 0, 0, 7}, "0x00000007"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link_prober::guidText(c.field.data()), c.text);
        // The GUID sits 8 bytes into the payload, so getGuidStr needs that many filler bytes in
        // front of the field.
        std::vector<uint8_t> payload(8, 0);
        payload.insert(payload.end(), c.field.begin(), c.field.end());
        EXPECT_EQ(mProber->getGuidStr(payload.data()), c.text);
    }
}

TEST_F(HeartbeatFrame, GuidsAreUniqueInTheProcess) {
    // Holding all the probers keeps 65 GUIDs, the fixture's included, in use at the same time.
    // insert reports false in second for a value already in the set.
    std::vector<std::shared_ptr<FrameProber>> probers;
    std::set<std::string> guids{mProber->getSelfGuidStr()};
    for (int i = 0; i < 64; ++i) {
        probers.push_back(makeProber());
        EXPECT_TRUE(guids.insert(probers.back()->getSelfGuidStr()).second);
    }
}

TEST_F(HeartbeatFrame, TlvWalk) {
    // The last member is the number of bytes left between the point where the walk stopped and the
    // end of the frame.
    struct Case {
        const char* name;
        std::vector<uint8_t> tlvs;  // bytes from offset 66
        std::vector<uint8_t> commands;
        size_t unprocessed;
    };
    // A TLV counts only if its three-byte head and its full value fit in the frame. In the
    // truncated case the first TLV takes 4 bytes and yields command 2. The next claims 9 value
    // bytes with none left, so the walk stops in front of it and 3 bytes remain. A valid sentinel
    // is consumed and ends the walk, whatever follows it.
    const std::vector<Case> cases = {
        {"sentinel only", {0xff, 0, 0}, {}, 0},
        {"command then sentinel", {5, 0, 1, 1, 0xff, 0, 0}, {1}, 0},
        {"nothing", {}, {}, 0},
        {"two stray bytes", {0xff, 0}, {}, 2},
        {"first TLV longer than the frame", {5, 0, 200, 1, 0xff, 0, 0}, {}, 7},
        {"second TLV truncated", {5, 0, 1, 2, 0xff, 0, 9}, {2}, 3},
        {"bytes after the sentinel", {0xff, 0, 0, 5, 0, 1, 1}, {}, 4},
        {"unknown type skipped by length", {9, 0, 2, 7, 7, 5, 0, 1, 2, 0xff, 0, 0}, {2}, 0},
        {"empty command TLV carries no command", {5, 0, 0, 0xff, 0, 0}, {}, 0},
        {"length field at the end of the buffer", {5, 0xff, 0xff}, {}, 3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> f(frame::TLV, 0);
        f.insert(f.end(), c.tlvs.begin(), c.tlvs.end());
        std::vector<uint8_t> seen;
        // The callback receives the values of command TLVs alone, while the return value is the
        // frame offset where the walk stopped.
        size_t end = link_prober::walkTlvs(f.data(), f.size(), [&](uint8_t v) { seen.push_back(v); });
        EXPECT_EQ(seen, c.commands) << c.name;
        EXPECT_EQ(f.size() - end, c.unprocessed) << c.name;
    }
}

TEST_F(HeartbeatFrame, ReceivedFrameSizeChecks) {
    mProber->initializeSendBuffer();
    const std::vector<uint8_t> good = replyOf(mProber->getTxBuffer(), 69);
    struct Case {
        const char* name;
        size_t received;    // bytes of the frame handed over
        int ipTotalLength;  // -1 keeps 55
        uint8_t versionIhl;
        size_t expected;
    };
    // An accepted frame yields 14 plus its IPv4 total length, not the number of bytes received: a
    // total length of 54 gives 68 and drops one byte of padding. A total length of 51 ends at 65,
    // short of the 66 bytes up to the TLVs, and is refused with 0. First bytes 0x46 and 0x44 are
    // refused as well, because the fixed offsets hold only for a 20-byte header.
    const std::vector<Case> cases = {
        {"plain heartbeat", 69, -1, 0x45, 69},
        {"ethernet padding is not heartbeat", 69, 54, 0x45, 68},
        {"shorter than its total length", 68, -1, 0x45, 0},
        {"total length below the payload header", 69, 51, 0x45, 0},
        {"cut before the GUID", 54, 40, 0x45, 0},
        {"ip options", 69, -1, 0x46, 0},
        {"header length 4", 69, -1, 0x44, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> f = good;
        f[frame::IPV4_HEADER] = c.versionIhl;
        if (c.ipTotalLength >= 0) {
            // The header checksum is not updated to match, and the padding row is still accepted,
            // so heartbeatFrameSize judges lengths and not checksums.
            link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(c.ipTotalLength));
        }
        // The received count is passed separately from the buffer, which keeps its 69 bytes in
        // every row. A short frame is thus just a smaller number.
        EXPECT_EQ(link_prober::heartbeatFrameSize(f.data(), c.received), c.expected) << c.name;
    }
}

TEST_F(HeartbeatFrame, PeerGuidsDoNotGrowTheRegistry) {
    mProber->initializeSendBuffer();
    std::vector<uint8_t> reply = replyOf(mProber->getTxBuffer(), 69);
    // Taken before any reply arrives, so the prober's own GUID is already included.
    size_t before = link_prober::LinkProberBase::getGuidRegistrySize();
    for (uint32_t i = 1; i <= 1000; ++i) {
        // Overwrites the last four bytes of the GUID field, making each reply look like one from a
        // new peer. The last is 0x5a000000 + 1000 = 0x5a0003e8.
        link_prober::writeBe32(reply.data() + frame::PAYLOAD_GUID + 4, 0x5a000000 + i);
        mProber->receive(reply);
    }
    EXPECT_EQ(mProber->getPeerGuidStr(), "0x5a0003e8");
    // A thousand peers add a single entry: the latest GUID replaces the one before it, which
    // leaves the registry.
    EXPECT_EQ(link_prober::LinkProberBase::getGuidRegistrySize(), before + 1);
    EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered("0x5a0003e8"));
    EXPECT_FALSE(link_prober::LinkProberBase::isGuidRegistered("0x5a000001"));
    // Destroying the prober brings the registry back to the size it had before the first peer was
    // seen.
    mProber.reset();
    EXPECT_EQ(link_prober::LinkProberBase::getGuidRegistrySize(), before);
}

TEST_F(HeartbeatFrame, RenewedSuspensionKeepsItsFullTime) {
    // The second suspension replaces the wait of the first after about 5 ms. The replaced wait's
    // handler may run during the next 20 ms, and it must leave the suspended flag alone.
    mProber->suspendTxProbes(1000);
    runFor(5);
    mProber->suspendTxProbes(1000);
    runFor(20);
    EXPECT_TRUE(mProber->isSuspendTx()) << "the replaced wait must not end the renewed suspension";
    mProber->resumeTxProbes();
    runFor(20);
    EXPECT_FALSE(mProber->isSuspendTx());
    EXPECT_EQ(callCount("handleSuspendTimerExpiry"), 0u) << "an early resume is no expiry";

    // Wide margins: on a loaded machine the loop may run late by tens of ms.
    mProber->suspendTxProbes(300);
    runFor(10);
    mProber->suspendTxProbes(600);
    runFor(200);
    EXPECT_TRUE(mProber->isSuspendTx());
    runFor(800);
    EXPECT_FALSE(mProber->isSuspendTx());
    EXPECT_EQ(callCount("handleSuspendTimerExpiry"), 1u);
}

TEST_F(HeartbeatFrame, RenewedDecreasedIntervalKeepsItsFullTime) {
    // The end of the decreased interval is followed through the log, where a timeout leaves a
    // message and an early revert does not.
    tethrond_test::LogCapture log;
    mProber->decreaseProbeIntervalAfterSwitch(1000);
    runFor(5);
    mProber->decreaseProbeIntervalAfterSwitch(1000);
    runFor(20);
    EXPECT_TRUE(mProber->isDecreaseProbingInterval());
    mProber->revertProbeIntervalAfterSwitchComplete();
    runFor(20);
    EXPECT_FALSE(mProber->isDecreaseProbingInterval());
    EXPECT_EQ(log.count("link prober timeout on waiting for expected ICMP event after switchover"), 0u);

    // Nothing reverts this one, so its 20 ms run out within the 60 ms and the timeout is logged
    // once.
    mProber->decreaseProbeIntervalAfterSwitch(20);
    runFor(60);
    EXPECT_FALSE(mProber->isDecreaseProbingInterval());
    EXPECT_EQ(log.count("link prober timeout on waiting for expected ICMP event after switchover is triggered "), 1u);
}

// Each row makes initialize fail in a different way, then compares descriptor counts and checks
// that probing cannot start without a socket. The message column is read only for rows that expect
// a socket error.
TEST_F(HeartbeatFrame, SetUpFailuresLeaveNoSocketOpen) {
    struct Case {
        const char* name;
        std::string port;
        std::string blade;
        std::string loopback;
        bool socketError;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown interface", "nosuchif0", "192.0.2.10", "198.51.100.1", true,
         "Failed to bind to interface 'nosuchif0' with '"},
        {"IPv6 blade address", "lo", "2001:db8::10", "198.51.100.1", false, ""},
        {"IPv6 Loopback2 address", "lo", "192.0.2.10", "2001:db8::1", false, ""},
    };
    for (const auto& c : cases) {
        MuxPortConfig port(mConfig, c.port, 1, MuxPortConfig::ActiveStandby);
        port.setBladeIpv4Address(boost::asio::ip::make_address(c.blade));
        // Changes the configuration shared by the whole test, so the last row leaves an IPv6
        // address behind. The good set-up after the loop has to put the IPv4 address back first.
        mConfig.setLoopbackIpv4Address(boost::asio::ip::make_address(c.loopback));
        auto prober = std::make_shared<FrameProber>(port, mIo, nullptr);
        // Counted after construction, so any difference comes from initialize.
        size_t before = openDescriptors();
        if (c.socketError) {
            try {
                prober->initialize();
                ADD_FAILURE() << c.name;
            } catch (const common::SocketErrorException& ex) {
                // Searches for a part of the text, since the system's own error text follows it.
                EXPECT_NE(std::string(ex.what()).find(c.message), std::string::npos) << ex.what();
            }
        } else {
            // Converting an IPv6 address to IPv4 is what throws here, not a socket call.
            EXPECT_THROW(prober->initialize(), boost::asio::ip::bad_address_cast) << c.name;
        }
        EXPECT_EQ(openDescriptors(), before) << c.name;
        EXPECT_THROW(prober->startProbing(), boost::system::system_error) << c.name;
    }

    // A good set-up on lo, then a second one: refused, and the first socket
    // stays the prober's.
    mConfig.setLoopbackIpv4Address(boost::asio::ip::make_address("198.51.100.1"));
    MuxPortConfig port(mConfig, "lo", 1, MuxPortConfig::ActiveStandby);
    port.setBladeIpv4Address(boost::asio::ip::make_address("192.0.2.10"));
    auto prober = std::make_shared<FrameProber>(port, mIo, nullptr);
    size_t before = openDescriptors();
    prober->initialize();
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_THROW(prober->initialize(), boost::system::system_error);
    EXPECT_EQ(openDescriptors(), before + 1);
    prober.reset();
    // Handlers still queued when the prober is released get to run before the descriptors are
    // counted for the last time.
    runFor(10);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(HeartbeatFrame, BadAddressUpdateKeepsTheFrame) {
    mProber->initializeSendBuffer();
    std::vector<uint8_t> before(mProber->getTxBuffer(), mProber->getTxBuffer() + 69);
    // The frame has room for IPv4 addresses alone. An update that cannot be converted must leave
    // all 69 bytes as they were, not a half-built frame.
    mPort->setBladeIpv4Address(boost::asio::ip::make_address("2001:db8::10"));
    mProber->updateEthernetFrame();
    runFor(10);
    EXPECT_EQ(std::vector<uint8_t>(mProber->getTxBuffer(), mProber->getTxBuffer() + 69), before);

    mPort->setBladeIpv4Address(boost::asio::ip::make_address("192.0.2.11"));
    mProber->updateEthernetFrame();
    EXPECT_EQ(mProber->getTxBuffer()[frame::IPV4_DST + 3], 10) << "the rebuild runs on the prober's strand";
    runFor(10);
    EXPECT_EQ(mProber->getTxBuffer()[frame::IPV4_DST + 3], 11);
    // The new address changes the header sum, so the rebuild must renew the checksum as well.
    EXPECT_TRUE(ipChecksumValid(mProber->getTxBuffer()));
}

TEST_F(HeartbeatFrame, ProberGoneBeforeItsWorkRuns) {
    // Leaves a timer and queued work behind, then drops the prober. The 20 ms run is longer than
    // the 5 ms suspension, so the timer falls due after the prober is gone. The link manager is
    // still alive and would record any call made by a late handler.
    mProber->suspendTxProbes(5);
    mProber->detectLink();
    mProber->updateEthernetFrame();
    mProber.reset();
    runFor(20);
    EXPECT_TRUE(mLinkManager->calls.empty());
}

}  // namespace
