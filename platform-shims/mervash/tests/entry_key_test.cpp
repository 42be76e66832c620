// Entry keys in the form the codec writes are read in place; every text must
// give the same entry, or the same error, as the JSON parser does.

#include "../src/codec.h"

#include <sai_serialize.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace json = mervash::json;

// Result of one way of reading a key. A normal return sets ok and leaves error empty; an exception
// leaves ok false and puts its what() text in error, so that the two ways can be compared field by
// field.
struct Outcome {
    bool ok = false;
    // Has no initialiser of its own, so whoever fills an Outcome must clear it before parsing.
    sai_object_meta_key_t key;
    std::string error;
};

// The meta key as the JSON parser alone reads it.
Outcome throughJson(const std::string& s) {
    Outcome out;
    // Both readers start from zeroed bytes. The test compares whole keys with memcmp, and bytes
    // that a short entry never writes would otherwise differ by chance.
    memset(&out.key, 0, sizeof(out.key));
    try {
        size_t colon = s.find(':');
        // The error texts are compared for equality later, so this label and text must lead to the
        // same message that sai_deserialize_object_meta_key gives.
        mervash::codec::guarded("object meta key", s, [&] {
            sai_deserialize_object_type(s.substr(0, colon), out.key.objecttype);
            const sai_object_type_info_t* info = sai_metadata_get_object_type_info(out.key.objecttype);
            // The split is at the first colon, so colons inside the entry stay in the JSON text.
            // When the key ends at that colon, colon + 1 equals the length and substr gives an
            // empty string, which the parser then has to reject.
            mervash::codec::deserializeEntryJson(json::parse(s.substr(colon + 1)), s, *info, &out.key.objectkey.key);
        });
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

// Reads the same text through the public function, which makes its own choice between in-place
// reading and JSON.
Outcome throughCodec(const std::string& s) {
    Outcome out;
    memset(&out.key, 0, sizeof(out.key));
    try {
        sai_deserialize_object_meta_key(s, out.key);
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

// Whether the in-place reader takes the text; an entry it declines stays as it was.
bool readInPlace(const std::string& s) {
    size_t colon = s.find(':');
    sai_object_type_t type = SAI_OBJECT_TYPE_NULL;
    sai_deserialize_object_type(s.substr(0, colon), type);
    sai_object_key_entry_t entry;
    // Fills the entry with a non-zero pattern, so that even a stray zero written before the reader
    // declines shows up in the memcmp below.
    memset(&entry, 0x5a, sizeof(entry));
    sai_object_key_entry_t before = entry;
    bool taken = false;
    try {
        // The reader gets the whole key and the offset of the entry within it, not a cut-out
        // string.
        taken =
            mervash::codec::deserializeCanonicalEntry(s, colon + 1, *sai_metadata_get_object_type_info(type), &entry);
    } catch (const std::exception&) {
        return true;  // it read the text and its value parser refused a member
    }
    if (!taken) {
        EXPECT_EQ(memcmp(&entry, &before, sizeof(entry)), 0) << "declined text changed the entry: " << s;
    }
    return taken;
}

// Runs each key three times: once to see whether the in-place reader takes it, then through both
// full paths, whose results must agree.
TEST(EntryKeys, InPlaceReadingMatchesTheJsonParser) {
    const std::string sw = "oid:0x21000000000000";
    const std::string route = "SAI_OBJECT_TYPE_ROUTE_ENTRY:";
    const std::string tail = R"(","switch_id":")" + sw + R"(","vr_id":"oid:0x3000000000001"})";
    struct Case {
        std::string key;
        bool inPlace;  // the text is the codec's own form
    };
    // A refused value such as /33 still has inPlace true, because readInPlace counts an exception
    // as taken. False marks a text whose form differs, such as a blank, an escaped slash, another
    // member order or a nested object.
    const Case cases[] = {
        // The codec's own form, read in place.
        {route + R"({"destination":"10.1.2.0/24)" + tail, true},
        {route + R"({"destination":"0.0.0.0/0)" + tail, true},
        {route + R"({"destination":"2001:db8::/32)" + tail, true},
        {"SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:"
         R"({"ip_address":"198.51.100.7","rif_id":"oid:0x6000000000002","switch_id":")" +
             sw + R"("})",
         true},
        {"SAI_OBJECT_TYPE_FDB_ENTRY:"
         R"({"bv_id":"oid:0x26000000000003","mac_address":"02:00:5E:10:00:01","switch_id":")" +
             sw + R"("})",
         true},
        {"SAI_OBJECT_TYPE_INSEG_ENTRY:"
         R"({"label":"1001","switch_id":")" +
             sw + R"("})",
         true},
        // Values the value parser refuses: the same error either way.
        {route + R"({"destination":"10.1.2.0/33)" + tail, true},
        {route + R"({"destination":"10.1.2.300/24)" + tail, true},
        {route + R"({"destination":"10.1.2.0/24","switch_id":"oid:0xZZ","vr_id":"oid:0x3"})", true},
        {"SAI_OBJECT_TYPE_INSEG_ENTRY:"
         R"({"label":"-1","switch_id":")" +
             sw + R"("})",
         true},
        // Anything else goes to the JSON parser: it may still be valid.
        {route + R"({ "destination":"10.1.2.0/24)" + tail, false},
        {route + R"({"destination":"10.1.2.0\/24)" + tail, false},
        {route + R"({"switch_id":")" + sw + R"(","destination":"10.1.2.0/24","vr_id":"oid:0x3"})", false},
        {route + R"({"destination":"10.1.2.0/24)" + tail + " ", false},
        {route + R"({"destination":"10.1.2.0/24","switch_id":")" + sw + R"("})", false},
        {route + R"({"destination":"10.1.2.0/24)" + tail.substr(0, tail.size() - 1) + R"(,"x":"y"})", false},
        {route + R"({"destination":"10.1.2.0/24)" + tail.substr(0, tail.size() - 2), false},
        {route + R"({"destination":10)" + tail, false},
        {route + R"({"destination")", false},
        {route, false},
        {"SAI_OBJECT_TYPE_NAT_ENTRY:"
         R"({"nat_data":{"key":{"src_ip":"192.0.2.1"},"mask":{"src_ip":"255.255.255.255"}},)"
         R"("nat_type":"SAI_NAT_TYPE_SOURCE_NAT","switch_id":")" +
             sw + R"(","vr_id":"oid:0x3000000000001"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(readInPlace(c.key), c.inPlace);
        Outcome viaJson = throughJson(c.key), viaCodec = throughCodec(c.key);
        // An assertion that stops the test, since the branch below relies on both outcomes having
        // the same ok.
        ASSERT_EQ(viaCodec.ok, viaJson.ok) << viaCodec.error << " / " << viaJson.error;
        if (viaJson.ok) {
            EXPECT_EQ(memcmp(&viaCodec.key, &viaJson.key, sizeof(viaJson.key)), 0);
        } else {
            EXPECT_EQ(viaCodec.error, viaJson.error);
        }
    }
}

