// Heartbeats on the wire: replies of the server kernel and the peer, bursts,
// checksums and the packet filter.
#include "heartbeat_netns_fixture.h"

namespace {

using namespace heartbeat_netns_test;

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
    // Takes the place of the default reporter and ends by calling it, so the state machine still
    // gets its event. The label is read before that: the interval that causes the change is
    // recorded as Active, and Unknown shows first in the entry after it. An interval is silent
    // when the last sequence number received is not the last one sent.
    mProber->setReportHeartbeatReplyNotReceivedFn([this, p, &ends](link_prober::HeartbeatType t) {
        ends.push_back({label(), p->getRxSelfSeqNo() != p->getTxSeqNo()});
        p->reportHeartbeatReplyNotReceivedActiveStandby(t);
    });
    mNs.exec(mServer, {"ip", "link", "del", "srv0"});
    ASSERT_TRUE(runUntil([&] { return !ends.empty() && ends.back().label == LinkProberState::Unknown; }));
    auto firstUnknown = std::find_if(ends.begin(), ends.end(),
                                     [](const IntervalEnd& e) { return e.label == LinkProberState::Unknown; });
    // Walks back from the entry before the first Unknown to the nearest interval that was not
    // silent. With a negative count of 3 the entries end in answered, silent, silent, silent,
    // Unknown, and the distance is 3.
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
    // A new start also replaces the link manager, so macNotifications() is empty again. With probe
    // false the prober is initialised, so replyTemplate() has a frame to copy, but no cycle runs.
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

// Runs the same steps for both cable types: the default reporters first, then empty ones, then a
// replacement. Each turn starts a new prober, which binds its own reporters again.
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
        // Sends the heartbeats to a MAC that no interface here has, so that the intervals from
        // here on are silent.
        mPort->setBladeMacAddress(common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
        mProber->updateEthernetFrame();
        runFor(2);
        uint64_t intervals = mProber->getIcmpPacketCount();
        uint64_t unknown = mProber->getIcmpUnknownEventCount();
        ASSERT_TRUE(runUntil([&] { return mProber->getIcmpPacketCount() >= intervals + 5; })) << c.cable;
        // Five silent intervals are more than the three that lead to Unknown, so the unchanged
        // counter and label show that an empty reporter passes nothing on.
        EXPECT_EQ(mProber->getIcmpUnknownEventCount(), unknown) << c.cable;
        EXPECT_EQ(label(), LinkProberState::Active) << c.cable;

        size_t notReceived = 0;
        mProber->setReportHeartbeatReplyNotReceivedFn([&](link_prober::HeartbeatType) { ++notReceived; });
        ASSERT_TRUE(runUntil([&] { return notReceived >= 3; })) << "an override is called";
    }
}

