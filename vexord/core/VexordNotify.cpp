// FDB flush, the notify verbs (views, inspection, failure dump) and the ASIC
// inspection.
#include "Vexord.h"

#include "InconsistentStateError.h"
#include "RedisClient.h"
#include "VexordHelpers.h"
#include "VirtualOidTranslator.h"

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/util.h>

namespace vexord {

// Flushes the ASIC first and mirrors the result into the database only when the vendor call
// succeeds. The caller is sent the vendor status either way, and a failed flush leaves the stored
// entries as they were.
sai_status_t Vexord::processFdbFlush(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_id_t switchVid;
    sai_deserialize_object_id(objectIdString(key), switchVid);
    sai_object_id_t switchRid = m_translator->translateVidToRid(switchVid);

    const auto& values = vobs::kfvFieldsValues(kco);
    for (const auto& v : values) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());

    // The request is parsed twice because translation rewrites list in place: it then holds RIDs
    // for the vendor call, while vidList keeps the VIDs. Reading list in the database step would
    // hand RIDs to processFlushEvent.
    mervash::SaiAttributeList list(SAI_OBJECT_TYPE_FDB_FLUSH, toPairs(values), false);
    mervash::SaiAttributeList vidList(SAI_OBJECT_TYPE_FDB_FLUSH, toPairs(values), false);
    m_translator->translateVidToRid(SAI_OBJECT_TYPE_FDB_FLUSH, list.get_attr_count(), list.get_attr_list());

    sai_status_t status = m_vendorSai->flushFdbEntries(switchRid, list.get_attr_count(), list.get_attr_list());
    sendResponse(sai_serialize_status(status), {}, "flushresponse");

    if (status == SAI_STATUS_SUCCESS) {
        VOBS_LOG_NOTICE("fdb flush succeeded, updating redis database");
        // A request need not name an entry type, so the metadata default is taken first and the
        // loop overrides it when the attribute is present. With only a bridge port given, bvId
        // stays null and type stays at that default.
        int32_t type = 0;
        auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_FLUSH, SAI_FDB_FLUSH_ATTR_ENTRY_TYPE);
        if (meta && meta->defaultvalue) type = meta->defaultvalue->s32;
        sai_object_id_t bridgePortId = SAI_NULL_OBJECT_ID;
        sai_object_id_t bvId = SAI_NULL_OBJECT_ID;
        for (uint32_t i = 0; i < vidList.get_attr_count(); ++i) {
            const auto& attr = vidList.get_attr_list()[i];
            switch (attr.id) {
                case SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID:
                    bridgePortId = attr.value.oid;
                    break;
                case SAI_FDB_FLUSH_ATTR_BV_ID:
                    bvId = attr.value.oid;
                    break;
                case SAI_FDB_FLUSH_ATTR_ENTRY_TYPE:
                    type = attr.value.s32;
                    break;
                default:
                    VOBS_LOG_ERROR("unsupported attribute: %d, skipping", attr.id);
                    break;
            }
        }
        m_client->processFlushEvent(bridgePortId, bvId, static_cast<uint32_t>(type));
    }
    return status;
}

