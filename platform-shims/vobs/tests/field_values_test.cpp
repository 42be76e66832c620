// The field/value list codec: its one-pass path must write and read exactly
// what the JSON library does, and refuse what the library refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "table_support.h"
#include "vobs/util.h"

using vobs::FieldValueTuple;
using vobs::detail::decodeFieldValues;
using vobs::detail::encodeFieldValues;

namespace {

std::string libraryDump(const std::vector<FieldValueTuple>& values) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& fv : values) {
        arr.push_back(fv.first);
        arr.push_back(fv.second);
    }
    return arr.dump();
}

}  // namespace

TEST(FieldValuesTest, WritesWhatTheLibraryWritesAndReadsItBack) {
    const std::vector<std::vector<FieldValueTuple>> lists = {
        {},
        {{"", ""}},
        {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", "oid:0x4000000000001"}, {"NULL", "NULL"}},
        {{"quote\"back\\slash/", "tab\tnl\nret\rbs\bff\f"}},
        {{"\"{\"a\":\"b\\\"}\"", "\n\n"}},  // escapes first, last and side by side
        {{std::string("nul\0one\x01\x1f", 10), "del\x7f"}},
        {{"caf\xc3\xa9", "\xe2\x82\xac 5"}},  // UTF-8 goes through the library
    };
    for (const auto& list : lists) {
        std::string text = encodeFieldValues(list);
        EXPECT_EQ(text, libraryDump(list));
        EXPECT_EQ(decodeFieldValues(text), list) << text;
    }
}

TEST(FieldValuesTest, ReadsWhatTheLibraryReadsAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::vector<FieldValueTuple> values;
        bool refused;
    } cases[] = {
        {" [ \"a\" ,\n\"b\" ] \r\n", {{"a", "b"}}, false},
        {"[\"\\u0041\\u00e9\",\"\\/\"]", {{"A\xc3\xa9", "/"}}, false},
        {"[\"\\ud83d\\ude00\",\"x\"]", {{"\xf0\x9f\x98\x80", "x"}}, false},
        {"[]", {}, false},
        {"[\"a\"]", {}, true},           // odd count
        {"[\"a\",1]", {}, true},         // not a string
        {"{\"a\":\"b\"}", {}, true},     // not an array
        {"[\"a\",\"b\"", {}, true},      // cut short
        {"[\"a\",\"b\"]x", {}, true},    // trailing text
        {"[\"a\",\"b\",]", {}, true},    // trailing comma
        {"[\"a\\q\",\"b\"]", {}, true},  // unknown escape
        {"[\"a\tb\",\"c\"]", {}, true},  // raw control byte
        {"[\"\xc3\",\"b\"]", {}, true},  // not UTF-8
        {"", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.refused) {
            EXPECT_ANY_THROW(decodeFieldValues(c.text));
            continue;
        }
        EXPECT_EQ(decodeFieldValues(c.text), c.values);
    }
    EXPECT_THROW(encodeFieldValues({{"a", "\xff"}}), vobs::RedisError);
}
