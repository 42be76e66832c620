// Single-switch re-initialiser: see SingleReiniter.h.
#include "SingleReiniter.h"

#include "AttrOids.h"
#include "VidHelper.h"
#include "WorkaroundHelper.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <cinttypes>
#include <exception>

namespace vexord {

namespace {

std::string typeName(sai_object_type_t objectType) { return sai_serialize_object_type(objectType); }

}  // namespace

// Only stores its inputs; the work starts in hardReinit. The two ID maps hold the pairs from
// before the rebuild. New pairs go to m_translatedV2R and m_translatedR2V instead, and checkAllIds
// later uses up m_vidToRidMap.
SingleReiniter::SingleReiniter(std::shared_ptr<RedisClient> client, std::shared_ptr<VirtualOidTranslator> translator,
                               std::shared_ptr<brontel::SaiInterface> vendorSai,
                               std::shared_ptr<NotificationHandler> handler, ObjectIdMap vidToRidMap,
                               ObjectIdMap ridToVidMap, std::vector<std::string> asicKeys)
    : m_vendorSai(std::move(vendorSai)),
      m_client(std::move(client)),
      m_translator(std::move(translator)),
      m_handler(std::move(handler)),
      m_vidToRidMap(std::move(vidToRidMap)),
      m_ridToVidMap(std::move(ridToVidMap)),
      m_asicKeys(std::move(asicKeys)) {}

SingleReiniter::~SingleReiniter() = default;

// Works for one run, as the maps it fills are not cleared. The switch must exist before the other
// steps, whose creates need its RID. Entries may come before processOids because translating an
// entry creates the objects it refers to on demand. checkAllIds comes last because it looks at
// what no step translated. With no stored keys the result is a null pointer.
std::shared_ptr<SaiSwitch> SingleReiniter::hardReinit() {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("hard reinit");
    prepareAsicState();
    processSwitches();
    processFdbs();
    processNeighbors();
    processOids();
    processRoutes(true);
    processRoutes(false);
    processInsegs();
    processNatEntries();
    checkAllIds();
    return m_sw;
}

namespace {

// The two colons of "ASIC_STATE:<type>:<object>".
std::pair<size_t, size_t> asicKeyColons(const std::string& key) {
    // Only the first two colons divide the key; later ones belong to the object. In
    // "ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000" they stand at 10 and 33, and the
    // colon after "oid" is left alone. A key with fewer than two colons throws.
    auto first = key.find(':');
    auto second = first == std::string::npos ? std::string::npos : key.find(':', first + 1);
    if (second == std::string::npos) VOBS_LOG_THROW("invalid asic key: %s", key.c_str());
    return {first, second};
}

}  // namespace

// Takes the text between the two colons: with colons at 10 and 33 that is substr(11, 22),
// "SAI_OBJECT_TYPE_SWITCH".
sai_object_type_t SingleReiniter::getObjectTypeFromAsicKey(const std::string& key) {
    auto colons = asicKeyColons(key);
    std::string type = key.substr(colons.first + 1, colons.second - colons.first - 1);
    sai_object_type_t objectType = SAI_OBJECT_TYPE_NULL;
    sai_deserialize_object_type(type, objectType);
    // addStoredObject reads the type info without a null check, so a type without metadata has to
    // be stopped here.
    if (!sai_metadata_get_object_type_info(objectType))
        VOBS_LOG_THROW("invalid object type: %s on asic key: %s", type.c_str(), key.c_str());
    return objectType;
}

// Keeps everything after the second colon, so the "oid:" prefix stays part of the ID and the text
// can be compared with what sai_serialize_object_id returns.
std::string SingleReiniter::getObjectIdFromAsicKey(const std::string& key) {
    return key.substr(asicKeyColons(key).second + 1);
}

// Fills the per-type key maps and m_attributesLists, from which the later steps work; it creates
// nothing on the switch.
void SingleReiniter::prepareAsicState() {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("read asic state");
    // Every key's attributes in one pipelined read, key by key. The first
    // fault (in key order) is thrown once all is read, unless the database
    // refused a key, which is thrown first. Plain maps of copied texts:
    // bench/hard_reinit (10,000 routes) gave 0.43 to 0.61 with them against
    // 0.57 to 0.70 with prefetch hints, a sorted index of views into the keys
    // and a type-name cache, runs alternated on a loaded machine; not worth
    // the hand-made structures.
    m_attributesLists.reserve(m_asicKeys.size());
    std::exception_ptr firstFault;
    m_client->forEachAttributesOfAsicKeys(m_asicKeys, [&](size_t k, std::vector<mervash::FieldValue>& values) {
        if (firstFault) return;
        try {
            addStoredObject(m_asicKeys[k], values);
        } catch (...) {
            // The reader's callback must not throw, so the exception is kept here and rethrown
            // after the read has ended. The callback ignores the keys that follow.
            firstFault = std::current_exception();
        }
    });
    if (firstFault) std::rethrow_exception(firstFault);
    // Without its switch key nothing can be created for these keys: refuse
    // before the first create.
    if (m_switches.empty() && !m_asicKeys.empty()) {
        sai_object_meta_key_t metaKey{};
        // The first key is enough to name the switch in the error. The text after the first colon,
        // "<type>:<object>", is what the meta key parser takes. The key is a union, and the entry
        // structs begin with their switch ID, so object_id yields a usable VID for entries too.
        sai_deserialize_object_meta_key(m_asicKeys.front().substr(m_asicKeys.front().find(':') + 1), metaKey);
        VOBS_LOG_THROW("stored state of switch VID %s has no switch key",
                       sai_serialize_object_id(VidHelper::switchIdQuery(metaKey.objectkey.key.object_id)).c_str());
    }
}

// Each map goes from the object's text to its full key, and the full key finds the attribute list.
// A later step can thus start from a VID or from an entry and reach the attributes in two lookups.
void SingleReiniter::addStoredObject(const std::string& key, const std::vector<mervash::FieldValue>& values) {
    sai_object_type_t objectType = getObjectTypeFromAsicKey(key);
    std::string objectId = getObjectIdFromAsicKey(key);
    switch (objectType) {
        case SAI_OBJECT_TYPE_SWITCH:
            // The switch goes into both maps: m_switches lets processSwitches find and count it,
            // and m_oids leads to its attributes like those of any other object.
            m_switches[objectId] = key;
            m_oids[objectId] = key;
            break;
        case SAI_OBJECT_TYPE_FDB_ENTRY:
            m_fdbs[objectId] = key;
            break;
        case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
            m_neighbors[objectId] = key;
            break;
        case SAI_OBJECT_TYPE_ROUTE_ENTRY:
            m_routes[objectId] = key;
            break;
        case SAI_OBJECT_TYPE_INSEG_ENTRY:
            m_insegs[objectId] = key;
            break;
        case SAI_OBJECT_TYPE_NAT_ENTRY:
            m_nats[objectId] = key;
            break;
        default:
            // Entry types without a case above end here and are refused: their text is not a
            // single object ID, so processOids could not parse it.
            if (!sai_metadata_get_object_type_info(objectType)->isobjectid)
                VOBS_LOG_THROW("passing non object id %s as generic object", typeName(objectType).c_str());
            m_oids[objectId] = key;
            break;
    }
    // The list owns the attribute array. Later steps take raw pointers into it and replace VIDs by
    // RIDs in place, so it must stay in the map for the whole rebuild.
    m_attributesLists[key] = std::make_shared<mervash::SaiAttributeList>(objectType, values, false);
}

// Creates the switch with the attributes that must be given at creation and sets the others
// afterwards. No switch here means no stored keys at all, as prepareAsicState has refused the
// other case; m_sw then stays null.
void SingleReiniter::processSwitches() {
    VOBS_LOG_ENTER();
    if (m_switches.size() > 1)
        VOBS_LOG_THROW("multiple switches %zu in single hard reinit are not allowed", m_switches.size());
    if (m_switches.empty()) return;

    const std::string strSwitchVid = m_switches.begin()->first;
    sai_deserialize_object_id(strSwitchVid, m_switchVid);
    if (m_switchVid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("switch id can't be NULL");
    auto object = m_oids.find(strSwitchVid);
    if (object == m_oids.end()) VOBS_LOG_THROW("failed to find VID %s in OIDs map", strSwitchVid.c_str());

    mervash::SaiAttributeList* list = m_attributesLists.at(object->second).get();
    uint32_t attrCount = list->get_attr_count();
    sai_attribute_t* attrList = list->get_attr_list();
    // Must come before the split below: createList and setList take copies of the attributes, so a
    // later change to attrList would not reach the vendor calls.
    m_handler->updateNotificationsPointers(attrCount, attrList);

    std::vector<sai_attribute_t> createList;
    std::vector<sai_attribute_t> setList;
    for (uint32_t i = 0; i < attrCount; i++) {
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attrList[i].id);
        if (md == nullptr)
            VOBS_LOG_THROW("unable to get metadata for object type %s, attribute %d",
                           typeName(SAI_OBJECT_TYPE_SWITCH).c_str(), (int)attrList[i].id);
        // Only what the create demands or what cannot be set later goes into the create. The rest
        // waits, since an attribute such as an ECMP hash refers to an object that can only be
        // created once the switch exists.
        if (md->ismandatoryoncreate || md->iscreateonly)
            createList.push_back(attrList[i]);
        else
            setList.push_back(attrList[i]);
    }

    VOBS_LOG_NOTICE("creating switch VID: %s", strSwitchVid.c_str());
    sai_status_t status;
    {
        VOBS_LOG_TIMER("Cold boot: create switch");
        // The switch has no parent switch, hence the null ID where other creates pass m_switchRid.
        status = m_vendorSai->create(SAI_OBJECT_TYPE_SWITCH, &m_switchRid, SAI_NULL_OBJECT_ID,
                                     uint32_t(createList.size()), createList.data());
    }
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to create switch RID: %s", sai_serialize_status(status).c_str());
    VOBS_LOG_NOTICE("created switch RID: %s", sai_serialize_object_id(m_switchRid).c_str());

    // Recorded before any reference is translated, so each later mention of the switch VID, in an
    // entry key or in processOids, finds its RID here and does not try to create the switch again.
    m_translatedV2R[m_switchVid] = m_switchRid;
    m_translatedR2V[m_switchRid] = m_switchVid;
    // The switch model translates the new switch RID while it discovers.
    m_translator->insertRidAndVid(m_switchRid, m_switchVid);
    // The keys read for this switch are all it has stored: nothing has
    // written the stored state since (the notification thread and the main
    // loop start after the rebuild, and other switches' objects carry their
    // own switch).
    m_sw = std::make_shared<SaiSwitch>(m_switchVid, m_switchRid, m_client, m_translator, m_vendorSai, false,
                                       m_asicKeys.size());

    // Turns the VIDs in setList into RIDs and creates the objects they name, which needs m_sw and
    // the switch RID from above. It has to finish before the first set.
    processAttributesForOids(SAI_OBJECT_TYPE_SWITCH, uint32_t(setList.size()), setList.data());
    for (const sai_attribute_t& attr : setList) {
        status = m_vendorSai->set(SAI_OBJECT_TYPE_SWITCH, m_switchRid, &attr);
        if (status == SAI_STATUS_SUCCESS) continue;
        // A failed set that the workaround table accepts for this attribute and status is passed
        // over; other failures end the rebuild.
        if (WorkaroundHelper::isSetAttributeWorkaround(SAI_OBJECT_TYPE_SWITCH, attr.id, status)) continue;
        // Cannot be null: the split loop above has already thrown for attributes without metadata.
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attr.id);
        VOBS_LOG_THROW("failed to set attribute %s on switch VID %s: %s", md->attridname,
                       sai_serialize_object_id(m_switchVid).c_str(), sai_serialize_status(status).c_str());
    }
}

