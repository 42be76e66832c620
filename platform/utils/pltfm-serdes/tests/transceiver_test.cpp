// Transceiver identification over real EEPROM files and a real Redis: port
// numbering, EEPROM access, cable types from both sources, the lookup keys,
// the Redis client's requests and replies, and the CMIS media lane mask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "csv_fixture.h"
#include "hw_fixture.h"
#include "platform_hw.h"
#include "platform_internal.h"
#include "zuvex/testing/redis_fixture.h"

using namespace serdes_hw_test;
using serdes_test::StderrCapture;

namespace {

// Front-panel and current lane settings start out equal, and the other fields are zero. A name
// longer than intf_name is cut by snprintf but stays terminated.
pltfm_port_t makePort(const std::string& name, int group, int lane, int lanes) {
    pltfm_port_t p{};
    std::snprintf(p.intf_name, sizeof(p.intf_name), "%s", name.c_str());
    p.fp_port_id = group;
    p.fp_start_lane = p.cur_start_lane = lane;
    p.fp_num_lanes = p.cur_num_lanes = lanes;
    return p;
}

// Ethernet0 is serdes group index 30, lane 0: front-panel port 1, bus 11.
const int kBus1 = 11;

using Transceiver = HwTest;

// Group and lane alone must decide the result, since the name stays Ethernet4 throughout. Group 30
// lane 4 is phy port 5 on bus 11, while group 32 has a bus for each of its two lanes: lane 0 gives
// 257 on bus 43, lane 1 gives 258 on bus 44.
TEST_F(Transceiver, NumberingReachesTheCageOfEachGroupAndLane) {
    struct Case {
        int group, lane, phy, bus;
    } cases[] = {
        {30, 4, 5, 11},  {32, 1, 258, 44}, {32, 0, 257, 43}, {0, 0, 249, 39}, {31, 0, 9, 30},
        {33, 0, -1, -1}, {34, 0, -1, -1},  {-1, 0, -1, -1},  {30, 8, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group) + " lane " + std::to_string(c.lane));
        pltfm_port_t port = makePort("Ethernet4", c.group, c.lane, 1);
        EXPECT_EQ(pltfm_phy_port(&port), c.phy);
        // A negative bus marks a group or lane that has no cage. The numbering returns -1 for it,
        // and the EEPROM read must report PLTFM_INVAL, not the PLTFM_NOTFOUND of an absent file.
        if (c.bus < 0) {
            uint8_t b = 0x5a;
            StderrCapture quiet;
            EXPECT_EQ(pltfm_eeprom_get_from_i2c(port, 0, 0, &b, 1), PLTFM_INVAL);
            continue;
        }
        // The stored byte is the bus number itself, so reading it back proves which device file
        // was opened. Group 32 lane 0 has to return 43, even with the file for bus 44 still in
        // place from the case before.
        Eeprom().set(0, 0, c.bus).write(c.bus);
        uint8_t b = 0;
        StderrCapture quiet;
        ASSERT_EQ(pltfm_eeprom_get_from_i2c(port, 0, 0, &b, 1), PLTFM_SUCCESS);
        EXPECT_EQ(b, c.bus);
    }
}

