// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Context configuration: which databases and ZeroMQ endpoints a global
// context uses, and its switches.
//
// File (JSON):
//   {"contexts": [{"globalContext": 0, "name": "vexord",
//                  "asicDb": "ASIC_DB", "countersDb": "COUNTERS_DB",
//                  "flexCounterDb": "FLEX_COUNTER_DB",
//                  "zmqEnable": false, "zmqEndpoint": "ipc://...",
//                  "zmqNotificationEndpoint": "ipc://...",
//                  "switches": [{"index": 0, "hardwareInfo": ""}]}]}
// Members other than "globalContext" are optional and take the defaults
// shown in ContextConfig.
#pragma once

#include <brontel/SwitchConfigContainer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brontel {

class ContextConfig {
public:
    ContextConfig(uint32_t guid, const std::string& name, const std::string& dbAsic, const std::string& dbCounters,
                  const std::string& dbFlex);
    virtual ~ContextConfig() = default;

    void insert(std::shared_ptr<SwitchConfig> config) { m_scc->insert(std::move(config)); }

    uint32_t m_guid;
    std::string m_name;
    std::string m_dbAsic;
    std::string m_dbCounters;
    std::string m_dbFlex;
    bool m_zmqEnable = false;
    std::string m_zmqEndpoint = "ipc:///tmp/vexord_zmq_ep";
    std::string m_zmqNtfEndpoint = "ipc:///tmp/vexord_zmq_ntf_ep";
    std::shared_ptr<SwitchConfigContainer> m_scc;
};

class ContextConfigContainer {
public:
    ContextConfigContainer() = default;
    virtual ~ContextConfigContainer() = default;

    // Context 0 on ASIC_DB, COUNTERS_DB and FLEX_COUNTER_DB with one switch
    // (index 0, empty hardware information).
    static std::shared_ptr<ContextConfigContainer> getDefault();

    // An empty path gives getDefault(). A file that cannot be read, is not
    // valid JSON, or holds a malformed or repeated context throws
    // std::runtime_error naming the file and the fault.
    static std::shared_ptr<ContextConfigContainer> loadFromFile(const std::string& path);

    // Refuses a context number already present (std::runtime_error).
    void insert(std::shared_ptr<ContextConfig> contextConfig);

    // The context, or an empty pointer.
    std::shared_ptr<ContextConfig> get(uint32_t guid) const;

    size_t size() const { return m_map.size(); }

private:
    std::map<uint32_t, std::shared_ptr<ContextConfig>> m_map;
};

}  // namespace brontel
