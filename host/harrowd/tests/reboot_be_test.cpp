// RebootBE against the real Redis, the private system bus and the host test
// service: the request loop, every handler and the reboot states.
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace harrowd::testing {
namespace {

using gnoi::system::RebootStatus;

// The reboot request the host got: the single element of its "as" argument.
gnoi::system::RebootRequest receivedRequest(const std::string& record) {
    // Two decodes are needed: the record is a JSON array of the call's arguments, and its single
    // element is a string that itself holds the request as JSON. The size check doesn't stop the
    // function, since it has a return value and so can't use ASSERT; with an empty array, at(0)
    // then throws and the test fails there.
    auto args = nlohmann::json::parse(record);
    EXPECT_EQ(args.size(), 1u) << record;
    gnoi::system::RebootRequest request;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(args.at(0).get<std::string>(), &request).ok()) << record;
    return request;
}

// What one method should lead to: the state while its run is going, the text a second request gets
// meanwhile, and the text recorded when the platform is still up after the wait.
struct MethodCase {
    std::string method;
    RebootBE::RebootState state;
    std::string inUseText;
    std::string failureText;
};

// googletest finds this overload through the namespace of MethodCase and prints the method name
// for a failing parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.method; }

class RebootMethodTest : public RebootBETest, public ::testing::WithParamInterface<MethodCase> {};

// A started reboot reaches the host, blocks further reboots, and ends as a
// failure when the platform is still up after the wait.
TEST_P(RebootMethodTest, StartedRebootRunsUntilTheWaitRunsOut) {
    // The three methods share one body. They differ in the expected state and texts and in who
    // answers a status request during the run, which is the branch on c.state below.
    const MethodCase& c = GetParam();
    ServiceOptions options;
    // This document shows up in the HALT case alone. During COLD and WARM the daemon answers
    // status from its own record, so the host's text must not appear there.
    options.statusDocument = R"({"state":"halting"})";
    startService(options);
    // Long enough for the in-progress checks below, even on a busy machine.
    startDaemon(2);

    // The method is spliced between two raw strings; for COLD the payload becomes
    // {"method":"COLD","message":"maintenance"}.
    Response r = reboot(R"({"method":")" + c.method + R"(","message":"maintenance"})");
    EXPECT_EQ(r.op, "Reboot");
    EXPECT_EQ(r.status, "VOBS_RC_SUCCESS");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.fieldCount, 1u);
    // The state is read straight after the reply with no wait, so the daemon has to switch state
    // before it answers. Otherwise a client could see success and still find the daemon idle.
    EXPECT_EQ(m_be->GetCurrentStatus(), c.state);

    // The success reply says the run was started, not that the host has the request. The host call
    // is made on the reboot thread, so the record may arrive after the reply and has to be waited
    // for.
    ASSERT_TRUE(service().waitForRecords(1));
    auto sent = receivedRequest(service().records().at(0));
    EXPECT_EQ(gnoi::system::RebootMethod_Name(sent.method()), c.method);
    EXPECT_EQ(sent.message(), "maintenance");

    // The refusal names the running method, not the requested one: with COLD running, a HALT
    // request gets the "Cold Reboot in progress" text. The running method is in the list too, so
    // repeating the same request is refused as well.
    for (const char* other : {"COLD", "HALT", "WARM"}) {
        Response again = reboot(std::string(R"({"method":")") + other + R"("})");
        EXPECT_EQ(again.status, "VOBS_RC_IN_USE") << other;
        EXPECT_EQ(again.message, c.inUseText) << other;
    }
    EXPECT_EQ(m_be->GetCurrentStatus(), c.state);

    // The host's document is passed through verbatim, so it's compared as text here. It isn't
    // parsed as a status message, unlike the daemon's own answer in the other branch.
    if (c.state == RebootBE::HALT_REBOOT_IN_PROGRESS) {
        // While halting, the host's own status is the answer.
        Response st = m_client->request("RebootStatus", "");
        EXPECT_EQ(st.status, "VOBS_RC_SUCCESS");
        EXPECT_EQ(st.message, R"({"state":"halting"})");
    } else {
        auto st = status();
        EXPECT_TRUE(st.active());
        EXPECT_EQ(st.reason(), "maintenance");
        EXPECT_EQ(gnoi::system::RebootMethod_Name(st.method()), c.method);
        // The count is 1 although four requests were sent: the three refused ones never became
        // runs. The outcome stays STATUS_UNKNOWN with an empty text as long as the run is active.
        EXPECT_EQ(st.count(), 1u);
        EXPECT_GT(st.when(), 0u);
        EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
        EXPECT_EQ(st.status().message(), "");
    }

    // The host accepted the request with code 0 and the machine stays up, so nothing but the
    // two-second wait can end this run. Reaching IDLE therefore goes together with the failure
    // text checked below.
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
    std::string raw;
    auto st = status(&raw);
    EXPECT_FALSE(st.active());
    EXPECT_EQ(st.count(), 1u);
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_FAILURE);
    EXPECT_EQ(st.status().message(), c.failureText);
    // Fields at their defaults are left out of the document.
    EXPECT_EQ(raw.find("\"when\""), std::string::npos) << raw;
    EXPECT_EQ(raw.find("\"active\""), std::string::npos) << raw;
}