TEST_F(Transceiver, EepromReadsPagesWritesOneByteAndZeroesAShortRead) {
    pltfm_port_t port = makePort("Ethernet0", 30, 0, 4);
    // Two different pages are filled, so the read below succeeds only if the page takes part in
    // finding the byte, not just offset 130.
    Eeprom().set(0x10, 130, 0x5c).set(0, 86, 0x0f).write(kBus1);
    uint8_t b = 0;
    StderrCapture log;
    ASSERT_EQ(pltfm_eeprom_get_from_i2c(port, 0x10, 130, &b, 1), PLTFM_SUCCESS);
    EXPECT_EQ(b, 0x5c);
    ASSERT_EQ(pltfm_eeprom_set_to_i2c(port, 0, 86, 0x03), PLTFM_SUCCESS);
    EXPECT_EQ(eepromByte(kBus1, 0, 86), 0x03);
    EXPECT_NE(log.text().find("Get (Ethernet0) serdes: 30, phy_port: 0, (/sys/bus/i2c/devices/11-0050/eeprom) "),
              std::string::npos);

    // A short file: the bytes past its end are zeroed, not left stale.
    Eeprom().set(0, 0, 17).set(0, 99, 0x77).write(kBus1, 100);
    // The file holds 100 bytes and 256 are asked for. Bytes 0 to 99 arrive, 100 to 255 become
    // zero, and the call still returns PLTFM_NOTFOUND, so a caller must check the status even when
    // the buffer looks filled. The 0xaa fill makes the zeroing visible.
    uint8_t buf[256];
    std::memset(buf, 0xaa, sizeof(buf));
    EXPECT_EQ(pltfm_eeprom_get_from_i2c(port, 0, 0, buf, sizeof(buf)), PLTFM_NOTFOUND);
    EXPECT_EQ(buf[0], 17);
    EXPECT_EQ(buf[99], 0x77);
    for (int i = 100; i < 256; i++) ASSERT_EQ(buf[i], 0) << i;

    // With no device file, reading and writing fail alike, and the message names the path that was
    // tried.
    removeEeproms();
    EXPECT_EQ(pltfm_eeprom_get_from_i2c(port, 0, 0, buf, 1), PLTFM_NOTFOUND);
    EXPECT_EQ(pltfm_eeprom_set_to_i2c(port, 0, 86, 1), PLTFM_NOTFOUND);
    EXPECT_NE(log.text().find("Open EEPROM file fail. (/sys/bus/i2c/devices/11-0050/eeprom)"), std::string::npos);
}