// Turns a missing switch into an exception before m_sw is dereferenced or the unset m_switchRid
// reaches a create.
void SingleReiniter::requireSwitch() const {
    if (!m_sw) VOBS_LOG_THROW("no switch was created for the stored state");
}

// Returns the RID for a VID and creates the object first if needed, depth first. For a next hop
// that names a router interface, processAttributesForOids calls back here for the interface,
// writes its RID into the next hop's attribute, and only then is the next hop created. The null ID
// maps to itself.
sai_object_id_t SingleReiniter::processSingleVid(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    if (vid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("processed VID 0 to RID 0");
        return SAI_NULL_OBJECT_ID;
    }
    // More than a shortcut: once an object is done, its attribute list holds RIDs, and a second
    // pass would take those for VIDs.
    auto done = m_translatedV2R.find(vid);
    if (done != m_translatedV2R.end()) {
        VOBS_LOG_DEBUG("processed VID %s to RID %s", sai_serialize_object_id(vid).c_str(),
                       sai_serialize_object_id(done->second).c_str());
        return done->second;
    }
    std::string strVid = sai_serialize_object_id(vid);
    // The stored references would otherwise be followed round the cycle
    // until the stack runs out.
    if (!m_inProgress.insert(vid).second) VOBS_LOG_THROW("reference cycle at VID %s", strVid.c_str());
    requireSwitch();

    sai_object_type_t objectType = VidHelper::objectTypeQuery(vid);
    std::string strType = typeName(objectType);
    auto object = m_oids.find(strVid);
    // A VID that some attribute or entry refers to must have a stored object of its own; a
    // dangling reference ends the rebuild.
    if (object == m_oids.end()) VOBS_LOG_THROW("failed to find VID %s in OIDs map", strVid.c_str());
    mervash::SaiAttributeList* list = m_attributesLists.at(object->second).get();
    uint32_t attrCount = list->get_attr_count();
    sai_attribute_t* attrList = list->get_attr_list();

    // References first: the create and set calls below hand this same array to the vendor, which
    // knows only RIDs.
    processAttributesForOids(objectType, attrCount, attrList);

    // A stored object without a RID was not removed: its remove was cut
    // short between its pair and its row (see Vexord's stored-state rule),
    // so it was never answered and it is made whole again.
    auto stored = m_vidToRidMap.find(vid);
    sai_object_id_t rid = SAI_NULL_OBJECT_ID;
    if (stored == m_vidToRidMap.end())
        VOBS_LOG_WARN("VID %s has a stored object but no RID: created anew", strVid.c_str());
    else
        rid = stored->second;
    bool createObject = true;
    // The old RID serves only to ask whether the new switch already has that object by itself, as
    // with a default VLAN. If so, it is kept and just gets its attributes set. If not, the create
    // below overwrites rid: a stored pair A to 0x1 may become A to 0x5.
    bool discovered = rid != SAI_NULL_OBJECT_ID && m_sw->isDiscoveredRid(rid);
    if (discovered) {
        createObject = false;
        VOBS_LOG_DEBUG("object %s will not be created, processed VID %s to RID %s", strType.c_str(), strVid.c_str(),
                       sai_serialize_object_id(rid).c_str());
    }

    // For a group that is not discovered, this creates it, fills rid and clears createObject, so
    // that control goes on to the set loop below.
    if (objectType == SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP)
        trapGroupWorkaround(vid, rid, createObject, attrCount, attrList);

    if (createObject) {
        sai_status_t status = m_vendorSai->create(objectType, &rid, m_switchRid, attrCount, attrList);
        if (status != SAI_STATUS_SUCCESS) {
            // Logged before the throw, as the exception names only the type and the status. The
            // references shown are already RIDs.
            listFailedAttributes(objectType, attrCount, attrList);
            VOBS_LOG_THROW("failed to create object %s: %s", strType.c_str(), sai_serialize_status(status).c_str());
        }
        VOBS_LOG_DEBUG("created object of type %s, processed VID %s to RID %s", strType.c_str(), strVid.c_str(),
                       sai_serialize_object_id(rid).c_str());
    } else {
        VOBS_LOG_DEBUG("setting attributes on object of type %x, processed VID 0x%" PRIx64 " to RID 0x%" PRIx64 " ",
                       (unsigned)objectType, (uint64_t)vid, (uint64_t)rid);
        // Reached for a discovered object and for a trap group just created with its queue alone;
        // both still need their stored attributes applied one by one.
        for (uint32_t i = 0; i < attrCount; i++) {
            const sai_attribute_t* attr = &attrList[i];
            const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(objectType, attr->id);
            if (md == nullptr)
                VOBS_LOG_THROW("failed to get attribute metadata %s: %d", strType.c_str(), (int)attr->id);
            if (objectType == SAI_OBJECT_TYPE_SWITCH && attr->id == SAI_SWITCH_ATTR_SRC_MAC_ADDRESS) {
                VOBS_LOG_WARN("skipping to set MAC address since not supported on Vantrel platforms");
                continue;
            }
            // A create-only attribute cannot be set on an existing object. For a discovered object
            // the skip is silent; the warning is for a new trap group, whose create carried only
            // the queue.
            if (md->iscreateonly) {
                if (!discovered)
                    VOBS_LOG_WARN("skipping create only attr %s: %s", md->attridname,
                                  sai_serialize_attr_value(*md, *attr).c_str());
                continue;
            }
            sai_status_t status = m_vendorSai->set(objectType, rid, attr);
            if (status != SAI_STATUS_SUCCESS)
                VOBS_LOG_THROW("failed to set %s value %s: %s", md->attridname,
                               sai_serialize_attr_value(*md, *attr).c_str(), sai_serialize_status(status).c_str());
        }
    }

    // Leaves the set only when finished, so A to B to A fails at the second insert of A. Two
    // objects sharing a third are no cycle: the second finds the third in m_translatedV2R.
    m_inProgress.erase(vid);
    // Entered only after the vendor calls succeeded. The first map answers later references to
    // this VID; the second tells postRemoveActions which RIDs are in use.
    m_translatedV2R[vid] = rid;
    m_translatedR2V[rid] = vid;
    return rid;
}

