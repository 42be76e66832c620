// Binary <-> JSON conversion through the namespace functions: round trips for
// every table type, the print and parse settings, and refusal of bad input.

#include "fill_message.h"
#include "test_util.h"

#include "acl_rule.pb.h"
#include "droxapi/droxapi.h"
#include "ha_scope_config.pb.h"
#include "ha_scope_state.pb.h"
#include "ha_set_state.pb.h"
#include "route.pb.h"
#include "route_type.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <thread>

namespace pb = google::protobuf;
using droxtest::bytes;
using droxtest::failureOf;
using droxtest::FillVariant;
using droxtest::newMessage;

namespace {

// Table name of every value message: DROX_, the file stem in capitals, _TABLE.
std::vector<std::pair<std::string, const pb::Descriptor*>> tableTypes() {
    // Each stem goes through the same name rules as a real call: "acl_in" becomes
    // DROX_ACL_IN_TABLE, then zuvex/drox.acl_in.AclIn, and the part after the slash is looked up
    // in the generated pool. A new value message is covered by the round-trip test once its stem
    // is listed here and the expected count there is raised.
    std::vector<std::pair<std::string, const pb::Descriptor*>> out;
    const char* stems[] = {
        "acl_group",    "acl_in",   "acl_out",         "acl_rule",       "appliance",     "eni",
        "eni_route",    "ha_scope", "ha_scope_config", "ha_scope_state", "ha_set",        "ha_set_config",
        "ha_set_state", "meter",    "meter_policy",    "meter_rule",     "pa_validation", "prefix_tag",
        "qos",          "route",    "route_group",     "route_rule",     "route_type",    "routing_appliance",
        "tunnel",       "vnet",     "vnet_mapping"};
    for (const char* stem : stems) {
        std::string table = "DROX_";
        for (const char* c = stem; *c; ++c) {
            table += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
        table += "_TABLE";
        const std::string url = drox::TableNameToTypeUrl(table);
        const pb::Descriptor* d =
            pb::DescriptorPool::generated_pool()->FindMessageTypeByName(url.substr(std::string("zuvex/").size()));
        // A fatal assertion needs a void function, so a missing type is recorded here and the loop
        // goes on to name any others.
        EXPECT_NE(d, nullptr) << table;
        out.emplace_back(table, d);
    }
    return out;
}

}  // namespace

TEST(Convert, EveryTableRoundTripsWithEveryFieldSet) {
    const auto tables = tableTypes();
    ASSERT_EQ(tables.size(), 27u);
    for (const auto& [table, descriptor] : tables) {
        const int variants = droxtest::oneofVariants(descriptor);
        // Walks the oneof members twice, first with optional fields at non-zero values, then at
        // zero. With 3 variants, rounds 0 to 2 pick members 0 to 2, and rounds 3 to 5 pick them
        // again with optionalAtZero set. The second pass shows that an optional field set to zero
        // stays distinct from one that is absent.
        for (int variant = 0; variant < variants * 2; ++variant) {
            const FillVariant fill{variant % variants, variant >= variants};
            SCOPED_TRACE(table + " oneof member " + std::to_string(fill.oneofMember) +
                         (fill.optionalAtZero ? " optional fields at zero" : ""));
            auto original = newMessage(descriptor);
            droxtest::fillMessage(*original, fill);

            // Every field of the value message is set (one member per oneof).
            std::vector<const pb::FieldDescriptor*> set;
            original->GetReflection()->ListFields(*original, &set);
            // A oneof can hold one member at a time, so each one takes its member count less one
            // off the total: 5 fields with a oneof of 3 members leave 3 set. Only real oneofs are
            // counted, not the synthetic ones protobuf makes for optional fields. The check guards
            // the rest of the test, because a field the filler left unset would not be exercised.
            int expected = descriptor->field_count();
            for (int i = 0; i < descriptor->real_oneof_decl_count(); ++i) {
                expected -= descriptor->oneof_decl(i)->field_count() - 1;
            }
            EXPECT_EQ(static_cast<int>(set.size()), expected);

            const std::string binary = original->SerializeAsString();
            const std::string json = drox::PbBinaryToJsonString(table, binary);
            // The schema name is expected as it stands, since the printer is set to preserve it
            // rather than use lowerCamelCase.
            for (const pb::FieldDescriptor* f : set) {
                EXPECT_NE(json.find("\"" + f->name() + "\""), std::string::npos) << f->name() << "\n" << json;
            }

            const std::string binaryAgain = drox::JsonStringToPbBinary(table, json);
            auto parsed = newMessage(descriptor);
            ASSERT_TRUE(parsed->ParseFromString(binaryAgain));
            // The message comparison comes first because its output shows which field differs; the
            // byte comparison after it is stricter and also covers encoding order and field
            // presence. Printing again then shows that the JSON is stable.
            EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*original, *parsed)) << original->DebugString() << "\nvs\n"
                                                                                  << parsed->DebugString() << "\nJSON\n"
                                                                                  << json;
            EXPECT_EQ(binaryAgain, binary);
            EXPECT_EQ(drox::PbBinaryToJsonString(table, binaryAgain), json);
        }
    }
}

