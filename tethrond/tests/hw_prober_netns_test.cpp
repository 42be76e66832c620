// The hardware prober against the offload simulator, the SoC's kernel and
// the peer's hardware or software heartbeats, with the daemon's database
// thread carrying the session states.
#include <set>
#include <sstream>

#include "hw_prober_netns_fixture.h"

namespace {

using namespace hw_prober_netns_test;
using Fields = std::vector<vobs::FieldValueTuple>;

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The cast truncates to whole milliseconds, so a gap of 99.9 ms reads as 99. That is why some
// lower bounds in these tests sit one below the nominal wait.
long msBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

TEST_F(HwProberNetns, OwnSessionIsCreatedRunAndReportedThroughTheDatabaseThread) {
    startProber();
    // At least one, not exactly one: both initialize and startProbing request the session, and the
    // second request may already be in when this looks.
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("create " + selfKey()) >= 1; }));
    EXPECT_EQ(selfKey(), "default:Ethernet8:" + mProber->getSelfGuidStr() + ":NORMAL");
    const Fields expected{{"tx_interval", "100"},
                          {"rx_interval", "300"},
                          {"session_guid", mProber->getSelfGuidStr()},
                          {"session_cookie", "0x58767e7a"},
                          {"src_ip", LOOPBACK2},
                          {"dst_ip", SOC_IP},
                          {"src_mac", VLAN_MAC},
                          {"dst_mac", WELL_KNOWN_MAC}};
    // The fields are a vector of pairs, so this comparison checks their order as well as their
    // values. Here rx_interval is three times tx_interval.
    EXPECT_EQ(mDb->lastFields(), expected);

    // The switch reads what was written in one set, fields in order.
    {
        vobs::DBConnector db("APPL_DB", 0);
        vobs::ConsumerStateTable consumer(&db, "ICMP_ECHO_SESSION_TABLE");
        std::deque<vobs::KeyOpFieldsValuesTuple> entries;
        // One pop can find nothing yet, so it is repeated until entries arrive. It runs before
        // startSwitch, so no other reader competes for the request.
        ASSERT_TRUE(awaitTrue([&] {
            consumer.pops(entries);
            return !entries.empty();
        }));
        // Repeated requests for the same session share one key, so they must reach the consumer as
        // a single entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(vobs::kfvKey(entries[0]), selfKey());
        EXPECT_EQ(vobs::kfvOp(entries[0]), "SET");
        EXPECT_EQ(vobs::kfvFieldsValues(entries[0]), expected);
    }

    // The simulator runs the session: the SoC answers, "Up" travels through
    // STATE_DB and the database thread, and is confirmed.
    startSwitch();
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwSelfEvent") == 1; }));
    // The result is checked before it is dereferenced because the timeline may hold no such entry.
    // The event's own lookup needs no check, since the wait above has just seen it.
    auto up = mTimeline.at("state Up/NORMAL");
    ASSERT_TRUE(up);
    // The configured interval is 100 ms and one positive state is enough, so the event follows the
    // state by about 100 ms. The bound of 99 leaves room for truncation.
    EXPECT_GE(msBetween(*up, *mTimeline.at("IcmpHwSelfEvent")), 99) << "confirmed after interval x positive count";
    EXPECT_EQ(cli("STATE_DB", {"HGET", stateKey(mProber->getSelfGuidStr(), "NORMAL"), "state"}), "Up");

    // The SoC goes away: "Down" after rx_interval, reported at once.
    mNs.exec(mSoc, {"ip", "link", "set", "soc0", "down"});
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwUnknownEvent") == 1; }));
    EXPECT_EQ(mTimeline.count("state Down/NORMAL"), 1u);
    EXPECT_EQ(mTimeline.count("IcmpHwSelfEvent"), 1u);
    // A NORMAL session speaks for this ToR's own link, so neither its Up nor its Down may surface
    // as an event about the peer.
    EXPECT_EQ(mTimeline.count("IcmpHwPeerActiveEvent") + mTimeline.count("IcmpHwPeerUnknownEvent"), 0u);
}

// The receive interval is the probe interval times the negative count: 8192 x 1048576 = 2^33,
// which does not fit in 32 bits. Plain 32-bit multiplication would wrap to 0, so the expected
// value is the largest 32-bit number, 4294967295.
TEST_F(HwProberNetns, RxIntervalSaturates) {
    mManager->getMuxConfig().setTimeoutIpv4_msec(1u << 13);
    mManager->getMuxConfig().setNegativeSignalCount(1u << 20);
    startProber(false);
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("create " + selfKey()) == 1; }));
    const Fields fields = mDb->lastFields();
    // The size is asserted first because the indexing below would be undefined on a shorter list.
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0], (vobs::FieldValueTuple{"tx_interval", "8192"}));
    EXPECT_EQ(fields[1], (vobs::FieldValueTuple{"rx_interval", "4294967295"}));
}

