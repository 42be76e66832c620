// RebootThread on its own: the status copy's rules and a thread that cannot
// be started.
#include <system_error>

#include "fixture.h"

namespace harrowd::testing {
namespace {

using gnoi::system::RebootStatus;

gnoi::system::RebootRequest request(gnoi::system::RebootMethod method, const std::string& message = "") {
    gnoi::system::RebootRequest r;
    r.set_method(method);
    r.set_message(message);
    return r;
}

// Fails to make a thread, as std::thread does when the system is out of
// threads, until allowed.
class LaunchFailingThread : public RebootThread {
public:
    using RebootThread::RebootThread;
    bool failLaunch = true;

protected:
    // The single point where a thread is made. Overriding it lets the test produce the failure
    // without using up the system's threads.
    std::thread launch(std::function<void()> body) override {
        if (failLaunch) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return RebootThread::launch(std::move(body));
    }
};

// True if the event is raised within the time-out. With 0 it merely polls, which suits checks that
// the event is already there or absent.
bool notified(vobs::SelectableEvent& event, int timeoutMs) {
    vobs::Select s;
    s.addSelectable(&event);
    vobs::Selectable* sel = nullptr;
    return s.select(&sel, timeoutMs) == vobs::Select::OBJECT;
}

class RebootThreadTest : public HarrowdTest {
protected:
    HostServiceDbus m_dbus;
    // Held by the fixture and so outlives the RebootThread objects in the tests, which raise it
    // from their own thread when a run ends.
    vobs::SelectableEvent m_finished{0};
};

TEST_F(RebootThreadTest, LaunchFailureRefusesTheRequestAndEndsTheRun) {
    startService();
    LaunchFailingThread thread(m_dbus, m_finished, 1);

    NotificationResponse r = thread.Start(request(gnoi::system::COLD, "first"));
    EXPECT_NE(r.status, VOBS_RC_SUCCESS);
    const std::string prefix = "Exception launching reboot thread: ";
    EXPECT_EQ(r.json_string.rfind(prefix, 0), 0u) << r.json_string;

    auto st = thread.GetResponse();
    EXPECT_FALSE(st.active());
    // The run is counted before the launch is tried, so a failed launch still counts and keeps its
    // reason.
    EXPECT_EQ(st.count(), 1u);
    EXPECT_EQ(st.reason(), "first");
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_RETRIABLE_FAILURE);
    EXPECT_EQ(st.status().message(), r.json_string);
    // No thread ran, so nothing raises the event and there is nothing to join.
    EXPECT_FALSE(notified(m_finished, 0));
    EXPECT_FALSE(thread.Join());

    // Not stuck active, and a retriable failure does not block WARM.
    thread.failLaunch = false;
    r = thread.Start(request(gnoi::system::WARM, "second"));
    EXPECT_EQ(r.status, VOBS_RC_SUCCESS) << r.json_string;
    ASSERT_TRUE(service().waitForRecords(1));
    EXPECT_EQ(thread.GetResponse().count(), 2u);
    // Stop goes before Join, which would otherwise sit through the platform wait.
    thread.Stop();
    EXPECT_TRUE(thread.Join());
}

// What a run recorded shows only once the thread was joined.
TEST_F(RebootThreadTest, StatusCopyHidesTheOutcomeUntilJoined) {
    ServiceOptions options;
    options.rebootCode = 1;
    options.rebootMessage = "no";
    startService(options);
    RebootThread thread(m_dbus, m_finished);

    EXPECT_FALSE(thread.Join());
    EXPECT_EQ(thread.Start(request(gnoi::system::HALT, "halt")).status, VOBS_RC_SUCCESS);
    // Refused even if the host's quick "no" has already ended the run: the object counts as active
    // until Join.
    NotificationResponse busy = thread.Start(request(gnoi::system::COLD));
    EXPECT_EQ(busy.status, VOBS_RC_IN_USE);
    EXPECT_EQ(busy.json_string, "RebootThread: can't Start while active");

    // The event says the run is over, yet the copy read next must still look like a running one.
    // The outcome exists by now but isn't shown.
    ASSERT_TRUE(notified(m_finished, 10000));
    auto st = thread.GetResponse();
    EXPECT_TRUE(st.active());
    EXPECT_GT(st.when(), 0u);
    EXPECT_EQ(st.method(), gnoi::system::HALT);
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_UNKNOWN);
    EXPECT_EQ(st.status().message(), "");

    // Join is the step that publishes the outcome: it clears active and when, and makes the host's
    // failure visible.
    EXPECT_TRUE(thread.Join());
    st = thread.GetResponse();
    EXPECT_FALSE(st.active());
    EXPECT_EQ(st.when(), 0u);
    EXPECT_EQ(st.status().status(), RebootStatus::STATUS_FAILURE);
    EXPECT_EQ(st.status().message(), "no");
}

// Destroying the object while a run waits stops and joins it.
TEST_F(RebootThreadTest, DestructionEndsARunningThread) {
    startService();
    // Held by pointer so that the test can pick the moment of destruction.
    auto thread = std::make_unique<RebootThread>(m_dbus, m_finished);
    EXPECT_EQ(thread->Start(request(gnoi::system::COLD)).status, VOBS_RC_SUCCESS);
    ASSERT_TRUE(service().waitForRecords(1));
    thread.reset();
    // Polling is enough, because the destructor has joined the thread and the event was raised
    // before that.
    EXPECT_TRUE(notified(m_finished, 0));
}

}  // namespace
}  // namespace harrowd::testing
