/*
 * Polls per-lane PHY attributes of ports and writes them to the PORT_PHY_ATTR table. Registering a
 * port asks the vendor SAI how many lanes each attribute has; every poll then sizes its buffers
 * from these counts, fetches all attributes of a port in one get and turns them into text. For
 * latched attributes it also keeps the time and number of changes per lane from poll to poll. Lane
 * counts are stored by RID and lane history by VID, and removal clears both. Nothing here locks,
 * so the caller must keep registration, polling and removal apart, as FlexCounter does with m_mtx.
 */
#include "PortPhyAttrContext.h"

#include <chrono>

namespace vexord {

namespace {

// The same three attributes appear in bufferLength, phyAttrNames and initAttrData. A new one has
// to be added to all of them, and to clampToBuffer if its list is of another kind.
bool isPhyAttr(sai_attr_id_t id) {
    return id == SAI_PORT_ATTR_RX_SIGNAL_DETECT || id == SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK || id == SAI_PORT_ATTR_RX_SNR;
}

// The buffer a get filled for a PHY attribute; 0 for any other.
size_t bufferLength(const PortPhyAttributeData& data, sai_attr_id_t id) {
    switch (id) {
        case SAI_PORT_ATTR_RX_SIGNAL_DETECT:
            return data.phyRxSignalDetect.size();
        case SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK:
            return data.pcsFecLaneAlignmentLock.size();
        case SAI_PORT_ATTR_RX_SNR:
            return data.rxSnr.size();
        default:
            return 0;
    }
}

// Both list kinds start with their count: a vendor may answer more lanes
// than the buffer it was given holds, so reading stops at the buffer's end.
void clampToBuffer(sai_attribute_t& attr, size_t length) {
    // The id decides which union member holds the count; anything but SNR is read as a latch
    // status list, so callers must pass PHY attributes only. With a buffer of 8 lanes and an
    // answer of 16, the count is cut to 8.
    uint32_t& count =
        attr.id == SAI_PORT_ATTR_RX_SNR ? attr.value.portsnrlist.count : attr.value.portlanelatchstatuslist.count;
    if (count <= length) return;
    VOBS_LOG_WARN("PORT_PHY_ATTR: attr %d answered %u lanes into a buffer of %zu, reading %zu", int(attr.id), count,
                  length, length);
    count = uint32_t(length);
}

}  // namespace

// Gives the database field name of each attribute and also acts as a filter: collectData skips an
// attribute that has no entry here.
const std::map<sai_attr_id_t, std::string>& PortPhyAttrContext::phyAttrNames() {
    static const std::map<sai_attr_id_t, std::string> names = {
        {SAI_PORT_ATTR_RX_SIGNAL_DETECT, "phy_rx_signal_detect"},
        {SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK, "pcs_fec_lane_alignment_lock"},
        {SAI_PORT_ATTR_RX_SNR, "rx_snr"},
    };
    return names;
}

PortPhyAttrContext::PortPhyAttrContext(const std::string& name, const std::string& instanceId,
                                       sai_object_type_t objectType, brontel::SaiInterface* vendorSai,
                                       const sai_stats_mode_t& statsMode, const std::string& dbCounters)
    : AttrContext<_sai_port_attr_t, PortPhyAttributeData>(name, instanceId, objectType, vendorSai, statsMode),
      m_countersDbName(dbCounters) {}

// Converts every name before touching a map, so a name that throws leaves an earlier registration
// unchanged. The last parameter, the statistics mode, is not used.
void PortPhyAttrContext::addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                                   const std::string&) {
    VOBS_LOG_ENTER();
    CounterIdList attrIds;
    for (const auto& name : idStrings) {
        _sai_port_attr_t attr;
        deserializeAttr(name, attr);
        attrIds.push_back(attr);
    }
    auto record = std::make_shared<CounterIds<_sai_port_attr_t>>(rid, attrIds);
    auto it = m_objectCounterIds.find(vid);
    // Registering a known VID again replaces its attribute list; the old and new lists are not
    // merged.
    if (it != m_objectCounterIds.end())
        it->second->counterIds = attrIds;
    else
        m_objectCounterIds.emplace(vid, record);
    updatePortLaneCountMap(*record);
}

