/*
 * Loads a dump into maps and an ASIC view, and can renumber the result against another dump.
 * Loading is written once as templates over two sources, the tables taken by DumpTables or the
 * whole JSON document; the overloads of members, text, forEachObject and fill hide the difference.
 * Renumbering first builds a map from old to new VIDs, then passes every key, attribute value and
 * cold VID through it. RIDs stay as they are throughout.
 */
#include "View.h"

#include "DumpTables.h"

#include <AttrOids.h>
#include <SaiAttr.h>
#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using json = nlohmann::json;

namespace tandemcheck {

namespace {

// The "value" member of a database entry: the hash as a JSON object. An empty
// hash may have been dumped as null or as an empty array.
const json& tableValue(const json& entry, const std::string& name) {
    // Static, because the caller gets a reference. The other return refers into the document,
    // which must therefore outlive the use of the table.
    static const json emptyTable = json::object();
    const json& value = entry.at("value");
    if (value.is_object()) return value;
    if (value.is_null() || (value.is_array() && value.empty())) return emptyTable;
    VOBS_LOG_THROW("value of %s is not an object but %s", name.c_str(), value.type_name());
}

// A table missing from the document fails in at(), with the JSON library's exception.
const json& table(const json& doc, const std::string& name) { return tableValue(doc.at(name), name); }

// Loading reads either the whole document or the tables taken without it,
// through these.
auto members(const json& doc, const std::string& name) { return table(doc, name).items(); }

// Any name but the first two gives the hidden table, so a new table needs its own line here.
const DumpTables::Table& members(const DumpTables& tables, const std::string& name) {
    if (name == "VIDTORID") return tables.vidToRid;
    if (name == "COLDVIDS") return tables.coldVids;
    return tables.hidden;
}

// A member's value text; the JSON library's type error for a non-string.
std::string text(const json& value) { return value.get<std::string>(); }
// Returns its argument uncopied; the loaders can then treat both sources alike.
const std::string& text(const std::string& value) { return value; }

// f(member name, its "value" table) for each object member, in name order.
template <typename F>
void forEachObject(const json& doc, F&& f) {
    // The JSON object keeps its members sorted by name, which gives the same order as the map in
    // DumpTables. Members that are not objects, such as "VIDTORID", are skipped.
    for (const auto& [name, entry] : doc.items())
        if (isObjectMember(name)) f(name, tableValue(entry, name).items());
}

// The tables are not const here so that f can move each one out.
template <typename F>
void forEachObject(DumpTables& tables, F&& f) {
    for (auto& [name, attrs] : tables.objects) f(name, attrs);
}

// An object's attributes from its "value" table, without the marker of an
// object stored without attributes.
template <typename Members>
void fill(std::map<std::string, std::string>& attrs, const Members& members) {
    // The members come sorted, so the end is the right hint for each insertion.
    for (const auto& [attrName, attrValue] : members)
        if (attrName != "NULL") attrs.emplace_hint(attrs.end(), attrName, text(attrValue));
}

// The tables are dropped after loading: theirs move whole.
void fill(std::map<std::string, std::string>& attrs, DumpTables::Table& table) {
    // Chosen over the template only for a non-const table; a const one would be copied member by
    // member. The erase does nothing when the marker is absent.
    attrs = std::move(table);
    attrs.erase("NULL");
}

// The last block is usually short: read() then fails, but gcount() still tells how much arrived. A
// file of 100000 bytes gives 65536, then 34464 with a failed read, then 0, which ends the loop.
std::string readAll(std::ifstream& file) {
    std::string text;
    char buffer[1 << 16];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) text.append(buffer, file.gcount());
    return text;
}

// The types whose VIDs both dumps must share. ViewCmp::checkStartingPoint demands equal VIDs for
// the same five types, so the two lists must change together: a type listed only there would be
// renumbered here and then be missed in the second view.
bool keepsItsVid(sai_object_type_t type) {
    switch (type) {
        case SAI_OBJECT_TYPE_PORT:
        case SAI_OBJECT_TYPE_QUEUE:
        case SAI_OBJECT_TYPE_SCHEDULER_GROUP:
        case SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP:
        case SAI_OBJECT_TYPE_SWITCH:
            return true;
        default:
            return false;
    }
}

}  // namespace

