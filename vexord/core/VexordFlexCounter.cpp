// Flex-counter requests, from the request channel and from the flex-counter
// database consumers.
#include "Vexord.h"

#include "VirtualOidTranslator.h"

#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/util.h>

#include <functional>

namespace vexord {

namespace {

// A request the manager refuses (a VID of no known type, an unreachable
// counters database) is logged; it must not reach the main loop, whose
// failure path shuts the switches down.
template <typename Fn>
void toManager(const char* what, const std::string& key, Fn&& fn) {
    // Only std::exception is caught, and the caller gets no sign of it: code after a refused call
    // goes on, so the table write and the answer that follow a call still happen.
    try {
        fn();
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s %s failed: %s", what, key.c_str(), e.what());
    }
}

}  // namespace

// Applies SET or DEL to a whole counter group, so the key is the group name alone, without the VID
// list that processFlexCounterEvent splits off. With fromAsicChannel true the change is also
// mirrored in m_flexCounterGroupTable and the request gets one answer, even when the operation is
// unknown. Entries from the database consumer pass false and get neither. The return value is
// success on every path, so it tells a caller nothing about a refusal.
sai_status_t Vexord::processFlexCounterGroupEvent(const std::string& groupName, const std::string& op,
                                                  const std::vector<vobs::FieldValueTuple>& values,
                                                  bool fromAsicChannel) {
    VOBS_LOG_ENTER();
    if (op == "SET") {
        toManager("addCounterPlugin", groupName, [&] { m_manager->addCounterPlugin(groupName, values); });
        if (fromAsicChannel) {
            m_flexCounterGroupTable->set(groupName, values, "", "");
            sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        }
    } else if (op == "DEL") {
        if (fromAsicChannel) m_flexCounterGroupTable->del(groupName, "", "");
        toManager("removeCounterPlugins", groupName, [&] { m_manager->removeCounterPlugins(groupName); });
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    } else {
        VOBS_LOG_ERROR("unknown command: %s", op.c_str());
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    }
    return SAI_STATUS_SUCCESS;
}

// Applies one operation to every VID listed in the key. A channel SET goes to the manager as one
// bulk call; a DEL, and anything from the database consumer, is handled VID by VID in the last
// loop. Whichever path is taken, a channel request is answered once, for the whole list.
sai_status_t Vexord::processFlexCounterEvent(const std::string& key, const std::string& op,
                                             const std::vector<vobs::FieldValueTuple>& values, bool fromAsicChannel) {
    VOBS_LOG_ENTER();
    auto pos = key.find(':');
    if (pos == std::string::npos) {
        VOBS_LOG_ERROR("Failed to parse the key %s", key.c_str());
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_FAILURE);
        return SAI_STATUS_FAILURE;
    }
    // Only the first colon splits the key, because a serialized VID contains a colon itself:
    // "G:oid:0x1,oid:0x2" gives group "G" and the VIDs "oid:0x1" and "oid:0x2". A group name
    // therefore cannot contain a colon.
    const std::string groupName = key.substr(0, pos);
    const std::string strVids = key.substr(pos + 1);
    auto vidStrings = strVids.empty() ? std::vector<std::string>() : vobs::tokenize(strVids, ',');
    // A key such as "G:" names a group but no counter. That counts as success with nothing to do,
    // unlike a key without a colon, which is a failure.
    if (vidStrings.empty()) {
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    // Parse every VID first, so a bad one refuses the request before any
    // counter or table entry is touched.
    std::vector<sai_object_id_t> parsed;
    for (const auto& s : vidStrings) {
        sai_object_id_t vid;
        try {
            sai_deserialize_object_id(s, vid);
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("flex counter key %s: bad VID %s, %s skipped: %s", key.c_str(), s.c_str(), op.c_str(),
                           e.what());
            if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_FAILURE);
            return SAI_STATUS_FAILURE;
        }
        // A bad string returns from the method, so parsed ends up with the same length and order
        // as vidStrings. The loops below rely on this when they pair parsed[i] with vidStrings[i].
        parsed.push_back(vid);
    }

    // Removal works from the VID and the group name alone, so it can also be used for an object
    // that no longer has a RID.
    auto removeOne = [&](sai_object_id_t vid, const std::string& tableKey) {
        if (fromAsicChannel) m_flexCounterTable->del(tableKey, "", "");
        toManager("removeCounter", tableKey, [&] { m_manager->removeCounter(vid, groupName); });
    };