TEST(Convert, PrintsDefaultsEnumNamesAndSchemaFieldNames) {
    // An empty binary is a message with all fields at default, and both strings still appear. The
    // exact text also pins the one-space indent and the final newline.
    EXPECT_EQ(drox::PbBinaryToJsonString("DROX_ACL_IN_TABLE", ""),
              "{\n \"v4_acl_group_id\": \"\",\n \"v6_acl_group_id\": \"\"\n}\n");

    drox::acl_rule::AclRule rule;
    // Only the action is set, so the zero priority and the empty src_tag list appear because
    // defaults are printed.
    rule.set_action(drox::acl_rule::ACTION_PERMIT);
    const std::string json = drox::PbBinaryToJsonString("DROX_ACL_RULE_TABLE", rule.SerializeAsString());
    EXPECT_NE(json.find("\"action\": \"ACTION_PERMIT\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"priority\": 0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"src_tag\": []"), std::string::npos) << json;

    // The one mixed-case value name prints and reads back as it stands.
    drox::route_type::RouteType routeType;
    routeType.add_items()->set_action_type(drox::route_type::ACTION_TYPE_4_to_6);
    const std::string routeTypeJson =
        drox::PbBinaryToJsonString("DROX_ROUTE_TYPE_TABLE", routeType.SerializeAsString());
    EXPECT_NE(routeTypeJson.find("\"ACTION_TYPE_4_to_6\""), std::string::npos) << routeTypeJson;
    EXPECT_EQ(drox::JsonStringToPbBinary("DROX_ROUTE_TYPE_TABLE", routeTypeJson), routeType.SerializeAsString());

    drox::route::Route route;
    // The default JSON name would be meteringClassOr; the schema spelling must survive.
    route.set_metering_class_or(3);
    EXPECT_NE(
        drox::PbBinaryToJsonString("DROX_ROUTE_TABLE", route.SerializeAsString()).find("\"metering_class_or\": 3"),
        std::string::npos);

    // An undeclared enum number has no name and prints as the number.
    EXPECT_NE(drox::PbBinaryToJsonString("DROX_ACL_RULE_TABLE", bytes({0x10, 0x05})).find("\"action\": 5"),
              std::string::npos);
}

TEST(Convert, ParseSettings) {
    drox::acl_rule::AclRule rule;
    // The enum name is given in lower case and is accepted because parsing ignores its case.
    ASSERT_TRUE(
        rule.ParseFromString(drox::JsonStringToPbBinary("DROX_ACL_RULE_TABLE", "{\"action\": \"action_permit\"}")));
    EXPECT_EQ(rule.action(), drox::acl_rule::ACTION_PERMIT);

    EXPECT_EQ(drox::JsonStringToPbBinary("DROX_ACL_RULE_TABLE", "{}"), "");
    // 0x08 0x05 is field 1 with value 5, and 0x18 0x01 is field 3 with value true. Field 2, the
    // action, was not given and takes no bytes.
    EXPECT_EQ(drox::JsonStringToPbBinary("DROX_ACL_RULE_TABLE", "{\"priority\": 5, \"terminating\": true}"),
              bytes({0x08, 0x05, 0x18, 0x01}));
    // The valid priority ahead of the unknown name does not rescue the call: it fails as a whole
    // and returns no partial binary.
    EXPECT_NE(failureOf([] { drox::JsonStringToPbBinary("DROX_ACL_RULE_TABLE", "{\"priority\": 5, \"colour\": 1}"); }),
              "");

    // One enum value name, two numbers, by the field's own enum.
    drox::ha_scope_config::HaScopeConfig config;
    ASSERT_TRUE(config.ParseFromString(
        drox::JsonStringToPbBinary("DROX_HA_SCOPE_CONFIG_TABLE", "{\"desired_ha_state\": \"HA_STATE_ACTIVE\"}")));
    EXPECT_EQ(config.desired_ha_state(), 2);
    drox::ha_scope_state::HaScopeState state;
    ASSERT_TRUE(state.ParseFromString(
        drox::JsonStringToPbBinary("DROX_HA_SCOPE_STATE_TABLE", "{\"ha_state_in_asic\": \"HA_STATE_ACTIVE\"}")));
    EXPECT_EQ(state.ha_state_in_asic(), 10);
}