// The last argument names each instance after its method, giving test names that end in /COLD,
// /HALT or /WARM. These names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Methods, RebootMethodTest,
                         ::testing::Values(MethodCase{"COLD", RebootBE::COLD_REBOOT_IN_PROGRESS,
                                                      "Reboot not allowed at this time. Cold Reboot in progress",
                                                      "platform failed to reboot"},
                                           MethodCase{"HALT", RebootBE::HALT_REBOOT_IN_PROGRESS,
                                                      "Reboot not allowed at this time. Halt Reboot in progress",
                                                      "platform failed to halt the system"},
                                           MethodCase{"WARM", RebootBE::WARM_REBOOT_IN_PROGRESS,
                                                      "Reboot not allowed at this time. Warm Reboot in progress",
                                                      "failed to warm reboot"}),
                         [](const auto& info) { return info.param.method; });

TEST_F(RebootBETest, HostFailureCodeEndsTheRunWithItsMessage) {
    ServiceOptions options;
    // Any non-zero code counts as a refusal. The number 3 itself goes no further than
    // HostServiceDbus, which reduces it to a plain failure; the message is what reaches the status
    // document.
    options.rebootCode = 3;
    options.rebootMessage = "reboot refused: firmware update running";
    startService(options);
    // The default wait is used, not a shortened one, so that the run is ended by the refusal and
    // not by a short wait running out.
    startDaemon(RebootThread::kDefaultRebootWaitSeconds);

    Response r = reboot(R"({"method":"COLD","message":"cold please"})");
    // The client still gets success, because the reply goes out for the started run. The host's
    // refusal can be learned only from a later status request.
    EXPECT_EQ(r.status, "VOBS_RC_SUCCESS");
    // No wait after a refusal: the run ends as soon as the host answered.
    ASSERT_TRUE(waitForState(RebootBE::IDLE));

    auto st = status();
    EXPECT_FALSE(st.active());
    EXPECT_EQ(st.reason(), "cold please");
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_FAILURE);
    EXPECT_EQ(st.status().message(), "reboot refused: firmware update running");

    // A non-retriable failure blocks WARM, of any method; COLD still goes.
    Response warm = reboot(R"({"method":"WARM"})");
    EXPECT_EQ(warm.status, "VOBS_RC_FAILED_PRECONDITION");
    EXPECT_EQ(warm.message, "RebootThread: last WARM reboot failed with non-retriable failure");
    // The refused WARM starts no run and so leaves the daemon idle, which lets the COLD request
    // that follows go through.
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::IDLE);
    EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
    // Two, for the two COLD runs. The WARM request in between was turned away before a run began,
    // so it neither raised the count nor reached the host.
    EXPECT_EQ(status().count(), 2u);
    EXPECT_TRUE(service().waitForRecords(2));
}

TEST_F(RebootBETest, UnreachableHostIsRecordedAsFailure) {
    // The order of the two passes matters: the second one removes the service that the first one
    // started. With the service gone, the call finds no owner of the name on the bus.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "host raises a D-Bus error" : "no host service on the bus");
        if (running) {
            ServiceOptions options;
            options.reboot = "error";
            startService(options);
        } else {
            m_service.reset();
        }
        startDaemon(RebootThread::kDefaultRebootWaitSeconds);
        EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
        ASSERT_TRUE(waitForState(RebootBE::IDLE));
        auto st = status();
        EXPECT_EQ(st.status().status(), RebootStatus::STATUS_FAILURE);
        // Both causes give the same text, since HostServiceDbus reports its own fixed message and
        // not the detail of the D-Bus error.
        EXPECT_EQ(st.status().message(), "HostServiceDbus::Reboot: failed to call reboot host service");
        stopDaemon();
    }
}

