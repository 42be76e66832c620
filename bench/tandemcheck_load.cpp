// The comparison tool's whole run over two dumps of a data-centre router
// with 100,000 routes (the argument), the second with renumbered and
// churned client objects:
//   ours: the tool's steps in its order (AsicCmp::compare): load and check
//     the first dump into a view, load and check the second, renumber it
//     (its view built then), compare the two views; each phase is timed and
//     printed.
//   floor: nlohmann-json parses both files from memory-read text into
//     documents and does nothing else: the parse-only floor of any reader
//     of this format.
// The figure is the floor's time over ours. Rounds alternate and the figure
// is the median of the pairs' ratios, as the machine may be loaded.
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "View.h"
#include "ViewCmp.h"
#include "ViewGenerator.h"
#include "best_of.h"
#include "report.h"

using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

json hashEntry(json value) { return {{"type", "hash"}, {"value", std::move(value)}}; }

json objects(const vexord::AsicView::TableDump& dump) {
    json doc = json::object();
    for (const auto& [key, attrs] : dump) {
        json value = json::object();
        for (const auto& [name, text] : attrs) value[name] = text;
        if (attrs.empty()) value["NULL"] = "NULL";
        doc["ASIC_STATE:" + key] = hashEntry(std::move(value));
    }
    return doc;
}

// The VID of an object-id key, or null for an entry.
sai_object_id_t keyVid(const std::string& key) {
    sai_object_meta_key_t mk;
    sai_deserialize_object_meta_key(key, mk);
    const auto* info = sai_metadata_get_object_type_info(mk.objecttype);
    return info->isobjectid ? mk.objectkey.key.object_id : SAI_NULL_OBJECT_ID;
}

void writeDumps(const compare_test::GeneratedViews& g, const std::string& first, const std::string& second) {
    json hidden = json::object();
    for (const auto& [id, rid] : g.defaultAttrRids)
        hidden[sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, id)->attridname] = sai_serialize_object_id(rid);
    json cold = json::object();
    for (auto vid : g.coldBootVids)
        cold[sai_serialize_object_id(vid)] =
            sai_serialize_object_type(brontel::VirtualObjectIdManager::objectTypeQuery(vid));

    json a = objects(g.current);
    json vidToRid = json::object();
    for (const auto& [vid, rid] : g.vidToRid) vidToRid[sai_serialize_object_id(vid)] = sai_serialize_object_id(rid);
    a["VIDTORID"] = hashEntry(vidToRid);
    a["COLDVIDS"] = hashEntry(cold);
    a["HIDDEN"] = hashEntry(hidden);

    // The second run's client objects have RIDs of their own.
    json b = objects(g.temp);
    json tempVidToRid = json::object();
    sai_object_id_t nextRid = 0x7000000000000000ULL;
    for (const auto& entry : g.temp) {
        sai_object_id_t vid = keyVid(entry.first);
        if (vid == SAI_NULL_OBJECT_ID) continue;
        auto it = g.vidToRid.find(vid);
        tempVidToRid[sai_serialize_object_id(vid)] =
            sai_serialize_object_id(it != g.vidToRid.end() ? it->second : nextRid++);
    }
    b["VIDTORID"] = hashEntry(tempVidToRid);
    b["COLDVIDS"] = hashEntry(cold);
    b["HIDDEN"] = hashEntry(hidden);

    // The generator numbers its switch like any object, so its VID does not
    // decode to the switch index its objects carry, which the tool checks
    // when it compares: the dumps carry the switch VID the codec gives.
    const std::string generated = sai_serialize_object_id(g.switchVid);
    const std::string codec = sai_serialize_object_id(brontel::VirtualObjectIdManager::constructObjectId(
        SAI_OBJECT_TYPE_SWITCH, brontel::VirtualObjectIdManager::getSwitchIndex(g.switchVid),
        brontel::VirtualObjectIdManager::getSwitchIndex(g.switchVid),
        brontel::VirtualObjectIdManager::getGlobalContext(g.switchVid)));
    auto withCodecSwitch = [&](std::string text) {
        for (size_t at = text.find(generated); at != std::string::npos; at = text.find(generated, at)) {
            size_t end = at + generated.size();
            if (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) {
                at = end;
                continue;
            }
            text.replace(at, generated.size(), codec);
            at += codec.size();
        }
        return text;
    };
    std::ofstream(first) << withCodecSwitch(a.dump());
    std::ofstream(second) << withCodecSwitch(b.dump());
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    const size_t routes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1);
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);

    zuvex::testing::TempDir dir("tandemcheck-load");
    const std::string first = dir.path() + "/first.json", second = dir.path() + "/second.json";
    {
        auto g = compare_test::scaledViews(1, {routes, false, true});
        writeDumps(g, first, second);
    }

    const int rounds = 3;
    size_t objectsA = 0, objectsB = 0, bytes = 0;
    bool equal = true;
    std::vector<double> loadA, loadB, renumber, compare;
    auto runOurs = [&] {
        auto start = Clock::now();
        auto a = std::make_shared<tandemcheck::View>(first);
        auto t1 = Clock::now();
        auto b = std::make_shared<tandemcheck::View>(second, tandemcheck::View::Build::OnRenumbering);
        auto t2 = Clock::now();
        b->translateViewVids(a->m_maxObjectIndex);
        auto t3 = Clock::now();
        tandemcheck::ViewCmp cmp(a, b);
        equal = cmp.compareViews(false);
        auto t4 = Clock::now();
        auto secs = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double>(to - from).count();
        };
        loadA.push_back(secs(start, t1));
        loadB.push_back(secs(t1, t2));
        renumber.push_back(secs(t2, t3));
        compare.push_back(secs(t3, t4));
        objectsA = a->m_asicView->m_allObjects.size();
        objectsB = b->m_asicView->m_allObjects.size();
        return 1 / secs(start, t4);
    };
    auto runBase = [&] {
        auto start = Clock::now();
        size_t n = 0;
        for (const auto& path : {first, second}) {
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            json doc = json::parse(text);
            if (!doc.is_object()) std::exit(1);
            n += text.size();
        }
        double t = since(start);
        bytes = n;
        return 1 / t;
    };
    auto paired = bench::medianOfPairs(rounds, runOurs, runBase);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };

    std::printf(
        "tandemcheck over two dumps of %zu routes (%zu and %zu objects), the second renumbered;\n"
        "  %d alternating rounds, medians (the machine may be loaded)\n",
        routes, objectsA, objectsB, rounds);
    std::printf("ours, the whole tool: %.3f s (views %s)\n", 1 / paired.ours, equal ? "equal" : "differ");
    std::printf("  load and check the first dump: %.3f s\n", median(loadA));
    std::printf("  load and check the second dump: %.3f s\n", median(loadB));
    std::printf("  renumber the second (its view built): %.3f s\n", median(renumber));
    std::printf("  compare the views: %.3f s\n", median(compare));
    std::printf("floor: nlohmann-json parses both files (%zu bytes, read into memory first), nothing else: %.3f s\n",
                bytes, 1 / paired.base);
    bench::report("", bench::text("%.3f s for the whole tool (load, renumber, compare)", 1 / paired.ours),
                  bench::text("%.3f s to parse both files with nlohmann-json", 1 / paired.base), ">= 0.3",
                  paired.ratio);
    return 0;
}
