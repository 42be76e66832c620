// Route-entry meta key + attribute list: deserialise and serialise per
// second, beside nlohmann-json parsing and dumping the same texts.

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Sample {
    std::string key;
    std::vector<mervash::FieldValue> attrs;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (int i = 0; i < 256; ++i) {
        char key[256];
        snprintf(
            key, sizeof(key),
            "SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"10.%d.%d.0/24\",\"switch_id\":\"oid:0x21000000000000\","
            "\"vr_id\":\"oid:0x3000000000001\"}",
            i / 16, i % 16);
        char nh[64];
        snprintf(nh, sizeof(nh), "oid:0x40000000%05x", i);
        out.push_back({key,
                       {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"},
                        {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nh}}});
    }
    return out;
}

template <typename Fn>
double rate(const std::vector<Sample>& s, Fn&& fn) {
    using clock = std::chrono::steady_clock;
    size_t ops = 0;
    size_t sink = 0;
    auto start = clock::now();
    auto deadline = start + std::chrono::milliseconds(1500);
    while (clock::now() < deadline) {
        for (const auto& x : s) sink += fn(x);
        ops += s.size();
    }
    double secs = std::chrono::duration<double>(clock::now() - start).count();
    if (sink == 42) printf(" ");
    return ops / secs;
}

}  // namespace

int main() {
    const auto s = samples();

    double ours = rate(s, [](const Sample& x) {
        sai_object_meta_key_t mk;
        sai_deserialize_object_meta_key(x.key, mk);
        mervash::SaiAttributeList list(mk.objecttype, x.attrs, false);
        std::string key = sai_serialize_object_meta_key(mk);
        auto fvs = mervash::SaiAttributeList::serialize_attr_list(mk.objecttype, list.get_attr_count(),
                                                                  list.get_attr_list(), false);
        return key.size() + fvs.size();
    });

    // The same texts as JSON documents: the entry, and the attributes as an object.
    std::vector<std::pair<std::string, std::string>> docs;
    for (const auto& x : s) {
        nlohmann::json a = nlohmann::json::object();
        for (const auto& fv : x.attrs) a[fv.first] = fv.second;
        docs.emplace_back(x.key.substr(x.key.find(':') + 1), a.dump());
    }
    size_t i = 0;
    double base = rate(s, [&](const Sample&) {
        const auto& d = docs[i++ % docs.size()];
        std::string key = nlohmann::json::parse(d.first).dump();
        std::string attrs = nlohmann::json::parse(d.second).dump();
        return key.size() + attrs.size();
    });

    printf("mervash route meta key + 2 attributes, deserialise+serialise: %.0f ops/s\n", ours);
    printf("nlohmann-json parse+dump of the same texts:                  %.0f ops/s\n", base);
    printf("ratio: %.2f\n", ours / base);
    return 0;
}
