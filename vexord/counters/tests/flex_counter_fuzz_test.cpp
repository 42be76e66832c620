// Random keys and field lists for the flex-counter handlers of a running
// synchroniser in asynchronous mode, where a request it cannot take would
// end service with a shutdown request. Through the requests and through the
// tables; afterwards no shutdown request has come, requests are answered and
// a valid entry is polled. A few hundred entries by default;
// FLEX_COUNTER_FUZZ_SECONDS runs it for that long instead (the fuzz lane),
// FLEX_COUNTER_FUZZ_SEED repeats a run.
#include "vexord_fixture.h"

#include <vobs/util.h>

#include <cstdlib>
#include <random>

namespace vexord_test {
namespace {

using FV = std::vector<vobs::FieldValueTuple>;

// All randomness comes from m_rng, so one seed fixes the whole series of draws. The helpers only
// build text and hold no record of what was sent. The test must seed m_rng and fill m_ports before
// it asks for a key, because randomVid picks from m_ports.
class FlexCounterFuzz : public VexordTest {
protected:
    // The list must not be empty: the remainder by its size would divide by zero.
    std::string pick(const std::vector<std::string>& from) { return from[m_rng() % from.size()]; }
    // The remainder is 0 to 99, so chance(5) holds for 0 to 4, chance(0) never and chance(100)
    // always.
    bool chance(unsigned percent) { return m_rng() % 100 < percent; }

    // maxLen counts picks, not bytes: "%s" adds two bytes and the last entry three in UTF-8. The
    // result may be empty. Colons, commas, semicolons and bars are among the picks, so the text
    // can also split a key or a list in unexpected places.
    std::string randomText(size_t maxLen) {
        // The request channel carries UTF-8 text only.
        static const std::vector<std::string> chars = {
            "0", "1", "7", "9", "a",  "f",  "x",  "z",  "O", "I", "D", "o", "i", "d",  ":",    ",",      ";",     "|",
            "_", "-", "+", " ", "\t", "\n", "\\", "\"", "'", "{", "}", "[", "]", "%s", "\x01", "\u00e9", "\u4e2d"};
        std::string out;
        for (size_t n = m_rng() % (maxLen + 1); n > 0; n--) out += pick(chars);
        return out;
    }

    // Besides plain values this gives both ends of the signed 32-bit range, 2^32, a number too
    // large for 64 bits, and text that a lenient parser would accept in part, such as "7x".
    std::string randomNumber() {
        return pick({"0", "1", "5", "50", "-1", "-2147483648", "2147483647", "4294967296", "99999999999999999999",
                     "0x10", " 7", "7x", "", "NULL", "abc", "1e3"});
    }

    // Out of eight draws, three give a real port, one each a random 64-bit id, a typed id and a
    // malformed id, and two free text. Real ports are frequent so that many entries get past
    // parsing.
    std::string randomVid() {
        switch (m_rng() % 8) {
            case 0:
            case 1:
            case 2:
                return pick(m_ports);
            case 3: {
                // Any object type, often none the synchroniser knows.
                char buf[32];
                snprintf(buf, sizeof buf, "oid:0x%llx", static_cast<unsigned long long>(m_rng()));
                return buf;
            }
            case 4:
                // The type runs from 1 to SAI_OBJECT_TYPE_MAX - 1, leaving out the null type 0.
                // With only four indexes per type, the same VID can come up again in later
                // entries.
                return vidOf(static_cast<sai_object_type_t>(1 + m_rng() % (SAI_OBJECT_TYPE_MAX - 1)), m_rng() % 4);
            case 5:
                // Each is wrong in one way: no digits, bad digits, missing or upper-case prefix,
                // the null id, more than the 16 hex digits 64 bits can hold, a sign, or a trailing
                // blank.
                return pick({"oid:0x", "oid:0xzz", "oid:", "0x1000000000001", "oid:0x0", "OID:0x1",
                             "oid:0x" + std::string(40, 'f'), "oid:-0x1", "oid:0x1 "});
            default:
                return randomText(24);
        }
    }