TEST(Convert, TimestampsReadBackAsPrinted) {
    drox::ha_scope_state::HaScopeState state;
    state.mutable_last_updated_time()->set_seconds(1700000000);
    // 5000 nanoseconds are 5 microseconds, hence the six fraction digits in the expected text.
    state.mutable_last_updated_time()->set_nanos(5000);
    // Calling the mutable accessor is enough to make the field present, with an empty Timestamp
    // inside. It prints as the epoch and must read back as present and empty, or the final byte
    // comparison would fail.
    state.mutable_ha_role_start_time();
    const std::string json = drox::PbBinaryToJsonString("DROX_HA_SCOPE_STATE_TABLE", state.SerializeAsString());
    EXPECT_NE(json.find("\"2023-11-14T22:13:20.000005Z\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"1970-01-01T00:00:00Z\""), std::string::npos) << json;
    EXPECT_EQ(drox::JsonStringToPbBinary("DROX_HA_SCOPE_STATE_TABLE", json), state.SerializeAsString());

    // Any RFC 3339 offset is accepted.
    drox::ha_scope_state::HaScopeState parsed;
    // 23:13:20 at +01:00 is 22:13:20 UTC, the same instant as above.
    ASSERT_TRUE(parsed.ParseFromString(drox::JsonStringToPbBinary(
        "DROX_HA_SCOPE_STATE_TABLE", "{\"last_updated_time\": \"2023-11-14T23:13:20.000005+01:00\"}")));
    EXPECT_EQ(parsed.last_updated_time().seconds(), 1700000000);
    EXPECT_EQ(parsed.last_updated_time().nanos(), 5000);

    EXPECT_NE(failureOf([] {
                  drox::JsonStringToPbBinary("DROX_HA_SET_STATE_TABLE", "{\"last_updated_time\": \"yesterday\"}");
              }),
              "");

    // The ends of the printable range round trip; beyond them the binary is
    // refused rather than printed as text that cannot be read back.
    const struct {
        // Each refused row is one step outside a limit: a second after the last, a second before
        // the first, a nanosecond below zero, and a full 1000000000 nanoseconds where 999999999 is
        // the most allowed.
        int64_t seconds;
        int32_t nanos;
        bool printable;
    } limits[] = {
        {253402300799, 999999999, true},  // 9999-12-31T23:59:59.999999999Z
        {-62135596800, 0, true},          // 0001-01-01T00:00:00Z
        {253402300800, 0, false},        {-62135596801, 0, false}, {0, -1, false}, {0, 1000000000, false},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(std::to_string(limit.seconds) + "s " + std::to_string(limit.nanos) + "ns");
        drox::ha_set_state::HaSetState setState;
        setState.mutable_last_updated_time()->set_seconds(limit.seconds);
        setState.mutable_last_updated_time()->set_nanos(limit.nanos);
        const std::string binary = setState.SerializeAsString();
        if (limit.printable) {
            const std::string printed = drox::PbBinaryToJsonString("DROX_HA_SET_STATE_TABLE", binary);
            EXPECT_EQ(drox::JsonStringToPbBinary("DROX_HA_SET_STATE_TABLE", printed), binary);
        } else {
            // These binaries are well-formed protobuf and pass the parse; the refusal comes from
            // the JSON printer, whose failed status is turned into the exception.
            EXPECT_THROW(drox::PbBinaryToJsonString("DROX_HA_SET_STATE_TABLE", binary), std::runtime_error);
        }
    }
}

