// The comparison tool's loading: two dumps of a data-centre router with
// 100,000 routes (the argument), the second with renumbered and churned
// client objects, read into views and the second renumbered, as the tool
// does before it compares. The baseline is nlohmann-json parsing the same
// two files and visiting every string in them: the floor for any reader of
// this format. The figure is the baseline's time over ours.
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>
#include <zuvex/testing/redis_fixture.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "View.h"
#include "ViewGenerator.h"
#include "best_of.h"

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

    std::ofstream(first) << a.dump();
    std::ofstream(second) << b.dump();
}

size_t visitStrings(const json& j) {
    size_t n = 0;
    if (j.is_string()) return j.get_ref<const std::string&>().size();
    if (j.is_object())
        for (const auto& [key, value] : j.items()) n += key.size() + visitStrings(value);
    else if (j.is_array())
        for (const auto& value : j) n += visitStrings(value);
    return n;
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

    size_t objectsA = 0, objectsB = 0, strings = 0;
    auto runOurs = [&] {
        auto start = Clock::now();
        auto a = std::make_shared<tandemcheck::View>(first);
        auto b = std::make_shared<tandemcheck::View>(second, tandemcheck::View::Build::OnRenumbering);
        b->translateViewVids(a->m_maxObjectIndex);
        double t = since(start);
        objectsA = a->m_asicView->m_allObjects.size();
        objectsB = b->m_asicView->m_allObjects.size();
        return 1 / t;
    };
    auto runBase = [&] {
        auto start = Clock::now();
        size_t n = 0;
        for (const auto& path : {first, second}) {
            std::ifstream in(path);
            json doc;
            in >> doc;
            n += visitStrings(doc);
        }
        double t = since(start);
        strings = n;
        return 1 / t;
    };
    auto [ours, base] = bench::bestOfAlternating(3, runOurs, runBase);

    std::printf("tandemcheck load: two dumps of %zu routes (%zu and %zu objects), the second renumbered: %.3f s\n",
                routes, objectsA, objectsB, 1 / ours);
    std::printf("baseline: nlohmann-json parses both files and visits every string (%zu bytes): %.3f s\n", strings,
                1 / base);
    std::printf("ratio: %.3f\n", ours / base);
    return 0;
}