TEST_F(HwProberNetns, UpIsConfirmedAndDownReportedAtOnce) {
    // States straight from the link manager, with a confirmation time long
    // enough to land a second state inside it.
    mManager->getMuxConfig().setTimeoutIpv4_msec(200);
    // No switch is started in this test, so the states the prober sees come from the direct calls
    // in the loop and their timing is under the test's control.
    startProber();
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> states;  // delay before, state
        std::string type;
        std::vector<std::string> events;
        int firstEventAfterLastState;  // least ms, or -1
    };
    // With a 200 ms confirmation, a second state 50 ms later lands inside the wait. A Down there
    // cancels the pending Up, and only the unknown event appears, with no minimum delay. A second
    // Up starts the wait again, so its event comes at least 200 ms after the second state, about
    // 250 ms after the first. State and type names are case sensitive, so "up" and "normal" yield
    // no event.
    const std::vector<Case> cases = {
        {"up", {{0, "Up"}}, "NORMAL", {"IcmpHwSelfEvent"}, 200},
        {"up then down", {{0, "Up"}, {50, "Down"}}, "NORMAL", {"IcmpHwUnknownEvent"}, 0},
        {"up twice", {{0, "Up"}, {50, "Up"}}, "NORMAL", {"IcmpHwSelfEvent"}, 200},
        {"peer up", {{0, "Up"}}, "RX", {"IcmpHwPeerActiveEvent"}, 200},
        {"peer up then down", {{0, "Up"}, {50, "Down"}}, "RX", {"IcmpHwPeerUnknownEvent"}, 0},
        {"not a state", {{0, "up"}}, "NORMAL", {}, -1},
        {"not a type", {{0, "Up"}, {0, "Down"}}, "normal", {}, -1},
    };
    const std::vector<std::string> eventNames = {"IcmpHwSelfEvent", "IcmpHwUnknownEvent", "IcmpHwPeerActiveEvent",
                                                 "IcmpHwPeerUnknownEvent"};
    // Keeps only the four hardware events, in timeline order, so creates, state entries and other
    // records do not disturb the comparison.
    auto events = [&] {
        std::vector<std::string> found;
        for (const auto& e : mTimeline.entries()) {
            if (contains(eventNames, e.what)) found.push_back(e.what);
        }
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeline is not cleared between cases, so the number of events so far marks where
        // this case's own events begin.
        const size_t before = events().size();
        Clock::time_point last;
        for (const auto& [delay, state] : c.states) {
            runFor(delay);
            // Taken just before the call, so the measured delay cannot come out shorter than the
            // prober's own wait.
            last = Clock::now();
            mProber->handleStateDbStateUpdate(state, c.type);
        }
        // Three times the confirmation time, so a late or surplus event still falls into the case
        // that caused it and not into the next one.
        runFor(600);
        std::vector<std::string> got = events();
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        EXPECT_EQ(got, c.events);
        // A missing event fails the EXPECT above but does not stop the test, so the empty check
        // protects got[0].
        if (c.firstEventAfterLastState >= 0 && !got.empty()) {
            auto entries = mTimeline.entries();
            // Searched from the back because earlier cases left events of the same name; a forward
            // search would time this case against one of those.
            auto first =
                std::find_if(entries.rbegin(), entries.rend(), [&](const auto& e) { return e.what == got[0]; });
            EXPECT_GE(msBetween(last, first->at), c.firstEventAfterLastState) << "timed from the last state";
        }
    }
    EXPECT_EQ(mLog.count("Ethernet8: not a valid state up for Link Prober"), 1u);
}

