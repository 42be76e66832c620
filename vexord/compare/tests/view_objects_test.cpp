// View objects and attributes: both forms of a value, the object ids a value
// holds, the enum rewrite and the object's attribute map.
#include "SaiObj.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace compare_test;
using vexord::SaiAttr;
using vexord::SaiObj;

namespace {

// Both ids share one object type and differ only in the second argument, so a result that swaps
// them or repeats one fails the comparisons below.
const sai_object_id_t A = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 11);
const sai_object_id_t B = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 12);

// One row of the table: an attribute built from attrIdName and valueText must list exactly oids,
// in that order. The oid field is compared only when hasOid is true; the other rows leave it 0.
struct OidCase {
    const char* what;
    const char* attrIdName;
    std::string valueText;
    std::vector<sai_object_id_t> oids;
    bool hasOid;  // getOid gives oids[0] (or 0 for an empty list) instead of throwing
    sai_object_id_t oid;
};

}  // namespace

// Listing ids and reading a single id follow different rules. Null ids stay in the list, so
// "3:A,oid:0x0,B" gives {A, 0, B}, while a disabled ACL value gives an empty list. getOid accepts
// a plain object id and an enabled ACL action id, but throws for an ACL field id even though that
// field lists A.
TEST(SaiAttr, ObjectIdsOfEveryValueType) {
    const std::vector<OidCase> cases = {
        {"object id", "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(A), {A}, true, A},
        {"null object id", "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", "oid:0x0", {0}, true, 0},
        {"object list",
         "SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST",
         "3:" + oidText(A) + ",oid:0x0," + oidText(B),
         {A, 0, B},
         false,
         0},
        {"empty object list", "SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST", "0:null", {}, false, 0},
        {"acl field object id", "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORT", oidText(A), {A}, false, 0},
        {"disabled acl field object id", "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORT", "disabled", {}, false, 0},
        {"acl field object list",
         "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORTS",
         "2:" + oidText(A) + "," + oidText(B),
         {A, B},
         false,
         0},
        {"disabled acl field object list", "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORTS", "disabled", {}, false, 0},
        {"acl action object id", "SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", oidText(B), {B}, true, B},
        {"disabled acl action object id", "SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", "disabled", {}, false, 0},
        {"acl action object list", "SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT_LIST", "1:" + oidText(A), {A}, false, 0},
        {"disabled acl action object list", "SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT_LIST", "disabled", {}, false, 0},
        {"number", "SAI_PORT_ATTR_SPEED", "100000", {}, false, 0},
    };
    for (const auto& c : cases) {
        // The rows share the same assertions, so the row's name in the trace is what tells which
        // one failed.
        SCOPED_TRACE(c.what);
        SaiAttr attr(c.attrIdName, c.valueText);
        EXPECT_EQ(attr.getOidListFromAttribute(), c.oids);
        if (c.hasOid) {
            EXPECT_EQ(attr.getOid(), c.oid);
        } else {
            // The whole message is compared, including the method name and the attribute name, so
            // a change of wording in getOid must be made here too.
            EXPECT_EQ(throwText([&] { attr.getOid(); }),
                      std::string(":- getOid: attribute ") + c.attrIdName + " is not OID attribute");
        }
    }
}

TEST(SaiAttr, HoldsTheTextAndTheSaiValue) {
    SaiAttr attr("SAI_PORT_ATTR_SPEED", "100000");
    EXPECT_EQ(attr.getStrAttrId(), "SAI_PORT_ATTR_SPEED");
    EXPECT_EQ(attr.getStrAttrValue(), "100000");
    EXPECT_EQ(attr.getSaiAttr()->id, static_cast<sai_attr_id_t>(SAI_PORT_ATTR_SPEED));
    EXPECT_EQ(attr.getSaiAttr()->value.u32, 100000u);
    EXPECT_EQ(attr.getAttrMetadata()->objecttype, SAI_OBJECT_TYPE_PORT);
    EXPECT_FALSE(attr.isObjectIdAttr());
    // The answer depends on the attribute's type and not on its value: a null id still counts as
    // an object id attribute.
    EXPECT_TRUE(SaiAttr("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", "oid:0x0").isObjectIdAttr());

    // a write to the SAI form reaches the text only through updateValue
    attr.getRWSaiAttr()->value.u32 = 25000;
    // At this point the two forms disagree: the SAI value is 25000 and the text is still 100000.
    // Code that edits the SAI form has to call updateValue before anyone reads the text.
    EXPECT_EQ(attr.getStrAttrValue(), "100000");
    attr.updateValue();
    EXPECT_EQ(attr.getStrAttrValue(), "25000");

    // list values survive a rewrite of their text
    SaiAttr list("SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST", "1:" + oidText(A));
    // Writes into the list the attribute already holds. Index 0 is valid because the text declared
    // one element, and the count stays 1, so the rebuilt text is "1:" followed by B.
    list.getRWSaiAttr()->value.objlist.list[0] = B;
    list.updateValue();
    EXPECT_EQ(list.getStrAttrValue(), "1:" + oidText(B));
}

// The text form is normalised when the attribute is built, so getStrAttrValue returns the current
// name even though the old one was passed in. The rewrite is logged once.
TEST(SaiAttr, DeprecatedEnumNameIsHeldUnderItsCurrentName) {
    {
        LogCapture log;
        SaiAttr attr("SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_ECMP");
        EXPECT_EQ(attr.getStrAttrValue(), "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP");
        EXPECT_EQ(attr.getSaiAttr()->value.s32, SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP);
        EXPECT_EQ(log.count("translating deprecated/ignore enum SAI_NEXT_HOP_GROUP_TYPE_ECMP to "
                            "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"),
                  1u);
    }
    // The first capture ended with its block, so this one starts without the translation message
    // and the last check sees only what these two attributes log.
    LogCapture log;
    SaiAttr current("SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_FINE_GRAIN_ECMP");
    SaiAttr other("SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT");
    EXPECT_EQ(current.getStrAttrValue(), "SAI_NEXT_HOP_GROUP_TYPE_FINE_GRAIN_ECMP");
    EXPECT_FALSE(log.has("translating"));
}

// Bad input is refused in the constructor, so no half-built attribute exists. Only the fact that
// something was thrown is checked, which leaves the wording free to change.
TEST(SaiAttr, RejectsWhatTheMetadataRejects) {
    EXPECT_NE(throwText([] { SaiAttr("SAI_PORT_ATTR_NO_SUCH_THING", "1"); }), "");
    EXPECT_NE(throwText([] { SaiAttr("SAI_PORT_ATTR_SPEED", "fast"); }), "");
    // The count says two elements but only one id follows.
    EXPECT_NE(throwText([] { SaiAttr("SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST", "2:oid:0x1"); }), "");
}

TEST(SaiObj, AttributesById) {
    auto obj =
        makeOidObject(A, {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"}, {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"}});
    EXPECT_TRUE(obj->isOidObject());
    EXPECT_EQ(obj->getVid(), A);
    EXPECT_EQ(obj->getObjectType(), SAI_OBJECT_TYPE_NEXT_HOP);
    // A new object starts as not processed and not created, whatever attributes it was given.
    EXPECT_EQ(obj->getObjectStatus(), vexord::NOT_PROCESSED);
    EXPECT_FALSE(obj->m_created);
    EXPECT_TRUE(obj->hasAttr(SAI_NEXT_HOP_ATTR_IP));
    EXPECT_EQ(obj->getAllAttributes().size(), 2u);

    // replacing keeps the old attribute alive for whoever still holds it
    auto old = obj->getSaiAttr(SAI_NEXT_HOP_ATTR_IP);
    obj->setAttr(std::make_shared<SaiAttr>("SAI_NEXT_HOP_ATTR_IP", "192.0.2.9"));
    EXPECT_EQ(obj->getAllAttributes().size(), 2u);
    EXPECT_EQ(obj->getSaiAttr(SAI_NEXT_HOP_ATTR_IP)->getStrAttrValue(), "192.0.2.9");
    EXPECT_EQ(old->getStrAttrValue(), "192.0.2.1");

    {
        LogCapture log;
        // tryGetSaiAttr is the lookup for attributes that may be absent: it returns null and logs
        // nothing, where getSaiAttr throws.
        EXPECT_EQ(obj->tryGetSaiAttr(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
    LogCapture log;
    EXPECT_EQ(throwText([&] { obj->getSaiAttr(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID); }),
              ":- getSaiAttr: object " + oidText(A) + " has no attribute " +
                  std::to_string(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID));
    // Before the exception reaches the caller, getSaiAttr logs the attributes the object does have
    // as "name: value". The IP shown is the replaced one, so the log reflects the current map.
    EXPECT_TRUE(log.has("SAI_NEXT_HOP_ATTR_TYPE: SAI_NEXT_HOP_TYPE_IP"));
    EXPECT_TRUE(log.has("SAI_NEXT_HOP_ATTR_IP: 192.0.2.9"));
}

// An entry object is identified by its key structure instead of an object id. The key text is
// parsed into m_metaKey, which is why the virtual router can be read back from route_entry, and
// getVid throws instead of returning a null id.
TEST(SaiObj, EntryHasNoVid) {
    SmallSwitch s;
    auto route = makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1);
    EXPECT_FALSE(route->isOidObject());
    EXPECT_EQ(route->m_metaKey.objectkey.key.route_entry.vr_id, s.vr);
    EXPECT_EQ(throwText([&] { route->getVid(); }), ":- getVid: object " + s.route1 + " it not object id type");
}

TEST(SaiObj, StatusTexts) {
    const std::vector<std::pair<vexord::ObjectStatus, std::string>> cases = {
        {vexord::NOT_PROCESSED, "not-processed"},
        {vexord::MATCHED, "matched"},
        {vexord::REMOVED, "removed"},
        {vexord::FINAL, "final"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexord::sai_serialize_object_status(c.first), c.second);
    // 7 matches none of the four states, and such a value must throw with its number in the
    // message instead of yielding a default text.
    EXPECT_EQ(throwText([] { vexord::sai_serialize_object_status(static_cast<vexord::ObjectStatus>(7)); }),
              ":- sai_serialize_object_status: unknown object status: 7");
}
