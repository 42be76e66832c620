// Flex-counter groups polling the stand-in vendor library into a private
// Redis: VIDs of real types, counted polls, awaited results.
#pragma once

#include "FlexCounter.h"
#include "counter_fixture.h"

#include <brontel/VirtualObjectIdManager.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vexord_test {

class FlexCounterTest : public CountersTest {
protected:
    static sai_object_id_t vidOf(sai_object_type_t type, uint64_t index) {
        return brontel::VirtualObjectIdManager::constructObjectId(type, 0, index, 0);
    }
    static sai_object_id_t portVid(size_t i) { return vidOf(SAI_OBJECT_TYPE_PORT, 100 + i); }

    // A group whose polls are counted in *polls.
    std::shared_ptr<vexord::FlexCounter> group(const std::string& name, std::shared_ptr<std::atomic<int>> polls = {},
                                               bool noDoubleCheck = false) {
        auto g = std::make_shared<vexord::FlexCounter>(name, m_sai, "COUNTERS_DB", noDoubleCheck);
        if (polls) g->setPollTiming(nullptr, [polls](uint32_t, uint32_t) { ++*polls; });
        return g;
    }
    static std::shared_ptr<std::atomic<int>> counter() { return std::make_shared<std::atomic<int>>(0); }

    // Generous: CI is slower and runs under sanitizers.
    static bool await(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::string countersField(vobs::DBConnector& db, sai_object_id_t v, const std::string& field) {
        auto value = db.hget("COUNTERS:" + key(v), field);
        return value ? *value : "";
    }

    static constexpr const char* kInOctets = "SAI_PORT_STAT_IF_IN_OCTETS";
};

}  // namespace vexord_test