// Copper lengths fall into two classes: 1 m or less is DAC_1M, and 2 m, 3 m, 10 m and 1000 m are
// DAC_3M. In the CMIS length byte the top two bits choose a multiplier of 0.1, 1, 10 or 100 and
// the low six bits hold the base. So 0x4a is 1 x 10 = 10 m, 0x0a is 0.1 x 10 = 1 m, and 0x80 is 10
// x 0 = 0 m, which still counts as DAC_1M.
TEST_F(Transceiver, CableTypeFromEeprom) {
    struct Case {
        const char* what;
        Eeprom image;
        // Length matters only for passive copper: the QSFP28 optics image also carries a 3 and
        // stays OPTICS, and active copper is reported as OPTICS too.
        const char* type;  // null: PLTFM_NOTFOUND
        // Several module families share a type string, so the log text shows which branch produced
        // it. It is checked for failing cases as well.
        const char* log;
    } cases[] = {
        {"SFP optics", sfpImage(0x07, 0), "OPTICS", "SFP+ Optics"},
        {"SFP RJ45", sfpImage(0x22, 0), "RJ45", "SFP+ RJ45"},
        {"SFP DAC 1 m", sfpImage(0x21, 1), "DAC_1M", "SFP+ DAC cabletype 1M"},
        {"SFP DAC 2 m", sfpImage(0x23, 2), "DAC_3M", "SFP+ DAC cabletype 3M"},
        {"SFP unknown connector", sfpImage(0x01, 0), nullptr, "Error! Could not get transceiver info!"},
        {"QSFP28 passive 3 m", qsfpImage(17, 0xa0, 3), "DAC_3M", "QSFP28 DAC cabletype 3M"},
        {"QSFP+ passive 1 m", qsfpImage(13, 0xb0, 1), "DAC_1M", "QSFP+ DAC cabletype 1M"},
        {"QSFP28 optics", qsfpImage(17, 0x00, 3), "OPTICS", "QSFP28 Optics"},
        {"QSFP28 active copper", qsfpImage(17, 0xc0, 1), "OPTICS", "QSFP28 Optics"},
        {"QSFP-DD 1 m x 10", cmisCopperImage(0x4a), "DAC_3M", "DAC connect length = 10.000000"},
        {"QSFP-DD 0.1 m x 10", cmisCopperImage(0x0a), "DAC_1M", "QSFP-DD DAC cabletype 1M"},
        {"QSFP-DD 100 m x 10", cmisCopperImage(0xca), "DAC_3M", "DAC connect length = 1000.000000"},
        {"QSFP-DD 10 m x 0", cmisCopperImage(0x80), "DAC_1M", "DAC connect length = 0.000000"},
        {"QSFP-DD optics", Eeprom().set(0, 0, 24).set(0, 85, 1), "OPTICS", "QSFP-DD Optics"},
        {"unknown identifier", Eeprom().set(0, 0, 0x7e), nullptr, "Error! Could not get transceiver info!"},
    };
    pltfm_port_t port = makePort("Ethernet0", 30, 0, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.image.write(kBus1);
        // The old content shows that a success really writes the type. After a failure the buffer
        // is not checked, so its content is not part of the contract here.
        char type[PLTFM_ATTR_VALUE_SIZE] = "stale";
        StderrCapture log;
        pltfm_status_t rc = pltfm_transceiver_info_get_from_i2c(port, type);
        if (c.type) {
            ASSERT_EQ(rc, PLTFM_SUCCESS);
            EXPECT_STREQ(type, c.type);
        } else {
            EXPECT_EQ(rc, PLTFM_NOTFOUND);
        }
        EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
    // An absent EEPROM gives the same status as a module that cannot be identified; callers cannot
    // tell the two apart by the return value.
    removeEeproms();
    char type[PLTFM_ATTR_VALUE_SIZE];
    StderrCapture quiet;
    EXPECT_EQ(pltfm_transceiver_info_get_from_i2c(port, type), PLTFM_NOTFOUND);
}

// The connector and an AOC compliance outrank the cable length. An LC connector gives OPTICS
// although the compliance says passive copper and the length is 1, and "40G AOC" does the same
// with no LC connector. Copper of 5 m goes into the DAC_3M class.
TEST_F(Transceiver, CableTypeFromStateDatabase) {
    struct Case {
        const char* what;
        // Each map becomes one Redis hash. An empty map writes nothing, so "no status" means that
        // the key does not exist at all.
        std::map<std::string, std::string> status, info;
        // Null expects PLTFM_NOTFOUND: a status that is 0, not a number or absent makes the call
        // fail even though the info hash is filled.
        const char* type;
    } cases[] = {
        {"LC connector beats copper compliance",
         {{"status", "1"}},
         {{"type", "QSFP28 or later"},
          {"cable_length", "1"},
          {"specification_compliance", "passive_copper_media_interface"},
          {"connector", "LC"}},
         "OPTICS"},
        {"QSFP-DD passive 3 m",
         {{"status", "1"}},
         {{"type", kQsfpDdType}, {"cable_length", "3"}, {"specification_compliance", "passive_copper_media_interface"}},
         "DAC_3M"},
        {"QSFP-DD passive 1 m",
         {{"status", "1"}},
         {{"type", kQsfpDdType}, {"cable_length", "1"}, {"specification_compliance", "passive_copper_media_interface"}},
         "DAC_1M"},
        {"QSFP-DD optics",
         {{"status", "1"}},
         {{"type", kQsfpDdType}, {"cable_length", "0"}, {"specification_compliance", "sm_media_interface"}},
         "OPTICS"},
        {"AOC compliance",
         {{"status", "1"}},
         {{"type", "QSFP+"}, {"cable_length", "1"}, {"specification_compliance", "40G AOC"}, {"connector", "None"}},
         "OPTICS"},
        {"RJ45 connector",
         {{"status", "1"}},
         {{"type", "SFP"}, {"cable_length", "0"}, {"specification_compliance", "1000BASE-T"}, {"connector", "RJ45"}},
         "RJ45"},
        {"copper 5 m",
         {{"status", "1"}},
         {{"type", "QSFP28"},
          {"cable_length", "5"},
          {"specification_compliance", "100GBASE-CR4"},
          {"connector", "No separable connector"}},
         "DAC_3M"},
        {"status 0", {{"status", "0"}}, {{"type", "QSFP28"}, {"cable_length", "1"}}, nullptr},
        {"status not a number", {{"status", "yes"}}, {{"type", "QSFP28"}}, nullptr},
        {"no status", {}, {{"type", "QSFP28"}}, nullptr},
    };
    pltfm_port_t port = makePort("Ethernet0", 30, 0, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // HSET only adds or replaces fields, so leftovers would leak into the next case. The LC
        // connector of the first case would stay beside the passive 3 m cable of the second, which
        // sets no connector, and could turn its DAC_3M into OPTICS.
        redis().cli(6, {"FLUSHALL"});
        for (const auto& [f, v] : c.status) redis().hset(6, "TRANSCEIVER_STATUS|Ethernet0", f, v);
        for (const auto& [f, v] : c.info) redis().hset(6, "TRANSCEIVER_INFO|Ethernet0", f, v);
        char type[PLTFM_ATTR_VALUE_SIZE] = "stale";
        StderrCapture quiet;
        pltfm_status_t rc = pltfm_transceiver_info_get_from_redis(port, type);
        if (c.type) {
            ASSERT_EQ(rc, PLTFM_SUCCESS);
            EXPECT_STREQ(type, c.type);
        } else {
            EXPECT_EQ(rc, PLTFM_NOTFOUND);
        }
    }
}

// The order is fixed and the tests index into it: 1 is the cable type, 2 the speed, 3 the
// encoding. PLTFM_NUM_KEY_ATTRS has to match the seven types listed, because the loop runs to it
// and the callers pass 7.
std::vector<pltfm_attr_t> keyList() {
    std::vector<pltfm_attr_t> keys(PLTFM_NUM_KEY_ATTRS);
    const pltfm_attr_type_t types[] = {PLTFM_ATTR_VENDOR,   PLTFM_ATTR_CABLE_TYPE, PLTFM_ATTR_SPEED,
                                       PLTFM_ATTR_ENCODING, PLTFM_ATTR_FRONT_PORT, PLTFM_ATTR_NUM_LANES,
                                       PLTFM_ATTR_LANE};
    for (int i = 0; i < PLTFM_NUM_KEY_ATTRS; i++) keys[i].key = types[i];
    return keys;
}

// The speed key comes from port speed divided by lane count, not from the port speed alone. 400000
// / 8 = 50000 gives 50G/400G with PAM4, while 200000 / 8 = 25000 gives the same 25G/100G and NRZ
// as 100000 / 4. 40000 / 2 = 20000 matches no lane speed and fails.
TEST_F(Transceiver, LookupKeysFromPortSpeedAndModule) {
    struct Case {
        const char* speed;
        int lanes;
        const char *laneSpeed, *encoding;  // null: invalid lane speed
    } cases[] = {
        {"400000", 8, "50G/400G", "PAM4"}, {"100000", 4, "25G/100G", "NRZ"}, {"200000", 8, "25G/100G", "NRZ"},
        {"40000", 4, "10G/40G", "NRZ"},    {"40000", 2, nullptr, nullptr},
    };
    // The module stays the same for the whole loop; only the speed field is overwritten, so a
    // change in the keys comes from speed and lanes.
    setQsfpDdDac3m(redis(), "Ethernet0");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.speed) + " on " + std::to_string(c.lanes));
        redis().hset(0, "PORT_TABLE:Ethernet0", "speed", c.speed);
        auto keys = keyList();
        StderrCapture log;
        pltfm_status_t rc = pltfm_transceiver_info_get(makePort("Ethernet0", 30, 0, c.lanes), keys.data(), 7, 0);
        if (!c.laneSpeed) {
            EXPECT_EQ(rc, PLTFM_NOTFOUND);
            EXPECT_NE(log.text().find("Invalid port lane speed 20000!"), std::string::npos);
            continue;
        }
        ASSERT_EQ(rc, PLTFM_SUCCESS);
        EXPECT_STREQ(keys[2].value, c.laneSpeed);
        EXPECT_STREQ(keys[3].value, c.encoding);
    }

    redis().hset(0, "PORT_TABLE:Ethernet4", "speed", "100000");
    setQsfpDdDac3m(redis(), "Ethernet4");
    auto keys = keyList();
    StderrCapture log;
    ASSERT_EQ(pltfm_transceiver_info_get(makePort("Ethernet4", 30, 4, 4), keys.data(), 7, 1), PLTFM_SUCCESS);
    // In keyList() order. 100000 / 4 lanes = 25000 gives the speed key, and the front port key is
    // "0" because it counts from zero where the panel starts at 1.
    const char* want[] = {"GENERIC", "DAC_3M", "25G/100G", "NRZ", "0", "4", "4"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(keys[i].value, want[i]) << i;
    // The message shows phy port 5 as Port 4, one lower than the index used for port_attr_list.
    EXPECT_NE(log.text().find("Port 4 update the new transceiver info: GENERIC DAC_3M 25G/100G NRZ 0 4 4."),
              std::string::npos);
    // Row 5 is the phy port of group 30 lane 4 and column 1 the cable type, so the call, made with
    // 1 as its last argument, also stored the keys in the shared table.
    EXPECT_STREQ(port_attr_list[5][1].value, "DAC_3M");

    // A group outside the numbering and a lane count of zero are both refused as invalid. The
    // count is the divisor of the lane speed, so zero can never give a key.
    EXPECT_EQ(pltfm_transceiver_info_get(makePort("Ethernet4", 40, 0, 4), keys.data(), 7, 0), PLTFM_INVAL);
    EXPECT_EQ(pltfm_transceiver_info_get(makePort("Ethernet4", 30, 4, 0), keys.data(), 7, 0), PLTFM_INVAL);
}