// The injector thread and this one, which runs the prober, coordinate through the atomics sent,
// done and handledTotal; the plain record of sequence numbers is read only after the join. The
// tags then tell for each reply whether it was missed, handled once or handled twice.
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
    // Below 65536, so a 16-bit sequence number never repeats within a case.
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
        // Reading the statistics resets them, so what was dropped before the injection does not
        // count.
        p->kernelDrops();
        log.clear();

        std::atomic<size_t> sent{0};
        std::atomic<bool> done{false};
        std::thread injector([&]() {
            auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end && sent < MAX_REPLIES) {
                for (size_t i = 0; i < c.burst; ++i) {
                    // A lost reply could keep the window shut for good. After 500 ms the injector
                    // goes on, and the loss shows up in the counts instead of as a hang.
                    auto stall = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                    while (sent >= p->handledTotal + WINDOW && std::chrono::steady_clock::now() < stall) {
                        std::this_thread::yield();
                    }
                    // Even tags go out as our own replies and odd ones as the peer's. With none
                    // handled yet, tags 0 to 31 may leave at once and 32 waits for the first to be
                    // handled.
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
        // Waits for done as well, since handledTotal can catch up with sent during the injection.
        // The join has to follow: this thread runs the prober, and joining first would leave the
        // injector stalling at a full window.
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
        // With a pause of at least 10 ms per burst, 350 ms hold about 35 bursts or 140 replies;
        // the floor of 80 leaves room for a slow machine and still rules out a run that hardly
        // sent.
        EXPECT_GE(total, c.gapMs > 0 ? 80u : 1000u) << c.name;
        EXPECT_EQ(missing, 0u) << c.name << " of " << total;
        EXPECT_EQ(twice, 0u) << c.name << " of " << total;
        EXPECT_EQ(foreign, 0u) << c.name;
        // Tags start at 0 with a self reply, so an odd total has one more of those: 7 replies are
        // 4 self and 3 peer.
        EXPECT_EQ(reported[link_prober::HEARTBEAT_SELF], (total + 1) / 2) << c.name;
        EXPECT_EQ(reported[link_prober::HEARTBEAT_PEER], total / 2) << c.name;
        EXPECT_EQ(log.count("Received invalid packet"), 0u) << c.name;
    }
}

TEST_F(HeartbeatNetns, UnthrottledBurstPastTheQueueLosesOnlyWhatTheKernelDrops) {
    // Replies sent back to back while the prober does not read, far more
    // than the socket's queue holds: the kernel drops the overflow and
    // counts it; every reply it queued is handled exactly once.
    constexpr size_t BURST = 6000;
    const Bytes peerGuid = {0, 0, 0, 0, 0x0b, 0xad, 0xf0, 0x0d};
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::warning);
    tethrond_test::LogCapture log;
    mConfig.setTimeoutIpv4_msec(100);
    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    NetnsProber* p = mProber.get();
    RawPort cable(mCable, "c-tor");
    Bytes self = replyTemplate();
    Bytes peer = self;
    std::copy(peerGuid.begin(), peerGuid.end(), peer.begin() + frame::PAYLOAD_GUID);
    p->kernelDrops();
    // This thread also runs the I/O service, so the prober reads nothing until the loop is over
    // and the replies pile up in its socket's queue.
    for (size_t tag = 0; tag < BURST; ++tag) {
        Bytes& f = tag % 2 == 0 ? self : peer;
        link_prober::writeBe16(f.data() + frame::ICMP_SEQ, static_cast<uint16_t>(tag));
        cable.send(f);
    }
    // Until nothing more arrives for a while.
    size_t last = 0;
    do {
        last = p->handledTotal;
        runFor(50);
    } while (p->handledTotal != last);
    const unsigned drops = p->kernelDrops();

    std::vector<unsigned> seen(BURST, 0);
    size_t foreign = 0;
    for (uint16_t seq : p->handledSeqNos) {
        seq < BURST ? ++seen[seq] : ++foreign;
    }
    const size_t missing = std::count(seen.begin(), seen.end(), 0u);
    const size_t twice = std::count_if(seen.begin(), seen.end(), [](unsigned n) { return n > 1; });
    EXPECT_GT(drops, 0u) << "the burst did not pass the socket's queue";
    EXPECT_GT(p->handledTotal.load(), 0u);
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(foreign, 0u);
    // Each reply has its own tag, so the accounts must balance: if the kernel dropped 2000 of the
    // 6000, exactly 2000 tags are missing. A greater number would be replies the prober lost after
    // they were queued.
    EXPECT_EQ(missing, drops) << "lost beyond the kernel's drops";
    EXPECT_EQ(log.count("Received invalid packet"), 0u);
}