// The reboot thread blocks in the host call; the loop keeps answering.
TEST_F(RebootBETest, HangingHostHoldsTheRunUntilItGoesAway) {
    ServiceOptions options;
    // A held call is recorded by the host but not replied to, so one record means the reboot
    // thread is now blocked in the call. The checks that follow depend on having reached that
    // point.
    options.reboot = "hang";
    startService(options);
    startDaemon();

    EXPECT_EQ(reboot(R"({"method":"WARM","message":"hang"})").status, "VOBS_RC_SUCCESS");
    ASSERT_TRUE(service().waitForRecords(1));
    // This is a WARM run, so the status comes from the daemon's own record and needs nothing from
    // the host that is holding the call.
    auto st = status();
    EXPECT_TRUE(st.active());
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
    Response again = reboot(R"({"method":"COLD"})");
    EXPECT_EQ(again.status, "VOBS_RC_IN_USE");
    EXPECT_EQ(again.message, "Reboot not allowed at this time. Warm Reboot in progress");
    Response cancel = m_client->request("CancelReboot", "");
    EXPECT_EQ(cancel.status, "VOBS_RC_UNIMPLEMENTED");
    EXPECT_EQ(cancel.message, "Cancel reboot isn't supported");
    // The unsupported cancel and the refused COLD both leave the running state as it was.
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::WARM_REBOOT_IN_PROGRESS);

    // When the service leaves the bus, the pending call fails and the reboot thread is released.
    // The run then ends like one whose host was never reachable, with the same text.
    service().stop();
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
    st = status();
    EXPECT_FALSE(st.active());
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_FAILURE);
    EXPECT_EQ(st.status().message(), "HostServiceDbus::Reboot: failed to call reboot host service");
}

TEST_F(RebootBETest, RefusedRequestsLeaveTheDaemonIdle) {
    struct Case {
        std::string json, status, text;
    };
    // The first two cases give the delay once as a string and once as a number. Protobuf's JSON
    // mapping takes both forms for a 64-bit integer, so both get past parsing and are refused by
    // the delay check. A request with no method parses too; the field keeps its default value,
    // which falls under the unsupported methods.
    const Case cases[] = {
        {R"({"method":"COLD","delay":"5"})", "VOBS_RC_INVALID_PARAM", "RebootThread: delayed start not supported"},
        {R"({"method":"HALT","delay":5})", "VOBS_RC_INVALID_PARAM", "RebootThread: delayed start not supported"},
        {R"({"method":"POWERDOWN"})", "VOBS_RC_INVALID_PARAM", "RebootThread: Start rx'd unsupported method"},
        {R"({"method":"NSF"})", "VOBS_RC_INVALID_PARAM", "RebootThread: Start rx'd unsupported method"},
        {R"({"method":"POWERUP"})", "VOBS_RC_INVALID_PARAM", "RebootThread: Start rx'd unsupported method"},
        {R"({"message":"no method"})", "VOBS_RC_INVALID_PARAM", "RebootThread: Start rx'd unsupported method"},
    };
    // The service runs although no refused request should reach it: a request forwarded by mistake
    // would leave a record, which gives the check for empty records its meaning.
    startService();
    startDaemon();
    for (const auto& c : cases) {
        Response r = reboot(c.json);
        EXPECT_EQ(r.status, c.status) << c.json;
        EXPECT_EQ(r.message, c.text) << c.json;
        EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::IDLE) << c.json;
    }
    auto st = status();
    // A refused request isn't a run: the count stays at 0 and no outcome is recorded, so a bad
    // request can't block a later WARM the way a failed run does.
    EXPECT_EQ(st.count(), 0u);
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
    EXPECT_TRUE(service().records().empty());

    // The delay of a warm reboot is not looked at.
    EXPECT_EQ(reboot(R"({"method":"WARM","delay":"5"})").status, "VOBS_RC_SUCCESS");
    // This request comes last because it does start a run, which would break the idle and
    // empty-record checks above.
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::WARM_REBOOT_IN_PROGRESS);
}

