// Apply view: compare the stored copy with the temporary view of every
// switch, run the queued operations on the ASIC, and make the temporary
// views the new stored copy.
#include "Vexord.h"

#include "AsicView.h"
#include "ComparisonLogic.h"
#include "RedisClient.h"
#include "StoredCopy.h"
#include "VirtualOidTranslator.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <fstream>
#include <sstream>

namespace vexord {

namespace {

// Compares two views of each switch, the stored one and the temporary one, and turns the
// difference into ASIC operations. applyView checks that both views and m_switches name the same
// switches, lets one ComparisonLogic per switch queue its operations, then executes them.
// updateRedisDatabase stores the temporary views, flattened by storedCopyOf, after the ASIC calls,
// so an exception during those leaves the database as it was. dumpComparisonLogicOutput reads the
// queued operations from the current views and so has to run after compareViews.
// onApplyViewInFastFastBoot stands apart: it sets one attribute on each switch and uses neither
// views nor database.
const char* const kOperationsFile = "applyview.log";

}  // namespace

sai_status_t Vexord::applyView() {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("apply");

    auto currentMap = m_client->getAsicView();
    auto temporaryMap = m_client->getTempAsicView();

    if (currentMap.size() != temporaryMap.size()) {
        VOBS_LOG_THROW("current view switches: %zu != temporary view switches: %zu, FATAL", currentMap.size(),
                       temporaryMap.size());
    }
    if (currentMap.size() != m_switches.size()) {
        VOBS_LOG_THROW("current asic view switches %zu != defined switches %zu, FATAL", currentMap.size(),
                       m_switches.size());
    }
    // Equal sizes plus this one-way lookup prove that the three maps hold the same keys. With
    // current {A, B} and temporary {A, C} the sizes match at 2, and the lookup of B throws. The
    // at() calls further down rely on this.
    for (const auto& kv : currentMap) {
        if (temporaryMap.find(kv.first) == temporaryMap.end()) {
            VOBS_LOG_THROW("switch VID %s missing from temporary view!, FATAL",
                           sai_serialize_object_id(kv.first).c_str());
        }
        if (m_switches.find(kv.first) == m_switches.end()) {
            VOBS_LOG_THROW("switch VID %s missing from ASIC, FATAL", sai_serialize_object_id(kv.first).c_str());
        }
    }

    // With no switches there is nothing to compare, yet the stored copy is still replaced, here by
    // an empty one.
    if (m_switches.empty()) {
        if (m_commandLineOptions->m_enableUnittests) dumpComparisonLogicOutput({});
        updateRedisDatabase({});
        return SAI_STATUS_SUCCESS;
    }

    std::vector<std::shared_ptr<AsicView>> currentViews;
    std::vector<std::shared_ptr<AsicView>> temporaryViews;
    std::vector<std::shared_ptr<ComparisonLogic>> logics;

    // Every switch is compared before anything reaches the ASIC, so a
    // comparison that fails costs nothing.
    try {
        for (const auto& kv : m_switches) {
            auto current = std::make_shared<AsicView>(currentMap.at(kv.first));
            auto temporary = std::make_shared<AsicView>(temporaryMap.at(kv.first));
            auto logic = std::make_shared<ComparisonLogic>(m_vendorSai, kv.second, m_handler, m_tempViewRemovedVids,
                                                           current, temporary, m_breakConfig);
            logic->compareViews();
            currentViews.push_back(current);
            temporaryViews.push_back(temporary);
            logics.push_back(logic);
        }
    } catch (const std::exception& e) {
        // No queued operation has been executed and the database has not been written yet, so the
        // views compared so far are simply dropped.
        VOBS_LOG_ERROR("Exception: %s", e.what());
        return SAI_STATUS_FAILURE;
    }

    if (m_commandLineOptions->m_enableUnittests) dumpComparisonLogicOutput(currentViews);

    // This loop stands outside the try block: an exception leaves applyView at once and skips the
    // database update below.
    for (const auto& logic : logics) logic->executeOperationsOnAsic();

    updateRedisDatabase(temporaryViews);

    if (m_commandLineOptions->m_enableConsistencyCheck) {
        for (const auto& logic : logics) {
            // Runs after the database update, because the new content is what the ASIC is compared
            // with. A mismatch throws when unit tests are enabled; otherwise the returned status
            // stays SUCCESS.
            bool consistent = logic->checkAsicVsDatabaseConsistency(m_translator);
            if (!consistent && m_commandLineOptions->m_enableUnittests) {
                VOBS_LOG_THROW("ASIC content is different than DB content!");
            }
        }
    }

    return SAI_STATUS_SUCCESS;
}

// Merges the views of all switches into one copy: attribute texts under the serialized meta key,
// and each RID-to-VID map turned round into VID to RID. An object without attributes keeps its
// key, with an empty list.
StoredCopy storedCopyOf(const std::vector<std::shared_ptr<AsicView>>& temporaryViews) {
    StoredCopy copy;
    for (const auto& view : temporaryViews) {
        for (const auto& kv : view->m_allObjects) {
            const auto& obj = kv.second;
            RedisClient::AttrVector pairs;
            pairs.reserve(obj->getAllAttributes().size());
            for (const auto& attr : obj->getAllAttributes())
                pairs.emplace_back(attr.second->getStrAttrId(), attr.second->getStrAttrValue());
            copy.objects[sai_serialize_object_meta_key(obj->m_metaKey)] = std::move(pairs);
        }
        // A later view's pair wins for the same VID.
        for (const auto& kv : view->m_ridToVid) copy.vidToRid[kv.second] = kv.first;
    }
    return copy;
}

void Vexord::updateRedisDatabase(const std::vector<std::shared_ptr<AsicView>>& temporaryViews) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("redis update");