// Learns the buffer sizes that later polls need. An attribute whose query fails gets no entry
// here, and initAttrData then logs it and gives it no buffer.
void PortPhyAttrContext::updatePortLaneCountMap(const CounterIds<_sai_port_attr_t>& record) {
    for (auto id : record.counterIds) {
        if (!isPhyAttr(id)) {
            VOBS_LOG_DEBUG("PORT_PHY_ATTR: initAttrForLaneCountQuery failed for attribute %d", int(id));
            continue;
        }
        sai_attribute_t attr{};
        attr.id = id;
        sai_status_t status = m_vendorSai->get(m_objectType, record.rid, 1, &attr);
        // No list buffer was supplied, so an overflow is the wanted answer: by SAI convention it
        // comes with the required count filled in. Any other status, success included, brings no
        // usable count. For a port with 8 lanes the get returns overflow with count 8, and 8 is
        // stored.
        if (status != SAI_STATUS_BUFFER_OVERFLOW) {
            VOBS_LOG_ERROR("PORT_PHY_ATTR: Failed to get supported lane count for attr_id=%d Rid:0x%lx, status=%d",
                           int(id), record.rid, status);
            continue;
        }
        // Both list kinds start with their count.
        uint32_t lanes = attr.value.portlanelatchstatuslist.count;
        m_portLaneCountMap[record.rid][id] = lanes;
        VOBS_LOG_DEBUG("PORT_PHY_ATTR: m_portLaneCountMap[rid:0x%lx][%d] = %u", record.rid, int(id), lanes);
    }
}

// Points the attribute at a vector inside data, sized to the stored lane count. The attribute does
// not own that memory, so data must outlive both the get and the reading of the result, and its
// vectors must not grow in between.
void PortPhyAttrContext::initAttrData(sai_object_id_t rid, sai_attribute_t* attr, PortPhyAttributeData* data) {
    if (!attr || !data) {
        VOBS_LOG_ERROR("PORT_PHY_ATTR: Invalid input params : attr : %p, data : %p", static_cast<void*>(attr),
                       static_cast<void*>(data));
        return;
    }
    auto port = m_portLaneCountMap.find(rid);
    if (port == m_portLaneCountMap.end()) {
        VOBS_LOG_ERROR("PORT_PHY_ATTR: Rid:0x%lx not found in m_portLaneCountMap, attr->id : %d", rid, int(attr->id));
        return;
    }
    auto lanes = port->second.find(static_cast<_sai_port_attr_t>(attr->id));
    if (lanes == port->second.end()) {
        VOBS_LOG_ERROR("PORT_PHY_ATTR: Attr Id(%d) not found in m_portLaneCountMap[Rid:0x%lx]", int(attr->id), rid);
        return;
    }
    const uint32_t count = lanes->second;
    VOBS_LOG_DEBUG("PORT_PHY_ATTR: Found m_portLaneCountMap[Rid:0x%lx][attr->id:%d] = %d", rid, int(attr->id),
                   int(count));
    switch (attr->id) {
        case SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK:
            data->pcsFecLaneAlignmentLock.resize(count);
            attr->value.portlanelatchstatuslist.count = count;
            attr->value.portlanelatchstatuslist.list = data->pcsFecLaneAlignmentLock.data();
            break;
        case SAI_PORT_ATTR_RX_SNR:
            data->rxSnr.resize(count);
            attr->value.portsnrlist.count = count;
            attr->value.portsnrlist.list = data->rxSnr.data();
            break;
        case SAI_PORT_ATTR_RX_SIGNAL_DETECT:
            data->phyRxSignalDetect.resize(count);
            attr->value.portlanelatchstatuslist.count = count;
            attr->value.portlanelatchstatuslist.list = data->phyRxSignalDetect.data();
            break;
        default:
            VOBS_LOG_ERROR("PORT_PHY_ATTR: initAttrData: Unsupported attr-id : %d", int(attr->id));
            break;
    }
}

// Updates the lane history from one answer. It has to run exactly once per get, since a second run
// on the same answer would count each change twice.
void PortPhyAttrContext::updateLatchedLaneMetadata(sai_object_id_t vid, sai_attr_id_t attrId,
                                                   const sai_attribute_t& attr) {
    // Wall-clock time in milliseconds, taken once so that all lanes of the answer share it. It
    // marks the poll that saw the change, not the moment the lane flipped.
    const uint64_t now = uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const auto& list = attr.value.portlanelatchstatuslist;
    auto& lanes = m_laneMetadata[vid][static_cast<_sai_port_attr_t>(attrId)];
    for (uint32_t i = 0; i < list.count && list.list; i++) {
        const auto& element = list.list[i];
        // Creates the entry even for a lane that did not change, so the history covers each lane
        // reported so far. A lane flagged as changed in two polls has its count raised by 2 and
        // carries the time of the second.
        LaneLatchMetadata& meta = lanes[element.lane];
        if (!element.value.changed) continue;
        meta.lastChangeTime = now;
        meta.changeCount++;
        VOBS_LOG_DEBUG("PORT_PHY_ATTR: VID 0x%lx attr %d lane %u changed to %s%s, count=%lu", vid, int(attrId),
                       element.lane, element.value.current_status ? "T" : "F", "*", meta.changeCount);
    }
}