View::View(const std::string& filename, Build build) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("loading view from: %s", filename.c_str());

    std::ifstream file(filename);
    if (!file.is_open()) VOBS_LOG_THROW("failed to open %s", filename.c_str());

    DumpTables tables;
    std::string text = readAll(file);
    // A failed read may leave the tables partly filled, so the other branch does not use them.
    if (tables.read(text)) {
        text = std::string();
        load(tables, build);
    } else {
        // Whatever is wrong with it, the document tells in the JSON
        // library's words. The first complete value is the document;
        // whatever follows is not read.
        std::istringstream in(std::move(text));
        json doc;
        in >> doc;
        load(doc, build);
    }

    for (const auto& [type, keys] : m_objTypeStrMap)
        VOBS_LOG_NOTICE("%s: %zu", sai_serialize_object_type(type).c_str(), keys.size());
}

// The document is not const because loadAsicView may empty the object tables, so load can run only
// once on them. The ID tables are separate members and stay intact for the later steps.
template <typename Doc>
void View::load(Doc& doc, Build build) {
    loadVidRidMaps(doc);
    loadAsicView(doc, build);
    loadColdVids(doc);
    loadHidden(doc);
}

// Fills both directions of the ID map, the VIDs by type and the largest object index, then settles
// which switch the view describes. The type and the index are read out of the VID itself.
template <typename Doc>
void View::loadVidRidMaps(const Doc& doc) {
    VOBS_LOG_ENTER();
    for (const auto& [vidText, ridValue] : members(doc, "VIDTORID")) {
        sai_object_id_t vid, rid;
        sai_deserialize_object_id(vidText, vid);
        sai_deserialize_object_id(text(ridValue), rid);
        m_vid2rid[vid] = rid;
        m_rid2vid[rid] = vid;
        m_oidTypeMap[vexord::VidHelper::objectTypeQuery(vid)].insert(vid);
        m_maxObjectIndex = std::max(m_maxObjectIndex, vexord::VidHelper::getObjectIndex(vid));
    }
    VOBS_LOG_NOTICE("oids: %zu\n", m_vid2rid.size());

    // Looked up with find so that a missing type adds no empty set; a set that exists has at least
    // one VID, which makes begin() valid below.
    auto switches = m_oidTypeMap.find(SAI_OBJECT_TYPE_SWITCH);
    if (switches == m_oidTypeMap.end()) VOBS_LOG_THROW("no switch VID in VIDTORID");
    if (switches->second.size() > 1) VOBS_LOG_THROW("expected only 1 switch in view, FIXME");
    m_switchVid = *switches->second.begin();
    m_switchRid = m_vid2rid.at(m_switchVid);

    // The comparison takes the objects of the view's switch only: a VID of
    // another switch (or a switch VID that is not its own switch's) would
    // leave objects without a RID half-way through it.
    for (const auto& [vid, rid] : m_vid2rid) {
        sai_object_id_t owner = vexord::VidHelper::switchIdQuery(vid);
        if (owner != m_switchVid)
            VOBS_LOG_THROW("VID %s in VIDTORID belongs to switch %s, not to the view's switch %s",
                           sai_serialize_object_id(vid).c_str(), sai_serialize_object_id(owner).c_str(),
                           sai_serialize_object_id(m_switchVid).c_str());
    }
}

template <typename Doc>
void View::loadAsicView(Doc& doc, Build build) {
    VOBS_LOG_ENTER();
    forEachObject(doc, [this](const std::string& name, auto&& value) {
        // Cuts at the first colon only, as the key has colons of its own:
        // "ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1" becomes "SAI_OBJECT_TYPE_PORT:oid:0x1".
        std::string objectKey = name.substr(name.find(':') + 1);

        sai_object_meta_key_t metaKey;
        sai_deserialize_object_meta_key(objectKey, metaKey);
        // Names come in order, so every key goes at the end of its map.
        auto& keys = m_objTypeStrMap[metaKey.objecttype];
        // This copies the key and must come before the next statement, which moves it away.
        keys.emplace_hint(keys.end(), objectKey);

        auto& attrs = m_dump.try_emplace(m_dump.end(), std::move(objectKey))->second;
        attrs.clear();
        fill(attrs, value);
    });

    // ViewCmp dereferences m_asicView, so a view loaded this way must go through translateViewVids
    // before it is compared.
    if (build == Build::OnRenumbering) {
        // Not inside the log call: that one skips its arguments below the
        // minimum priority.
        size_t objects = vexord::AsicView::checkDump(m_dump);
        VOBS_LOG_NOTICE("view objects: %zu", objects);
        return;
    }
    m_asicView = std::make_shared<vexord::AsicView>(m_dump);
    VOBS_LOG_NOTICE("view objects: %zu", m_asicView->m_allObjects.size());
}

