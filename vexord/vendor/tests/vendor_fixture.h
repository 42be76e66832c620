// An adapter over the stand-in vendor library with a profile served through
// a service-method table, and helpers to bring a switch up.
#pragma once

#include "ServiceMethodTable.h"
#include "VendorSai.h"

#include <saistub/control.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace vexord_test {

class VendorSaiTest : public ::testing::Test {
protected:
    void SetUp() override {
        saistub::resetControl();
        m_profile = {{"SAI_NUM_PORTS", "4"}};
        m_table.profileGetValue = [this](sai_switch_profile_id_t, const char* variable) -> const char* {
            auto it = variable ? m_profile.find(variable) : m_profile.end();
            return it == m_profile.end() ? nullptr : it->second.c_str();
        };
        m_table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
        m_sai = std::make_shared<vexord::VendorSai>();
    }

    void TearDown() override {
        m_sai.reset();  // uninitialises the library when it was initialised
        saistub::resetControl();
    }

    // ASSERT needs a void function, and its failure ends this helper but not the calling test.
    void initialize() { ASSERT_EQ(m_sai->apiInitialize(0, m_table.getServiceMethodTable()), SAI_STATUS_SUCCESS); }

    sai_object_id_t createSwitch() {
        sai_attribute_t init{};
        init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
        init.value.booldata = true;
        sai_object_id_t rid = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &rid, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
        return rid;
    }

    sai_object_id_t getOid(sai_object_type_t type, sai_object_id_t rid, sai_attr_id_t id) {
        sai_attribute_t attr{};
        attr.id = id;
        EXPECT_EQ(m_sai->get(type, rid, 1, &attr), SAI_STATUS_SUCCESS);
        return attr.value.oid;
    }

    std::map<std::string, std::string> m_profile;
    // Declared before m_sai so that the slot outlives the adapter using it.
    vexord::ServiceMethodTable m_table;
    std::shared_ptr<vexord::VendorSai> m_sai;
};

}  // namespace vexord_test
