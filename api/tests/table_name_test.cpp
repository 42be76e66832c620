// Table name to type URL: the examples, the failures, long names, and a
// comparison with the regular expression the rule is defined by.

#include "test_util.h"

#include "droxapi/droxapi.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

// Pins down how a table name becomes a type URL, through the C++ functions in drox and the C
// function of the same name. Group 1 is the text before the first underscore, group 2 the
// non-empty text between that underscore and the final _TABLE. The URL is zuvex/, both groups in
// lower case, and group 2 again in CamelCase. Fixed names come first, then very long ones, then
// random ones checked against std::regex, and last the buffer rules of the C function.
struct NameCase {
    std::string name;
    std::string url;
};

// Gives the exception text, or "(no failure)" for a name that converts, so a wrongly accepted name
// shows up as a readable mismatch.
std::string invalid(const std::string& name) {
    return droxtest::failureOf([&] { drox::TableNameToTypeUrl(name); }, "(no failure)");
}

}  // namespace

// DROX_VNET_MAPPING_TABLE splits into DROX and VNET_MAPPING and gives
// drox.vnet_mapping.VnetMapping. An underscore is dropped from the CamelCase part and starts a new
// word, so A__B becomes AB. The last _TABLE alone is the suffix, so DROX_TABLE_TABLE has TABLE as
// group 2.
TEST(TableName, ExamplesGiveTheirTypeUrls) {
    const NameCase cases[] = {
        {"DROX_VNET_MAPPING_TABLE", "zuvex/drox.vnet_mapping.VnetMapping"},
        {"Drox_vnet_Mapping_TABLE", "zuvex/drox.vnet_mapping.VnetMapping"},
        {"DROX_VNET_TABLE_TABLE", "zuvex/drox.vnet_table.VnetTable"},
        {"DROX_V4_ROUTE_TABLE", "zuvex/drox.v4_route.V4Route"},
        {"DROX_A__B_TABLE", "zuvex/drox.a__b.AB"},
        {"X_1B_TABLE", "zuvex/x.1b.1b"},
        {"_VNET_TABLE", "zuvex/.vnet.Vnet"},
        {"DROX_X_TABLE", "zuvex/drox.x.X"},
        {"DROX__X_TABLE", "zuvex/drox._x.X"},
        {"DROX_X__TABLE", "zuvex/drox.x_.X"},
        {"DROX_TABLE_TABLE", "zuvex/drox.table.Table"},
        {"D\nR_X_TABLE", "zuvex/d\nr.x.X"},                          // group 1 is any run without '_'
        {"DROX_\xc3\x89T_TABLE", "zuvex/drox.\xc3\x89t.\xc3\x89t"},  // only ASCII letters change case
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(drox::TableNameToTypeUrl(c.name), c.url) << c.name;
    }
}

// The suffix is case-sensitive and must end the name. DROX_TABLE and DROX__TABLE fail because
// nothing is left for group 2. A line feed or carriage return is refused in group 2, though group
// 1 may hold a line feed.
TEST(TableName, NamesOutsideTheRuleFailWithTheName) {
    const std::string names[] = {
        "DROX_TABLE",
        "drox_vnet_table",
        "DROX_VNET_TABLE ",
        "DROX_VNET_table",
        "",
        "_TABLE",
        "DROX__TABLE",
        "DROXVNETTABLE",
        "DROX_VNET_TABLE\n",
        "DROX_VN\nET_TABLE",
        "DROX_VN\rET_TABLE",
        " DROX_VNET_TABLEX",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(invalid(name), "Invalid table name: " + name);
    }
}