TEST_F(Transceiver, StateDatabaseDownFallsBackToPortConfigAndEeprom) {
    // The phy port is one above the number in the name, so port 5 looks for Ethernet4. Ethernet40
    // stands first on purpose: a match on the name's beginning would return 40000 instead of
    // 100000. The extra fec column must not disturb the speed.
    writePortConfig(
        "# name lanes alias speed\n"
        "Ethernet40 40,41,42,43 etp6 40000\n"
        "Ethernet4  4,5,6,7     etp1b 100000 fec\n"
        "Ethernet8  8,9         etp2 oops\n");
    EXPECT_EQ(pltfm_port_default_speed_get_from_config_file(5), PLTFM_SUCCESS);
    EXPECT_EQ(port_default_speed_ar[5], 100000);
    EXPECT_EQ(pltfm_port_default_speed_get_from_config_file(41), PLTFM_SUCCESS);
    EXPECT_EQ(port_default_speed_ar[41], 40000);
    // The line for Ethernet8 exists but its speed is not a number. That counts as not found and
    // leaves 0 in the array, the same status as port 2, which has no line.
    EXPECT_EQ(pltfm_port_default_speed_get_from_config_file(9), PLTFM_NOTFOUND);
    EXPECT_EQ(port_default_speed_ar[9], 0);
    EXPECT_EQ(pltfm_port_default_speed_get_from_config_file(2), PLTFM_NOTFOUND);

    // From here both Redis sources are gone. The speed has to come from the port config, 100000 /
    // 4 = 25000, and the cable type from the EEPROM on bus 11, which lanes 0 and 4 of group 30
    // share.
    redis().stop();
    qsfpImage(17, 0x00, 0).write(kBus1);
    auto keys = keyList();
    StderrCapture log;
    ASSERT_EQ(pltfm_transceiver_info_get(makePort("Ethernet4", 30, 4, 4), keys.data(), 7, 0), PLTFM_SUCCESS);
    EXPECT_STREQ(keys[1].value, "OPTICS");
    EXPECT_STREQ(keys[2].value, "25G/100G");
    // The failed request in the log shows that Redis was asked before the fallback was used.
    EXPECT_NE(log.text().find("Failed to get -n 0 HGET PORT_TABLE:Ethernet4 speed"), std::string::npos) << log.text();
}