TEST_F(RebootBETest, MalformedRequestsAreAnsweredAndServingGoesOn) {
    struct Case {
        std::string op;
        std::vector<vobs::FieldValueTuple> fields;
        std::string status, text;
        // Set where the daemon's text is followed by the protobuf parser's own message. That
        // wording belongs to the library, so the test fixes just the part before it.
        bool prefixOnly;
    };
    // The first three cases fail in the JSON conversion: bad syntax, an unknown field and an
    // unknown enum name. The next two lack the MESSAGE field; an empty MESSAGE is accepted for a
    // status request, a missing one is not. The last two have an op that isn't known, and "reboot"
    // shows that the match is case-sensitive.
    const Case cases[] = {
        {"Reboot",
         {{"MESSAGE", "{not json"}},
         "VOBS_RC_INTERNAL",
         "unable to convert json to rebootRequest protobuf: ",
         true},
        {"Reboot",
         {{"MESSAGE", R"({"method":"COLD","unknownField":1})"}},
         "VOBS_RC_INTERNAL",
         "unable to convert json to rebootRequest protobuf: ",
         true},
        {"Reboot",
         {{"MESSAGE", R"({"method":"SIDEWAYS"})"}},
         "VOBS_RC_INTERNAL",
         "unable to convert json to rebootRequest protobuf: ",
         true},
        {"Reboot",
         {{"OTHER", "{}"}},
         "VOBS_RC_INVALID_PARAM",
         "MESSAGE not present in reboot notification request message, op = Reboot",
         false},
        {"RebootStatus",
         {},
         "VOBS_RC_INVALID_PARAM",
         "MESSAGE not present in reboot notification request message, op = RebootStatus",
         false},
        {"reboot",
         {{"MESSAGE", R"({"method":"COLD"})"}},
         "VOBS_RC_INVALID_PARAM",
         "Unrecognized op in reboot request, op = reboot",
         false},
        {"Shutdown",
         {{"MESSAGE", "{}"}},
         "VOBS_RC_INVALID_PARAM",
         "Unrecognized op in reboot request, op = Shutdown",
         false},
    };
    startService();
    startDaemon();
    for (const auto& c : cases) {
        // The field list may be empty, as in the RebootStatus case, so it's checked before its
        // first element is read.
        SCOPED_TRACE(c.op + " " + (c.fields.empty() ? "" : c.fields[0].second));
        m_client->send(c.op, c.fields);
        Response r;
        ASSERT_TRUE(m_client->receive(r));
        EXPECT_EQ(r.op, c.op);
        EXPECT_EQ(r.status, c.status);
        if (c.prefixOnly) {
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // the message starts with the expected text. The size check then makes sure that
            // something follows it.
            EXPECT_EQ(r.message.rfind(c.text, 0), 0u) << r.message;
            EXPECT_GT(r.message.size(), c.text.size()) << "parser message missing";
        } else {
            EXPECT_EQ(r.message, c.text);
        }
    }
    // A payload that is no notification at all gets no answer; the next
    // request is still served.
    m_client->publishRaw("this is not a notification");
    // The next answer read belongs to this request. Had the raw payload been answered, that reply
    // would be first in line and the op would not match.
    Response next = m_client->request("CancelReboot", "");
    EXPECT_EQ(next.op, "CancelReboot");
    EXPECT_EQ(next.status, "VOBS_RC_UNIMPLEMENTED");
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::IDLE);
    EXPECT_TRUE(service().records().empty());

    // A valid request after all the bad ones shows that the loop can still start a run and reach
    // the host, not just send replies.
    EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    EXPECT_TRUE(service().waitForRecords(1));
}

TEST_F(RebootBETest, RequestsInABurstAreEachAnsweredInOrder) {
    startService();
    startDaemon();
    const int n = 50;
    // All fifty requests go out before a reply is read, so they pile up at the daemon. Even
    // numbers are RebootStatus and odd ones CancelReboot; with the ops alternating, a lost reply
    // or a swap of neighbours shows up as a wrong op at that position.
    for (int i = 0; i < n; i++) m_client->send(i % 2 ? "CancelReboot" : "RebootStatus", {{"MESSAGE", ""}});
    for (int i = 0; i < n; i++) {
        Response r;
        ASSERT_TRUE(m_client->receive(r)) << i;
        EXPECT_EQ(r.op, i % 2 ? "CancelReboot" : "RebootStatus");
    }
}