TEST(TableName, CanonicalTablesResolveExceptSharedTypes) {
    const struct {
        const char* table;
        const char* url;
        // Whether the URL names a message of the pool. If not, the name still gives a URL and it
        // is the conversions that fail.
        bool resolves;
    } cases[] = {
        {"DROX_ACL_GROUP_TABLE", "zuvex/drox.acl_group.AclGroup", true},
        {"DROX_ACL_IN_TABLE", "zuvex/drox.acl_in.AclIn", true},
        {"DROX_ACL_OUT_TABLE", "zuvex/drox.acl_out.AclOut", true},
        {"DROX_ACL_RULE_TABLE", "zuvex/drox.acl_rule.AclRule", true},
        {"DROX_APPLIANCE_TABLE", "zuvex/drox.appliance.Appliance", true},
        {"DROX_ENI_TABLE", "zuvex/drox.eni.Eni", true},
        {"DROX_ENI_ROUTE_TABLE", "zuvex/drox.eni_route.EniRoute", true},
        {"DROX_HA_SCOPE_TABLE", "zuvex/drox.ha_scope.HaScope", true},
        {"DROX_HA_SCOPE_CONFIG_TABLE", "zuvex/drox.ha_scope_config.HaScopeConfig", true},
        {"DROX_HA_SCOPE_STATE_TABLE", "zuvex/drox.ha_scope_state.HaScopeState", true},
        {"DROX_HA_SET_TABLE", "zuvex/drox.ha_set.HaSet", true},
        {"DROX_HA_SET_CONFIG_TABLE", "zuvex/drox.ha_set_config.HaSetConfig", true},
        {"DROX_HA_SET_STATE_TABLE", "zuvex/drox.ha_set_state.HaSetState", true},
        {"DROX_METER_TABLE", "zuvex/drox.meter.Meter", true},
        {"DROX_METER_POLICY_TABLE", "zuvex/drox.meter_policy.MeterPolicy", true},
        {"DROX_METER_RULE_TABLE", "zuvex/drox.meter_rule.MeterRule", true},
        {"DROX_PA_VALIDATION_TABLE", "zuvex/drox.pa_validation.PaValidation", true},
        {"DROX_PREFIX_TAG_TABLE", "zuvex/drox.prefix_tag.PrefixTag", true},
        {"DROX_QOS_TABLE", "zuvex/drox.qos.Qos", true},
        {"DROX_ROUTE_TABLE", "zuvex/drox.route.Route", true},
        {"DROX_ROUTE_GROUP_TABLE", "zuvex/drox.route_group.RouteGroup", true},
        {"DROX_ROUTE_RULE_TABLE", "zuvex/drox.route_rule.RouteRule", true},
        {"DROX_ROUTE_TYPE_TABLE", "zuvex/drox.route_type.RouteType", true},
        {"DROX_ROUTING_APPLIANCE_TABLE", "zuvex/drox.routing_appliance.RoutingAppliance", true},
        {"DROX_TUNNEL_TABLE", "zuvex/drox.tunnel.Tunnel", true},
        {"DROX_TYPES_TABLE", "zuvex/drox.types.Types", false},
        {"DROX_VNET_TABLE", "zuvex/drox.vnet.Vnet", true},
        {"DROX_VNET_MAPPING_TABLE", "zuvex/drox.vnet_mapping.VnetMapping", true},
        // Matches the rule but names no message of the pool.
        {"_VNET_TABLE", "zuvex/.vnet.Vnet", false},
        {"XDROX_VNET_TABLE", "zuvex/xdrox.vnet.Vnet", false},
        {"DROX_ACL_RULE_KEY_TABLE", "zuvex/drox.acl_rule_key.AclRuleKey", false},
        {"DROX_NO_SUCH_TABLE", "zuvex/drox.no_such.NoSuch", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(drox::TableNameToTypeUrl(c.table), c.url);
        if (c.resolves) {
            EXPECT_NO_THROW(drox::PbBinaryToJsonString(c.table, ""));
            EXPECT_EQ(drox::JsonStringToPbBinary(c.table, "{}"), "");
        } else {
            // TableNameToTypeUrl accepts this name just above, so the failure comes from looking
            // up the type.
            EXPECT_THROW(drox::PbBinaryToJsonString(c.table, ""), std::runtime_error);
            EXPECT_THROW(drox::JsonStringToPbBinary(c.table, "{}"), std::runtime_error);
        }
    }
}

TEST(TableName, VeryLongNamesNeitherCrashNorSlowDown) {
    const std::string body(100000, 'A');
    const std::string url = drox::TableNameToTypeUrl("DROX_" + body + "_TABLE");
    // One word of 100000 letters: its first letter stays upper case and the other 99999 are
    // lowered.
    EXPECT_EQ(url, "zuvex/drox." + std::string(100000, 'a') + ".A" + std::string(99999, 'a'));

    const std::string noSuffix = "DROX_" + body;
    EXPECT_EQ(invalid(noSuffix), "Invalid table name: " + noSuffix);

    const std::string noUnderscore(100000, 'D');
    EXPECT_EQ(invalid(noUnderscore + "TABLE"), "Invalid table name: " + noUnderscore + "TABLE");

    // Underscores everywhere: group 2 vanishes from the CamelCase part.
    const std::string underscores(100000, '_');
    // The first of the 100000 underscores is the separator, so group 2 keeps 99999 of them and the
    // last part of the URL is empty.
    EXPECT_EQ(drox::TableNameToTypeUrl("D" + underscores + "_TABLE"), "zuvex/d." + underscores.substr(1) + ".");

    // The line feed is the last character of group 2, so a scan has to cover the whole group to
    // find it.
    const std::string lineFeedAtEnd = "DROX_" + body + "\n_TABLE";
    EXPECT_THROW(drox::TableNameToTypeUrl(lineFeedAtEnd), std::runtime_error);

    // The conversions fail cleanly on such a name too.
    EXPECT_THROW(drox::PbBinaryToJsonString("DROX_" + body + "_TABLE", ""), std::runtime_error);
    EXPECT_THROW(drox::JsonStringToPbBinary("DROX_" + body, "{}"), std::runtime_error);
}

// On short names the library's scan must agree with the pattern it stands in
// for, compiled here with the standard library.
TEST(TableName, AgreesWithThePatternOnShortNames) {
    const std::regex pattern("^([^_]*)_(.+)_TABLE$");
    // Pieces of the suffix, separators and line ends make near misses common; six pieces give at
    // most 36 characters. The NUL needs the count constructor, since a literal would be read as an
    // empty string.
    const std::string pieces[] = {"_", "_TABLE", "TABLE", "_TABL", "A", "b", "9", "\n", "\r", " ", std::string(1, '\0'),
                                  "T"};
    // The seed is fixed, so a failure can be repeated with the same standard library.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<size_t> count(0, 6);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int matched = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        for (size_t n = count(random); n > 0; --n) {
            name += pieces[pick(random)];
        }
        std::smatch groups;
        const bool expected = std::regex_match(name, groups, pattern);
        std::string url;
        const bool actual = [&] {
            try {
                url = drox::TableNameToTypeUrl(name);
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        }();
        ASSERT_EQ(actual, expected) << testing::PrintToString(name);
        if (expected) {
            ++matched;
            // Rebuilds the URL only up to the CamelCase name, which this test leaves to the fixed
            // examples.
            std::string lower1 = groups[1].str();
            std::string lower2 = groups[2].str();
            for (char& c : lower1) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            for (char& c : lower2) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const std::string head = "zuvex/" + lower1 + "." + lower2 + ".";
            ASSERT_EQ(url.substr(0, head.size()), head) << testing::PrintToString(name);
        }
    }
    // Guards against a run where hardly any name matched and the comparison of URLs proved little.
    EXPECT_GT(matched, 200);
}