template <typename Doc>
void View::loadColdVids(const Doc& doc) {
    VOBS_LOG_ENTER();
    for (const auto& [vidText, typeValue] : members(doc, "COLDVIDS")) {
        sai_object_id_t vid;
        sai_object_type_t type;
        sai_deserialize_object_id(vidText, vid);
        sai_deserialize_object_type(text(typeValue), type);
        m_coldVids[vid] = type;
    }
    VOBS_LOG_NOTICE("cold vids: %zu", m_coldVids.size());
}

// The names stay unchecked text here; SaiSwitchAsic resolves them when a comparison starts.
template <typename Doc>
void View::loadHidden(const Doc& doc) {
    VOBS_LOG_ENTER();
    for (const auto& [attrName, ridValue] : members(doc, "HIDDEN")) {
        sai_object_id_t rid;
        sai_deserialize_object_id(text(ridValue), rid);
        m_hidden[attrName] = rid;
    }
    VOBS_LOG_NOTICE("hidden: %zu", m_hidden.size());
}

// The maps go first, since the other two steps look VIDs up in m_oldVid2NewVid. m_switchVid needs
// no update because a switch keeps its VID. Call this once per view: m_dump keeps the original
// VIDs, which a second run would look for among the renumbered ones.
void View::translateViewVids(uint64_t otherMaxObjectIndex) {
    VOBS_LOG_ENTER();
    m_otherMaxObjectIndex = otherMaxObjectIndex;
    VOBS_LOG_NOTICE("max index: %lu (0x%lx), other max index: %lu (0x%lx)", m_maxObjectIndex, m_maxObjectIndex,
                    m_otherMaxObjectIndex, m_otherMaxObjectIndex);
    translateVidRidMaps();
    translateAsicView();
    translateColdVids();
}

void View::translateVidRidMaps() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("translating old VIDs to new VIDs");

    m_oldVid2NewVid.clear();
    std::map<sai_object_id_t, sai_object_id_t> oldVid2Rid;
    // The swap hands over the old entries and leaves m_vid2rid empty for the new ones.
    oldVid2Rid.swap(m_vid2rid);
    m_rid2vid.clear();
    m_oidTypeMap.clear();

    // Starting above both views keeps a new VID from meeting one in use on either side. With
    // largest indexes 0x20 and 0x30 the first is 0x31; if the second of three VIDs is a port, it
    // keeps its own, 0x32 stays unused and the third gets 0x33.
    uint64_t nextIndex = std::max(m_maxObjectIndex, m_otherMaxObjectIndex) + 1;
    for (const auto& [oldVid, rid] : oldVid2Rid) {
        // Every entry uses up an index, kept or not, so the new indexes do
        // not depend on which types keep their VIDs.
        sai_object_id_t candidate = vexord::VidHelper::updateObjectIndex(oldVid, nextIndex);
        ++nextIndex;

        sai_object_type_t type = vexord::VidHelper::objectTypeQuery(oldVid);
        sai_object_id_t newVid = oldVid;
        if (!keepsItsVid(type)) {
            newVid = candidate;
            VOBS_LOG_INFO("translating old VID %s to new VID %s", sai_serialize_object_id(oldVid).c_str(),
                          sai_serialize_object_id(newVid).c_str());
        }
        // Kept VIDs are entered too, mapped to themselves, so a failed lookup later means a VID
        // that VIDTORID does not list.
        m_oldVid2NewVid[oldVid] = newVid;
        m_vid2rid[newVid] = rid;
        m_rid2vid[rid] = newVid;
        m_oidTypeMap[type].insert(newVid);
    }
}