TEST_F(HwProberNetns, SuspendResumeShutdownAndRestart) {
    startProber();
    const std::string normal = selfKey();
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("create " + normal) == 2; })) << "initialize, startProbing";

    // A resume inside the suspension: the first resume requests nothing,
    // the ended wait reports once, the link manager's next resume requests.
    mProber->suspendTxProbes(500);
    runFor(100);
    mProber->resumeTxProbes();
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("SuspendTimerExpiredEvent") == 1; }));
    // Leaves time for a wrongly issued request to travel through the database thread before the
    // counts are compared.
    runFor(50);
    EXPECT_EQ(mTimeline.count("delete " + normal), 1u);
    EXPECT_EQ(mTimeline.count("create " + normal), 2u) << "no request while still suspended";
    // States while suspended were ignored; now they count again.
    mProber->resumeTxProbes();
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("create " + normal) == 3; }));
    // Longer than the 500 ms of the suspension, so a second report from the cancelled wait would
    // have shown up by the time it is counted.
    runFor(600);
    EXPECT_EQ(mTimeline.count("SuspendTimerExpiredEvent"), 1u) << "the cancelled wait reports once";

    // A renewed suspension is not ended by the wait it replaced. The renewal
    // lasts long past the replaced wait's end, so that a stalled thread
    // still looks while it holds.
    auto start = Clock::now();
    // On the clock from start, the first wait would end at 200 ms. The renewal at 100 ms moves the
    // end to 1600 ms, and the check comes at about 350 ms, after the replaced wait's end and well
    // before the new one.
    mProber->suspendTxProbes(200);
    runFor(100);
    mProber->suspendTxProbes(1500);
    runFor(250);
    // A stopped io_context runs nothing until it is restarted. The poll then runs whatever is
    // ready without waiting, so a leftover handler of the replaced wait has had its turn before
    // the flag is read.
    mIo.restart();
    mIo.poll();
    EXPECT_TRUE(mProber->isSuspendTx()) << "the first wait's end does not lift the renewed suspension";
    // Down needs no confirmation and would be reported at once, so the absence of its event shows
    // that the suspension swallowed it.
    mProber->handleStateDbStateUpdate("Down", "NORMAL");
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("SuspendTimerExpiredEvent") == 2; }));
    // Index 1 picks the second report, the first being from the earlier suspension. The least time
    // is 100 + 1500 = 1600 ms, less one for truncation.
    EXPECT_GE(msBetween(start, *mTimeline.at("SuspendTimerExpiredEvent", 1)), 1599);
    EXPECT_EQ(mTimeline.count("IcmpHwUnknownEvent"), 0u) << "state ignored while suspended";
    EXPECT_EQ(mLog.count("Ethernet8: Recieved New state Down for icmp_Echo mSuspendTx = true and mShutdownTx = false"),
              1u);

    // Restart while suspended: deleted, requested only after the suspension.
    mProber->suspendTxProbes(200);
    mProber->restartTxProbes();
    runFor(50);
    // From here on the counts are relative: the resume and the later restart must each add exactly
    // one create to this base.
    const size_t creates = mTimeline.count("create " + normal);
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("SuspendTimerExpiredEvent") == 3; }));
    EXPECT_EQ(mTimeline.count("create " + normal), creates);
    mProber->resumeTxProbes();
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("create " + normal) == creates + 1; }));

    // Shut down: deleted and not requested by startProbing until restarted.
    mProber->shutdownTxProbes();
    mProber->startProbing();
    runFor(50);
    EXPECT_EQ(mTimeline.count("create " + normal), creates + 1);
    mProber->restartTxProbes();
    ASSERT_TRUE(runUntil([&] { return mTimeline.count("create " + normal) == creates + 2; }));
    EXPECT_EQ(mTimeline.matching("delete ").back(), "delete " + normal);
}

TEST_F(HwProberNetns, ShutdownBeforeInitializeRequestsNoSession) {
    // The machine and prober are built by hand because startProber would already have initialized
    // the prober, and the shutdown has to come first.
    mMachine = std::make_unique<RecordingProberMachine>(mStrand, mPort->getMuxPortConfig(), mTimeline);
    mProber = std::make_shared<CountingProber>(mPort->getMuxPortConfig(), mIo, mMachine.get(), mPort.get());
    mProber->shutdownTxProbes();
    {
        // A socket stays in the network namespace it was created in, so the namespace needs to be
        // entered only while initialize runs.
        zuvex::testing::NetnsEnter enter(mTor);
        mProber->initialize();
    }
    mProber->startProbing();
    mProber->updateEthernetFrame();
    runFor(100);
    EXPECT_EQ(mTimeline.matching("create "), std::vector<std::string>{});
    // Deletes are issued even though no session was ever requested, so their presence says nothing
    // about an earlier create.
    EXPECT_EQ(mTimeline.count("delete " + selfKey()), 2u) << "shutdown and the frame update";
}