    // One transaction replaces the whole stored copy and both maps: a lost
    // connection part way leaves the old copy whole for the next start.
    auto copy = storedCopyOf(temporaryViews);
    m_client->replaceAsicState(copy.objects, copy.vidToRid);

    VOBS_LOG_NOTICE("updated redis database");
}

void Vexord::dumpComparisonLogicOutput(const std::vector<std::shared_ptr<AsicView>>& currentViews) {
    VOBS_LOG_ENTER();

    // Two views with 3 and 2 operations give the first line "ASIC_OPERATIONS: 5" and then one
    // block per switch. An empty vector gives a total of 0 and no blocks.
    size_t total = 0;
    for (const auto& view : currentViews) total += view->asicGetOperationsCount();

    std::stringstream ss;
    ss << "ASIC_OPERATIONS: " << total << "\n";
    for (const auto& view : currentViews) {
        ss << "ASIC_OPERATIONS on " << sai_serialize_object_id(view->getSwitchVid()) << " : "
           << view->asicGetOperationsCount() << "\n";
        for (const auto& op : view->asicGetWithOptimizedRemoveOperations()) {
            const auto& entry = *op.m_entry;
            ss << "o " << std::get<1>(entry) << ": " << std::get<0>(entry) << "\n";
            for (const auto& fv : std::get<2>(entry)) ss << "a: " << fv.first << " " << fv.second << "\n";
        }
    }

    // Truncating drops the result of an earlier run. A failed open is logged and does not stop
    // applyView.
    std::ofstream file(kOperationsFile, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        VOBS_LOG_ERROR("failed to open %s", kOperationsFile);
        return;
    }
    file << ss.str();
    file.close();
    VOBS_LOG_NOTICE("wrote apply_view asic operations to %s", kOperationsFile);
}

sai_status_t Vexord::onApplyViewInFastFastBoot() {
    VOBS_LOG_ENTER();

    // Holds the last failure while the loop goes on: if the second of three switches fails, the
    // third is still set and the second's status is returned.
    sai_status_t all = SAI_STATUS_SUCCESS;
    for (const auto& kv : m_switches) {
        sai_attribute_t attr{};
        attr.id = SAI_SWITCH_ATTR_FAST_API_ENABLE;
        attr.value.booldata = false;
        sai_object_id_t rid = kv.second->getRid();
        sai_status_t status = m_vendorSai->set(SAI_OBJECT_TYPE_SWITCH, rid, &attr);
        if (status != SAI_STATUS_SUCCESS) {
            all = status;
            VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_FAST_API_ENABLE=false: %s for switch RID: %s",
                           sai_serialize_status(status).c_str(), sai_serialize_object_id(rid).c_str());
        }
    }
    return all;
}

}  // namespace vexord
