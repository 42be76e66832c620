// Heartbeats on the wire: TLVs and GUIDs, loss counts, suspension, the
// active-active prober, a new server address and calls from several threads.
#include "heartbeat_netns_fixture.h"

namespace {

using namespace heartbeat_netns_test;

// Each case alters one reply, injects it ahead of a marker and compares counters from before and
// after. One prober serves the whole table, so only the differences count.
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
    // A command TLV here is type 5, a two-byte length of 1 and the command: 1 for switch active, 2
    // for mux probe. 0xff with length 0 ends the list, so {5, 0, 1, 2, 0xff, 0, 0} is one mux
    // probe. The session cookie row has to stay last, as the two checks after the loop read the
    // peer heartbeat it leaves.
    const std::vector<Case> cases = {
        {"switch active from the peer", foreign, {5, 0, 1, 1, 0xff, 0, 0}, nullptr, 1, 0, nullptr},
        {"switch active under our own GUID", {}, {5, 0, 1, 1, 0xff, 0, 0}, nullptr, 0, 0, nullptr},
        {"mux probe from the peer", foreign, {5, 0, 1, 2, 0xff, 0, 0}, nullptr, 0, 1, nullptr},
        {"three hundred commands, the first acted on", foreign,
         [] {
             // 300 TLVs of 4 bytes and the 3-byte end make 1203 bytes. With the 66 bytes before
             // them the frame has 1269, which still fits an Ethernet MTU of 1500.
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
             // A total length of 36 agrees with the 50 bytes less the 14-byte Ethernet header, so
             // the frame is dropped for being short and not for a length mismatch, which is the
             // next case.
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
             // Identifier 8 alone is refused, as in the wrong identifier case; with the cookie at
             // the start of the payload the prober accepts it and posts the mux probe.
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
    // Markers run from 0xb001 up, far from the prober's own numbers, which start at 0. Each must
    // be new, because handled() searches all replies since the prober was started.
    uint16_t markerSeq = 0xb000;
    for (const auto& c : cases) {
        Bytes f = replyTemplate();
        f.resize(frame::TLV);
        f.insert(f.end(), c.tlvs.begin(), c.tlvs.end());
        // Seven TLV bytes give a 73-byte frame and a total length of 59. It is set before change
        // runs, so a case can still overwrite it.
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
        // The marker shows that the prober has dealt with the frame; requests it posted to the
        // link manager may still be queued and need a little time to run.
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

// Reports read lost/expected and add up until a reset. With an update interval of 10 and 5 ms per
// probe interval one comes about every 50 ms: 10/10, then 20/20 while nothing answers.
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
    // The reset's own report is recorded only when this thread runs the I/O service again, so the
    // current size is its index: 0/0 at reports, then the ones for 10 and 20 intervals at +1 and
    // +2.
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
    // Counts and empties the tap: each call covers the frames since the previous one, and a call
    // whose result is dropped just clears it. Replies carry the same GUID, so the outgoing packet
    // type tells the requests apart.
    auto sentHeartbeats = [&]() {
        size_t n = 0;
        for (auto& f : tap.drain()) {
            n += f.packetType == PACKET_OUTGOING && carriesGuid(f.bytes, selfGuidField());
        }
        return n;
    };

    // The suspension lasts 200 ms. The silent window measured below takes 100 ms of it, which
    // leaves time for the command send to fall inside it too.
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
        // A new count takes effect at the next detectLink() without a restart. 3 gives 3 frames
        // within half an interval, 5,000,000 is cut to 255, and the three intervals that follow
        // show that the burst does not repeat.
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

    // The peer sends with the ToR's loopback as source, so the server routes the replies to our
    // ToR. Only the GUID marks them as the peer's: they must move the peer state and leave our own
    // Active.
    PeerTor peer(mPeer, {"--if", "peer0", "--src-mac", macText(mPeerMac), "--dst-mac", macText(mServerMac), "--src-ip",
                         LOOPBACK2, "--dst-ip", SERVER_IP, "--guid", "00beef01", "--server-id",
                         std::to_string(SERVER_ID), "--interval-ms", "5"});
    ASSERT_TRUE(runUntil([&] { return peerLabel() == LinkProberState::PeerActive; }));
    EXPECT_EQ(label(), LinkProberState::Active);
}

TEST_F(HeartbeatNetns, FilterFollowsANewServerAddress) {
    startProber(MuxPortConfig::ActiveStandby, mServerMac);
    ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; }));
    // Removing its only IPv4 address makes the kernel drop the interface's routes, so the route
    // back to the loopback has to be added again.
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
    // Runs fn on the port strand and blocks until it is done, which keeps the references captured
    // here valid. Called from a handler of that strand it would wait for itself. While the threads
    // run, the label and the recorded calls are read through it.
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
        // Leaves a 50 ms suspension pending as the test gives up its reference. The 80 ms wait
        // below outlasts it, so expired() also shows that no handler kept the prober alive.
        mProber->suspendTxProbes(50);
        mProber.reset();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * INTERVAL_MS));
    EXPECT_TRUE(weak.expired());
    work.reset();
    // stop() makes run() return even with work queued. The join must come before the plain read of
    // the recorded calls below.
    mIo.stop();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(callCount("handleSwitchActiveCommandCompletion"), 200u);
}

}  // namespace
