// The bulk and init-view tests' fixture: a synchronised switch with a router
// interface, ID texts of next hops and entries, and bulk requests.
#pragma once

#include "vexord_fixture.h"

extern "C" {
#include <sai.h>
}

namespace vexord_test {

using FV = std::vector<vobs::FieldValueTuple>;

// The text of an entry's key after its type name.
inline std::string entryId(const sai_object_meta_key_t& mk) {
    std::string s = sai_serialize_object_meta_key(mk);
    return s.substr(s.find(':') + 1);
}

inline sai_object_id_t oidOf(const std::string& s) {
    sai_object_id_t oid;
    sai_deserialize_object_id(s, oid);
    return oid;
}

class VexordObjectsTest : public VexordTest {
protected:
    // The objects every scenario builds on: the default virtual router and
    // VLAN, a loopback router interface.
    // In asynchronous mode creates are not answered: a get that is answered
    // shows that they were served.
    void prepare(bool async = false) {
        if (async) {
            m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
            getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
        } else {
            createSwitch();
        }
        m_vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
        m_vlan = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VLAN_ID");
        m_rif = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x700);
        const std::string rifKey = "SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + m_rif;
        const FV rifAttrs = {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", m_vr},
                             {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}};
        if (async)
            m_client->set(rifKey, rifAttrs, "create");
        else
            ASSERT_EQ(call(rifKey, "create", rifAttrs), SAI_STATUS_SUCCESS);
    }

    std::string nextHop(int i) const { return vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 0x800 + i); }
    std::string nextHopAttrs(int i) const {
        return "SAI_NEXT_HOP_ATTR_TYPE=SAI_NEXT_HOP_TYPE_IP|SAI_NEXT_HOP_ATTR_IP=192.0.2." + std::to_string(i + 1) +
               "|SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID=" + m_rif;
    }

    std::string route(int i) const {
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
        auto& r = mk.objectkey.key.route_entry;
        r.switch_id = m_switchVid;
        r.vr_id = oidOf(m_vr);
        sai_deserialize_ip_prefix("198.51.100." + std::to_string(i * 16) + "/28", r.destination);
        return entryId(mk);
    }

    std::string neighbor(int i) const {
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_NEIGHBOR_ENTRY;
        auto& n = mk.objectkey.key.neighbor_entry;
        n.switch_id = m_switchVid;
        n.rif_id = oidOf(m_rif);
        sai_deserialize_ip_address("203.0.113." + std::to_string(i + 1), n.ip_address);
        return entryId(mk);
    }

    std::string fdb(int i) const {
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
        auto& f = mk.objectkey.key.fdb_entry;
        f.switch_id = m_switchVid;
        f.bv_id = oidOf(m_vlan);
        sai_deserialize_mac("02:00:00:00:00:0" + std::to_string(i + 1), f.mac_address);
        return entryId(mk);
    }

    std::string mySid(int i) const {
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_MY_SID_ENTRY;
        auto& m = mk.objectkey.key.my_sid_entry;
        m.switch_id = m_switchVid;
        m.vr_id = oidOf(m_vr);
        m.locator_block_len = 32;
        m.locator_node_len = 16;
        m.function_len = 16;
        sai_deserialize_ipv6("2001:db8:0:" + std::to_string(i + 1) + "::", m.sid);
        return entryId(mk);
    }

    // The stored copy is written after the answer: once a later request is
    // answered, the rows of the earlier ones are there.
    void settle() { getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT"); }

    // One bulk request: (object ID text, attributes text) per object.
    sai_status_t bulk(const std::string& op, const std::string& type, const FV& objects, FV* out = nullptr) {
        return call("SAI_OBJECT_TYPE_" + type, op, objects, out);
    }

    // The stored rows of the objects the scenarios make.
    std::map<std::string, std::map<std::string, std::string>> storedObjects(const std::string& prefix = "ASIC_STATE:") {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        std::map<std::string, std::map<std::string, std::string>> out;
        for (const char* type : {"NEXT_HOP", "ROUTE_ENTRY", "NEIGHBOR_ENTRY", "FDB_ENTRY", "MY_SID_ENTRY", "PORT"})
            for (const auto& key : c.keys(prefix + "SAI_OBJECT_TYPE_" + std::string(type) + ":*"))
                out[key] = c.hgetall(key);
        return out;
    }

    // Every vendor call that writes (gets excluded).
    static std::vector<uint64_t> writeCalls() {
        std::vector<uint64_t> out;
        for (auto op : {saistub::Op::Create, saistub::Op::Remove, saistub::Op::Set, saistub::Op::BulkCreate,
                        saistub::Op::BulkRemove, saistub::Op::BulkSet})
            out.push_back(saistub::callCount(op));
        return out;
    }

    void flushAsicDb() {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        c.flushdb();
    }

    std::string m_vr, m_vlan, m_rif;
};

}  // namespace vexord_test
