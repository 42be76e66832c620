// Wire encodings of the generated classes: golden bytes, re-encodings of
// unusual input, and the parse, merge and presence rules behind them.

#include "test_util.h"

#include "acl_group.pb.h"
#include "acl_in.pb.h"
#include "acl_rule.pb.h"
#include "appliance.pb.h"
#include "eni.pb.h"
#include "ha_scope.pb.h"
#include "ha_scope_config.pb.h"
#include "ha_scope_state.pb.h"
#include "ha_set.pb.h"
#include "ha_set_config.pb.h"
#include "meter.pb.h"
#include "meter_rule.pb.h"
#include "pa_validation.pb.h"
#include "prefix_tag.pb.h"
#include "route.pb.h"
#include "route_rule.pb.h"
#include "route_type.pb.h"
#include "routing_appliance.pb.h"
#include "tunnel.pb.h"
#include "types.pb.h"
#include "vnet.pb.h"
#include "vnet_mapping.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace pb = google::protobuf;
using droxtest::bytes;

namespace {

// Checks what the generated classes write and read, byte by byte. goldenCases pairs messages built
// by setters with their expected encoding, and GoldenEncodings compares them in both directions.
// reencodeCases starts from raw input and gives the form it takes after a parse and a
// serialization. The later tests cover input that must be refused, presence, merging and
// ownership. hex renders both sides of a comparison as spaced digits, so a failure shows readable
// bytes.
std::string hex(const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// A negative enum is sign-extended: tag, nine 0xff, one 0x01.
std::string minusOne(int tag) {
    // Ten bytes carry 64 bits: nine groups of 7 make 63, and the last byte adds one. The same
    // bytes mean the largest uint64, so the metering_class case uses this helper too. The tag must
    // fit one byte, which holds for field numbers up to 15.
    std::string out(1, static_cast<char>(tag));
    out.append(9, '\xff');
    out.push_back('\x01');
    return out;
}

std::unique_ptr<pb::Message> newMessage(const std::string& fullName) {
    const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    EXPECT_NE(d, nullptr) << fullName;
    return droxtest::newMessage(d);
}

// T must be spelled out at the call; it fixes the parameter type of the generic lambda passed as
// fill. The result is a builder that keeps a copy of fill and makes a new message each time it is
// called.
template <typename T>
std::function<std::unique_ptr<pb::Message>()> make(std::function<void(T&)> fill) {
    return [fill] {
        auto m = std::make_unique<T>();
        fill(*m);
        return std::unique_ptr<pb::Message>(std::move(m));
    };
}

// build runs when the test reaches the case, so the table holds recipes and not live messages.
// wire is both the expected output and the input of the parse back.
struct GoldenCase {
    const char* what;
    std::function<std::unique_ptr<pb::Message>()> build;
    std::string wire;
};

using namespace drox;

// Deprecated fields travel like all others and are set here on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const std::vector<GoldenCase>& goldenCases() {
    // A tag is the field number times 8 plus the wire type: 0x0d is field 1 as fixed32, 0x2a is
    // field 5 with a length. Fields without presence vanish at their default, so terminating false
    // gives no bytes. Optional fields, oneof members and submessages are written once set, even
    // when zero or empty.
    static const std::vector<GoldenCase> cases = {
        {"IpAddress ipv4 0 is present", make<types::IpAddress>([](auto& m) { m.set_ipv4(0); }),
         bytes({0x0d, 0, 0, 0, 0})},
        {"IpAddress ipv4 little-endian", make<types::IpAddress>([](auto& m) { m.set_ipv4(0xc0000201); }),
         bytes({0x0d, 0x01, 0x02, 0x00, 0xc0})},
        {"IpAddress unset", make<types::IpAddress>([](auto&) {}), ""},
        {"AclRule terminating false", make<acl_rule::AclRule>([](auto& m) { m.set_terminating(false); }), ""},
        {"AclRule terminating true", make<acl_rule::AclRule>([](auto& m) { m.set_terminating(true); }), bytes({24, 1})},
        {"AclRule undeclared action 5", make<acl_rule::AclRule>([](auto& m) { m.set_action(acl_rule::Action(5)); }),
         bytes({0x10, 0x05})},
        {"AclRule number order, protocol packed", make<acl_rule::AclRule>([](auto& m) {
             // The setters run out of order; the output follows the numbers 1, 4, 5, 8, 9. Both
             // protocols share one tag, 22 02 06 11. The port gives 42 04 12 02 10 50: field 8
             // with 4 bytes, holding a range of 2 bytes whose max is 80 (0x50).
             m.add_src_tag("a");
             m.add_protocol(6);
             m.add_protocol(17);
             m.add_src_addr()->mutable_ip()->set_ipv4(1);
             m.add_dst_port()->mutable_range()->set_max(80);
             m.set_priority(1);
         }),
         bytes({0x08, 0x01, 0x22, 0x02, 0x06, 0x11, 0x2a, 0x07, 0x0a, 0x05, 0x0d, 0x01,
                0,    0,    0,    0x42, 0x04, 0x12, 0x02, 0x10, 0x50, 0x4a, 0x01, 0x61})},
        {"AclInKey all default", make<acl_in::AclInKey>([](auto& m) { m.set_stage(0); }), ""},
        {"AclGroup empty guid is present", make<acl_group::AclGroup>([](auto& m) { m.mutable_guid(); }),
         bytes({0x12, 0x00})},
        {"Appliance optional empty string",
         make<appliance::Appliance>([](auto& m) { m.set_outbound_direction_lookup(""); }), bytes({0x22, 0x00})},
        {"Appliance trusted_vnis packed", make<appliance::Appliance>([](auto& m) {
             // 300 is 2 * 128 + 44, so the low 7 bits with the continuation bit make 0xac and the
             // rest 0x02. With the 1 before it the packed payload is 3 bytes.
             m.add_trusted_vnis(1);
             m.add_trusted_vnis(300);
         }),
         bytes({0x2a, 0x03, 0x01, 0xac, 0x02})},
        {"Eni trusted_vnis packed", make<eni::Eni>([](auto& m) { m.add_trusted_vnis(1); }), bytes({0x6a, 0x01, 0x01})},
        {"Eni optional bool false",
         make<eni::Eni>([](auto& m) { m.set_disable_fast_path_icmp_flow_redirection(false); }), bytes({0x58, 0x00})},
        {"Eni admin_state unspecified", make<eni::Eni>([](auto& m) { m.set_admin_state(eni::STATE_UNSPECIFIED); }), ""},
        {"Eni admin_state -1", make<eni::Eni>([](auto& m) { m.set_admin_state(eni::State(-1)); }), minusOne(0x28)},
        {"VnetMapping routing_type two-byte tag",
         make<vnet_mapping::VnetMapping>([](auto& m) { m.set_routing_type(route_type::ROUTING_TYPE_VNET); }),
         bytes({0x80, 0x01, 0x02})},
        {"VnetMapping metering_class max",
         make<vnet_mapping::VnetMapping>([](auto& m) { m.set_metering_class(std::numeric_limits<uint64_t>::max()); }),
         minusOne(0x20)},
        {"VnetMapping metering_class 0 is present",
         make<vnet_mapping::VnetMapping>([](auto& m) { m.set_metering_class(0); }), bytes({0x20, 0x00})},
        {"VnetMappingKey vnet before ip_address", make<vnet_mapping::VnetMappingKey>([](auto& m) {
             m.set_ip_address("b");
             m.set_vnet("a");
         }),
         bytes({0x0a, 0x01, 0x61, 0x12, 0x01, 0x62})},
        {"HaSet probe fail threshold", make<ha_set::HaSet>([](auto& m) { m.set_dp_channel_probe_fail_threshold(3); }),
         bytes({0x70, 0x03})},
        {"HaScopeState empty Timestamp is present",
         make<ha_scope_state::HaScopeState>([](auto& m) { m.mutable_last_updated_time(); }), bytes({0x0a, 0x00})},
        {"HaScopeState Timestamp cleared", make<ha_scope_state::HaScopeState>([](auto& m) {
             // The mutable_ call alone makes the field present, as the case before shows; clear_
             // takes the presence away again, not just the content.
             m.mutable_last_updated_time();
             m.clear_last_updated_time();
         }),
         ""},
        {"HaScopeConfig repeated string with empty element", make<ha_scope_config::HaScopeConfig>([](auto& m) {
             // An empty singular string without presence is left out, but an empty element of a
             // repeated field is kept as 22 00, since dropping it would change the count.
             m.set_version("");
             m.add_approved_pending_operation_ids("a");
             m.add_approved_pending_operation_ids("");
         }),
         bytes({0x22, 0x01, 0x61, 0x22, 0x00})},
        {"HaScopeConfigKey vdpu_id only", make<ha_scope_config::HaScopeConfigKey>([](auto& m) { m.set_vdpu_id("x"); }),
         bytes({0x12, 0x01, 0x78})},
        {"HaScopeConfig undeclared desired state", make<ha_scope_config::HaScopeConfig>([](auto& m) {
             // Proto3 enums are open, so a number without a declared name is stored and written
             // like any other.
             m.set_desired_ha_state(ha_scope_config::DesiredHaState(4));
         }),
         bytes({0x18, 0x04})},
        {"HaScope ha_role -1", make<ha_scope::HaScope>([](auto& m) { m.set_ha_role(types::HaRole(-1)); }),
         minusOne(0x18)},
        {"Route routing_type", make<route::Route>([](auto& m) { m.set_routing_type(route_type::ROUTING_TYPE_VNET); }),
         bytes({0x50, 0x02})},
        {"Route optional tunnel empty", make<route::Route>([](auto& m) { m.set_tunnel(""); }), bytes({0x62, 0x00})},
        {"Route oneof vnet empty", make<route::Route>([](auto& m) { m.set_vnet(""); }), bytes({0x12, 0x00})},
        {"Route deprecated action_type",
         make<route::Route>([](auto& m) { m.set_action_type(route_type::ROUTING_TYPE_DIRECT); }), bytes({0x08, 0x01})},
        {"Route undeclared routing_type 42",
         make<route::Route>([](auto& m) { m.set_routing_type(route_type::RoutingType(42)); }), bytes({0x50, 42})},
        {"Route underlay_sip empty", make<route::Route>([](auto& m) { m.mutable_underlay_sip(); }),
         bytes({0x5a, 0x00})},
        {"RouteTypeItem explicit encap unspecified", make<route_type::RouteTypeItem>([](auto& m) {
             // Both are set to zero, but encap_type alone has presence, so action_type leaves no
             // bytes.
             m.set_action_type(route_type::ACTION_TYPE_UNSPECIFIED);
             m.set_encap_type(route_type::ENCAP_TYPE_UNSPECIFIED);
         }),
         bytes({0x18, 0x00})},
        {"VnetDirect overlay_ip empty", make<route::VnetDirect>([](auto& m) { m.mutable_overlay_ip(); }),
         bytes({0x12, 0x00})},
        {"RouteType three items in order", make<route_type::RouteType>([](auto& m) {
             // The middle item is empty and still takes its place as 0a 00, so count and order
             // survive.
             m.add_items()->set_vni(1);
             m.add_items();
             m.add_items()->set_action_name("c");
         }),
         bytes({0x0a, 0x02, 0x20, 0x01, 0x0a, 0x00, 0x0a, 0x03, 0x0a, 0x01, 0x63})},
        {"RouteRuleKey vni 0 not written", make<route_rule::RouteRuleKey>([](auto& m) { m.set_tag("t"); }),
         bytes({0x22, 0x01, 0x74})},
        {"Meter rx only", make<meter::Meter>([](auto& m) { m.set_rx_counter(2); }), bytes({0x18, 0x02})},
        {"Meter metadata empty", make<meter::Meter>([](auto& m) { m.set_metadata(""); }), bytes({0x0a, 0x00})},
        {"PaValidationKey vni", make<pa_validation::PaValidationKey>([](auto& m) { m.set_vni(1); }),
         bytes({0x08, 0x01})},
        {"Tunnel vni 300", make<tunnel::Tunnel>([](auto& m) { m.set_vni(300); }), bytes({0x18, 0xac, 0x02})},
        {"Tunnel metering_class_or 0", make<tunnel::Tunnel>([](auto& m) { m.set_metering_class_or(0); }),
         bytes({0x20, 0x00})},
        {"Tunnel encap_type -1", make<tunnel::Tunnel>([](auto& m) { m.set_encap_type(route_type::EncapType(-1)); }),
         minusOne(0x10)},
        {"TunnelKey name", make<tunnel::TunnelKey>([](auto& m) { m.set_tunnel_name("t1"); }),
         bytes({0x0a, 0x02, 0x74, 0x31})},
        {"MeterKey 2^40", make<meter::MeterKey>([](auto& m) {
             // 2^40 takes six varint bytes: five groups of 7 zero bits cover 35 bits, and 2^40 /
             // 2^35 = 32 is the final 0x20.
             m.set_eni("e");
             m.set_metering_class_id(uint64_t(1) << 40);
         }),
         bytes({0x0a, 0x01, 0x65, 0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20})},
        {"MeterRule empty ip_prefix", make<meter_rule::MeterRule>([](auto& m) { m.mutable_ip_prefix(); }),
         bytes({0x12, 0x00})},
        {"RoutingAppliance empty guid",
         make<routing_appliance::RoutingAppliance>([](auto& m) { m.mutable_appliance_guid(); }), bytes({0x0a, 0x00})},
        {"PrefixTag empty element", make<prefix_tag::PrefixTag>([](auto& m) {
             m.set_ip_version(types::IP_VERSION_IPV4);
             m.add_prefix_list();
         }),
         bytes({0x08, 0x01, 0x12, 0x00})},
    };
    return cases;
}
#pragma GCC diagnostic pop

// input may have any order or form that parses; output is what the same message writes afterwards.
// The type is given by name, as nothing here is built through setters.
struct ReencodeCase {
    const char* what;
    const char* message;
    std::string input;
    std::string output;
};

const std::vector<ReencodeCase>& reencodeCases() {
    // Unknown fields, whether by number or by wire type, are kept and written after the known
    // ones, so field 11 of VnetMapping follows field 16. Repeated occurrences of a singular field
    // merge for messages and replace for scalars: the two 7-byte ip_prefix parts of MeterRule
    // become one of 14 bytes, 0x0e. A later oneof member drops a different earlier one.
    static const std::vector<ReencodeCase> cases = {
        {"AclRule in declaration order is written in number order", "drox.acl_rule.AclRule",
         bytes({0x4a, 0x01, 0x61, 0x2a, 0x00}), bytes({0x2a, 0x00, 0x4a, 0x01, 0x61})},
        {"unpacked protocol is written packed", "drox.acl_rule.AclRule",
         bytes({0x20, 0x06, 0x22, 0x01, 0x11, 0x20, 0x01}), bytes({0x22, 0x03, 0x06, 0x11, 0x01})},
        {"Appliance unpacked trusted_vnis", "drox.appliance.Appliance", bytes({0x28, 0x01, 0x28, 0xac, 0x02}),
         bytes({0x2a, 0x03, 0x01, 0xac, 0x02})},
        {"Eni unpacked trusted_vnis", "drox.eni.Eni", bytes({0x68, 0x01}), bytes({0x6a, 0x01, 0x01})},
        {"Eni undeclared eni_mode kept", "drox.eni.Eni", bytes({0x60, 0x07}), bytes({0x60, 0x07})},
        {"VnetMapping field 11 goes after field 16", "drox.vnet_mapping.VnetMapping",
         bytes({0x58, 0x05, 0x80, 0x01, 0x02}), bytes({0x80, 0x01, 0x02, 0x58, 0x05})},
        {"bool 2 reads as true", "drox.ha_scope.HaScope", bytes({0x10, 0x02}), bytes({0x10, 0x01})},
        {"last oneof member wins", "drox.route.Route", bytes({0x12, 0x01, 0x61, 0x22, 0x01, 0x62}),
         bytes({0x22, 0x01, 0x62})},
        {"repeated oneof message merges", "drox.route.Route",
         bytes({0x1a, 0x03, 0x0a, 0x01, 0x61, 0x1a, 0x02, 0x12, 0x00}),
         bytes({0x1a, 0x05, 0x0a, 0x01, 0x61, 0x12, 0x00})},
        {"RouteRuleKey prefix then tag", "drox.route_rule.RouteRuleKey", bytes({0x1a, 0x01, 0x61, 0x22, 0x01, 0x62}),
         bytes({0x22, 0x01, 0x62})},
        {"Route undeclared number after declared", "drox.route.Route", bytes({0x68, 0x01, 0x50, 0x02}),
         bytes({0x50, 0x02, 0x68, 0x01})},
        {"Route routing_type with wrong wire type is unknown", "drox.route.Route", bytes({0x52, 0x01, 0x02}),
         bytes({0x52, 0x01, 0x02})},
        {"ipv4 then ipv6 leaves ipv6", "drox.types.IpAddress", bytes({0x0d, 1, 2, 3, 4, 0x12, 0x01, 0x61}),
         bytes({0x12, 0x01, 0x61})},
        {"ipv6 then ipv4 leaves ipv4", "drox.types.IpAddress", bytes({0x12, 0x01, 0x61, 0x0d, 1, 2, 3, 4}),
         bytes({0x0d, 1, 2, 3, 4})},
        {"singular message occurrences merge", "drox.meter_rule.MeterRule",
         bytes({0x12, 0x07, 0x0a, 0x05, 0x0d, 1, 0, 0, 0, 0x12, 0x07, 0x12, 0x05, 0x0d, 2, 0, 0, 0}),
         bytes({0x12, 0x0e, 0x0a, 0x05, 0x0d, 1, 0, 0, 0, 0x12, 0x05, 0x0d, 2, 0, 0, 0})},
        {"last singular scalar wins", "drox.tunnel.Tunnel", bytes({0x18, 0x01, 0x18, 0x02}), bytes({0x18, 0x02})},
        {"invalid UTF-8 in bytes parses", "drox.types.Guid", bytes({0x0a, 0x02, 0xff, 0xfe}),
         bytes({0x0a, 0x02, 0xff, 0xfe})},
        {"Eni mac_address takes any bytes", "drox.eni.Eni", bytes({0x12, 0x01, 0xff}), bytes({0x12, 0x01, 0xff})},
    };
    return cases;
}

}  // namespace