TEST(Convert, MalformedBinaryIsRefused) {
    // Each binary breaks one wire-format rule. In 0x18 0xac the last byte has its continuation bit
    // set but nothing follows. In 0x0a 0x05 0x61 a length of 5 is followed by one byte. In the
    // nested case the outer length 2 covers just 0x0a 0x05, so the inner length 5 runs out of its
    // parent. 0x0c is field 1 with wire type 4, an end-group, and 0x02 0x00 carries field number
    // 0.
    const struct {
        const char* what;
        const char* table;
        std::string binary;
    } cases[] = {
        {"truncated varint", "DROX_TUNNEL_TABLE", bytes({0x18, 0xac})},
        {"truncated tag", "DROX_VNET_MAPPING_TABLE", bytes({0x80})},
        {"length past the end", "DROX_ACL_IN_TABLE", bytes({0x0a, 0x05, 0x61})},
        {"nested length past its parent", "DROX_ROUTE_TABLE", bytes({0x1a, 0x02, 0x0a, 0x05, 0x61, 0x61})},
        {"invalid UTF-8 in a string", "DROX_ACL_IN_TABLE", bytes({0x0a, 0x01, 0xff})},
        {"invalid UTF-8 in a repeated string", "DROX_VNET_TABLE", bytes({0x22, 0x02, 0xed, 0xa0})},
        {"invalid UTF-8 in a nested string", "DROX_ROUTE_TYPE_TABLE", bytes({0x0a, 0x03, 0x0a, 0x01, 0xc0})},
        {"end-group tag without a group", "DROX_QOS_TABLE", bytes({0x0c})},
        {"zero field number", "DROX_QOS_TABLE", bytes({0x02, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(failureOf([&] { drox::PbBinaryToJsonString(c.table, c.binary); }), "");
    }
    // The same bytes are fine in a bytes field.
    EXPECT_NO_THROW(drox::PbBinaryToJsonString("DROX_ENI_TABLE", bytes({0x12, 0x01, 0xff})));
}

TEST(Convert, BadJsonIsRefused) {
    // Each text has a single fault. 4294967296 is one more than the largest unsigned 32-bit value.
    // The two oneof members are each valid alone, but JSON input naming both is refused, whereas
    // in a binary the later one replaces the earlier.
    const struct {
        const char* what;
        const char* table;
        std::string json;
    } cases[] = {
        {"not JSON", "DROX_ACL_RULE_TABLE", "{"},
        {"not an object", "DROX_ACL_RULE_TABLE", "[]"},
        {"unknown field", "DROX_ACL_IN_TABLE", "{\"v5_acl_group_id\": \"x\"}"},
        {"wrong kind", "DROX_ACL_RULE_TABLE", "{\"priority\": \"high\"}"},
        {"unknown enum name", "DROX_ACL_RULE_TABLE", "{\"action\": \"ACTION_MAYBE\"}"},
        {"out of range", "DROX_ACL_RULE_TABLE", "{\"priority\": 4294967296}"},
        {"two oneof members", "DROX_ROUTE_TABLE", "{\"vnet\": \"a\", \"appliance\": \"b\"}"},
        {"invalid UTF-8 in a string", "DROX_ACL_IN_TABLE", "{\"v4_acl_group_id\": \"\xff\"}"},
        {"bad base64 in bytes", "DROX_ENI_TABLE", "{\"mac_address\": \"!!\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(failureOf([&] { drox::JsonStringToPbBinary(c.table, c.json); }), "");
    }
}

TEST(Convert, PrintsTheParsedMessageNotTheRawStream) {
    // vnet then appliance: only the last oneof member is kept, so the JSON
    // holds one member and reads back.
    const std::string json =
        drox::PbBinaryToJsonString("DROX_ROUTE_TABLE", bytes({0x12, 0x01, 0x61, 0x22, 0x01, 0x62}));
    EXPECT_EQ(json.find("\"vnet\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"appliance\": \"b\""), std::string::npos) << json;
    // The way back yields only the appliance bytes, so the result is shorter than the input: the
    // round trip preserves the parsed message, not the original stream.
    EXPECT_EQ(drox::JsonStringToPbBinary("DROX_ROUTE_TABLE", json), bytes({0x22, 0x01, 0x62}));

    // A repeated singular field prints once, with its last value.
    const std::string twice = drox::PbBinaryToJsonString("DROX_QOS_TABLE", bytes({0x10, 0x01, 0x10, 0x02}));
    EXPECT_EQ(twice.find("\"bw\": 1"), std::string::npos) << twice;
    EXPECT_NE(twice.find("\"bw\": 2"), std::string::npos) << twice;

    // Undeclared fields are dropped from the JSON.
    EXPECT_EQ(drox::PbBinaryToJsonString("DROX_QOS_TABLE", bytes({0x68, 0x01})),
              drox::PbBinaryToJsonString("DROX_QOS_TABLE", ""));
}

// Calls share the type resolver and the function-local option objects. If this test runs alone,
// the parse options are first built inside the threads, which relies on C++ initialising such
// statics exactly once.
TEST(Convert, ConcurrentCallsAgree) {
    drox::acl_rule::AclRule rule;
    droxtest::fillMessage(rule, {});
    const std::string binary = rule.SerializeAsString();
    const std::string json = drox::PbBinaryToJsonString("DROX_ACL_RULE_TABLE", binary);
    std::vector<std::thread> threads;
    // Threads only count mismatches, and the assertion runs once on the main thread. The counter
    // is atomic because several threads may increment it at the same time.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (drox::PbBinaryToJsonString("DROX_ACL_RULE_TABLE", binary) != json ||
                    drox::JsonStringToPbBinary("DROX_ACL_RULE_TABLE", json) != binary) {
                    ++mismatches;
                }
            }
        });
    }
    // The threads hold references to locals of this test, so all must finish before the count is
    // read and those locals go away.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}
