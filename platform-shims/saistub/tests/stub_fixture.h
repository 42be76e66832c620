// Shared test frame: a profile served through the service methods, the API
// tables, and one switch brought up per test.
#pragma once

#include <saistub/control.h>

extern "C" {
#include <saimetadata.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace saistub_test {

// Gives each test a freshly initialised switch library and short ways to read and build
// attributes. The map returned here is shared state: SetUp refills it, and the library reads it
// back through the callbacks in services(). SetUp then initialises the library and fetches the API
// tables, which must happen before createSwitch or any getter is used. The getters go through the
// metadata layer, and the free functions at the end build the inputs.
inline std::map<std::string, std::string>& profile() {
    static std::map<std::string, std::string> p;
    return p;
}

// The returned pointer refers to the string inside the map, so it is good only until that entry is
// changed or removed. An unknown key gives null, which differs from a key set to an empty text.
inline const char* profileGetValue(sai_switch_profile_id_t, const char* variable) {
    if (!variable) return nullptr;
    auto it = profile().find(variable);
    return it == profile().end() ? nullptr : it->second.c_str();
}

// -1 marks the end of the list, so enumeration yields nothing and settings are reachable only by
// key.
inline int profileGetNextValue(sai_switch_profile_id_t, const char**, const char**) { return -1; }

inline const sai_service_method_table_t* services() {
    static const sai_service_method_table_t t{profileGetValue, profileGetNextValue};
    return &t;
}

template <typename T>
T* api(sai_api_t id) {
    void* p = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(sai_api_query(id, &p), SAI_STATUS_SUCCESS);
    return static_cast<T*>(p);
}

class StubTest : public ::testing::Test {
protected:
    void SetUp() override {
        saistub::resetControl();
        // Assigning the whole map also drops keys that an earlier test added.
        profile() = {{"SAI_NUM_PORTS", "4"}};
        // A failure here leaves SetUp at once, so the table pointers stay null and the test body
        // is not run.
        ASSERT_EQ(sai_api_initialize(0, services()), SAI_STATUS_SUCCESS);
        loadApis();
    }

    void TearDown() override {
        saistub::resetControl();
        sai_api_uninitialize();
    }

    void loadApis() {
        sw_api = api<sai_switch_api_t>(SAI_API_SWITCH);
        port_api = api<sai_port_api_t>(SAI_API_PORT);
        vlan_api = api<sai_vlan_api_t>(SAI_API_VLAN);
        bridge_api = api<sai_bridge_api_t>(SAI_API_BRIDGE);
        stp_api = api<sai_stp_api_t>(SAI_API_STP);
        route_api = api<sai_route_api_t>(SAI_API_ROUTE);
    }

    sai_object_id_t createSwitch(std::vector<sai_attribute_t> extra = {}) {
        sai_attribute_t init{};
        init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
        init.value.booldata = true;
        // The init attribute goes first, so two extras make a count of 3. The vector is the
        // method's own copy, and the caller's stays unchanged.
        extra.insert(extra.begin(), init);
        sai_object_id_t id = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(sw_api->create_switch(&id, uint32_t(extra.size()), extra.data()), SAI_STATUS_SUCCESS);
        return id;
    }

    sai_object_id_t getOid(sai_object_type_t t, sai_object_id_t id, sai_attr_id_t attr) {
        sai_attribute_t a{};
        a.id = attr;
        sai_object_meta_key_t mk = saistub::objectKey(t, id);
        EXPECT_EQ(sai_metadata_generic_get(&apis(), &mk, 1, &a), SAI_STATUS_SUCCESS);
        return a.value.oid;
    }

    std::vector<sai_object_id_t> getList(sai_object_type_t t, sai_object_id_t id, sai_attr_id_t attr) {
        std::vector<sai_object_id_t> out(1024);
        sai_attribute_t a{};
        a.id = attr;
        // count carries the buffer's capacity in and the number of entries out; four ports shrink
        // the 1024 slots to 4.
        a.value.objlist.count = uint32_t(out.size());
        a.value.objlist.list = out.data();
        sai_object_meta_key_t mk = saistub::objectKey(t, id);
        EXPECT_EQ(sai_metadata_generic_get(&apis(), &mk, 1, &a), SAI_STATUS_SUCCESS);
        out.resize(a.value.objlist.count);
        return out;
    }

    const sai_apis_t& apis() {
        sai_metadata_apis_query(sai_api_query, &m_apis);
        return m_apis;
    }

    sai_switch_api_t* sw_api = nullptr;
    sai_port_api_t* port_api = nullptr;
    sai_vlan_api_t* vlan_api = nullptr;
    sai_bridge_api_t* bridge_api = nullptr;
    sai_stp_api_t* stp_api = nullptr;
    sai_route_api_t* route_api = nullptr;

private:
    sai_apis_t m_apis{};
};

// An attribute with one field of its value set.
template <typename T>
sai_attribute_t attrWith(sai_attr_id_t id, T sai_attribute_value_t::*field, T v) {
    sai_attribute_t a{};
    a.id = id;
    // T is deduced from both the field and the value, so the two types must match exactly; the
    // wrappers below fix them.
    a.value.*field = v;
    return a;
}

inline sai_attribute_t attrOid(sai_attr_id_t id, sai_object_id_t oid) {
    return attrWith(id, &sai_attribute_value_t::oid, oid);
}

inline sai_attribute_t attrS32(sai_attr_id_t id, int32_t v) { return attrWith(id, &sai_attribute_value_t::s32, v); }

inline sai_attribute_t attrU16(sai_attr_id_t id, uint16_t v) { return attrWith(id, &sai_attribute_value_t::u16, v); }

inline sai_attribute_t attrBool(sai_attr_id_t id, bool v) { return attrWith(id, &sai_attribute_value_t::booldata, v); }

inline sai_route_entry_t routeEntry(sai_object_id_t sw, sai_object_id_t vr, uint32_t v4, uint32_t mask) {
    sai_route_entry_t r;
    std::memset(&r, 0xa5, sizeof(r));  // garbage in the padding must not matter
    r.switch_id = sw;
    r.vr_id = vr;
    r.destination.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
    // Address and mask are stored unconverted, so the caller supplies them in network byte order.
    // The rest of the address union keeps the 0xa5 fill.
    r.destination.addr.ip4 = v4;
    r.destination.mask.ip4 = mask;
    return r;
}

}  // namespace saistub_test