// Rewrites the attributes in place, so the caller's array holds RIDs on return. It must run once
// per list, on VIDs. It and processSingleVid call each other until an object without unresolved
// references is reached.
void SingleReiniter::processAttributesForOids(sai_object_type_t objectType, uint32_t attrCount,
                                              sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    VOBS_LOG_DEBUG("processing list for object type %s", typeName(objectType).c_str());
    for (uint32_t i = 0; i < attrCount; i++) {
        sai_attribute_t& attr = attrList[i];
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(objectType, attr.id);
        if (md == nullptr)
            VOBS_LOG_THROW("unable to get metadata for object type %s, attribute %d", typeName(objectType).c_str(),
                           (int)attr.id);
        bool holdsOids =
            mapAttrOids(md->attrvaluetype, attr.value, [this](sai_object_id_t vid) { return processSingleVid(vid); });
        // An attribute whose metadata allows object types must hold IDs. If mapAttrOids does not
        // handle its value type, going on would hand untranslated VIDs to the vendor, so it
        // throws.
        if (!holdsOids && md->allowedobjecttypeslength > 0)
            VOBS_LOG_THROW("attribute %s is oid attribute, but not processed, FIXME", md->attridname);
    }
}

// Translates the IDs inside an entry's own key. For a route these are the switch ID, found at once
// in m_translatedV2R, and the virtual router, which is created now if no earlier step did so.
// Types identified by a plain object ID are left unchanged.
void SingleReiniter::processStructNonObjectIds(sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (!info || !info->isnonobjectid || !info->structmembers) return;
    for (size_t i = 0; info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        // Members such as a MAC address or an IP prefix hold no ID and keep their stored value.
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t vid = m->getoid(&metaKey);
        sai_object_id_t rid = processSingleVid(vid);
        m->setoid(&metaKey, rid);
        VOBS_LOG_DEBUG("processed vid 0x%" PRIx64 " to rid 0x%" PRIx64 " in %s:%s", (uint64_t)vid, (uint64_t)rid,
                       info->objecttypename, m->membername);
    }
}