TEST_F(HeartbeatNetns, PeerRepliesGiveStandbyAndCarryItsCommands) {
    // The server ignores our heartbeats (wrong destination MAC) but answers
    // the peer's, whose replies reach us through the cable.
    startProber(MuxPortConfig::ActiveStandby, common::MacAddress{0x02, 0, 0, 0, 0x99, 0x99});
    // The source address is the ToR's loopback, so the server sends its replies to the peer's
    // heartbeats to our ToR; the GUID marks them as the peer's.
    const std::vector<std::string> peerArgs = {"--if",          "peer0",
                                               "--src-mac",     macText(mPeerMac),
                                               "--dst-mac",     macText(mServerMac),
                                               "--src-ip",      LOOPBACK2,
                                               "--dst-ip",      SERVER_IP,
                                               "--guid",        "00c0ffee",
                                               "--server-id",   std::to_string(SERVER_ID),
                                               "--interval-ms", "10"};
    {
        // Lives only in this block: its destructor stops the program and waits for it, so the peer
        // started below is the only one sending.
        PeerTor peer(mPeer, peerArgs);
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Standby; }));
        EXPECT_EQ(mProber->getPeerGuidStr(), "0x00c0ffee");
        EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered("0x00c0ffee"));
        uint64_t unknown = mProber->getIcmpUnknownEventCount();
        runFor(5 * INTERVAL_MS);
        EXPECT_EQ(label(), LinkProberState::Standby);
        // At 10 ms against our 20 ms there are about two peer replies per interval, so hardly an
        // interval passes without one.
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

    // Empties the tap, so each call returns the replies since the last one. The echo reply check
    // leaves out the prober's requests, and the GUID check any reply to a heartbeat that is not
    // ours.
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
            // 73 bytes are the plain 69 and one 4-byte command TLV in front of the 3-byte end:
            // type 5, length 1, command 2. Without the Ethernet header that is 59.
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
    // The rewind sets the current number to 0xfffc, so the next heartbeat has 0xfffd; the five
    // numbers cross the 16-bit wrap.
    const std::vector<uint16_t> wrap = {0xfffd, 0xfffe, 0xffff, 0x0000, 0x0001};
    // Searched anew at each use, because seqs grows and old iterators would become invalid. While
    // 0xfffd is not there yet it returns end(), and the count of replies from it on is 0.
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
        // Also waits for the recovery from the case before, whose frame is rebuilt at the end of
        // the loop body.
        ASSERT_TRUE(runUntil([&] { return label() == LinkProberState::Active; })) << c.name;
        c.spoil(*mProber);
        // The change is posted, so it takes effect only in this run; the drain then discards the
        // good requests and replies from before it.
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
    // Delivered means that the reply's number reached the prober's handler. Malformed means that
    // it passed the filter but was logged and dropped by the prober, and Filtered that it left
    // neither trace.
    enum Outcome { Delivered, Filtered, Malformed };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        Outcome outcome;
    };
    // 0x0001 is a fragment offset of 1, a piece without the ICMP header; 0x2000 is the
    // more-fragments flag at offset 0, where the header is still present and can be matched.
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
             // Version 4 and 6 words, 24 bytes: the 20 of the plain header and the 4 option bytes
             // just put in behind it at 34. fixChecksums() takes the length to sum from this byte.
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
        // Each case uses two numbers, 0xa001 for its frame and 0xa002 for its marker, then 0xa003
        // and so on, so a number found in the record belongs to one case.
        link_prober::writeBe16(f.data() + frame::ICMP_SEQ, ++seq);
        const uint16_t caseSeq = seq;
        c.change(f);
        fixChecksums(f);
        const uint16_t markerSeq = ++seq;
        size_t malformedBefore = log.count("dropped malformed frame");

        // The marker is sent behind the frame, so once it has been handled, a missing caseSeq
        // means that the frame was not delivered, not that it is late.
        ASSERT_TRUE(sendBeforeMarker(cable, f, markerSeq)) << c.name;
        bool delivered = mProber->handled(caseSeq);
        bool malformed = log.count("dropped malformed frame") > malformedBefore;
        EXPECT_EQ(delivered, c.outcome == Delivered) << c.name;
        EXPECT_EQ(malformed, c.outcome == Malformed) << c.name;
    }
}

}  // namespace