TEST(Wire, GoldenEncodings) {
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.what);
        const auto message = c.build();
        const std::string wire = message->SerializeAsString();
        EXPECT_EQ(hex(wire), hex(c.wire));

        // Filled from the expected bytes and not from wire, so reading is checked on its own even
        // when writing went wrong.
        const auto parsed = newMessage(message->GetDescriptor()->full_name());
        ASSERT_TRUE(parsed->ParseFromString(c.wire));
        // Equals treats a field set to its default as different from one that is not set, so lost
        // presence fails here.
        EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*message, *parsed)) << parsed->DebugString();
        EXPECT_EQ(hex(parsed->SerializeAsString()), hex(c.wire));
    }
}

TEST(Wire, ParsedInputIsReencodedCanonically) {
    for (const ReencodeCase& c : reencodeCases()) {
        SCOPED_TRACE(c.what);
        const auto message = newMessage(c.message);
        ASSERT_TRUE(message->ParseFromString(c.input));
        EXPECT_EQ(hex(message->SerializeAsString()), hex(c.output));
    }
}

TEST(Wire, MalformedInputFailsToParse) {
    // 0xac has its continuation bit set and nothing after it; length 5 is followed by one byte; a
    // fixed32 needs four bytes and gets two. The other cases put broken UTF-8 into string fields,
    // which a proto3 parse refuses: 0xc3 opens a two-byte character that 0x28 cannot complete.
    // Bytes fields such as the one in Guid accept such data, as the table above shows.
    const struct {
        const char* what;
        const char* message;
        std::string input;
    } cases[] = {
        {"truncated varint", "drox.tunnel.Tunnel", bytes({0x18, 0xac})},
        {"length past the end", "drox.tunnel.TunnelKey", bytes({0x0a, 0x05, 0x61})},
        {"truncated fixed32", "drox.types.IpAddress", bytes({0x0d, 0x01, 0x02})},
        {"invalid UTF-8 in Eni.eni_id", "drox.eni.Eni", bytes({0x0a, 0x01, 0xff})},
        {"invalid UTF-8 in AclRule.src_tag", "drox.acl_rule.AclRule", bytes({0x4a, 0x02, 0xc3, 0x28})},
        {"invalid UTF-8 in a oneof string", "drox.route_rule.RouteRuleKey", bytes({0x1a, 0x01, 0x80})},
        {"invalid UTF-8 in an optional string", "drox.vnet_mapping.VnetMapping", bytes({0x7a, 0x01, 0xfe})},
        {"invalid UTF-8 in a nested message", "drox.route.Route", bytes({0x1a, 0x03, 0x0a, 0x01, 0xff})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(newMessage(c.message)->ParseFromString(c.input));
    }
}

TEST(Wire, ExplicitPresenceSurvivesParseAndClear) {
    meter::Meter meterMsg;
    ASSERT_TRUE(meterMsg.ParseFromString(bytes({0x0a, 0x00})));
    EXPECT_TRUE(meterMsg.has_metadata());
    // ParseFromString clears the message first, so empty input removes the presence left by the
    // parse before.
    ASSERT_TRUE(meterMsg.ParseFromString(""));
    EXPECT_FALSE(meterMsg.has_metadata());

    tunnel::Tunnel tunnelMsg;
    ASSERT_TRUE(tunnelMsg.ParseFromString(bytes({0x20, 0x00})));
    EXPECT_TRUE(tunnelMsg.has_metering_class_or());
    tunnelMsg.Clear();
    EXPECT_FALSE(tunnelMsg.has_metering_class_or());

    route::Route routeMsg;
    // An empty string still selects the oneof member: the case records presence, not the content.
    ASSERT_TRUE(routeMsg.ParseFromString(bytes({0x12, 0x00})));
    EXPECT_EQ(routeMsg.RoutingTypeData_case(), route::Route::kVnet);
    // 0x52 is field 10 with a length, but routing_type is a varint, so the value goes to the
    // unknown fields and the getter returns the default.
    ASSERT_TRUE(routeMsg.ParseFromString(bytes({0x52, 0x01, 0x02})));
    EXPECT_EQ(routeMsg.routing_type(), 0);

    ha_scope_config::HaScopeConfigKey key;
    ASSERT_TRUE(key.ParseFromString(bytes({0x12, 0x01, 0x78})));
    EXPECT_EQ(key.ha_scope_id(), "");
    EXPECT_EQ(key.vdpu_id(), "x");

    // Numbers 1 to 5 of HaSetConfig read the same as HaSet.
    ha_set_config::HaSetConfig config;
    config.set_version("v1");
    config.mutable_vip_v4()->set_ipv4(7);
    config.mutable_vip_v6()->set_ipv6("::1");
    config.set_owner(types::OWNER_SWITCH);
    config.set_scope(types::SCOPE_ENI);
    ha_set::HaSet set;
    // The wire holds field numbers and wire types but no message name, so another type can read it
    // where those agree.
    ASSERT_TRUE(set.ParseFromString(config.SerializeAsString()));
    EXPECT_EQ(set.version(), "v1");
    EXPECT_EQ(set.vip_v4().ipv4(), 7u);
    EXPECT_EQ(set.vip_v6().ipv6(), "::1");
    EXPECT_EQ(set.owner(), types::OWNER_SWITCH);
    EXPECT_EQ(set.scope(), types::SCOPE_ENI);
}

TEST(Wire, MergeRules) {
    tunnel::Tunnel target;
    target.add_endpoints()->set_ipv4(1);
    target.set_encap_type(route_type::ENCAP_TYPE_VXLAN);
    target.set_vni(5);
    tunnel::Tunnel source;
    source.add_endpoints()->set_ipv4(2);
    source.set_metering_class_or(0);
    // Repeated fields append. Singular fields without presence are copied when non-zero in the
    // source, so its unset encap_type and vni leave VXLAN and 5 alone; metering_class_or has
    // presence and is carried over even at 0.
    target.MergeFrom(source);
    ASSERT_EQ(target.endpoints_size(), 2);
    EXPECT_EQ(target.endpoints(1).ipv4(), 2u);
    EXPECT_EQ(target.encap_type(), route_type::ENCAP_TYPE_VXLAN);
    EXPECT_EQ(target.vni(), 5u);
    EXPECT_TRUE(target.has_metering_class_or());

    eni::Eni eniTarget;
    eniTarget.set_eni_mode(eni::MODE_FNIC);
    eniTarget.set_admin_state(eni::STATE_ENABLED);
    eni::Eni eniSource;
    eniSource.set_eni_mode(eni::MODE_UNSPECIFIED);
    eniSource.set_admin_state(eni::STATE_UNSPECIFIED);
    // The same zero in two fields: eni_mode has presence, so UNSPECIFIED overwrites MODE_FNIC,
    // while admin_state has none and counts as not set.
    eniTarget.MergeFrom(eniSource);
    EXPECT_TRUE(eniTarget.has_eni_mode());
    EXPECT_EQ(eniTarget.eni_mode(), eni::MODE_UNSPECIFIED);
    EXPECT_EQ(eniTarget.admin_state(), eni::STATE_ENABLED);

    vnet::Vnet vnetTarget;
    vnetTarget.add_peer_list("a");
    vnet::Vnet vnetSource;
    vnetSource.add_peer_list("b");
    vnetSource.add_address_space()->mutable_mask()->set_ipv4(3);
    vnetTarget.MergeFrom(vnetSource);
    ASSERT_EQ(vnetTarget.peer_list_size(), 2);
    EXPECT_EQ(vnetTarget.peer_list(0), "a");
    EXPECT_EQ(vnetTarget.peer_list(1), "b");
    EXPECT_EQ(vnetTarget.address_space_size(), 1);

    routing_appliance::RoutingAppliance raTarget;
    raTarget.set_vni(9);
    routing_appliance::RoutingAppliance raSource;
    raSource.mutable_appliance_guid()->set_value("g");
    // The target gains the submessage it did not have, and the source's vni of 0 leaves the 9
    // alone.
    raTarget.MergeFrom(raSource);
    EXPECT_EQ(raTarget.appliance_guid().value(), "g");
    EXPECT_EQ(raTarget.vni(), 9u);

    const std::string before = target.SerializeAsString();
    // A copy clears the target and then merges, so copying onto itself must do nothing or the
    // content would be lost. Merging into itself is refused instead, as the last test shows.
    target.CopyFrom(target);
    EXPECT_EQ(target.SerializeAsString(), before);
}

TEST(Wire, OneofOwnershipHandOver) {
    types::ValueOrRange vr;
    vr.set_value(4);
    vr.set_allocated_range(new types::Range());  // ownership passes to vr
    EXPECT_EQ(vr.value_or_range_case(), types::ValueOrRange::kRange);
    // Null clears the oneof and frees the range that vr owned.
    vr.set_allocated_range(nullptr);
    EXPECT_EQ(vr.value_or_range_case(), types::ValueOrRange::VALUE_OR_RANGE_NOT_SET);

    pb::Arena arena;
    // Owned by the arena, so it must not be deleted or put in a unique_ptr, and it is valid as
    // long as the arena lives.
    auto* onArena = pb::Arena::CreateMessage<route::Route>(&arena);
    onArena->set_allocated_vnet_direct(new route::VnetDirect());  // copied onto the arena, heap one freed
    EXPECT_EQ(onArena->RoutingTypeData_case(), route::Route::kVnetDirect);
    // The member lives on the arena, so clearing resets the case while its memory goes with the
    // arena.
    onArena->clear_RoutingTypeData();
    EXPECT_EQ(onArena->RoutingTypeData_case(), route::Route::ROUTINGTYPEDATA_NOT_SET);
}

// The library keeps the runtime's debug checks: merging a message into itself
// is caught (the runtime's fatal handling throws) instead of silently
// duplicating its repeated fields.
TEST(Wire, MergeIntoItselfIsCaught) {
    // Keeps the fatal log line out of the output until the end of the test; the exception is still
    // thrown.
    pb::LogSilencer silence;
    acl_rule::AclRule rule;
    rule.add_protocol(6);
    try {
        rule.MergeFrom(rule);
        // Reached when MergeFrom returns normally, which means the runtime's debug check did not
        // run.
        ADD_FAILURE() << "no check fired";
    } catch (const std::exception& e) {
        // The text ties the exception to the self-merge check, so a different one does not pass.
        // It quotes the condition as the generated code spells it, variable names included.
        EXPECT_NE(std::string(e.what()).find("CHECK failed: (&from) != (_this)"), std::string::npos) << e.what();
    }
}