// The shared loop of the entry steps: parse the key, translate the IDs in key and attributes, then
// call create. "what" only words the error, and an empty "take" accepts every entry. The first
// failed create throws, which leaves the remaining entries uncreated.
void SingleReiniter::processEntries(
    const KeyMap& entries, const char* what,
    const std::function<sai_status_t(sai_object_meta_key_t&, uint32_t, const sai_attribute_t*)>& create,
    const std::function<bool(const std::string&)>& take) {
    for (const auto& kv : entries) {
        if (take && !take(kv.first)) continue;
        // Checked per entry, so an empty map passes even when there is no switch.
        requireSwitch();
        sai_object_meta_key_t metaKey{};
        // kv.second is the full key; cutting it after the first colon removes the table name and
        // leaves "<type>:<object>" for the parser.
        sai_deserialize_object_meta_key(kv.second.substr(kv.second.find(':') + 1), metaKey);
        processStructNonObjectIds(metaKey);
        mervash::SaiAttributeList* list = m_attributesLists.at(kv.second).get();
        uint32_t attrCount = list->get_attr_count();
        sai_attribute_t* attrList = list->get_attr_list();
        processAttributesForOids(metaKey.objecttype, attrCount, attrList);
        sai_status_t status = create(metaKey, attrCount, attrList);
        if (status == SAI_STATUS_SUCCESS) continue;
        listFailedAttributes(metaKey.objecttype, attrCount, attrList);
        // The exception below prints the route as stored, with VIDs; this line adds the form the
        // vendor was given, with RIDs.
        if (metaKey.objecttype == SAI_OBJECT_TYPE_ROUTE_ENTRY)
            VOBS_LOG_ERROR("translated route: %s",
                           sai_serialize_route_entry(metaKey.objectkey.key.route_entry).c_str());
        VOBS_LOG_THROW("failed to %s %s: %s", what, kv.first.c_str(), sai_serialize_status(status).c_str());
    }
}