TEST_F(Transceiver, RedisRequestsKeepEachArgumentWhole) {
    // The name holds a space, both kinds of quotes, two command substitutions and a semicolon.
    // Passed on as a single argument it is just a key; read by a shell it would split or create
    // the marker file tested below.
    const std::string name = "Ether net\"'$(touch /tmp/serdes-pwned)`id`;";
    redis().hset(4, "PORT|" + name, "admin_status", "up");
    char out[16];
    pltfm_redis_req_t req = {4, nullptr, "admin_status"};
    std::string key = "PORT|" + name;
    // The request only borrows this pointer, so key must outlive req and stay unchanged while req
    // is in use.
    req.key = key.c_str();
    StderrCapture log;
    ASSERT_EQ(pltfm_redis_read(req, out, sizeof(out)), PLTFM_SUCCESS);
    EXPECT_STREQ(out, "up");
    ASSERT_EQ(pltfm_redis_write(4, key.c_str(), "admin_status", "down"), PLTFM_SUCCESS);
    EXPECT_EQ(redis().hget(4, key, "admin_status"), "down");
    // One key in the database means the write reached the existing hash and did not create a
    // second one under an altered name.
    EXPECT_EQ(redis().cli(4, {"DBSIZE"}), "1");
    EXPECT_NE(access("/tmp/serdes-pwned", F_OK), 0);
    // HSET answers 0 when it updates a field that already exists, which is why the logged reply is
    // "0" with length 1 for a successful write.
    EXPECT_NE(log.text().find("HSET " + key + " admin_status down - length:1 string:0."), std::string::npos)
        << log.text();

    // A missing field is an empty reply and a success.
    std::strcpy(out, "stale");
    // A caller therefore has to look at the text as well as the status, since success alone does
    // not prove that the field exists.
    req.field = "nothing";
    EXPECT_EQ(pltfm_redis_read(req, out, sizeof(out)), PLTFM_SUCCESS);
    EXPECT_STREQ(out, "");

    // A megabyte reply is cut to the capacity.
    redis().cli(0, {"EVAL", "return redis.call('HSET', 'h', 'f', string.rep('z', 1048576))", "0"});
    pltfm_redis_req_t bigReq = {0, "h", "f"};
    // Eight bytes leave room for seven characters and the terminator.
    char cut[8];
    ASSERT_EQ(pltfm_redis_read(bigReq, cut, sizeof(cut)), PLTFM_SUCCESS);
    EXPECT_STREQ(cut, "zzzzzzz");
}