TEST_F(HwProberNetns, PeerHardwareHeartbeatsWithANewGuid) {
    startSwitch();
    startProber();
    {
        auto peer = startPeerHardware("0x0000aa01");
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwPeerActiveEvent") == 1; }))
            << "the RX session of the peer's GUID comes up in the simulator";
    }
    // The first peer ended with its block, so the two GUIDs do not overlap and the prober sees
    // exactly one change.
    auto peer = startPeerHardware("0x0000aa02");
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("create " + key("0x0000aa02", "RX")) == 1; }));
    // More heartbeats with the same GUID arrive in this time. The exact lists below would then
    // show a repeated create or delete.
    runFor(200);
    EXPECT_EQ(mTimeline.matching("create default:Ethernet8:0x0000aa"),
              (std::vector<std::string>{"create " + key("0x0000aa01", "RX"), "create " + key("0x0000aa02", "RX")}));
    EXPECT_EQ(mTimeline.matching("delete default:Ethernet8:0x0000aa"),
              std::vector<std::string>{"delete " + key("0x0000aa01", "RX")});
    // Posted with the delete, before the new request; run after it.
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent"), 1u);
    EXPECT_GT(*mTimeline.at("IcmpPeerUnknownEvent"), *mTimeline.at("delete " + key("0x0000aa01", "RX")));
    EXPECT_TRUE(awaitTrue([&] {
        return cli("STATE_DB", {"EXISTS", stateKey("0x0000aa01", "RX")}) == "0";
    })) << "the switch dropped the old session";
    // The registry must follow the session: the replaced GUID leaves it when the new one enters,
    // or it would grow with every restart of the peer.
    EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered("0x0000aa02"));
    EXPECT_FALSE(link_prober::LinkProberBase::isGuidRegistered("0x0000aa01"));
}

TEST_F(HwProberNetns, AlternatingPeerGuidsCostOneDeleteAndCreateEach) {
    startProber();
    // Taken once the prober is running, so the growth measured at the end is due to the peer's
    // GUIDs alone.
    const size_t registered = link_prober::LinkProberBase::getGuidRegistrySize();
    auto peer = startPeerHardware("0x0000bb01,0x0000bb02", 10);
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.matching("create default:Ethernet8:0x0000bb").size() >= 10; }));
    // The peer is stopped and the rest drained before counting, so that a change is not caught
    // between its delete and its create.
    peer.reset();
    runFor(100);
    const auto creates = mTimeline.matching("create default:Ethernet8:0x0000bb");
    const auto deletes = mTimeline.matching("delete default:Ethernet8:0x0000bb");
    // The first GUID replaces nothing, so ten creates go with nine deletes.
    EXPECT_EQ(deletes.size() + 1, creates.size()) << "one delete and one create per change";
    for (size_t i = 1; i < creates.size(); ++i) {
        EXPECT_NE(creates[i], creates[i - 1]) << "a create only for a changed GUID";
    }
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent"), deletes.size());
    // However many changes there were, only the peer's current GUID may remain registered.
    EXPECT_EQ(link_prober::LinkProberBase::getGuidRegistrySize(), registered + 1);
}

TEST_F(HwProberNetns, PeerBackOnSoftwareHeartbeats) {
    // Probe intervals of 20 ms and a loss update every 50 of them put the first update about 1000
    // ms after the peer returns to software, short enough for a test.
    mManager->getMuxConfig().setTimeoutIpv4_msec(20);
    mManager->setPckLossCountUpdateInterval(50);
    startProber();
    {
        auto peer = startPeerHardware("0x0000cc01");
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("create " + key("0x0000cc01", "RX")) == 1; }));
    }
    // With a command TLV the peer only reports itself and its command.
    {
        // The GUID is the one the hardware session already uses, so the heartbeats do not look
        // like a new prober and the session must stay.
        auto peer = startPeerSoftware("0x0000cc01", 10, 2);
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("MuxProbeRequestEvent") >= 1; }));
    }
    EXPECT_EQ(mTimeline.count("delete " + key("0x0000cc01", "RX")), 0u);
    EXPECT_EQ(mTimeline.count("IcmpHwPeerUnknownEvent"), 0u);
    EXPECT_GE(mTimeline.count("IcmpPeerActiveEvent"), 1u);
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent"), 0u);

    // Plain software heartbeats of a new prober of the peer.
    auto peer = startPeerSoftware("0x0000cc02", 10);
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpPeerUnknownEvent") >= 1; }));
    // Collects just the three records whose order matters: the RX session is deleted first, then
    // the hardware state is withdrawn, then the old GUID is reported unknown.
    std::vector<std::string> order;
    for (const auto& e : mTimeline.entries()) {
        if (e.what == "delete " + key("0x0000cc01", "RX") || e.what == "IcmpHwPeerUnknownEvent" ||
            e.what == "IcmpPeerUnknownEvent") {
            order.push_back(e.what);
        }
    }
    // Unknown reports may already be repeating, so only the first three records are compared. The
    // minimum keeps resize from padding a shorter list with empty strings, which would blur the
    // failure output.
    order.resize(std::min<size_t>(order.size(), 3));
    EXPECT_EQ(order, (std::vector<std::string>{"delete " + key("0x0000cc01", "RX"), "IcmpHwPeerUnknownEvent",
                                               "IcmpPeerUnknownEvent"}));
    // The value is 1 for a peer that went from hardware to software heartbeats, against 0 in the
    // next test, where the peer never used hardware.
    EXPECT_EQ(mProber->getPeerHeartbeatKind(), 1);
    EXPECT_FALSE(link_prober::LinkProberBase::isGuidRegistered("0x0000cc01"));
    EXPECT_TRUE(link_prober::LinkProberBase::isGuidRegistered("0x0000cc02"));

    // The peer stops: one unknown report per probe interval, and the loss
    // counts at the fiftieth interval since the peer went back to software.
    peer.reset();
    // Reports from before the peer stopped, such as the one for the changed GUID, must not count
    // against the rate measured below.
    const size_t unknownBefore = mTimeline.count("IcmpPeerUnknownEvent");
    auto start = Clock::now();
    ASSERT_TRUE(awaitTrue([&] { return !mTimeline.matching("handlePckLossRatioUpdate").empty(); }));
    EXPECT_EQ(mTimeline.matching("handlePckLossRatioUpdate"),
              std::vector<std::string>{"handlePckLossRatioUpdate 0/50"});
    runFor(200);
    const long elapsed = msBetween(start, Clock::now());
    const size_t unknowns = mTimeline.count("IcmpPeerUnknownEvent") - unknownBefore;
    // An elapsed 1200 ms holds 60 intervals of 20 ms, so between 30 and 61 reports pass. The extra
    // one covers an interval already under way at the start, and the halved lower bound tolerates
    // a slow machine.
    EXPECT_LE(unknowns, static_cast<size_t>(elapsed / 20 + 1)) << "no more than one per interval";
    EXPECT_GE(unknowns, static_cast<size_t>(elapsed / 20 / 2)) << "one at every interval";
}

