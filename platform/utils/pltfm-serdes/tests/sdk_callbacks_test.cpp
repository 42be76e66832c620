// The SDK callbacks as the SDK stand-in drives them through the loaded
// library: start-up, the refusals of pre-init, the tuning lists built from
// the settings and a module in the state database, port down, and the
// settings rescan.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "hw_fixture.h"

using namespace serdes_hw_test;

namespace {

const std::string kTrigger = "csv_rescan";

void setDac3m(Redis6379& r, const std::string& name, const std::string& speed) {
    r.hset(0, "PORT_TABLE:" + name, "speed", speed);
    setQsfpDdDac3m(r, name);
}

// Lane 0 differs from the other lanes in the on/off and effort columns, so an attribute that holds
// one value for the whole port shows which lane it was taken from. Columns not named here get 99.
std::string dacCell(int, int lane, const std::string& column) {
    if (column == "AN" || column == "LINK_TRAINING") return lane == 0 ? "1" : "0";
    if (column == "RX_EQ_FINE_TUNE_EFFORT_25G") return lane == 0 ? "medium" : "LOW";
    if (column == "RX_EQ_COARSE_TUNE_EFFORT_25G") return lane == 0 ? "LOW" : "MEDIUM";
    if (column == "RX_EQ_FINE_TUNE_EFFORT_50G") return lane == 0 ? "HIGH" : "LOW";
    // Gives -7, -5 up to 7 for lanes 0 to 7, so the list has to keep its signs.
    if (column == "TX_EQ_PRE1") return std::to_string(lane * 2 - 7);
    if (column == "SD_RESET_THRESHOLD") return "300";
    if (column == "SD_RESET_THRESHOLD_25G") return "500";
    // 200 to 207 would turn negative in a signed byte.
    if (column == "RX_CTLE_HF") return std::to_string(200 + lane);
    if (column == "RX_CTLE_LF") return std::to_string(lane);
    // Up to 7000 for lane 7, too large for a list of bytes.
    if (column == "RX_AGC_TARGET") return std::to_string(lane * 1000);
    if (column == "SD_RESET_25G") return "true";
    if (column == "AN_ABILITY") return "5";
    return "99";
}

using SdkCallbacks = HwTest;

TEST_F(SdkCallbacks, StartUpAnswersOnlyItsPlatform) {
    writeSettings("dac.csv",
                  serdesCsv("DAC_3M", "GENERIC", "25G/100G", "NRZ", {"TX_EQ_PRE1", "RX_CTLE_LF"}, dacCell, {0}));
    {
        StubRun stub("platform Tesvane\n");
        ASSERT_EQ(stub.wait(), 0) << stub.err();
        EXPECT_NE(stub.out().find("start pre_init=0 init=0 post_init=0"), std::string::npos) << stub.out();
        EXPECT_NE(stub.err().find("PLTFM_SERDES_LIB_VERSION Ver_1.0"), std::string::npos);
        EXPECT_NE(stub.err().find("In pltfm_post_init (platform=Tesvane)"), std::string::npos);
        EXPECT_NE(stub.err().find("pltfm_parser_database_init Success"), std::string::npos);
    }
    StubRun other("platform Vendorx\n");
    ASSERT_EQ(other.wait(), 0) << other.err();
    EXPECT_NE(other.out().find("start pre_init=1 init=1 post_init=1"), std::string::npos) << other.out();
    EXPECT_NE(other.err().find("In pltfm_init (platform=Vendorx)"), std::string::npos);
    EXPECT_EQ(other.err().find("pltfm_transceiver_monitor"), std::string::npos) << other.err();
}

TEST_F(SdkCallbacks, PreInitBuildsListsFromSettingsAndPortDownFreesThem) {
    // Fourteen columns, of which TX_EQ_MAIN and FEC give no attribute: hence count=12 below.
    const std::vector<std::string> columns = {"AN",
                                              "LINK_TRAINING",
                                              "RX_EQ_FINE_TUNE_EFFORT_25G",
                                              "RX_EQ_COARSE_TUNE_EFFORT_25G",
                                              "RX_EQ_FINE_TUNE_EFFORT_50G",
                                              "TX_EQ_PRE1",
                                              "SD_RESET_THRESHOLD",
                                              "SD_RESET_THRESHOLD_25G",
                                              "RX_CTLE_HF",
                                              "RX_AGC_TARGET",
                                              "SD_RESET_25G",
                                              "AN_ABILITY",
                                              "TX_EQ_MAIN",
                                              "FEC"};
    writeSettings("dac400.csv", serdesCsv("DAC_3M", "GENERIC", "50G/400G", "PAM4", columns, dacCell, {0}));
    writeSettings("dac100.csv",
                  serdesCsv("DAC_3M", "GENERIC", "25G/100G", "NRZ", {"TX_EQ_PRE1", "RX_CTLE_LF"}, dacCell, {0}));
    // Speed over lanes picks the settings group: 400000 over 8 lanes is 50G, 100000 over 4 lanes
    // is 25G.
    setDac3m(redis(), "Ethernet0", "400000");
    setDac3m(redis(), "Ethernet4", "100000");

    StubRun stub(
        "port Ethernet0 31 0 8 400000 1 pre_init,init,link_up,link_down,port_down\n"
        "port Ethernet4 31 4 4 100000 1 pre_init,init,port_down\n"
        "port Ethernet8 32 0 4 100000 0 init,port_down\n"
        "port mgmt0 31 0 1 1000 0 pre_init\n"
        "port Ethernet20 31 4 4 100000 - pre_init\n"
        "port Ethernet24 35 0 4 100000 0 pre_init,init\n"
        "port Ethernet28 31 8 1 25000 0 pre_init\n"
        "port Ethernet32 31 0 0 100000 0 pre_init\n"
        "port Ethernet0123456789abcdef 31 0 4 100000 0 pre_init\n");
    ASSERT_EQ(stub.wait(), 0) << stub.err();
    std::string out = stub.out(), err = stub.err();

    auto list = lastList(out, "Ethernet0");
    EXPECT_NE(out.find("pre_init Ethernet0 count=12"), std::string::npos) << out;
    // A multimap, because id 76 occurs twice. Entries with equal ids compare in the order of
    // insertion, so 300 has to come before 500, as in the columns.
    std::multimap<unsigned, std::string> want = {
        {16, "u32 1"},
        {21, "u32 1"},
        {61, "u32 16"},
        {58, "u32 0"},
        {62, "u32 1"},
        {43, "i8_list -7 -5 -3 -1 1 3 5 7"},
        {76, "u32 300"},
        {76, "u32 500"},
        {51, "u8_list 200 201 202 203 204 205 206 207"},
        {55, "u32_list 0 1000 2000 3000 4000 5000 6000 7000"},
        {75, "data 1"},
        {17, "an_list 5"},
    };
    EXPECT_EQ(list, want);
    EXPECT_NE(err.find("Input devport attributes recvd: (sg:30, sl:0, nl:8, lt:1)"), std::string::npos);

    // The port starts at lane 4, so its values are those of lanes 4 to 7: lane * 2 - 7 gives 1 3 5
    // 7.
    EXPECT_EQ(lastList(out, "Ethernet4"),
              (std::multimap<unsigned, std::string>{{43, "i8_list 1 3 5 7"}, {50, "u8_list 4 5 6 7"}}));
    // Ethernet8 ran no pre-init, yet its port down has to succeed as well.
    for (const char* p : {"Ethernet0", "Ethernet4", "Ethernet8"})
        EXPECT_NE(out.find(std::string("port_down ") + p + " rc=0"), std::string::npos) << p << "\n" << out;
    // A port that never had a list still records its down state.
    EXPECT_NE(err.find("Port 8 set port config state is 2 port_state_ar:6."), std::string::npos) << err;
    EXPECT_NE(out.find("link_up Ethernet0 rc=0"), std::string::npos);

    EXPECT_NE(out.find("pre_init mgmt0 none"), std::string::npos);
    EXPECT_NE(err.find("Interface name is not Ethernet."), std::string::npos);
    EXPECT_NE(out.find("pre_init Ethernet20 none"), std::string::npos);
    // The "-" in the scenario arrives as link training -1.
    EXPECT_NE(err.find("Unknown devport attribute. (sg:31, sl:4, nl:4, lt:-1)"), std::string::npos);
    for (const char* p : {"Ethernet24", "Ethernet28", "Ethernet32", "Ethernet0123456789abcdef"})
        EXPECT_NE(out.find(std::string("pre_init ") + p + " none"), std::string::npos) << p;
    EXPECT_NE(out.find("init Ethernet24 rc=11"), std::string::npos) << out;
}

// A global, because serdesCsv takes a plain function pointer and a lambda with captures would not
// convert to one.
int g_pre1 = 10;
std::string pre1Cell(int, int, const std::string&) { return std::to_string(g_pre1); }

void writePre1Settings(int value) {
    g_pre1 = value;
    writeSettings("dac.csv", serdesCsv("DAC_3M", "GENERIC", "25G/100G", "NRZ", {"TX_EQ_PRE1", "FEC"}, pre1Cell, {0}));
}

// The rescan thread's looks at the trigger file: it opens the file every
// ten ticks, so each look at a present file shows as the close of a read
// (inotify on the settings directory). A look at a missing file shows
// nothing, so its absence is seen by removing the file just after a look and
// waiting out the next ones, which must find it missing.
class TriggerLooks {
public:
    // Looks are recorded from construction on, so the object has to exist before the trigger is
    // written. IN_CLOSE_NOWRITE leaves out the test's own writing of the file.
    TriggerLooks() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, csvDir().c_str(), IN_CLOSE_NOWRITE);
    }
    ~TriggerLooks() {
        if (m_fd >= 0) close(m_fd);
    }
    TriggerLooks(const TriggerLooks&) = delete;
    TriggerLooks& operator=(const TriggerLooks&) = delete;

    // Waits for n more looks at the present file; false on time-out.
    bool wait(int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (n > 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            // When inotify could not be set up, poll ignores the negative descriptor and returns
            // 0, so wait ends in a time-out.
            if (poll(&p, 1, 50) <= 0) continue;
            alignas(inotify_event) char buf[4096];
            ssize_t len = read(m_fd, buf, sizeof(buf));
            for (ssize_t at = 0; len > 0 && at < len;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                // Events about the directory itself carry no name (len 0).
                if (ev->len && kTrigger == ev->name) n--;
                // Records vary in size: len counts the name with its padding and has to be added
                // to the header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        // One read may bring more looks than asked for, which takes n below zero.
        return n <= 0;
    }

    // Removes the trigger right after a look; returns once the following
    // looks, three periods of the thread, have found it missing.
    bool removeSeen() {
        if (!wait(1)) return false;
        removeSettings(kTrigger);
        // 10 ms times 10 ticks times 3 is 300 ms, three looks of the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs * 10 * 3));
        return true;
    }

private:
    int m_fd;
};

TEST_F(SdkCallbacks, RescanReloadsOnceAndKeepsOldSettingsWhenBroken) {
    writePre1Settings(10);
    setDac3m(redis(), "Ethernet4", "100000");
    redis().hset(4, "PORT|Ethernet4", "admin_status", "up");
    StubRun stub("port Ethernet4 31 4 4 100000 1 pre_init,init\nfollow\n");
    ASSERT_TRUE(stub.waitOut("ready")) << stub.err();
    EXPECT_EQ(lastList(stub.out(), "Ethernet4").find(43)->second, "i8_list 10 10 10 10");
    // Waits until the monitor has taken the module in, so that its first look does not fall into
    // the changes below.
    ASSERT_TRUE(stub.waitErr("insert the same transceiver"));

    // waitOut counts from the start of the output, so the expected number has to include the
    // pre-init at start-up.
    int preInits = 1;
    auto bounce = [&] {
        int downs = countOf(stub.out(), "port_down Ethernet4 rc=0");
        redis().hset(4, "PORT|Ethernet4", "admin_status", "down");
        EXPECT_TRUE(stub.waitOut("port_down Ethernet4 rc=0", downs + 1));
        redis().hset(4, "PORT|Ethernet4", "admin_status", "up");
        EXPECT_TRUE(stub.waitOut("pre_init Ethernet4 count", ++preInits));
        auto list = lastList(stub.out(), "Ethernet4");
        return list.count(43) ? list.find(43)->second : std::string("none");
    };

    TriggerLooks looks;
    // The settings are complete before the trigger appears, since the thread may look right after
    // that.
    writePre1Settings(20);
    writeSettings(kTrigger, "");
    ASSERT_TRUE(stub.waitErr("CSV rescan successful!"));
    // Two more looks at the file that stayed: no second rescan.
    ASSERT_TRUE(looks.wait(2));
    EXPECT_EQ(countOf(stub.err(), "Starting CSV rescan..."), 1);
    EXPECT_EQ(bounce(), "i8_list 20 20 20 20");

    ASSERT_TRUE(looks.removeSeen());
    writeSettings("broken.csv", "VERSION,CABLE TYPE,VENDOR,,\n1.0,DAC_3M\n");
    writeSettings(kTrigger, "");
    ASSERT_TRUE(stub.waitErr("Error: CSV rescan failed"));
    // A failed load that dropped the database would give "none" here.
    EXPECT_EQ(bounce(), "i8_list 20 20 20 20");

    ASSERT_TRUE(looks.removeSeen());
    // One bad file fails the load of the whole directory, so it has to go before the next rescan
    // can succeed.
    removeSettings("broken.csv");
    writePre1Settings(30);
    writeSettings(kTrigger, "");
    ASSERT_TRUE(stub.waitErr("CSV rescan successful!", 2));
    EXPECT_EQ(bounce(), "i8_list 30 30 30 30");
}

}  // namespace