    if (fromAsicChannel && op == "SET") {
        // The three vectors grow in step: index i is the same object in vids, rids and keys.
        // Skipped VIDs are left out of all three, so their positions no longer match those in
        // parsed.
        std::vector<sai_object_id_t> vids, rids;
        std::vector<std::string> keys;
        for (size_t i = 0; i < parsed.size(); ++i) {
            sai_object_id_t rid;
            // The table holds one entry per VID even when the request lists several, so
            // "G:oid:0x1,oid:0x2" becomes "G:oid:0x1" and "G:oid:0x2".
            std::string tableKey = groupName + ":" + vidStrings[i];
            if (!m_translator->tryTranslateVidToRid(parsed[i], rid)) {
                VOBS_LOG_ERROR(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(parsed[i]).c_str());
                // An untranslatable VID costs only its own counter; the others are still added and
                // the request is still answered with success.
                removeOne(parsed[i], tableKey);
                continue;
            }
            vids.push_back(parsed[i]);
            rids.push_back(rid);
            keys.push_back(tableKey);
        }
        // Nothing is left to add when no VID could be translated. With three VIDs of which one is
        // unknown, the manager gets two and the table two entries.
        if (!vids.empty()) {
            toManager("bulkAddCounter", key, [&] { m_manager->bulkAddCounter(vids, rids, groupName, values); });
            for (const auto& k : keys) m_flexCounterTable->set(k, values, "", "");
        }
        sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    for (size_t i = 0; i < parsed.size(); ++i) {
        std::string tableKey = groupName + ":" + vidStrings[i];
        sai_object_id_t vid = parsed[i];
        sai_object_id_t rid;
        // The operation is copied for each VID, so turning it into DEL for a missing object does
        // not carry over to the next one. The DEL path does not read rid, which has no usable
        // value when the translation fails.
        std::string effectiveOp = op;
        if (!m_translator->tryTranslateVidToRid(vid, rid)) {
            if (fromAsicChannel)
                VOBS_LOG_ERROR(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(vid).c_str());
            else
                VOBS_LOG_WARN(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(vid).c_str());
            effectiveOp = "DEL";
        }
        if (effectiveOp == "SET") {
            toManager("addCounter", tableKey, [&] { m_manager->addCounter(vid, rid, groupName, values); });
            if (fromAsicChannel) m_flexCounterTable->set(tableKey, values, "", "");
        } else if (effectiveOp == "DEL") {
            removeOne(vid, tableKey);
        } else {
            VOBS_LOG_ERROR("unknown command: %s", op.c_str());
        }
    }
    if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    return SAI_STATUS_SUCCESS;
}

// The consumer pops a batch and keeps the rest for later pops, which its
// descriptor does not signal again: take entries until it has none left, or
// the rest of the batch would wait for the next table write.
void Vexord::drainFlexCounterConsumer(vobs::ConsumerTable& consumer,
                                      const std::function<void(const vobs::KeyOpFieldsValuesTuple&)>& handle) {
    // The mutex is held for the whole drain, which keeps channel requests and notifications out
    // meanwhile. It is not recursive, so a handler passed in here must not lock it again.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (;;) {
        vobs::KeyOpFieldsValuesTuple kco;
        consumer.pop(kco, "");
        // The end of the data is marked by key and operation both being empty; an entry that lacks
        // only one of them is still handed to the handler.
        if (vobs::kfvKey(kco).empty() && vobs::kfvOp(kco).empty()) break;
        // The guard is made after the end test and inside the loop, so the watchdog times single
        // entries and not the whole drain.
        WatchdogEventGuard guard(m_timerWatchdog, vobs::kfvOp(kco) + ":" + vobs::kfvKey(kco), &kco);
        // One entry the handlers cannot take must not reach the main loop,
        // whose failure path shuts every switch down.
        try {
            handle(kco);
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("flex counter entry %s %s skipped: %s", vobs::kfvOp(kco).c_str(), vobs::kfvKey(kco).c_str(),
                           e.what());
        }
    }
}

// The false passed on marks the entries as coming from the database: they are neither written back
// to the group table nor answered on the channel.
void Vexord::processFlexCounterGroupEvent(vobs::ConsumerTable& consumer) {
    VOBS_LOG_ENTER();
    drainFlexCounterConsumer(consumer, [this](const vobs::KeyOpFieldsValuesTuple& kco) {
        processFlexCounterGroupEvent(vobs::kfvKey(kco), vobs::kfvOp(kco), vobs::kfvFieldsValues(kco), false);
    });
}

void Vexord::processFlexCounterEvent(vobs::ConsumerTable& consumer) {
    VOBS_LOG_ENTER();
    drainFlexCounterConsumer(consumer, [this](const vobs::KeyOpFieldsValuesTuple& kco) {
        processFlexCounterEvent(vobs::kfvKey(kco), vobs::kfvOp(kco), vobs::kfvFieldsValues(kco), false);
    });
}

}  // namespace vexord