    // A group key is the bare name; an object key is the name, a colon and zero to four VIDs, so
    // "F:" with nothing after it occurs too.
    std::string randomKey(bool group) {
        std::string name = pick({"PORT_STAT_COUNTER", "QUEUE_STAT_COUNTER", "PG_WATERMARK_STAT_COUNTER",
                                 "RIF_STAT_COUNTER", "BUFFER_POOL_WATERMARK_STAT_COUNTER", "F"});
        if (chance(10)) name = randomText(12);
        if (group) return name;
        if (chance(5)) return name;  // no colon
        std::string vids;
        // The comma depends on the text so far, not on the count: if the first VID is empty text,
        // the second follows without a leading comma.
        for (size_t n = m_rng() % 5; n > 0; n--) vids += (vids.empty() ? "" : ",") + randomVid();
        if (chance(5)) vids += ",";
        return name + ":" + vids;
    }

    // Names are drawn without regard to the field they will fill, so a port list may hold queue
    // counters or attributes. An empty pick after the first leaves a gap, as in "A,,B".
    std::string randomCounterList() {
        static const std::vector<std::string> names = {"SAI_PORT_STAT_IF_IN_OCTETS",
                                                       "SAI_PORT_STAT_IF_OUT_OCTETS",
                                                       "SAI_PORT_STAT_IF_IN_UCAST_PKTS",
                                                       "SAI_QUEUE_STAT_PACKETS",
                                                       "SAI_BUFFER_POOL_STAT_WATERMARK_BYTES",
                                                       "SAI_PORT_STAT_NO_SUCH",
                                                       "",
                                                       "SAI_QUEUE_ATTR_PAUSE_STATUS",
                                                       "SAI_PORT_ATTR_RX_SIGNAL_DETECT"};
        std::string out;
        for (size_t n = m_rng() % 4; n > 0; n--)
            out += (out.empty() ? "" : ",") + (chance(10) ? randomText(20) : pick(names));
        return out;
    }

    // Zero to four pairs. The value is chosen to suit the field, so that many entries reach the
    // code behind the field name. A field may occur twice with different values, since the pairs
    // are kept as a list.
    FV randomFields() {
        static const std::vector<std::string> fields = {"PORT_COUNTER_ID_LIST",
                                                        "QUEUE_COUNTER_ID_LIST",
                                                        "PG_COUNTER_ID_LIST",
                                                        "RIF_COUNTER_ID_LIST",
                                                        "BUFFER_POOL_COUNTER_ID_LIST",
                                                        "QUEUE_ATTR_ID_LIST",
                                                        "PORT_PHY_ATTR_ID_LIST",
                                                        "STATS_MODE",
                                                        "POLL_INTERVAL",
                                                        "BULK_CHUNK_SIZE",
                                                        "BULK_CHUNK_SIZE_PER_PREFIX",
                                                        "FLEX_COUNTER_STATUS",
                                                        "PORT_PLUGIN_LIST",
                                                        "QUEUE_PLUGIN_LIST",
                                                        "NO_SUCH_FIELD"};
        FV out;
        for (size_t n = m_rng() % 5; n > 0; n--) {
            std::string field = chance(5) ? randomText(16) : pick(fields);
            std::string value;
            if (field == "POLL_INTERVAL" || field == "BULK_CHUNK_SIZE")
                value = randomNumber();
            else if (field == "STATS_MODE")
                value = pick({"STATS_MODE_READ", "STATS_MODE_READ_AND_CLEAR", "", "SOMETIMES"});
            else if (field == "FLEX_COUNTER_STATUS")
                value = pick({"enable", "disable", "on", ""});
            else if (field == "BULK_CHUNK_SIZE_PER_PREFIX")
                value = pick({"SAI_PORT_STAT_IF_IN:2", "NULL", "", "a:b;", "SAI_PORT_STAT_IF:-1;X:3", randomText(20)});
            else if (field.find("PLUGIN") != std::string::npos)
                value = pick({"", "0000000000000000000000000000000000000000", randomText(40)});
            else
                value = randomCounterList();
            out.emplace_back(field, value);
        }
        return out;
    }

