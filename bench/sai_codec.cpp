// Route-entry meta key + attribute list (packet action, next hop) per second:
//   ours: deserialise the meta key and the attribute list into SAI structs
//     (type checks and value parsing against the metadata), then serialise
//     both back to text.
//   peer: nlohmann-json parses the same key and attributes as two JSON
//     documents and dumps them: a general JSON library doing the nearest
//     comparable work, not a floor (it checks no SAI types and builds no
//     SAI values), so its ratio is context and no goal is set.
// The two run alternately in rounds (a fixed time each) and the ratio is
// the median of the pairs' ratios, as the machine may be loaded.
//
//   sai_codec [milliseconds per side and round (200)]

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <nlohmann/json.hpp>

#include "best_of.h"
#include "report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
double rate(const std::vector<Sample>& s, int spanMs, Fn&& fn) {
    using clock = std::chrono::steady_clock;
    size_t ops = 0;
    size_t sink = 0;
    auto start = clock::now();
    auto deadline = start + std::chrono::milliseconds(spanMs);
    while (clock::now() < deadline) {
        for (const auto& x : s) sink += fn(x);
        ops += s.size();
    }
    double secs = std::chrono::duration<double>(clock::now() - start).count();
    if (sink == 42) printf(" ");
    return ops / secs;
}

}  // namespace

int main(int argc, char** argv) {
    const int spanMs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (spanMs <= 0) {
        std::fprintf(stderr, "usage: sai_codec [milliseconds per side and round]\n");
        return 2;
    }
    const int rounds = 9;
    const auto s = samples();

    auto runOurs = [&] {
        return rate(s, spanMs, [](const Sample& x) {
            sai_object_meta_key_t mk;
            sai_deserialize_object_meta_key(x.key, mk);
            mervash::SaiAttributeList list(mk.objecttype, x.attrs, false);
            std::string key = sai_serialize_object_meta_key(mk);
            auto fvs = mervash::SaiAttributeList::serialize_attr_list(mk.objecttype, list.get_attr_count(),
                                                                      list.get_attr_list(), false);
            return key.size() + fvs.size();
        });
    };

    // The same texts as JSON documents: the entry, and the attributes as an object.
    std::vector<std::pair<std::string, std::string>> docs;
    for (const auto& x : s) {
        nlohmann::json a = nlohmann::json::object();
        for (const auto& fv : x.attrs) a[fv.first] = fv.second;
        docs.emplace_back(x.key.substr(x.key.find(':') + 1), a.dump());
    }
    size_t i = 0;
    auto runPeer = [&] {
        return rate(s, spanMs, [&](const Sample&) {
            const auto& d = docs[i++ % docs.size()];
            std::string key = nlohmann::json::parse(d.first).dump();
            std::string attrs = nlohmann::json::parse(d.second).dump();
            return key.size() + attrs.size();
        });
    };
    auto paired = bench::medianOfPairs(rounds, runOurs, runPeer);

    printf("%d alternating rounds of %d ms a side, medians (the machine may be loaded)\n", rounds, spanMs);
    printf("ours: route meta key + 2 attributes, deserialise into SAI structs and serialise back: %.0f ops/s\n",
           paired.ours);
    printf("peer (not a floor): nlohmann-json parse and dump of the same texts as JSON: %.0f ops/s\n", paired.base);
    bench::report("", bench::text("%.0f ops/s SAI deserialise+serialise", paired.ours),
                  bench::text("peer, not a floor: %.0f ops/s nlohmann-json parse+dump", paired.base),
                  "none (a peer, not a floor)", paired.ratio);
    return 0;
}
