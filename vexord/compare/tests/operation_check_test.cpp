// What the comparison refuses to queue, by the metadata alone: creates
// missing a mandatory attribute where its condition holds (given or by
// default), carrying a read-only attribute, or naming an object of a type
// the attribute or key member does not take; sets of attributes that are
// not create-and-set, or of such object ids.
#include "OperationCheck.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace compare_test;

namespace {

using Attrs = std::map<std::string, std::string>;

// One row of the create table. Attrs is a map, so an attribute name can occur once per row. The
// refused text is matched as a substring, so a row names just the part that proves which rule
// fired.
struct Case {
    const char* name;
    sai_object_type_t type;
    std::string key;  // empty: a VID of the type
    Attrs attrs;
    std::string refused;  // a part of the error text, "" when allowed
};

}  // namespace

TEST(OperationCheck, CreatesAgainstTheMetadata) {
    SmallSwitch s;
    // Just a VID of the pool type: no pool object is made for it. The check is handed the created
    // object alone, so the type of a named object has to come out of its VID.
    const std::string pool = oidText(vidOf(SAI_OBJECT_TYPE_BUFFER_POOL, 70));
    // Rows vary one condition at a time. The profile that gives no THRESHOLD_MODE must still bring
    // SHARED_DYNAMIC_TH, because the condition is then judged by the mode's default. With the mode
    // set to STATIC the demand shifts to SHARED_STATIC_TH, so a dynamic threshold of 0 does not
    // satisfy it. The null id is refused for a group member's next hop but accepted for a route's.
    // The last row has no attributes at all, so its refusal can come only from the vr_id inside
    // the route key.
    const Case cases[] = {
        {"a next hop with what its type asks",
         SAI_OBJECT_TYPE_NEXT_HOP,
         "",
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
          {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"},
          {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(s.rif)}},
         ""},
        {"a next hop of type IP without its address",
         SAI_OBJECT_TYPE_NEXT_HOP,
         "",
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
          {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(s.rif)}},
         "mandatory attribute SAI_NEXT_HOP_ATTR_IP is missing"},
        {"a next hop without its type",
         SAI_OBJECT_TYPE_NEXT_HOP,
         "",
         {},
         "mandatory attribute SAI_NEXT_HOP_ATTR_TYPE is missing"},
        {"a profile in the default mode without its dynamic threshold",
         SAI_OBJECT_TYPE_BUFFER_PROFILE,
         "",
         {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", pool}, {"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", "0"}},
         "mandatory attribute SAI_BUFFER_PROFILE_ATTR_SHARED_DYNAMIC_TH is missing"},
        {"a static profile with its static threshold",
         SAI_OBJECT_TYPE_BUFFER_PROFILE,
         "",
         {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", pool},
          {"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", "0"},
          {"SAI_BUFFER_PROFILE_ATTR_THRESHOLD_MODE", "SAI_BUFFER_PROFILE_THRESHOLD_MODE_STATIC"},
          {"SAI_BUFFER_PROFILE_ATTR_SHARED_STATIC_TH", "64"}},
         ""},
        {"a static profile without it",
         SAI_OBJECT_TYPE_BUFFER_PROFILE,
         "",
         {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", pool},
          {"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", "0"},
          {"SAI_BUFFER_PROFILE_ATTR_THRESHOLD_MODE", "SAI_BUFFER_PROFILE_THRESHOLD_MODE_STATIC"},
          {"SAI_BUFFER_PROFILE_ATTR_SHARED_DYNAMIC_TH", "0"}},
         "mandatory attribute SAI_BUFFER_PROFILE_ATTR_SHARED_STATIC_TH is missing"},
        {"a profile on a next hop for a pool",
         SAI_OBJECT_TYPE_BUFFER_PROFILE,
         "",
         {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", oidText(s.nh1)},
          {"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", "0"},
          {"SAI_BUFFER_PROFILE_ATTR_SHARED_DYNAMIC_TH", "0"}},
         "SAI_BUFFER_PROFILE_ATTR_POOL_ID holds " + oidText(s.nh1) + " of type SAI_OBJECT_TYPE_NEXT_HOP"},
        {"a group with a read-only count",
         SAI_OBJECT_TYPE_NEXT_HOP_GROUP,
         "",
         {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"},
          {"SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_COUNT", "1"}},
         "SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_COUNT is read-only"},
        {"a member naming no next hop",
         SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER,
         "",
         {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", oidText(s.nhg)},
          {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", "oid:0x0"}},
         "SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID holds the null object id"},
        {"a route without a next hop, which it allows",
         SAI_OBJECT_TYPE_ROUTE_ENTRY,
         routeKeyText(s.sw, s.vr, "198.51.100.0/24"),
         {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", "oid:0x0"}},
         ""},
        {"a route through a virtual router",
         SAI_OBJECT_TYPE_ROUTE_ENTRY,
         routeKeyText(s.sw, s.vr, "198.51.100.0/24"),
         {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.vr)}},
         "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID holds " + oidText(s.vr) + " of type SAI_OBJECT_TYPE_VIRTUAL_ROUTER"},
        {"a route in a next hop",
         SAI_OBJECT_TYPE_ROUTE_ENTRY,
         routeKeyText(s.sw, s.nh1, "198.51.100.0/24"),
         {},
         "key member vr_id holds " + oidText(s.nh1)},
    };
    // Advances only for rows with an empty key, so the first two next hops get index 80 and 81.
    // Rows with a route key leave it alone.
    uint64_t next = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = c.key.empty() ? oidText(vidOf(c.type, next++)) : c.key;
        // Built outside throwText, so an exception from constructing the object fails the test
        // instead of passing for a refusal by the check.
        auto obj = makeObject(c.type, key, c.attrs);
        auto error = throwText([&] { vexord::checkCreateAgainstMetadata(*obj); });
        // Allowed rows need a branch of their own: find("") returns 0 for whatever text, so the
        // substring test would also pass on an unexpected error.
        if (c.refused.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
    }
}

TEST(OperationCheck, SetsAgainstTheMetadata) {
    SmallSwitch s;
    // Both objects are made without attributes. The verdict on a set therefore rests on the
    // object's type and the new attribute, not on a value held before.
    auto route = makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1, {});
    auto nh = makeOidObject(s.nh1, {});
    // A set is one attribute, so a row carries a single name and value. The first two rows share
    // the route and the attribute and differ only in the target: a group is accepted, a virtual
    // router is not.
    struct SetCase {
        const char* name;
        std::shared_ptr<vexord::SaiObj> obj;
        std::string attr, value;
        const char* refused;
    } cases[] = {
        {"a route to a group", route, "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nhg), ""},
        {"a route to a virtual router", route, "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.vr),
         "of type SAI_OBJECT_TYPE_VIRTUAL_ROUTER"},
        {"a next hop's address, which is create-only", nh, "SAI_NEXT_HOP_ATTR_IP", "192.0.2.8",
         "since it's not CREATE_AND_SET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexord::SaiAttr attr(c.attr, c.value);
        auto error = throwText([&] { vexord::checkSetAgainstMetadata(*c.obj, attr); });
        // refused is a plain char pointer here; it is wrapped in a string so that its text is
        // tested for being empty, not its address.
        if (std::string(c.refused).empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
    }
}