    std::mt19937_64 m_rng;
    std::vector<std::string> m_ports;
};

TEST_F(FlexCounterFuzz, RandomEntriesNeverEndService) {
    const char* seedText = std::getenv("FLEX_COUNTER_FUZZ_SEED");
    // Base 0 accepts decimal and 0x forms; text that is no number gives seed 0.
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 0) : std::random_device{}();
    m_rng.seed(seed);
    RecordProperty("seed", std::to_string(seed));
    std::printf("FLEX_COUNTER_FUZZ_SEED=%llu\n", static_cast<unsigned long long>(seed));
    const char* secondsText = std::getenv("FLEX_COUNTER_FUZZ_SECONDS");
    // Unset or non-numeric text gives 0, which selects the run by entry count.
    const auto budget = std::chrono::seconds(secondsText ? std::atoi(secondsText) : 0);
    // Taken before the synchroniser starts, so start-up uses part of the budget. A timed run with
    // the same seed may therefore stop at a different entry.
    const auto deadline = std::chrono::steady_clock::now() + budget;

    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    FV out;
    ASSERT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
    // Drops the "4:" count in front of the list, which relies on the count having one digit.
    m_ports = vobs::tokenize(out.at(0).second.substr(2), ',');
    ASSERT_FALSE(m_ports.empty());

    vobs::DBConnector flexDb("FLEX_COUNTER_DB", 0);
    vobs::ProducerTable groups(&flexDb, "FLEX_COUNTER_GROUP_TABLE");
    vobs::ProducerTable counters(&flexDb, "FLEX_COUNTER_TABLE");
    size_t entries = 0;
    for (;;) {
        if (budget.count() > 0 ? std::chrono::steady_clock::now() > deadline : entries >= 400) break;
        const bool group = chance(30);
        const std::string key = randomKey(group);
        // Drawn even for a table deletion, which has no use for them; a deletion by request does
        // carry them.
        const FV fvs = randomFields();
        const bool del = chance(25);
        if (chance(50)) {
            m_client->set(
                key, fvs,
                group ? (del ? "del_counter_group" : "set_counter_group") : (del ? "stop_poll" : "start_poll"));
        } else if (del) {
            (group ? groups : counters).del(key);
        } else {
            (group ? groups : counters).set(key, fvs);
        }
        // Every so often: still served, and no shutdown request so far.
        if (++entries % 50 == 0) {
            // In a default run this happens eight times, the last after entry 400.
            ASSERT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty()) << "after " << entries;
            ASSERT_TRUE(nextNotification(0).first.empty()) << "after " << entries;
        }
    }

    // A valid entry after all that is polled, on either road: the table
    // road's entry also waits until every earlier table entry was taken.
    const FV group = {{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}};
    const FV object = {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_IF_IN_OCTETS"}};
    // A different port from the request road's, given at least two, so each road has its own
    // result to show.
    const std::string tablePort = m_ports[m_ports.size() - 1];
    for (const auto& port : {m_ports[0], tablePort})
        ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, ridOf(port)),
                                        SAI_PORT_STAT_IF_IN_OCTETS, 4242));
    // Random entries cannot have touched the two FUZZ_ groups: their names are neither in the
    // fixed list nor spellable from the characters of randomText.
    m_client->set("FUZZ_REQUESTS", group, "set_counter_group");
    m_client->set("FUZZ_REQUESTS:" + m_ports[0], object, "start_poll");
    groups.set("FUZZ_TABLES", group);
    counters.set("FUZZ_TABLES:" + tablePort, object);
    auto inOctets = [&](const std::string& port) {
        // A field not yet written reads as "", which keeps the wait below going.
        return hgetall(2, "COUNTERS:" + port)["SAI_PORT_STAT_IF_IN_OCTETS"];
    };
    auto polled = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Leaves as soon as both values are there; on a timeout the checks below report which road
    // failed.
    while ((inOctets(m_ports[0]) != "4242" || inOctets(tablePort) != "4242") &&
           std::chrono::steady_clock::now() < polled)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(inOctets(m_ports[0]), "4242");
    EXPECT_EQ(inOctets(tablePort), "4242");
    // Also covers entries since the last multiple of 50 in a timed run, and the valid ones.
    EXPECT_TRUE(nextNotification(300).first.empty()) << "no shutdown request";
    std::printf("%zu entries\n", entries);
}

}  // namespace
}  // namespace vexord_test