sai_status_t Vexord::processNotifyVexord(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_redis_notify_vexord_t kind;
    sai_deserialize_redis_notify_vexord(key, kind);

    // The dump is handled ahead of the temp view and first run checks, so it works in every mode
    // and changes none of the view flags. A non-zero result of the script is answered as
    // SAI_STATUS_FAILURE.
    if (kind == SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP) {
        VOBS_LOG_NOTICE("Invoking SAI failure dump");
        std::string output;
        int ret = vobs::exec("/usr/bin/sai_failure_dump.sh", output);
        sai_status_t status = SAI_STATUS_SUCCESS;
        if (ret != 0) {
            VOBS_LOG_ERROR("Error in executing SAI failure dump %s", output.c_str());
            status = SAI_STATUS_FAILURE;
        }
        sendNotifyResponse(status);
        return status;
    }

    // Without temp view each remaining verb, inspection included, does nothing and is answered
    // with success.
    if (!m_commandLineOptions->m_enableTempView) {
        VOBS_LOG_NOTICE("received %s, ignored since TEMP VIEW is not used, returning success", key.c_str());
        sendNotifyResponse(SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    // A second INIT_VIEW before any APPLY_VIEW ends the first run: it clears the flag, skips the
    // branch below and falls through to the regular switch, which turns init view mode on. After
    // INIT, INIT, APPLY the apply therefore reaches applyView() in that switch, while after INIT,
    // APPLY it is handled by the first run branch.
    if (m_veryFirstRun && m_veryFirstRunInitViewDone && kind == SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW) {
        m_veryFirstRun = false;
    } else if (m_veryFirstRun) {
        VOBS_LOG_NOTICE("very first run is TRUE, op = %s", key.c_str());
        sai_status_t status = SAI_STATUS_SUCCESS;
        switch (kind) {
            case SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW:
                // Unlike the regular INIT_VIEW further down, the first one leaves init view mode
                // off, but it still empties the temp view.
                m_asicInitViewMode = false;
                m_veryFirstRunInitViewDone = true;
                clearTempView();
                break;
            case SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW: {
                m_veryFirstRun = false;
                m_asicInitViewMode = false;
                // Only these two start types do work at the first apply; for the others success is
                // answered without a view being applied. The first run flag is already cleared, so
                // a failed status does not bring the first run back.
                auto startType = m_commandLineOptions->m_startType;
                if (startType == VEXORD_START_TYPE_FASTFAST_BOOT || startType == VEXORD_START_TYPE_EXPRESS_BOOT)
                    status = onApplyViewInFastFastBoot();
                VOBS_LOG_NOTICE("setting very first run to FALSE, op = %s", key.c_str());
                break;
            }
            case SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC:
                VOBS_LOG_NOTICE("vexord switched to INSPECT ASIC mode");
                inspectAsic();
                break;
            default:
                VOBS_LOG_THROW("unknown operation: %s", key.c_str());
        }
        sendNotifyResponse(status);
        return status;
    }

    switch (kind) {
        case SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW:
            if (m_asicInitViewMode)
                VOBS_LOG_WARN(
                    "vexord is already in asic INIT VIEW mode, but received init again, pivrand restarted before "
                    "apply?");
            m_asicInitViewMode = true;
            // The temp view and the set of VIDs created in it are emptied together, so that
            // leftovers of an abandoned view cannot mix with the new one.
            clearTempView();
            m_tempViewCreatedVids.clear();
            VOBS_LOG_WARN("vexord switched to INIT VIEW mode, all op will be saved to TEMP view");
            sendNotifyResponse(SAI_STATUS_SUCCESS);
            return SAI_STATUS_SUCCESS;
        case SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW: {
            m_asicInitViewMode = false;
            VOBS_LOG_WARN("vexord received APPLY VIEW, will translate");
            sai_status_t status;
            // Failure comes in two forms. A returned status is passed to the caller and the method
            // ends normally, whereas an exception is answered with failure and then leaves this
            // method. Either way the caller gets exactly one answer.
            try {
                status = applyView();
            } catch (const std::exception& e) {
                // The ASIC may be changed part way and the stored copy not:
                // no mode may serve on from here.
                sendNotifyResponse(SAI_STATUS_FAILURE);
                throw InconsistentStateError(e.what());
            } catch (...) {
                sendNotifyResponse(SAI_STATUS_FAILURE);
                throw;
            }
            sendNotifyResponse(status);
            if (status == SAI_STATUS_SUCCESS) {
                // Applying a view may change which RID a VID stands for, so the cached pairs must
                // not outlive it. After a failing status both the cache and the VID set are kept.
                m_translator->clearLocalCache();
                m_tempViewCreatedVids.clear();
            }
            return status;
        }
        case SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC:
            VOBS_LOG_NOTICE("vexord switched to INSPECT ASIC mode");
            inspectAsic();
            sendNotifyResponse(SAI_STATUS_SUCCESS);
            return SAI_STATUS_SUCCESS;
        default:
            VOBS_LOG_ERROR("unknown operation: %s", key.c_str());
            sendNotifyResponse(SAI_STATUS_NOT_IMPLEMENTED);
            VOBS_LOG_THROW("notify vexord %s operation failed", key.c_str());
    }
}

// Compares stored rows with the ASIC and reports through the log alone: nothing is corrected and
// no result is returned, which is why the callers answer success whatever it finds.
void Vexord::inspectAsic() {
    VOBS_LOG_ENTER();
    for (const auto& key : m_client->getAsicStateKeys()) {
        // Only the first colon separates the table name; later ones belong to the object key. For
        // "TABLE:SAI_OBJECT_TYPE_PORT:oid:0x1" pos is 5 and the meta key is parsed from index 6
        // on.
        auto pos = key.find(':');
        if (pos == std::string::npos) {
            VOBS_LOG_ERROR("invalid ASIC_STATE_TABLE %s: no start :", key.c_str());
            return;
        }
        sai_object_meta_key_t metaKey{};
        sai_deserialize_object_meta_key(key.substr(pos + 1), metaKey);
        auto stored = m_client->getAttributesFromAsicKey(key);
        std::vector<mervash::FieldValue> pairs(stored.begin(), stored.end());
        mervash::SaiAttributeList list(metaKey.objecttype, pairs, false);
        VOBS_LOG_DEBUG("attr count: %u", list.get_attr_count());
        if (list.get_attr_count() == 0) continue;

        m_translator->translateVidToRid(metaKey);
        sai_status_t status = m_vendorSai->get(metaKey, list.get_attr_count(), list.get_attr_list());
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("failed to execute get api on %s: %s", sai_serialize_object_meta_key(metaKey).c_str(),
                           sai_serialize_status(status).c_str());
            continue;
        }
        // The get overwrote the values in list, so the stored ones are parsed again from the same
        // pairs. Both lists thus have the same order and length, which lets the loop compare them
        // by index. They are translated because the ASIC answers in RIDs.
        mervash::SaiAttributeList dbList(metaKey.objecttype, pairs, false);
        m_translator->translateVidToRid(metaKey.objecttype, dbList.get_attr_count(), dbList.get_attr_list());

        for (uint32_t i = 0; i < list.get_attr_count(); ++i) {
            const auto& asicAttr = list.get_attr_list()[i];
            auto* meta = sai_metadata_get_attr_metadata(metaKey.objecttype, asicAttr.id);
            if (meta == nullptr) {
                VOBS_LOG_ERROR("FATAL: failed to find metadata for object type %s and attr id %d",
                               sai_serialize_object_type(metaKey.objecttype).c_str(), asicAttr.id);
                break;
            }
            auto asicValue = sai_serialize_attr_value(*meta, asicAttr, false);
            auto dbValue = sai_serialize_attr_value(*meta, dbList.get_attr_list()[i], false);
            if (asicValue != dbValue)
                VOBS_LOG_ERROR("failed to match %s REDIS attr '%s' with ASIC attr '%s' for %s", meta->attridname,
                               dbValue.c_str(), asicValue.c_str(), sai_serialize_object_meta_key(metaKey).c_str());
            else
                VOBS_LOG_INFO("matched %s REDIS and ASIC attr value '%s' with on %s", meta->attridname, dbValue.c_str(),
                              sai_serialize_object_meta_key(metaKey).c_str());
        }
    }
}

}  // namespace vexord