namespace {

// Entries the adapter creates by meta key.
auto byAdapter(const std::shared_ptr<brontel::SaiInterface>& sai, sai_object_id_t switchRid) {
    // The switch RID is copied when the function object is made, so byAdapter must be called after
    // processSwitches has set m_switchRid.
    return [sai, switchRid](sai_object_meta_key_t& metaKey, uint32_t count, const sai_attribute_t* attrs) {
        return sai->create(metaKey, switchRid, count, attrs);
    };
}

}  // namespace

// The bridge ports and VLANs that the entries name need no earlier step; the translation creates
// them on the way.
void SingleReiniter::processFdbs() {
    VOBS_LOG_ENTER();
    processEntries(m_fdbs, "create_fdb_entry", byAdapter(m_vendorSai, m_switchRid));
}

// The router interface is part of a neighbour's key, so processStructNonObjectIds creates it
// before the entry itself.
void SingleReiniter::processNeighbors() {
    VOBS_LOG_ENTER();
    processEntries(m_neighbors, "create_neighbor_entry", byAdapter(m_vendorSai, m_switchRid));
}

// Picks up the objects that nothing has referred to yet; those already made return at once from
// m_translatedV2R. The order of the map does not matter, because each object creates its
// references first.
void SingleReiniter::processOids() {
    VOBS_LOG_ENTER();
    for (const auto& kv : m_oids) {
        sai_object_id_t vid = SAI_NULL_OBJECT_ID;
        sai_deserialize_object_id(kv.first, vid);
        processSingleVid(vid);
    }
}