TEST_F(HwProberNetns, PeerOnlyEverOnSoftwareIsNeverReportedMissing) {
    mManager->getMuxConfig().setTimeoutIpv4_msec(20);
    mManager->setPckLossCountUpdateInterval(50);
    startProber();
    {
        auto peer = startPeerSoftware("0x0000cd01", 10);
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpPeerActiveEvent") >= 5; }));
    }
    // Sixty intervals of 20 ms, past the fiftieth, where a loss update would be due if the probe
    // timer were counting this peer.
    runFor(1200);
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent"), 1u) << "the new GUID only, no probe timer reports";
    EXPECT_EQ(mTimeline.matching("handlePckLossRatioUpdate"), std::vector<std::string>{});
    // The two creates are the own session's, from initialize and startProbing. Software heartbeats
    // must not lead to an RX session.
    EXPECT_EQ(mTimeline.matching("create "), (std::vector<std::string>{"create " + selfKey(), "create " + selfKey()}));
    EXPECT_EQ(mProber->getPeerHeartbeatKind(), 0);
}

TEST_F(HwProberNetns, BadFramesAreDroppedAndReadingGoesOn) {
    startProber();
    heartbeat_netns_test::RawPort cable(mCable, "c-tor");
    const common::MacAddress torMac = interfaceMac(mTor, PORT);
    // An echo reply of the SoC carrying cookie, identifier and GUID.
    auto reply = [&](const std::array<uint8_t, 4>& cookie, uint16_t id, uint32_t reserved, uint32_t guid,
                     uint16_t seq) {
        Bytes f(frame::PLAIN_FRAME_SIZE, 0);
        std::copy(torMac.begin(), torMac.end(), f.begin() + frame::ETHER_DST);
        const auto soc = heartbeat_netns_test::parseMac(WELL_KNOWN_MAC);
        std::copy(soc.begin(), soc.end(), f.begin() + frame::ETHER_SRC);
        link_prober::writeBe16(f.data() + frame::ETHER_TYPE, frame::ETHERTYPE_IPV4);
        f[frame::IPV4_HEADER] = frame::IPV4_VERSION_IHL;
        // The IPv4 total length does not include the Ethernet header, so that part is subtracted
        // from the frame size.
        link_prober::writeBe16(f.data() + frame::IPV4_TOTAL_LENGTH, frame::PLAIN_FRAME_SIZE - frame::IPV4_HEADER);
        f[frame::IPV4_TTL] = 64;
        f[frame::IPV4_PROTOCOL] = 1;
        link_prober::writeBe32(f.data() + frame::IPV4_SRC, boost::asio::ip::make_address_v4(SOC_IP).to_uint());
        link_prober::writeBe32(f.data() + frame::IPV4_DST, boost::asio::ip::make_address_v4(LOOPBACK2).to_uint());
        f[frame::ICMP_HEADER] = frame::ICMP_ECHO_REPLY;
        link_prober::writeBe16(f.data() + frame::ICMP_ID, id);
        link_prober::writeBe16(f.data() + frame::ICMP_SEQ, seq);
        std::copy(cookie.begin(), cookie.end(), f.begin() + frame::PAYLOAD);
        link_prober::writeBe32(f.data() + frame::PAYLOAD_RESERVED, reserved);
        // The value goes into the second four bytes of the GUID field and the first four stay
        // zero, so passing 0 yields the zero GUID the cases below need.
        link_prober::writeBe32(f.data() + frame::PAYLOAD_GUID + 4, guid);
        f[frame::TLV] = link_prober::TLV_SENTINEL;
        return f;
    };
    const auto hw = link_prober::SESSION_COOKIE;
    const auto sw = link_prober::HEARTBEAT_COOKIE;
    struct Case {
        const char* name;
        Bytes frame;
        const char* warning;  // or "" for a silent drop
    };
    // Starts as an acceptable hardware reply and is cut two bytes before the TLV, so its length is
    // the only reason to drop it.
    Bytes shortFrame = reply(hw, 0, 0, 0xdd01, 1);
    shortFrame.resize(frame::TLV - 2);
    // Each case departs from an acceptable reply in one respect, so the warning can be tied to
    // that field. Acceptable hardware replies, like the markers, have identifier 0 and reserved 0.
    const std::vector<Case> cases = {
        {"hw reserved", reply(hw, 0, 1, 0xdd01, 1), "Ethernet8: Received invalid packet with hwcookie"},
        {"hw identifier", reply(hw, 1, 0, 0xdd01, 2), "Ethernet8: Received invalid packet with hwcookie"},
        {"sw foreign identifier", reply(sw, SERVER_ID + 1, 0, 0xdd01, 3),
         "Ethernet8: Received invalid packet with swcookie"},
        {"hw zero guid", reply(hw, 0, 0, 0, 4), "Ethernet8: Received 0x0 GUID"},
        {"sw zero guid", reply(sw, SERVER_ID, 0, 0, 5), "Ethernet8: Received 0x0 GUID from"},
        {"other cookie", reply({1, 2, 3, 4}, 0, 0, 0xdd01, 6), ""},
        {"short", shortFrame, ""},
    };
    // A reply of our own session marks the point every earlier frame was read.
    uint32_t self = link_prober::readBe32(&*(mProber->getSelfGuid().begin() + 12));
    // Markers start at 101, above the sequence numbers 1 to 6 of the test frames, so lastSeq
    // cannot match a marker because of a test frame.
    uint16_t marker = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a warning text, so each compares against the count before its own
        // frame. An empty warning skips the log check.
        const size_t warned = c.warning[0] ? mLog.count(c.warning) : 0;
        cable.send(c.frame);
        cable.send(reply(hw, 0, 0, self, ++marker));
        ASSERT_TRUE(runUntil([&] { return mProber->lastSeq == marker; }));
        if (c.warning[0]) {
            EXPECT_EQ(mLog.count(c.warning), warned + 1);
        }
        EXPECT_TRUE(mProber->readPending()) << "reading goes on";
    }
    runFor(50);
    EXPECT_EQ(mTimeline.matching("create default:Ethernet8:0x0000dd01"), std::vector<std::string>{});
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent") + mTimeline.count("IcmpPeerActiveEvent"), 0u);
}