TEST_F(RebootBETest, AfterAWarmStartOnlyColdIsForwarded) {
    // The flag must be in the database before the daemon starts, because it decides whether the
    // daemon begins in WARM_INIT_WAIT or in IDLE.
    redisServer().cli(6, {"HSET", "WARM_RESTART_ENABLE_TABLE|zuvex-sysmgr", "enable", "true"});
    startService();
    startDaemon();

    for (const char* method : {"WARM", "HALT"}) {
        Response r = reboot(std::string(R"({"method":")") + method + R"("})");
        EXPECT_EQ(r.status, "VOBS_RC_IN_USE") << method;
        EXPECT_EQ(r.message, "Reboot not allowed at this time,current reboot status is unknown.") << method;
    }
    // A refusal doesn't end the warm-start wait, so the second method in the loop meets the same
    // state as the first.
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::WARM_INIT_WAIT);
    EXPECT_TRUE(service().records().empty());

    EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::COLD_REBOOT_IN_PROGRESS);
    // The finished run leads to IDLE, not back to WARM_INIT_WAIT. The next request is a HALT
    // because this COLD run ended as a failure, and such a failure would still block WARM.
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
    // Having left the warm-start wait, any method may go again.
    EXPECT_EQ(reboot(R"({"method":"HALT"})").status, "VOBS_RC_SUCCESS");
    // The restore count is only read, never raised by this daemon.
    EXPECT_EQ(redisServer().cli(6, {"HGET", "WARM_RESTART_TABLE|harrowd", "restore_count"}), "");
}