TEST(EntryKeys, TypedEntryReadersTakeTheSamePath) {
    const std::string text =
        R"({"destination":"10.1.2.0/24","switch_id":"oid:0x21000000000000","vr_id":"oid:0x3000000000001"})";
    sai_route_entry_t r{};
    sai_deserialize_route_entry(text, r);
    EXPECT_EQ(r.switch_id, 0x21000000000000u);
    EXPECT_EQ(r.vr_id, 0x3000000000001u);
    // Writing the entry back must give the input character for character, which ties the reader to
    // the writer's member order and spacing.
    EXPECT_EQ(sai_serialize_route_entry(r), text);

    const std::string bad = R"({"destination":"10.1.2.0/24","switch_id":"oid:0xZZ","vr_id":"oid:0x3"})";
    std::string viaEntry, viaJson;
    try {
        sai_deserialize_route_entry(bad, r);
    } catch (const std::exception& e) {
        viaEntry = e.what();
    }
    try {
        sai_route_entry_t tmp{};
        // The label here is the object type name and not "object meta key", because the typed
        // reader is given an entry without a type prefix.
        mervash::codec::guarded(
            sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_ROUTE_ENTRY)->objecttypename, bad, [&] {
                mervash::codec::deserializeEntryJson(
                    json::parse(bad), bad, *sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_ROUTE_ENTRY), &tmp);
            });
    } catch (const std::exception& e) {
        viaJson = e.what();
    }
    // Without this check, two readers that both accepted the bad text would leave two empty
    // strings and pass as equal.
    EXPECT_FALSE(viaEntry.empty());
    EXPECT_EQ(viaEntry, viaJson);
}

}  // namespace