// Builds a JSON object of lane to status, last change time and change count. It must follow
// updateLatchedLaneMetadata, otherwise a lane marked with a star would show the old time and
// count. Lane 3, up and just changed for the first time, gives "3":["T*",time,1].
std::string PortPhyAttrContext::buildLatchStatusWithMetadata(sai_object_id_t vid, sai_attr_id_t attrId,
                                                             const sai_attribute_t& attr) {
    const auto& list = attr.value.portlanelatchstatuslist;
    auto& lanes = m_laneMetadata[vid][static_cast<_sai_port_attr_t>(attrId)];
    // Keyed by text, so lane 10 comes before lane 2. A lane listed twice keeps its last entry.
    std::map<std::string, std::string> members;  // byte order of the lane names
    for (uint32_t i = 0; i < list.count && list.list; i++) {
        const auto& element = list.list[i];
        const LaneLatchMetadata& meta = lanes[element.lane];
        std::string status = element.value.current_status ? "T" : "F";
        if (element.value.changed) status += "*";
        members[std::to_string(element.lane)] =
            "[\"" + status + "\"," + std::to_string(meta.lastChangeTime) + "," + std::to_string(meta.changeCount) + "]";
    }
    std::string out = "{";
    for (const auto& kv : members) {
        // The length is 1 while only the opening brace is there, so the first member gets no
        // comma. An empty list yields {}.
        if (out.size() > 1) out += ",";
        out += "\"" + kv.first + "\":" + kv.second;
    }
    return out + "}";
}

// Ignores the table passed in, because its rows belong to PORT_PHY_ATTR and not to COUNTERS, and
// opens a connection of its own at each poll.
void PortPhyAttrContext::collectData(vobs::Table&) {
    vobs::DBConnector db(m_countersDbName, 0);
    vobs::RedisPipeline pipeline(&db, 128);
    vobs::Table table(&pipeline, "PORT_PHY_ATTR", true);
    const auto& names = phyAttrNames();

    for (const auto& kv : m_objectCounterIds) {
        const sai_object_id_t vid = kv.first;
        const CounterIds<_sai_port_attr_t>& record = *kv.second;
        const size_t n = record.counterIds.size();
        std::vector<sai_attribute_t> attrs(n);
        std::memset(attrs.data(), 0, n * sizeof(sai_attribute_t));
        // Declared per port and before the get, so the buffers that attrs points into stay alive
        // until the row has been built.
        PortPhyAttributeData data;
        VOBS_LOG_DEBUG("Collecting %zu port attributes for VID 0x%lx, RID:0x%lx", n, vid, record.rid);
        for (size_t i = 0; i < n; i++) {
            attrs[i].id = record.counterIds[i];
            initAttrData(record.rid, &attrs[i], &data);
        }
        sai_status_t status = m_vendorSai->get(m_objectType, record.rid, uint32_t(n), attrs.data());
        // One get covers all attributes, so a failure skips the whole port. Its row in the
        // database is then left as the last good poll wrote it.
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to get port attr for VID 0x%lx, RID:0x%lx: %d", vid, record.rid, status);
            continue;
        }
        std::vector<vobs::FieldValueTuple> values;
        values.reserve(n);
        for (auto& attr : attrs) {
            const sai_attr_metadata_t* meta = sai_metadata_get_attr_metadata(m_objectType, attr.id);
            if (!meta) {
                VOBS_LOG_ERROR("Failed to get metadata for port attr");
                continue;
            }
            auto name = names.find(attr.id);
            if (name == names.end()) {
                VOBS_LOG_ERROR("Unsupported PORT_PHY_ATTR: %d", int(attr.id));
                continue;
            }
            // Must come before any code that walks the list, since the count may have been raised
            // by the vendor beyond the buffer.
            clampToBuffer(attr, bufferLength(data, attr.id));
            // The SAI metadata chooses the format: latch lists get the lane history added, while
            // other types such as the SNR list use the standard serialization.
            if (meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST) {
                updateLatchedLaneMetadata(vid, attr.id, attr);
                values.emplace_back(name->second, buildLatchStatusWithMetadata(vid, attr.id, attr));
            } else {
                values.emplace_back(name->second, sai_serialize_attr_value(*meta, attr, false));
            }
        }
        table.set(sai_serialize_object_id(vid), values, "", "");
    }
    // The table is buffered, so the rows of all ports are sent together here.
    table.flush();
}

// The RID is found only in the registered record, so the lane counts must be dropped before the
// base class removes that record. The lane history goes too, and a port added again later starts
// counting afresh.
void PortPhyAttrContext::removeObject(sai_object_id_t vid) {
    auto it = m_objectCounterIds.find(vid);
    if (it != m_objectCounterIds.end() && m_portLaneCountMap.count(it->second->rid)) {
        VOBS_LOG_DEBUG("PORT_PHY_ATTR: Removing RID 0x%lx from m_portLaneCountMap", it->second->rid);
        m_portLaneCountMap.erase(it->second->rid);
    }
    if (m_laneMetadata.count(vid)) {
        VOBS_LOG_DEBUG("PORT_PHY_ATTR: Removing VID 0x%lx from m_laneMetadata", vid);
        m_laneMetadata.erase(vid);
    }
    // The qualified call goes straight to the CounterContext version, bypassing any override in
    // AttrContext.
    CounterContext<_sai_port_attr_t>::removeObject(vid, true);
}

}  // namespace vexord
