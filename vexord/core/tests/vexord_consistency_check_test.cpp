// The consistency check against the stand-in vendor library: objects made
// through a running synchroniser, then a view of them, edited per case, read
// back from the ASIC.
#include "vexord_objects_fixture.h"

#include "AsicView.h"
#include "ComparisonLogic.h"
#include "RedisClient.h"
#include "TestSwitch.h"
#include "VirtualOidTranslator.h"

#include <vobs/logger.h>

#include <cstring>

namespace vexord_test {
namespace {

using Dump = vexord::AsicView::TableDump;

// Turns a dump of the stored rows into a view and has the comparison logic read that view back
// through m_sai. The test edits a copy of the dump instead of the database, so each case differs
// from the real ASIC state only by its own edit.
class ConsistencyCheckTest : public VexordObjectsTest {
protected:
    // Goes through the metadata serialiser so that the text has the form the check itself logs and
    // stores. The vector's elements start zeroed, so the key and value fields other than dscp and
    // tc are 0. The attribute only points into items, which must outlive the serialise call.
    static std::string qosMap(const std::vector<std::pair<uint8_t, uint8_t>>& dscpToTc) {
        std::vector<sai_qos_map_t> items(dscpToTc.size());
        for (size_t i = 0; i < items.size(); i++) {
            items[i].key.dscp = dscpToTc[i].first;
            items[i].value.tc = dscpToTc[i].second;
        }
        sai_attribute_t attr{};
        attr.id = SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST;
        attr.value.qosmap.count = static_cast<uint32_t>(items.size());
        attr.value.qosmap.list = items.data();
        return sai_serialize_attr_value(
            *sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_QOS_MAP, SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST), attr);
    }

    // The stored copy as a view's dump.
    Dump stored() {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        Dump out;
        // Dropping the table prefix leaves keys of the form "TYPE:id", the same form the cases use
        // to index the dump.
        for (const auto& key : c.keys("ASIC_STATE:*")) out[key.substr(strlen("ASIC_STATE:"))] = c.hgetall(key);
        return out;
    }