void SingleReiniter::processRoutes(bool defaultOnly) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("apply routes");
    // Default routes go first, before the routes they cover.
    processEntries(m_routes, "create ROUTE", byAdapter(m_vendorSai, m_switchRid), [defaultOnly](const std::string& id) {
        return (id.find("/0") != std::string::npos) == defaultOnly;
    });
}

void SingleReiniter::processInsegs() {
    VOBS_LOG_ENTER();
    // Straight through the metadata library's MPLS table; a vendor without
    // the MPLS API leaves it or its create empty.
    processEntries(m_insegs, "create_inseg_entry",
                   [](sai_object_meta_key_t& metaKey, uint32_t count, const sai_attribute_t* attrs) {
                       // The status makes processEntries throw, so a stored entry is not silently
                       // lost. Without stored entries this function is never called and a missing
                       // API does no harm.
                       if (!sai_metadata_sai_mpls_api || !sai_metadata_sai_mpls_api->create_inseg_entry)
                           return (sai_status_t)SAI_STATUS_NOT_IMPLEMENTED;
                       // No switch RID is passed separately: the entry carries it, already
                       // translated by processStructNonObjectIds.
                       return sai_metadata_sai_mpls_api->create_inseg_entry(&metaKey.objectkey.key.inseg_entry, count,
                                                                            attrs);
                   });
}

// Runs after processOids, so the virtual routers in the keys are already in m_translatedV2R.
void SingleReiniter::processNatEntries() {
    VOBS_LOG_ENTER();
    processEntries(m_nats, "create_nat_entry", byAdapter(m_vendorSai, m_switchRid));
}