TEST_F(HwProberNetns, RestartReplacesTheEarlierSessionsAndIgnoresTheirStates) {
    startSwitch();
    startProber();
    const std::string oldGuid = mProber->getSelfGuidStr();
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwSelfEvent") == 1; }));
    {
        // The peer ends with this block but its RX session has come up, so the stopped daemon
        // leaves both a NORMAL and an RX session behind.
        auto peer = startPeerHardware("0x0000ee01");
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwPeerActiveEvent") == 1; }));
    }
    // The daemon goes; its sessions and their states stay.
    stopProber();
    stopManager();
    // Makes sure a stale Up really is waiting in the database; without it, the later checks that
    // it is ignored would prove nothing.
    ASSERT_EQ(cli("STATE_DB", {"HGET", stateKey(oldGuid, "NORMAL"), "state"}), "Up");

    // What follows looks only at the second run, so the first run's creates and states must be
    // gone from the timeline.
    mTimeline.clear();
    startManager();
    // The subscription hands over the entries already there at once.
    runFor(300);
    EXPECT_EQ(mTimeline.matching("state "), std::vector<std::string>{}) << "the earlier run's states reach no port";
    startProber();
    const std::string newGuid = mProber->getSelfGuidStr();
    ASSERT_NE(newGuid, oldGuid);
    ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("IcmpHwSelfEvent") == 1; }));
    // KEYS returns one line per key, so equality with a single key means the new session is there
    // and the earlier ones are deleted.
    ASSERT_TRUE(awaitTrue([&] {
        return cli("APPL_DB", {"KEYS", "ICMP_ECHO_SESSION_TABLE:*"}) ==
               "ICMP_ECHO_SESSION_TABLE:" + key(newGuid, "NORMAL");
    }));
    EXPECT_TRUE(awaitTrue([&] {
        return cli("STATE_DB", {"KEYS", "ICMP_ECHO_SESSION_TABLE|*"}) == stateKey(newGuid, "NORMAL");
    }));
    // The first state the link manager saw came after the new request.
    auto entries = mTimeline.entries();
    // Both iterators point into the same copy of the entries, so their positions can be compared.
    // A missing create gives the end position and fails the comparison below.
    auto create = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& e) { return e.what == "create " + key(newGuid, "NORMAL"); });
    auto state =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.what.rfind("state ", 0) == 0; });
    ASSERT_NE(state, entries.end());
    EXPECT_LT(create - entries.begin(), state - entries.begin()) << "the earlier run's states did not reach the port";
    EXPECT_GE(mLog.count("of a session not requested here"), 1u);
    EXPECT_EQ(mTimeline.count("IcmpHwPeerActiveEvent"), 0u);
    EXPECT_EQ(mTimeline.count("create " + key(oldGuid, "RX")), 0u) << "the earlier session's heartbeats are gone";
}

