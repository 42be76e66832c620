/*
 * Builds the inputs the comparison tests start from and catches what comes out as text. VIDs and
 * entry keys are made with the SAI serialisers, so a key built here has the form the parsers read
 * back. SmallSwitch joins them into one dump whose objects refer to each other, while makeObject
 * builds a single object without a view. throwText and LogCapture turn exceptions and log output
 * into strings a test can compare; a capture redirects the global logger and standard output until
 * its lines are first read.
 */
#include "ViewFixture.h"

#include <brontel/VirtualObjectIdManager.h>
#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <sstream>

namespace compare_test {

sai_object_id_t vidOf(sai_object_type_t type, uint64_t index) {
    return brontel::VirtualObjectIdManager::constructObjectId(type, 1, index, 0);
}

std::string oidText(sai_object_id_t vid) { return sai_serialize_object_id(vid); }

// The entry starts zeroed, so fields not set here have a fixed value; the prefix is parsed and
// written out again, which gives the serialiser's own spelling of it.
std::string routeKeyText(sai_object_id_t sw, sai_object_id_t vr, const std::string& prefix) {
    sai_route_entry_t e{};
    e.switch_id = sw;
    e.vr_id = vr;
    sai_deserialize_ip_prefix(prefix, e.destination);
    return sai_serialize_route_entry(e);
}

std::string neighborKeyText(sai_object_id_t sw, sai_object_id_t rif, const std::string& ip) {
    sai_neighbor_entry_t e{};
    e.switch_id = sw;
    e.rif_id = rif;
    sai_deserialize_ip_address(ip, e.ip_address);
    return sai_serialize_neighbor_entry(e);
}

std::string dumpKey(sai_object_type_t type, const std::string& keyText) {
    return sai_serialize_object_type(type) + ":" + keyText;
}

// Each object has its own index, 1 to 8, and the VIDs are set before the body because the entry
// keys and the dump are built from them.
SmallSwitch::SmallSwitch()
    : sw(vidOf(SAI_OBJECT_TYPE_SWITCH, 1)),
      vr(vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 2)),
      port(vidOf(SAI_OBJECT_TYPE_PORT, 3)),
      rif(vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 4)),
      nh1(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 5)),
      nh2(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 6)),
      nhg(vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 7)),
      member(vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 8)) {
    route1 = routeKeyText(sw, vr, "198.51.100.0/24");
    route2 = routeKeyText(sw, vr, "203.0.113.0/24");
    routeGroup = routeKeyText(sw, vr, "192.0.2.0/24");
    neighbor = neighborKeyText(sw, rif, "192.0.2.1");
    // References to expect: nh1 has two (route1 and the group member), nh2 one (route2), nhg two
    // (its member and routeGroup), and rif three (both next hops and the neighbour's key). The
    // neighbour's address is that of nh1; nh2 has no neighbour entry.
    dump = {
        {dumpKey(SAI_OBJECT_TYPE_SWITCH, oidText(sw)), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}},
        {dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vr)), {{"NULL", "NULL"}}},
        {dumpKey(SAI_OBJECT_TYPE_PORT, oidText(port)), {{"SAI_PORT_ATTR_SPEED", "100000"}}},
        {dumpKey(SAI_OBJECT_TYPE_ROUTER_INTERFACE, oidText(rif)),
         {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", oidText(vr)},
          {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT"},
          {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", oidText(port)}}},
        {dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh1)),
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
          {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"},
          {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(rif)}}},
        {dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh2)),
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
          {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.2"},
          {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(rif)}}},
        {dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(nhg)),
         {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}}},
        {dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, oidText(member)),
         {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", oidText(nhg)},
          {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", oidText(nh1)}}},
        {dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, route1), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nh1)}}},
        {dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, route2), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nh2)}}},
        {dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeGroup), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nhg)}}},
        {dumpKey(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, neighbor),
         {{"SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS", "02:00:00:00:00:01"}}},
    };
}

// Fills both directions together, so that a lookup by VID and one by RID agree. The RIDs equal
// those of ridOf.
void SmallSwitch::giveRids(AsicView& view) {
    for (const auto& kv : view.m_objectsByVid) {
        sai_object_id_t rid = kv.first ^ 0x5a5a0000ULL;
        view.m_vidToRid[kv.first] = rid;
        view.m_ridToVid[rid] = kv.first;
    }
}

// Fills the object's fields directly, with no view involved. The type must be one the SAI metadata
// knows, as its info is read straight away.
std::shared_ptr<vexord::SaiObj> makeObject(sai_object_type_t type, const std::string& keyText,
                                           const std::map<std::string, std::string>& attrs) {
    auto obj = std::make_shared<vexord::SaiObj>();
    obj->m_typeName = sai_serialize_object_type(type);
    obj->m_keyText = keyText;
    obj->m_metaKey.objecttype = type;
    obj->m_typeInfo = sai_metadata_get_object_type_info(type);
    // An object-id type has the bare id as its key; an entry type such as a route is parsed from
    // the full "TYPE:key" text.
    if (obj->m_typeInfo->isobjectid)
        sai_deserialize_object_id(keyText, obj->m_metaKey.objectkey.key.object_id);
    else
        sai_deserialize_object_meta_key(obj->m_typeName + ":" + keyText, obj->m_metaKey);
    for (const auto& kv : attrs) obj->setAttr(std::make_shared<vexord::SaiAttr>(kv.first, kv.second));
    return obj;
}

// The type is read out of the VID itself, so the VID must have the layout vidOf produces.
std::shared_ptr<vexord::SaiObj> makeOidObject(sai_object_id_t vid, const std::map<std::string, std::string>& attrs) {
    return makeObject(brontel::VirtualObjectIdManager::objectTypeQuery(vid), oidText(vid), attrs);
}

// Only exceptions derived from std::exception are caught; others pass through to the caller. One
// with an empty message looks the same as none.
std::string throwText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Googletest allows one standard output capture at a time, so two of these must not be capturing
// together.
LogCapture::LogCapture() {
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    vobs::Logger::setOutput(vobs::Logger::VOBS_STDOUT);
    ::testing::internal::CaptureStdout();
}

// Ends the capture if nobody read the lines, so that standard output and the logger do not stay
// redirected for the next test.
LogCapture::~LogCapture() { lines(); }

const std::vector<std::string>& LogCapture::lines() {
    if (!m_capturing) return m_lines;
    // Cleared first, so the captured output is fetched once and later calls return the stored
    // lines.
    m_capturing = false;
    std::istringstream in(::testing::internal::GetCapturedStdout());
    // The logger goes to syslog at notice level, fixed values rather than the settings found when
    // the capture began.
    vobs::Logger::setOutput(vobs::Logger::VOBS_SYSLOG);
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);
    for (std::string line; std::getline(in, line);) m_lines.push_back(line);
    return m_lines;
}

// Counts lines, not occurrences: a line holding the text twice adds one. Asking ends the capture,
// so anything logged afterwards is not counted.
size_t LogCapture::count(const std::string& text) {
    size_t n = 0;
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace compare_test