// Creates the group with its queue only and leaves the other attributes to the caller's set loop.
// rid and createObject are the caller's variables and are changed here.
void SingleReiniter::trapGroupWorkaround(sai_object_id_t vid, sai_object_id_t& rid, bool& createObject,
                                         uint32_t attrCount, const sai_attribute_t* attrList) {
    // A discovered group already exists and keeps its RID.
    if (!createObject) return;
    createObject = false;
    VOBS_LOG_INFO("creating trap group and setting attributes 1 by 1 as workaround");
    const sai_attribute_t* queue = nullptr;
    for (uint32_t i = 0; i < attrCount; i++)
        if (attrList[i].id == SAI_HOSTIF_TRAP_GROUP_ATTR_QUEUE) queue = &attrList[i];
    // The queue is the one attribute this create passes, so a stored group without it cannot be
    // rebuilt this way.
    if (!queue) VOBS_LOG_THROW("missing QUEUE attribute on TRAP_GROUP creation even if it's not MANDATORY");
    sai_status_t status = m_vendorSai->create(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, &rid, m_switchRid, 1, queue);
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to create TRAP_GROUP %s", sai_serialize_status(status).c_str());
    VOBS_LOG_DEBUG("created TRAP_GROUP (%s), processed VID %s to RID %s",
                   typeName(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP).c_str(), sai_serialize_object_id(vid).c_str(),
                   sai_serialize_object_id(rid).c_str());
}

// Only logs. An attribute without metadata is reported and skipped rather than thrown, so the
// caller still gets to throw with the vendor's status.
void SingleReiniter::listFailedAttributes(sai_object_type_t objectType, uint32_t attrCount,
                                          const sai_attribute_t* attrList) {
    for (uint32_t i = 0; i < attrCount; i++) {
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(objectType, attrList[i].id);
        if (md == nullptr) {
            VOBS_LOG_ERROR("failed to get attribute metadata %s %d", typeName(objectType).c_str(), (int)attrList[i].id);
            continue;
        }
        VOBS_LOG_ERROR("%s = %s", md->attridname, sai_serialize_attr_value(*md, attrList[i]).c_str());
    }
}

// Finds leftovers by subtraction and so must follow every translating step. With stored pairs A, B
// and C and translated VIDs A, B and D, only C remains and is reported; erasing D has no effect.
void SingleReiniter::checkAllIds() {
    VOBS_LOG_ENTER();
    // A translated VID may have had no pair: created anew.
    for (const auto& kv : m_translatedV2R) m_vidToRidMap.erase(kv.first);
    // A pair without a stored object is a create cut short before its row
    // was written, never answered: dropped, as the maps are rewritten from
    // what was translated.
    for (const auto& kv : m_vidToRidMap)
        VOBS_LOG_WARN("vid not translated: %s, object type: %s: no stored object, pair dropped",
                      sai_serialize_object_id(kv.first).c_str(),
                      typeName(VidHelper::objectTypeQuery(kv.first)).c_str());
}

// Removes what the new switch brought along but the stored state does not contain, such as default
// VLAN members. It relies on a complete m_translatedR2V and so must run after hardReinit; earlier,
// objects still wanted would count as surplus.
void SingleReiniter::postRemoveActions() {
    VOBS_LOG_ENTER();
    if (!m_sw) return;
    // Members before what they join, so no removal finds its object in use.
    for (sai_object_type_t pass :
         {SAI_OBJECT_TYPE_VLAN_MEMBER, SAI_OBJECT_TYPE_STP_PORT, SAI_OBJECT_TYPE_BRIDGE_PORT, SAI_OBJECT_TYPE_NULL}) {
        for (sai_object_id_t rid : m_sw->getDiscoveredRids()) {
            if (m_translatedR2V.count(rid)) continue;
            // The first three passes each take one type. The null type in the last pass turns the
            // filter off, so the remaining surplus objects go then.
            if (pass != SAI_OBJECT_TYPE_NULL && m_vendorSai->objectTypeQuery(rid) != pass) continue;
            m_sw->removeExistingObject(rid);
            // Looks in the old map given to the constructor, since the translated one has no entry
            // for this RID, as tested above. Without an old pair there is no VID to take from the
            // cold-VID hash.
            auto it = m_ridToVidMap.find(rid);
            if (it == m_ridToVidMap.end()) continue;
            VOBS_LOG_INFO("removing existing cold VID: %s", sai_serialize_object_id(it->second).c_str());
            m_client->removeColdVid(it->second);
        }
    }
}

}  // namespace vexord