    // Runs the check over a view of the dump.
    bool check(const Dump& dump) {
        auto db = std::make_shared<vobs::DBConnector>(kAsicDb, redis().socketPath(), 0);
        auto client = std::make_shared<vexord::RedisClient>(db);
        auto translator = std::make_shared<vexord::VirtualOidTranslator>(client, nullptr, m_sai);
        auto sw = std::make_shared<compare_test::TestSwitch>(m_switchVid, ridOf(sai_serialize_object_id(m_switchVid)));
        // The database holds a VID here, while this switch object is given RIDs, so the stored
        // value is translated first.
        sw->setDefaultAttrRid(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP,
                              ridOf(getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP")));
        // Only the second view carries the dump; the first stays empty.
        vexord::ComparisonLogic logic(m_sai, sw, nullptr, {}, std::make_shared<vexord::AsicView>(),
                                      std::make_shared<vexord::AsicView>(dump),
                                      std::make_shared<vexord::BreakConfig>());
        return logic.checkAsicVsDatabaseConsistency(translator);
    }

    // Error-priority lines holding text, without their syslog head.
    std::vector<std::string> errorLines(const std::string& text) {
        std::vector<std::string> out;
        // "<11>" is syslog facility 1 with severity 3 (1 * 8 + 3), that is, an error. The cut
        // starts at ":- ", so expected texts must start there too.
        for (const auto& l : vexordSyslog().lines())
            if (l.rfind("<11>", 0) == 0 && l.find(text) != std::string::npos) out.push_back(l.substr(l.find(":- ")));
        return out;
    }
};

TEST_F(ConsistencyCheckTest, ReadsEveryAttributeBack) {
    vexordSyslog();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    prepare();
    const std::string qos = "SAI_OBJECT_TYPE_QOS_MAP:" + vidOf(SAI_OBJECT_TYPE_QOS_MAP, 0x600);
    ASSERT_EQ(call(qos, "create",
                   {{"SAI_QOS_MAP_ATTR_TYPE", "SAI_QOS_MAP_TYPE_DSCP_TO_TC"},
                    {"SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST", qosMap({{1, 2}, {3, 4}, {5, 6}})}}),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(call(switchKey(), "set", {{"SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY", "ptr:0x1234"}}),
              SAI_STATUS_SUCCESS);
    // "8:null" asks with room for eight entries. The answer has the form "count:oid,oid,...",
    // which the list cases below reuse or cut down.
    const std::string ports = getValue(switchKey(), "SAI_SWITCH_ATTR_PORT_LIST", "8:null");
    // A next hop removed from the ASIC that the maps still name.
    const std::string gone = nextHop(9);
    ASSERT_EQ(call("SAI_OBJECT_TYPE_NEXT_HOP:" + gone, "create",
                   {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                    {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.10"},
                    {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", m_rif}}),
              SAI_STATUS_SUCCESS);
    settle();
    // The RID has to be read while the next hop still exists, because it is written back to the
    // map after the remove.
    const std::string goneRid = sai_serialize_object_id(ridOf(gone));
    ASSERT_EQ(call("SAI_OBJECT_TYPE_NEXT_HOP:" + gone, "remove", {}), SAI_STATUS_SUCCESS);
    settle();
    {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        // With the VID translatable again, the check gets as far as asking the ASIC for the
        // object. Without this entry it would end in the translator's exception, as at the end of
        // the test.
        c.hset("VIDTORID", gone, goneRid);
    }
    // Taken after the remove, so it has no row for the lost next hop; the case that needs one adds
    // it.
    const Dump base = stored();
    ASSERT_TRUE(base.count(qos));
    const std::string sw = switchKey();
    // Log lines name an object by its ID alone, so the type before the first colon is cut off.
    const std::string swId = sw.substr(sw.find(':') + 1);
    const std::string qosId = qos.substr(qos.find(':') + 1);

    // An edit works on a private copy of the base dump. The logged text is compared as a prefix,
    // so a case may leave out the end of the line.
    struct Case {
        const char* what;
        std::function<void(Dump&)> edit;
        bool consistent;
        std::string logged;  // an error line the check writes, if any
    } cases[] = {
        {"the stored copy as it is", [](Dump&) {}, true, ""},
        {"a QoS map's entries in another order",
         [&](Dump& d) {
             d[qos]["SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST"] = qosMap({{5, 6}, {1, 2}, {3, 4}});
         },
         true, ""},
        {"a QoS map with another entry",
         [&](Dump& d) {
             d[qos]["SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST"] = qosMap({{1, 2}, {3, 4}, {5, 7}});
         },
         false,
         ":- checkAsicVsDatabaseConsistency: value missmatch: SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST on " + qosId +
             ": ASIC: " + qosMap({{1, 2}, {3, 4}, {5, 6}}) + " DB: " + qosMap({{1, 2}, {3, 4}, {5, 7}}) +
             ", inconsistent state!"},
        {"a notification pointer set on both sides, to other values",
         [&](Dump& d) { d[sw]["SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY"] = "ptr:0x5678"; }, true, ""},
        {"a notification pointer null in the database only",
         [&](Dump& d) { d[sw]["SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY"] = "ptr:0x0"; }, false,
         ":- checkAsicVsDatabaseConsistency: value missmatch: SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY on " +
             swId},
        {"a list read with its stored length", [&](Dump& d) { d[sw]["SAI_SWITCH_ATTR_PORT_LIST"] = ports; }, true, ""},
        {"a list stored shorter than the ASIC's",
         [&](Dump& d) {
             // From "4:oid:0xa,oid:0xb,..." first is 2 and the part up to the comma is "oid:0xa",
             // giving "1:oid:0xa". The stored count sets the room for the read, so one entry is
             // too few for the ASIC's list.
             size_t first = ports.find(':') + 1;
             d[sw]["SAI_SWITCH_ATTR_PORT_LIST"] = "1:" + ports.substr(first, ports.find(',', first) - first);
         },
         false,
         ":- checkAsicVsDatabaseConsistency: failed to get SAI_SWITCH_ATTR_PORT_LIST on " + swId +
             " SAI_STATUS_BUFFER_OVERFLOW"},
        {"an object without attributes that exists",
         [&](Dump& d) {
             // The NULL/NULL pair is the placeholder row of an object with no stored attributes;
             // it replaces the interface's real row.
             d.erase("SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + m_rif);
             d["SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + m_rif] = {{"NULL", "NULL"}};
         },
         true, ""},
        {"an object without attributes that the ASIC lost",
         [&](Dump& d) {
             // The row names no attribute, yet the expected error names the next hop's type: the
             // check reads one attribute to learn whether the object exists.
             d["SAI_OBJECT_TYPE_NEXT_HOP:" + gone] = {{"NULL", "NULL"}};
         },
         false, ":- checkAsicVsDatabaseConsistency: failed to get SAI_NEXT_HOP_ATTR_TYPE on " + gone + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dump dump = base;
        c.edit(dump);
        // Earlier cases log the same start and end lines, so the waits below would otherwise match
        // those.
        vexordSyslog().clear();
        // The operator's level, not the check's own, is in force afterwards.
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_WARN);
        EXPECT_EQ(check(dump), c.consistent);
        EXPECT_EQ(vobs::Logger::getMinPrio(), vobs::Logger::VOBS_WARN);
        // Restored only after the level has been compared, and before the next case begins.
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);
        EXPECT_NE(vexordSyslog().waitFor("performing consistency check"), "");
        // The timer's line is the check's last: every line before it is in.
        EXPECT_NE(vexordSyslog().waitFor("consistency check took"), "");
        auto errors = errorLines("checkAsicVsDatabaseConsistency: ");
        if (c.logged.empty()) {
            EXPECT_EQ(errors, std::vector<std::string>{});
        } else {
            // Stops the test before errors[0] is read from an empty list, and also rejects a
            // second error line.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].substr(0, c.logged.size()), c.logged);
        }
    }

    // A VID the maps do not know ends the check with the translator's error.
    Dump dump = base;
    // Next hop 10 was never created, so unlike next hop 9 it has no VIDTORID entry.
    dump["SAI_OBJECT_TYPE_NEXT_HOP:" + nextHop(10)] = {{"NULL", "NULL"}};
    EXPECT_THROW(check(dump), std::runtime_error);
}

}  // namespace
}  // namespace vexord_test