TEST_F(HwProberNetns, RestartDeletesTheEarlierRequestsStillStagedAndIgnoresTheirReplies) {
    // No switch takes the requests: they stay staged in the producer table.
    startProber();
    const std::string oldGuid = mProber->getSelfGuidStr();
    {
        auto peer = startPeerHardware("0x0000ee01");
        ASSERT_TRUE(awaitTrue([&] { return mTimeline.count("create " + key("0x0000ee01", "RX")) == 1; }));
    }
    stopProber();
    stopManager();
    // A staged request sits under the key with the leading underscore, and the plain table stays
    // empty until a consumer takes it. Together the two checks show that the old request is still
    // pending.
    ASSERT_EQ(cli("APPL_DB", {"EXISTS", "_ICMP_ECHO_SESSION_TABLE:" + key(oldGuid, "NORMAL")}), "1");
    ASSERT_EQ(cli("APPL_DB", {"KEYS", "ICMP_ECHO_SESSION_TABLE:*"}), "");

    // The switch still runs the earlier session when the new prober starts:
    // its replies come in beside the heartbeats of a peer.
    mTimeline.clear();
    startManager();
    // One sender plays two roles: the switch still running the old session, whose GUID is this
    // ToR's earlier one, and a real peer with a GUID of its own.
    auto earlierSession = startPeerHardware(oldGuid + ",0x0000ee02");
    startProber();
    const std::string newGuid = mProber->getSelfGuidStr();
    ASSERT_TRUE(awaitTrue([&] { return mProber->handled >= 10; }));
    // If the earlier GUID were taken for a peer, each alternation would replace the RX session and
    // add creates. One create for the real peer shows that the old replies were left out.
    EXPECT_EQ(mTimeline.matching("create "),
              (std::vector<std::string>{"create " + key(newGuid, "NORMAL"), "create " + key(newGuid, "NORMAL"),
                                        "create " + key("0x0000ee02", "RX")}))
        << "the earlier session's replies are no peer's heartbeats";
    EXPECT_EQ(mTimeline.count("IcmpPeerUnknownEvent") + mTimeline.count("IcmpHwPeerUnknownEvent"), 0u);

    // The switch comes up: of the staged requests only this run's remain.
    startSwitch();
    // Redis returns KEYS in no particular order, so the lines are gathered into a set before they
    // are compared.
    auto sessions = [&] {
        std::istringstream keys(cli("APPL_DB", {"KEYS", "ICMP_ECHO_SESSION_TABLE:*"}));
        std::set<std::string> found;
        for (std::string k; std::getline(keys, k);) found.insert(k);
        return found;
    };
    const std::set<std::string> expected{"ICMP_ECHO_SESSION_TABLE:" + key(newGuid, "NORMAL"),
                                         "ICMP_ECHO_SESSION_TABLE:" + key("0x0000ee02", "RX")};
    EXPECT_TRUE(awaitTrue([&] { return sessions() == expected; }))
        << testing::PrintToString(sessions()) << ": the earlier run's staged requests are deleted";
}

}  // namespace