TEST_F(RebootBETest, StatusDuringHaltComesFromTheHost) {
    struct Case {
        const char* name;
        ServiceOptions options;
        std::string status, message;
    };
    ServiceOptions ok, code, error;
    ok.statusDocument = R"({"active":true,"method":"HALT"})";
    code.statusCode = 1;
    // This document must not reach the client: with a failure code the daemon drops the host's
    // text and answers "{}".
    code.statusDocument = R"({"reason":"busy"})";
    error.status = "error";
    const Case cases[] = {
        {"host answers", ok, "VOBS_RC_SUCCESS", R"({"active":true,"method":"HALT"})"},
        {"host answers a failure code", code, "VOBS_RC_INTERNAL", "{}"},
        {"host raises a D-Bus error", error, "VOBS_RC_INTERNAL", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startService(c.options);
        // The halt must still be running when the status request arrives, since the host is asked
        // for the status only in that state; the default wait keeps the run going.
        startDaemon(RebootThread::kDefaultRebootWaitSeconds);
        EXPECT_EQ(reboot(R"({"method":"HALT"})").status, "VOBS_RC_SUCCESS");
        // A status request needs a MESSAGE field, but its content isn't interpreted, so text that
        // isn't JSON does no harm here.
        Response r = m_client->request("RebootStatus", "ignored");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
        // Without a new daemon for the next case, its HALT request would be refused as in use by
        // the run still waiting here.
        stopDaemon();
    }
}

// The host holds issue_reboot unanswered (a halt in progress) and answers
// status: every status request during the halt is answered from the host at
// once, a burst of them and a CancelReboot are not queued behind one another,
// and the loop serves on.
TEST_F(RebootBETest, StatusDuringAHeldHaltComesFromTheHostAtOnce) {
    ServiceOptions options;
    options.reboot = "hang";
    // The reason differs from the "held" sent with the request, so a matching reply can only have
    // come from the host and not from the daemon's own record.
    options.statusDocument = R"({"active":true,"method":"HALT","reason":"from the host"})";
    startService(options);
    startDaemon(RebootThread::kDefaultRebootWaitSeconds);
    EXPECT_EQ(reboot(R"({"method":"HALT","message":"held"})").status, "VOBS_RC_SUCCESS");
    // The host must be holding the reboot call before the clock starts. Otherwise the status
    // requests might be answered before there is a held call to get in their way.
    ASSERT_TRUE(service().waitForRecords(1));
    ASSERT_TRUE(waitForState(RebootBE::HALT_REBOOT_IN_PROGRESS));

    auto t0 = std::chrono::steady_clock::now();
    // The burst is sent without reading in between. If the status calls had to wait behind the
    // held reboot call, their delays would add up and break the time limit below.
    for (int i = 0; i < 5; i++) m_client->send("RebootStatus", {{"MESSAGE", ""}});
    m_client->send("CancelReboot", {{"MESSAGE", ""}});
    for (int i = 0; i < 5; i++) {
        Response r;
        ASSERT_TRUE(m_client->receive(r));
        EXPECT_EQ(r.op, "RebootStatus");
        EXPECT_EQ(r.status, "VOBS_RC_SUCCESS");
        EXPECT_EQ(r.message, options.statusDocument);
    }
    Response cancel;
    ASSERT_TRUE(m_client->receive(cancel));
    EXPECT_EQ(cancel.status, "VOBS_RC_UNIMPLEMENTED");
    // One status time-out would be 500 ms; the six answers together come in
    // well under the five the held call used to cost.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kStatusTimeoutMs * 3));
    EXPECT_EQ(m_be->GetCurrentStatus(), RebootBE::HALT_REBOOT_IN_PROGRESS);
    service().stop();
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
}

// A host that holds both calls: a status request is answered within the
// status call's time-out, from what the reboot thread knows.
TEST_F(RebootBETest, StatusDuringAHeldHaltIsAnsweredInBoundedTime) {
    ServiceOptions options;
    options.reboot = "hang";
    options.status = "hang";
    startService(options);
    startDaemon(RebootThread::kDefaultRebootWaitSeconds);
    EXPECT_EQ(reboot(R"({"method":"HALT","message":"held"})").status, "VOBS_RC_SUCCESS");
    ASSERT_TRUE(service().waitForRecords(1));

    auto t0 = std::chrono::steady_clock::now();
    std::string raw;
    auto st = status(&raw);
    auto took = std::chrono::steady_clock::now() - t0;
    // The two extra seconds are slack for a busy machine. The limit is there to catch a status
    // request that waits for the held reboot call, not to measure the time-out exactly.
    EXPECT_LT(took, std::chrono::milliseconds(kStatusTimeoutMs) + std::chrono::seconds(2));
    EXPECT_TRUE(st.active()) << raw;
    EXPECT_EQ(st.method(), gnoi::system::HALT);
    // "held" is the message of the reboot request, so this answer came from the daemon's own
    // record. A status call that times out thus differs from one the host answers with an error,
    // which gives "{}".
    EXPECT_EQ(st.reason(), "held");
    EXPECT_EQ(m_client->request("CancelReboot", "").status, "VOBS_RC_UNIMPLEMENTED");
    service().stop();
    ASSERT_TRUE(waitForState(RebootBE::IDLE));
}

// Stopping while the host holds issue_reboot ends the run at once, and the
// run records nothing.
TEST_F(RebootBETest, StopEndsAHeldRebootCall) {
    ServiceOptions options;
    options.reboot = "hang";
    startService(options);
    startDaemon(RebootThread::kDefaultRebootWaitSeconds);
    EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    // Stop has to meet a call that is already at the host. If it came earlier, the call might not
    // be sent at all and the test would cover a different path.
    ASSERT_TRUE(service().waitForRecords(1));
    auto t0 = std::chrono::steady_clock::now();
    m_be->Stop();
    // The join is inside the measured time: the loop thread may not end late because of the held
    // call. Stop must come first, as it's what makes the loop return.
    m_loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    // The handler is called directly because the loop has ended and no longer reads requests from
    // Redis. The object itself is still alive and can be asked.
    NotificationResponse r = m_be->HandleStatusRequest("");
    gnoi::system::RebootStatusResponse st;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(r.json_string, &st).ok());
    EXPECT_FALSE(st.active());
    // STATUS_UNKNOWN rather than STATUS_FAILURE: a run cut short by Stop says nothing about
    // whether the platform could reboot.
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
    m_be.reset();
}

// Stop ends the platform wait at once, and the run records nothing.
TEST_F(RebootBETest, StopEndsAWaitingReboot) {
    startService();
    startDaemon(RebootThread::kDefaultRebootWaitSeconds);
    EXPECT_EQ(reboot(R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    // The host answers this call with code 0, so after the record the run moves on to the platform
    // wait, which is what Stop has to cut short here.
    ASSERT_TRUE(service().waitForRecords(1));

    m_be->Stop();
    m_loop.join();
    NotificationResponse r = m_be->HandleStatusRequest("");
    EXPECT_EQ(r.status, VOBS_RC_SUCCESS);
    gnoi::system::RebootStatusResponse st;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(r.json_string, &st).ok());
    EXPECT_FALSE(st.active());
    // The run is counted when it starts, so the count stays at 1 even though the run has no
    // outcome.
    EXPECT_EQ(st.count(), 1u);
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
    m_be.reset();
}

}  // namespace
}  // namespace harrowd::testing