// Parses each key and value, replaces the VIDs in the parsed form and writes it back as text. The
// result goes into a local dump from which the new view is built; m_dump is only read.
void View::translateAsicView() {
    VOBS_LOG_ENTER();
    m_objTypeStrMap.clear();
    vexord::AsicView::TableDump renumbered;

    for (const auto& [objectKey, attrs] : m_dump) {
        sai_object_meta_key_t metaKey;
        sai_deserialize_object_meta_key(objectKey, metaKey);
        translateMetaKeyVids(metaKey);
        std::string newKey = sai_serialize_object_meta_key(metaKey);
        // Renumbering keeps the order of most keys: a hint at the end is
        // mostly right, and checked.
        auto& keys = m_objTypeStrMap[metaKey.objecttype];
        keys.emplace_hint(keys.end(), newKey);
        VOBS_LOG_INFO("translated %s to %s", objectKey.c_str(), newKey.c_str());

        auto& newAttrs = renumbered.try_emplace(renumbered.end(), std::move(newKey))->second;
        newAttrs.clear();
        for (const auto& [attrName, valueText] : attrs) {
            vexord::SaiAttr attr(attrName, valueText);
            translateAttrVids(attr.getAttrMetadata(), *attr.getRWSaiAttr());
            std::string newValue = sai_serialize_attr_value(*attr.getAttrMetadata(), *attr.getRWSaiAttr(), false);
            VOBS_LOG_INFO("translate %s: %s to %s", attrName.c_str(), valueText.c_str(), newValue.c_str());
            // Attribute names do not change, so they arrive in order and the end is the exact
            // place.
            newAttrs.emplace_hint(newAttrs.end(), attrName, std::move(newValue));
        }
    }

    // Replaces the view built on loading, if there was one.
    m_asicView = std::make_shared<vexord::AsicView>(renumbered);
    VOBS_LOG_NOTICE("view objects: %zu", m_asicView->m_allObjects.size());
}

void View::translateColdVids() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("translating cold VIDs");
    std::map<sai_object_id_t, sai_object_type_t> oldColdVids;
    oldColdVids.swap(m_coldVids);
    for (const auto& [oldVid, type] : oldColdVids) {
        auto it = m_oldVid2NewVid.find(oldVid);
        // A cold VID that VIDTORID does not list has no new VID and is dropped without an error.
        if (it != m_oldVid2NewVid.end()) m_coldVids[it->second] = type;
    }
    VOBS_LOG_NOTICE("cold vids: %zu", m_coldVids.size());
}

// Null means "no object" and stays null. Any other VID must be known, or the view would be left
// with a reference to nothing.
sai_object_id_t View::translateOldVidToNewVid(sai_object_id_t oldVid) const {
    VOBS_LOG_ENTER();
    if (oldVid == SAI_NULL_OBJECT_ID) return SAI_NULL_OBJECT_ID;
    auto it = m_oldVid2NewVid.find(oldVid);
    if (it == m_oldVid2NewVid.end()) VOBS_LOG_THROW("missing old vid %s", sai_serialize_object_id(oldVid).c_str());
    VOBS_LOG_INFO("translating old vid %s", sai_serialize_object_id(oldVid).c_str());
    return it->second;
}

void View::translateMetaKeyVids(sai_object_meta_key_t& metaKey) const {
    VOBS_LOG_ENTER();
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (info == nullptr) return;
    // An object whose key is a single object ID has just that one to replace.
    if (info->isobjectid) {
        metaKey.objectkey.key.object_id = translateOldVidToNewVid(metaKey.objectkey.key.object_id);
        return;
    }
    // Other keys are structures: a route entry, for example, holds a switch and a virtual router
    // ID beside its IP prefix. Only the object ID members are translated, through the metadata's
    // accessors, which take the whole meta key.
    for (size_t i = 0; i < info->structmemberscount; ++i) {
        const sai_struct_member_info_t* member = info->structmembers[i];
        if (member->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        member->setoid(&metaKey, translateOldVidToNewVid(member->getoid(&metaKey)));
    }
}

void View::translateAttrVids(const sai_attr_metadata_t* meta, sai_attribute_t& attr) const {
    VOBS_LOG_ENTER();
    bool holdsOids = vexord::mapAttrOids(meta->attrvaluetype, attr.value,
                                         [this](sai_object_id_t vid) { return translateOldVidToNewVid(vid); });
    // A value without object IDs passes through unchanged. If the metadata says that the attribute
    // does hold them, going on would leave old VIDs in the new view, so this throws.
    if (!holdsOids && meta->isoidattribute)
        VOBS_LOG_THROW("attribute %s is oid attrubute but not handled", meta->attridname);
}

}  // namespace tandemcheck