TEST(TableName, CFunctionBufferProtocol) {
    const char* table = "DROX_VNET_MAPPING_TABLE";
    const std::string url = "zuvex/drox.vnet_mapping.VnetMapping";
    // 35 characters and the NUL. A null buffer just asks for the length, whatever size is passed
    // with it.
    EXPECT_EQ(TableNameToTypeUrl(table, nullptr, 0), 36u);
    EXPECT_EQ(TableNameToTypeUrl(table, nullptr, 100), 36u);

    std::string buffer(64, '#');
    // One byte short: the needed length comes back and nothing is written, not even a truncated
    // text.
    EXPECT_EQ(TableNameToTypeUrl(table, buffer.data(), 35), 36u);
    EXPECT_EQ(buffer, std::string(64, '#'));
    EXPECT_EQ(TableNameToTypeUrl(table, buffer.data(), 36), 36u);
    EXPECT_EQ(buffer.substr(0, 36), url + '\0');
    EXPECT_EQ(buffer.substr(36), std::string(28, '#'));
    buffer.assign(64, '#');
    EXPECT_EQ(TableNameToTypeUrl(table, buffer.data(), buffer.size()), 36u);
    EXPECT_EQ(buffer.substr(0, 36), url + '\0');
    EXPECT_EQ(buffer.substr(36), std::string(28, '#'));

    buffer.assign(64, '#');
    // Failure has its own return value and leaves the buffer as it was, for a bad name and for a
    // null one.
    EXPECT_EQ(TableNameToTypeUrl("DROX_TABLE", buffer.data(), buffer.size()), DROXAPI_FAILURE);
    EXPECT_EQ(TableNameToTypeUrl(nullptr, buffer.data(), buffer.size()), DROXAPI_FAILURE);
    EXPECT_EQ(buffer, std::string(64, '#'));

    const std::string longName = "DROX_" + std::string(100000, 'Q') + "_TABLE";
    // 12 fixed characters, the name twice and the NUL: 12 + 200000 + 1 = 200013.
    EXPECT_EQ(TableNameToTypeUrl(longName.c_str(), nullptr, 0), std::string("zuvex/drox..").size() + 2 * 100000 + 1);
}
