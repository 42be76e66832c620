// The stand-in vendor library behind the real adapter, a private Redis with
// the real database client and translator, and helpers to bring a switch up
// and read the stored state back.
#pragma once

#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <saistub/control.h>
#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>

#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/SwitchConfigContainer.h>
#include <brontel/VirtualObjectIdManager.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RedisClient.h"
#include "ServiceMethodTable.h"
#include "VendorSai.h"
#include "VendorSaiOptions.h"
#include "VirtualOidTranslator.h"

namespace vexord_test {

// Base for tests that need a switch. SetUp leaves the vendor library initialised and the database
// reachable but creates no switch; a test calls createSwitch() for that. A restart is imitated
// with newTranslator(), which drops cached state while Redis and the vendor library carry on.
class SwitchTest : public zuvex::testing::RedisTest {
protected:
    // Must be the number under which ASIC_DB is configured, since cli() uses it to look at the
    // same data that m_db and m_client work on.
    static constexpr int kAsicDb = 1;

    void SetUp() override {
        RedisTest::SetUp();
        setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
        vobs::DBConfig::reset();
        saistub::resetControl();

        m_profile = {{"SAI_NUM_PORTS", "4"}};
        // The lookup runs against m_profile at the time of the call, so a test can change the
        // profile between two boots. The returned pointer refers to the string inside the map and
        // holds until that entry is changed or erased. A null or unknown variable gives nullptr.
        m_table.profileGetValue = [this](sai_switch_profile_id_t, const char* variable) -> const char* {
            auto it = variable ? m_profile.find(variable) : m_profile.end();
            return it == m_profile.end() ? nullptr : it->second.c_str();
        };
        // Returning -1 ends the enumeration at once, so profile values can be had by name but not
        // by iteration.
        m_table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };

        m_sai = std::make_shared<vexord::VendorSai>();
        auto options = std::make_shared<vexord::VendorSaiOptions>();
        m_sai->setOptions("vok", options);
        ASSERT_EQ(m_sai->apiInitialize(0, m_table.getServiceMethodTable()), SAI_STATUS_SUCCESS);

        m_db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        m_client = std::make_shared<vexord::RedisClient>(m_db);
        newTranslator();

        // Computed from fixed parts instead of drawn from the index generator, so the switch keeps
        // this VID across newTranslator() and a flushed database.
        m_switchVid = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    }

    void TearDown() override {
        m_translator.reset();
        m_client.reset();
        m_sai.reset();
        saistub::resetControl();
        RedisTest::TearDown();
    }

    // A translator with empty caches, as after a restart.
    void newTranslator() {
        auto gen = std::make_shared<brontel::RedisVidIndexGenerator>(m_db, "VIDCOUNTER");
        auto scc = std::make_shared<brontel::SwitchConfigContainer>();
        auto mgr = std::make_shared<brontel::VirtualObjectIdManager>(0, scc, gen);
        // The client, the database connection and the vendor library are shared with the
        // translator being replaced; the index generator, config container and VID manager are
        // new.
        m_translator = std::make_shared<vexord::VirtualOidTranslator>(m_client, mgr, m_sai);
    }

    // Creates the switch on the ASIC and stores its VID/RID pair, as the
    // create request does before the switch model is built.
    sai_object_id_t createSwitch(std::vector<sai_attribute_t> extra = {}) {
        sai_attribute_t init{};
        init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
        init.value.booldata = true;
        // Goes in front, so the init attribute comes first whatever the caller adds. The vector is
        // a copy and the caller's stays as it was.
        extra.insert(extra.begin(), init);
        sai_object_id_t rid = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &rid, SAI_NULL_OBJECT_ID, static_cast<uint32_t>(extra.size()),
                                extra.data()),
                  SAI_STATUS_SUCCESS);
        m_translator->insertRidAndVid(rid, m_switchVid);
        return rid;
    }

    std::string cli(const std::vector<std::string>& args) { return redis().cli(kAsicDb, args); }

    // Splits at newlines and skips empty lines; a last line without a newline still counts. For
    // "a\n\nb" the cuts are at 1, 2 and the end of the text, which gives "a" and "b".
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            if (nl > pos) out.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return out;
    }

    // With --raw, redis-cli prints bare keys without numbering or quotes. KEYS promises no order,
    // hence the set.
    std::set<std::string> keys(const std::string& pattern) {
        auto v = lines(cli({"--raw", "KEYS", pattern}));
        return std::set<std::string>(v.begin(), v.end());
    }

    std::map<std::string, std::string> hgetall(const std::string& key) { return m_db->hgetall(key); }

    // Every key with its content, to show that nothing was written.
    std::map<std::string, std::string> dumpAll() {
        std::map<std::string, std::string> out;
        // DUMP serialises a value of whatever type, so hashes and strings can be compared alike
        // without knowing which is which.
        for (const auto& k : keys("*")) out[k] = cli({"--raw", "DUMP", k});
        return out;
    }

    sai_object_id_t getOid(sai_object_type_t type, sai_object_id_t rid, sai_attr_id_t id) {
        sai_attribute_t attr{};
        attr.id = id;
        EXPECT_EQ(m_sai->get(type, rid, 1, &attr), SAI_STATUS_SUCCESS);
        return attr.value.oid;
    }

    std::vector<sai_object_id_t> getList(sai_object_type_t type, sai_object_id_t rid, sai_attr_id_t id) {
        std::vector<sai_object_id_t> list(1024);
        sai_attribute_t attr{};
        attr.id = id;
        // On the way in, count is the room in the buffer; on the way out it is the number of
        // entries filled in. The resize below trims the vector to that number.
        attr.value.objlist.count = 1024;
        attr.value.objlist.list = list.data();
        EXPECT_EQ(m_sai->get(type, rid, 1, &attr), SAI_STATUS_SUCCESS);
        list.resize(attr.value.objlist.count);
        return list;
    }

    // m_profile and m_table stand before m_sai because the vendor library is initialised with
    // callbacks that reach into both. Members are destroyed in reverse order, so these two outlive
    // it.
    std::map<std::string, std::string> m_profile;
    vexord::ServiceMethodTable m_table;
    std::shared_ptr<vexord::VendorSai> m_sai;
    std::shared_ptr<vobs::DBConnector> m_db;
    std::shared_ptr<vexord::RedisClient> m_client;
    std::shared_ptr<vexord::VirtualOidTranslator> m_translator;
    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
};

}  // namespace vexord_test
