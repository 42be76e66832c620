// Small ASIC database dumps in the JSON form the comparison tool reads, built
// from VIDs and attribute texts so that each test states only what it
// changes.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tandemcheck_test {

// A VID of switch index 0 and global context 0.
sai_object_id_t vid(sai_object_type_t type, uint64_t index);
std::string oid(sai_object_id_t id);

struct Dump {
    // "TYPE:key text" to attribute name to value text; an empty map dumps
    // as the "NULL" marker.
    std::map<std::string, std::map<std::string, std::string>> objects;
    std::map<std::string, std::string> vidToRid;
    std::map<std::string, std::string> coldVids;
    std::map<std::string, std::string> hidden;

    // An object-id object with its RID.
    void add(sai_object_id_t v, sai_object_id_t rid, std::map<std::string, std::string> attrs = {});
    void addEntry(sai_object_type_t type, const std::string& keyText, std::map<std::string, std::string> attrs);
    void cold(sai_object_id_t v);
    void erase(sai_object_id_t v);

    // The database dump: every table as {"expireat", "ttl", "type", "value"}.
    nlohmann::json toJson() const;
    void write(const std::string& path) const;
};

// A switch as a fresh synchroniser run leaves it: the switch, two ports
// with a queue each, a scheduler group, a priority group, the CPU port, the
// default virtual router and trap group (all discovered), then a router
// interface, a next hop, a route and a neighbour created by a client.
// `created` is the first object index of what the client made, so that two
// runs can number it apart.
struct SmallSwitch {
    explicit SmallSwitch(uint64_t created = 100);
    sai_object_id_t sw, port1, port2, queue1, queue2, schedulerGroup, priorityGroup, cpuPort, vr, trapGroup;
    sai_object_id_t rif, nextHop;
    std::string route, neighbor;
    Dump dump;
};

}  // namespace tandemcheck_test