namespace {

using namespace hw_prober_netns_test;

// The daemon's own active-active link manager over the hardware prober: the
// session states the simulator publishes reach the state machine through
// the database thread, and what it decides lands in the databases.
class HwProberLinkManagerNetns : public HwProberNetns {
protected:
    // Replaces the fixture's link manager with the real state machine. That machine makes its
    // prober through the factory set here, so the test does not create one itself. The lambda
    // keeps this and port as plain pointers, so both must outlive the manager.
    std::shared_ptr<link_manager::LinkManagerStateMachineBase> makeLinkManager(mux::MuxPort* port,
                                                                               boost::asio::io_service::strand& strand,
                                                                               common::MuxPortConfig& config) override {
        auto manager = std::make_shared<link_manager::ActiveActiveStateMachine>(port, strand, config);
        // The port, not mPort: the prober may be made before startManager
        // has looked the port up.
        manager->setLinkProberFactory([this, port](common::MuxPortConfig& c, boost::asio::io_service& io,
                                                   link_prober::LinkProberStateMachineBase* machine) {
            auto prober = std::make_shared<CountingProber>(c, io, machine, port);
            // The state machine decides when the prober starts, so the test cannot enter the
            // namespace around that call; the prober is told instead which one to use.
            prober->socketNamespace = mTor;
            return prober;
        });
        mActiveActive = manager;
        return manager;
    }
    // The test's own reference is dropped first, so it does not keep the state machine alive while
    // the base fixture tears down what the machine refers to.
    void TearDown() override {
        mActiveActive.reset();
        HwProberNetns::TearDown();
    }
    // The label of the state machine, read on its strand's own terms: the
    // composite state is only written there, so a stale read only delays.
    link_prober::LinkProberState::Label proberLabel() { return std::get<0>(mActiveActive->getCompositeState()); }

    // The same object the fixture receives as a base pointer, kept with its full type so the tests
    // can read its composite and peer states. Null until makeLinkManager has run.
    std::shared_ptr<link_manager::ActiveActiveStateMachine> mActiveActive;
};

TEST_F(HwProberLinkManagerNetns, SessionStatesDriveTheStateMachineAndThePeerIsAskedToStandBy) {
    cli("CONFIG_DB", {"HSET", std::string("MUX_CABLE|") + PORT, "state", "auto"});
    // Read off the log: the mode itself is the port strand's.
    ASSERT_TRUE(awaitTrue([&] { return mLog.count("Ethernet8: mux config mode: 0") >= 1; }));
    startSwitch();
    auto peer = startPeerHardware("0x0000cc01");
    // An earlier run's state: no session of this run, so it reaches nobody.
    cli("STATE_DB", {"HSET", stateKey("0x0000cc99", "NORMAL"), "state", "Down"});
    // Route, port and mux states are written straight to the databases as inputs for the state
    // machine, and the healthy state is awaited only when all three are in.
    cli("STATE_DB", {"HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok"});
    cli("APPL_DB", {"HSET", std::string("PORT_TABLE:") + PORT, "oper_status", "up"});
    cli("STATE_DB", {"HSET", std::string("MUX_CABLE_TABLE|") + PORT, "state", "active"});

    const std::string tethronKey = std::string("MUX_TETHRON_TABLE|") + PORT;
    ASSERT_TRUE(awaitTrue([&] {
        return cli("STATE_DB", {"HGET", tethronKey, "state"}) == "healthy";
    })) << "the NORMAL session's Up makes the prober Active through the database thread";
    EXPECT_EQ(proberLabel(), LinkProberState::Active);
    ASSERT_TRUE(awaitTrue([&] { return mActiveActive->getPeerLinkProberState() == LinkProberState::PeerActive; }))
        << "the peer's RX session comes up";
    const std::string peerKey = std::string("HW_FORWARDING_STATE_PEER:") + PORT;
    // No request for the peer may exist yet; otherwise the standby found later could not be put
    // down to the peer falling silent.
    EXPECT_EQ(cli("APPL_DB", {"EXISTS", peerKey}), "0");

    // The peer's heartbeats stop: its RX session goes Down, and this
    // healthy ToR in mode auto asks for the peer's forwarding state.
    peer.reset();
    ASSERT_TRUE(awaitTrue([&] { return cli("APPL_DB", {"HGET", peerKey, "state"}) == "standby"; }));
    EXPECT_EQ(mActiveActive->getPeerLinkProberState(), LinkProberState::PeerUnknown);
    // Losing the peer says nothing about this ToR's own link, so its health must not change.
    EXPECT_EQ(cli("STATE_DB", {"HGET", tethronKey, "state"}), "healthy");
    // The one match is the Down planted for 0x0000cc99. The real peer's Down belongs to a session
    // this run requested, so it is not logged this way.
    EXPECT_EQ(mLog.count("state Down of a session not requested here"), 1u);

    // This ToR's own session goes Down: P Unknown, the switch asked for standby.
    mNs.exec(mSoc, {"ip", "link", "set", "soc0", "down"});
    // Read under the underscore key, where a request stays staged until a consumer takes it.
    ASSERT_TRUE(awaitTrue([&] {
        return cli("APPL_DB", {"HGET", std::string("_MUX_CABLE_TABLE:") + PORT, "state"}) == "standby";
    }));
    EXPECT_EQ(proberLabel(), LinkProberState::Unknown);
}

}  // namespace