// Both failures return PLTFM_NOTFOUND and only the log separates them: "Failed to open" when
// redis-cli cannot be started, "Failed to get" or "Failed to set" when it runs but reaches no
// server.
TEST_F(Transceiver, RedisClientMissingOrServerDownFails) {
    pltfm_redis_req_t req = {6, "TRANSCEIVER_STATUS|Ethernet0", "status"};
    char out[8];
    {
        zuvex::testing::TempDir empty("serdes-path");
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        std::string path = getenv("PATH");
        setenv("PATH", empty.path().c_str(), 1);
        StderrCapture log;
        // These checks must not be ASSERTs: a failing one would leave the test before PATH is
        // restored, and later tests in the process would not find redis-cli.
        EXPECT_EQ(pltfm_redis_read(req, out, sizeof(out)), PLTFM_NOTFOUND);
        EXPECT_EQ(pltfm_redis_write(4, "PORT|Ethernet0", "admin_status", "up"), PLTFM_NOTFOUND);
        setenv("PATH", path.c_str(), 1);
        EXPECT_NE(log.text().find("Failed to open -n 6 HGET TRANSCEIVER_STATUS|Ethernet0 status"), std::string::npos);
        EXPECT_NE(log.text().find("Failed to open -n 4 HSET PORT|Ethernet0 admin_status up"), std::string::npos);
    }
    redis().stop();
    StderrCapture log;
    EXPECT_EQ(pltfm_redis_read(req, out, sizeof(out)), PLTFM_NOTFOUND);
    EXPECT_EQ(pltfm_redis_write(4, "PORT|Ethernet0", "admin_status", "up"), PLTFM_NOTFOUND);
    EXPECT_NE(log.text().find("Failed to get -n 6 HGET TRANSCEIVER_STATUS|Ethernet0 status"), std::string::npos);
    EXPECT_NE(log.text().find("Failed to set -n 4 HSET PORT|Ethernet0 admin_status up"), std::string::npos);
}

