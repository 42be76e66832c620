// The dump tables read from the parser's events: what they take must be what
// the whole JSON document holds, and whatever they cannot take must be left
// to the document.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "DumpBuilder.h"
#include "DumpTables.h"
#include "View.h"
#include "zuvex/testing/redis_fixture.h"

namespace {

using nlohmann::json;
using tandemcheck::DumpTables;
using namespace tandemcheck_test;

// Set during static initialization, so the variable is in place before a test can log. The
// constant itself carries no information.
const bool g_quietLog = (setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1), true);

// The tables as the document gives them: first value only, a null or
// empty-list "value" as an empty table.
DumpTables fromDocument(const std::string& text) {
    // Extraction from a stream stops after the first JSON value. That is what lets the case with
    // trailing garbage through here, where parsing the whole string would throw.
    std::istringstream in(text);
    json doc;
    in >> doc;
    // A missing "value" and a non-string attribute both throw here, so this may only be called on
    // text that is known to hold proper tables.
    auto table = [](const json& entry) {
        DumpTables::Table t;
        const json& value = entry.at("value");
        // Null and the empty list need no branch: they skip the loop and leave the table empty.
        if (value.is_object())
            for (const auto& [name, v] : value.items()) t[name] = v.get<std::string>();
        return t;
    };
    DumpTables out;
    for (const auto& [name, entry] : doc.items())
        if (tandemcheck::isObjectMember(name)) out.objects[name] = table(entry);
    out.vidToRid = table(doc.at("VIDTORID"));
    out.coldVids = table(doc.at("COLDVIDS"));
    out.hidden = table(doc.at("HIDDEN"));
    return out;
}

TEST(DumpTables, TakeWhatTheDocumentHoldsOrNothing) {
    // Holds the three required tables without the outer braces, so that a case can append members
    // to them or wrap them in a list. Between them they cover a filled value, a null and an empty
    // list, with the fields of an entry varying in number and order.
    const std::string tables =
        R"("VIDTORID": {"type": "hash", "value": {"oid:0x2": "oid:0x20", "oid:0x1": "oid:0x10"}},
           "COLDVIDS": {"value": null, "ttl": -0.001},
           "HIDDEN": {"expireat": 0, "value": []})";
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // The flag says whether the reader must accept the text. Refusal is expected even where a JSON
    // parser would cope, as with a repeated member, because the document is then left to decide. A
    // repeated name inside a value is accepted, though: in that case "oid:0x1" must end up as
    // "oid:0x11" on both sides.
    const std::vector<Case> cases = {
        {"a dump with members nobody reads",
         "{" + tables +
             R"(, "RIDTOVID": {"value": {"oid:0x10": "oid:0x1"}},
                "TEMP_ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1": {"value": {"A": "1"}},
                "ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1:ASIC_STATE:x": {"value": 5},
                "other": [1, [2, {"a": [true, false, null]}], {"b": {"c": 1.5}}, "s"],
                "ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1": {"type": ["hash", {"x": null}], "value": {"B": "2", "A": "1"}},
                "ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x2": {"value": {"NULL": "NULL"}}})",
         true},
        {"a name twice in a value: the last counts",
         R"({"VIDTORID": {"value": {"oid:0x1": "oid:0x10", "oid:0x1": "oid:0x11"}}, "COLDVIDS": {"value": {}},
             "HIDDEN": {"value": {}}})",
         true},
        {"text after the first value", "{" + tables + "} [garbage", true},
        {"a read member twice", "{" + tables + R"(, "HIDDEN": {"value": {}}})", false},
        {"an object member twice",
         "{" + tables + R"(, "ASIC_STATE:A:x": {"value": {}}, "ASIC_STATE:A:x": {"value": {}}})", false},
        {"two values in one entry", R"({"VIDTORID": {"value": {}, "value": {}}, "COLDVIDS": {"value": {}},
             "HIDDEN": {"value": {}}})",
         false},
        {"an entry without a value", "{" + tables + R"(, "ASIC_STATE:A:x": {"type": "hash"}})", false},
        {"an entry that is not an object", "{" + tables + R"(, "ASIC_STATE:A:x": "hash"})", false},
        {"a value list that is not empty", "{" + tables + R"(, "ASIC_STATE:A:x": {"value": ["a"]}})", false},
        {"a value that is a string", "{" + tables + R"(, "ASIC_STATE:A:x": {"value": "a"}})", false},
        {"an attribute value that is a number", "{" + tables + R"(, "ASIC_STATE:A:x": {"value": {"a": 1}}})", false},
        {"an attribute value that is null", "{" + tables + R"(, "ASIC_STATE:A:x": {"value": {"a": null}}})", false},
        {"an attribute value that is an object", "{" + tables + R"(, "ASIC_STATE:A:x": {"value": {"a": {}}}})", false},
        {"a table missing", R"({"VIDTORID": {"value": {}}, "COLDVIDS": {"value": {}}})", false},
        {"a top level that is a list", "[" + tables + "]", false},
        {"text that is not JSON", "{" + tables + ", ", false},
        {"no text", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DumpTables read;
        // After a refusal nothing is asked of the tables' contents; only the return value counts.
        ASSERT_EQ(read.read(c.text), c.taken);
        // Refused texts must not reach the document helper, which would throw on several of them,
        // such as the empty text or the one without HIDDEN.
        if (!c.taken) continue;
        DumpTables document = fromDocument(c.text);
        EXPECT_EQ(read.objects, document.objects);
        EXPECT_EQ(read.vidToRid, document.vidToRid);
        EXPECT_EQ(read.coldVids, document.coldVids);
        EXPECT_EQ(read.hidden, document.hidden);
    }
}

// A dump the tables give up on but the document reads (a table twice: the
// last counts) loads as the same dump without the first copy does.
TEST(DumpTables, WhatTheyGiveUpOnTheDocumentLoads) {
    zuvex::testing::TempDir dir("tandemcheck-tables");
    SmallSwitch sw;
    json doc = sw.dump.toJson();
    std::string once = doc.dump();
    std::string twice = once;
    // Position 1 is just behind the opening brace, so the extra HIDDEN comes before the dump's
    // own. The JSON parser keeps the last of two equal members, which makes the inserted one
    // disappear.
    twice.insert(1, R"("HIDDEN": {"value": {"SAI_SWITCH_ATTR_NOPE": "oid:0x1"}}, )");
    // Secures the premise of the test: if the reader accepted this text, the loads below would say
    // nothing about falling back to the document.
    ASSERT_FALSE(DumpTables().read(twice));

    std::vector<std::shared_ptr<tandemcheck::View>> views;
    for (const auto& text : {once, twice}) {
        // The number of views loaded so far names the file, giving 0.json for the plain text and
        // 1.json for the doubled one.
        std::string path = dir.path() + "/" + std::to_string(views.size()) + ".json";
        std::ofstream(path) << text;
        views.push_back(std::make_shared<tandemcheck::View>(path));
    }
    EXPECT_EQ(views[0]->m_dump, views[1]->m_dump);
    EXPECT_EQ(views[0]->m_vid2rid, views[1]->m_vid2rid);
    EXPECT_EQ(views[0]->m_coldVids, views[1]->m_coldVids);
    // The invented attribute would show up here if the first copy of HIDDEN were used or merged
    // into the second.
    EXPECT_EQ(views[0]->m_hidden, views[1]->m_hidden);
    // The object maps belong to two separately built views, so just their sizes are compared; the
    // contents are covered by the dump comparison above.
    EXPECT_EQ(views[0]->m_asicView->m_allObjects.size(), views[1]->m_asicView->m_allObjects.size());
}

}  // namespace
