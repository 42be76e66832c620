/*
 * Builds ASIC dumps as plain string tables and turns them into a JSON document only when asked for
 * it. Ids are held in serialized form, and an object's key is its type name, a colon and then its
 * id or entry text. The small switch sets up its VIDs in the member initializers, because the
 * constructor body derives every key, attribute reference and RID from them.
 */
#include "DumpBuilder.h"

#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>

#include <fstream>

#include "ViewFixture.h"

namespace tandemcheck_test {

sai_object_id_t vid(sai_object_type_t type, uint64_t index) {
    return brontel::VirtualObjectIdManager::constructObjectId(type, 0, index, 0);
}

std::string oid(sai_object_id_t id) { return sai_serialize_object_id(id); }

// The type in the key is read out of the VID, so v must encode its type, as the result of vid()
// does. Adding the same VID again replaces both its attributes and its RID.
void Dump::add(sai_object_id_t v, sai_object_id_t rid, std::map<std::string, std::string> attrs) {
    sai_object_type_t type = brontel::VirtualObjectIdManager::objectTypeQuery(v);
    objects[sai_serialize_object_type(type) + ":" + oid(v)] = std::move(attrs);
    vidToRid[oid(v)] = oid(rid);
}

void Dump::addEntry(sai_object_type_t type, const std::string& keyText, std::map<std::string, std::string> attrs) {
    objects[sai_serialize_object_type(type) + ":" + keyText] = std::move(attrs);
}

void Dump::cold(sai_object_id_t v) {
    coldVids[oid(v)] = sai_serialize_object_type(brontel::VirtualObjectIdManager::objectTypeQuery(v));
}

// Clears the three tables keyed by the VID. Hidden values and attributes of other objects that
// mention it stay, so they then refer to an object the dump no longer holds.
void Dump::erase(sai_object_id_t v) {
    sai_object_type_t type = brontel::VirtualObjectIdManager::objectTypeQuery(v);
    objects.erase(sai_serialize_object_type(type) + ":" + oid(v));
    vidToRid.erase(oid(v));
    coldVids.erase(oid(v));
}

namespace {

nlohmann::json hashEntry(const nlohmann::json& value) {
    return {{"expireat", 0.0}, {"ttl", -0.001}, {"type", "hash"}, {"value", value}};
}

}  // namespace

nlohmann::json Dump::toJson() const {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, attrs] : objects) {
        nlohmann::json value = nlohmann::json::object();
        if (attrs.empty()) value["NULL"] = "NULL";
        for (const auto& [name, text] : attrs) value[name] = text;
        doc["ASIC_STATE:" + key] = hashEntry(value);
    }
    nlohmann::json ridToVid = nlohmann::json::object();
    // The reverse table is derived here and not stored. If two VIDs share a RID, the one later in
    // text order wins.
    for (const auto& [v, r] : vidToRid) ridToVid[r] = v;
    doc["VIDTORID"] = hashEntry(vidToRid);
    doc["RIDTOVID"] = hashEntry(ridToVid);
    doc["COLDVIDS"] = hashEntry(coldVids);
    doc["HIDDEN"] = hashEntry(hidden);
    return doc;
}

// The stream is a temporary, so the file is flushed and closed by the time this returns and can be
// loaded at once.
void Dump::write(const std::string& path) const { std::ofstream(path) << toJson().dump(1); }

// The fixed objects use indexes 0 to 9. With the default of 100 the router interface gets 100 and
// the next hop 101.
SmallSwitch::SmallSwitch(uint64_t created)
    : sw(vid(SAI_OBJECT_TYPE_SWITCH, 0)),
      port1(vid(SAI_OBJECT_TYPE_PORT, 1)),
      port2(vid(SAI_OBJECT_TYPE_PORT, 2)),
      queue1(vid(SAI_OBJECT_TYPE_QUEUE, 3)),
      queue2(vid(SAI_OBJECT_TYPE_QUEUE, 4)),
      schedulerGroup(vid(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 5)),
      priorityGroup(vid(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, 6)),
      cpuPort(vid(SAI_OBJECT_TYPE_PORT, 7)),
      vr(vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 8)),
      trapGroup(vid(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 9)),
      rif(vid(SAI_OBJECT_TYPE_ROUTER_INTERFACE, created)),
      nextHop(vid(SAI_OBJECT_TYPE_NEXT_HOP, created + 1)) {
    // RIDs as the vendor library numbers them: its own type and index.
    auto rid = [](sai_object_id_t v) { return 0x1000000000000000ULL | v; };

    dump.add(sw, rid(sw),
             {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}, {"SAI_SWITCH_ATTR_SRC_MAC_ADDRESS", "02:00:5E:00:00:01"}});
    for (auto v : {port1, port2, queue1, queue2, schedulerGroup, priorityGroup, cpuPort, vr, trapGroup}) {
        dump.add(v, rid(v));
        dump.cold(v);
    }
    dump.cold(sw);
    // Must follow the loop: add() stores an empty attribute map for each port and would wipe these
    // values.
    dump.objects[sai_serialize_object_type(SAI_OBJECT_TYPE_PORT) + ":" + oid(port1)] = {
        {"SAI_PORT_ATTR_ADMIN_STATE", "true"}, {"SAI_PORT_ATTR_MTU", "9100"}};
    // Hidden values name RIDs, while the object attributes below name VIDs.
    dump.hidden = {{"SAI_SWITCH_ATTR_CPU_PORT", oid(rid(cpuPort))},
                   {"SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP", oid(rid(trapGroup))},
                   {"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", oid(rid(vr))}};

    dump.add(rif, rid(rif),
             {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", oid(vr)},
              {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT"},
              {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", oid(port1)}});
    dump.add(nextHop, rid(nextHop),
             {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
              {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"},
              {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oid(rif)}});
    route = compare_test::routeKeyText(sw, vr, "198.51.100.0/24");
    neighbor = compare_test::neighborKeyText(sw, rif, "192.0.2.1");
    // An entry is identified by its key text and has no object id, so neither of these gets a row
    // in the VID table.
    dump.addEntry(SAI_OBJECT_TYPE_ROUTE_ENTRY, route, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oid(nextHop)}});
    dump.addEntry(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, neighbor,
                  {{"SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS", "02:00:5E:00:00:02"}});
}

}  // namespace tandemcheck_test