// A server that stops answering costs a request its time-out: the child is
// killed and reaped, and a port state recorded meanwhile waits for one
// request at most, never for the server.
TEST_F(Transceiver, StalledServerCostsOneRequest) {
    pltfm_tick_init();  // the tests' short second: the shortest time-out, 500 ms
    pltfm_port_t port = makePort("Ethernet0", 30, 0, 4);
    const int phy = pltfm_phy_port(&port);
    ASSERT_EQ(pltfm_transceiver_configure(port, PLTFM_PORT_INIT), PLTFM_SUCCESS);
    redis().hset(6, "TRANSCEIVER_STATUS|Ethernet0", "status", "0");
    // A paused server differs from a stopped one: it never answers, so requests end in
    // PLTFM_TIMEOUT and not in PLTFM_NOTFOUND.
    redis().pause();
    using Clock = std::chrono::steady_clock;
    {
        StderrCapture log;
        pltfm_redis_req_t req = {6, "TRANSCEIVER_STATUS|Ethernet0", "status"};
        char out[8];
        const auto t0 = Clock::now();
        EXPECT_EQ(pltfm_redis_read(req, out, sizeof(out)), PLTFM_TIMEOUT);
        EXPECT_EQ(pltfm_redis_write(4, "PORT|Ethernet0", "admin_status", "up"), PLTFM_TIMEOUT);
        // Two requests of 500 ms take about one second; the wide limit allows for a slow machine
        // and still catches an endless wait.
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
        EXPECT_NE(log.text().find("No reply within 500 ms to -n 6 HGET TRANSCEIVER_STATUS|Ethernet0 status"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(childrenNamed("redis-cli"), 0);
    }

    StderrCapture log;
    std::thread sweep(pltfm_transceiver_oir_sweep);
    // The sweep's request is out, under the monitor's lock.
    for (int i = 0; i < 400 && childrenNamed("redis-cli") == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = Clock::now();
    // An ASSERT here could return with the thread still joinable, and destroying such a
    // std::thread ends the process.
    EXPECT_EQ(pltfm_transceiver_configure(port, PLTFM_PORT_LINK_UP), PLTFM_SUCCESS);
    // Taken before join(), so it covers only the time configure was held up and not the rest of
    // the sweep.
    const auto waited = Clock::now() - t0;
    sweep.join();
    EXPECT_LT(waited, std::chrono::seconds(4));
    EXPECT_EQ(childrenNamed("redis-cli"), 0);
    EXPECT_NE(log.text().find("No reply within 500 ms to -n 6 HGET of 1 keys status"), std::string::npos) << log.text();
    // The port arrays are shared with the monitor code, so they are read and reset under its
    // mutex. Each port state has its own bit, and link-up must be set although the server was
    // silent.
    pthread_mutex_lock(&mutex);
    EXPECT_NE(port_state_ar[phy] & (1u << PLTFM_PORT_LINK_UP), 0u);
    pthread_mutex_unlock(&mutex);

    // Answering again, the next sweep reads the status.
    redis().resume();
    redis().hset(6, "TRANSCEIVER_STATUS|Ethernet0", "status", "1");
    StderrCapture after;
    pltfm_transceiver_oir_sweep();
    EXPECT_EQ(after.text().find("No reply"), std::string::npos) << after.text();
    pthread_mutex_lock(&mutex);
    // These arrays outlive the test, and an entry left here would still be there for the tests
    // that follow.
    port_ar[phy] = pltfm_port_t{};
    port_state_ar[phy] = 0;
    pthread_mutex_unlock(&mutex);
}

// A data path counts only if it begins at the port's start lane and its host lane count equals the
// port's lanes. The mask then has one bit per media lane, lowest lane first. No match gives 0.
TEST_F(Transceiver, MediaLaneMaskFromCmisLaneAssignment) {
    // appsel byte: application code << 4 | data-path start << 1.
    auto sel = [](int code, int start) { return code << 4 | start << 1; };
    // sel(1, 0) is 0x10 and sel(1, 4) is 0x18: application 1 used twice, on host lanes 0 to 3 and
    // on lanes 4 to 7.
    const std::vector<int> twoPaths = {sel(1, 0), sel(1, 0), sel(1, 0), sel(1, 0),
                                       sel(1, 4), sel(1, 4), sel(1, 4), sel(1, 4)};
    struct Case {
        const char* what;
        std::vector<int> appsel;
        // Keyed by application code; the high digit is the host lane count and the low digit the
        // media lane count. With 0x46 the second path starts after the six media lanes of the
        // first, at lane 6, and would reach lane 11; only lanes 6 and 7 fit in the mask, giving
        // 0xc0.
        std::map<int, int> counts;
        int start, lanes, mask;
    } cases[] = {
        {"first data path", twoPaths, {{1, 0x44}}, 0, 4, 0x0f},
        {"second data path", twoPaths, {{1, 0x44}}, 4, 4, 0xf0},
        {"host count differs", twoPaths, {{1, 0x44}}, 0, 2, 0x00},
        {"no data path at the start lane", twoPaths, {{1, 0x44}}, 2, 2, 0x00},
        {"application 15 from page 01h", std::vector<int>(8, sel(15, 0)), {{15, 0x88}}, 0, 8, 0xff},
        {"media lanes past the eighth are cut", twoPaths, {{1, 0x46}}, 4, 4, 0xc0},
        {"application 0", std::vector<int>(8, sel(0, 0)), {{0, 0x00}}, 0, 8, 0x00},
    };
    const int phy = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mask function takes only the phy number and finds lanes and EEPROM through this
        // entry, so it must be filled before the call. Entry 1 is reused even for start lane 4.
        port_ar[phy] = makePort("Ethernet0", 30, c.start, c.lanes);
        cmisOpticsImage(c.appsel, c.counts, 0xff).write(kBus1);
        StderrCapture quiet;
        EXPECT_EQ(pltfm_transceiver_get_media_lane_mask(phy), c.mask);
    }
    removeEeproms();
    StderrCapture log;
    // A failed read also gives 0, like a port without a matching data path; the log message is
    // what tells them apart.
    EXPECT_EQ(pltfm_transceiver_get_media_lane_mask(phy), 0);
    EXPECT_NE(log.text().find("Get media lane count Failed For Port 0!!"), std::string::npos);
    port_ar[phy] = pltfm_port_t{};
}

}  // namespace
