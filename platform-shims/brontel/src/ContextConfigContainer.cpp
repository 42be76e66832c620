/*
 * Builds the table of contexts, keyed by global context number, that tells a client which
 * databases and ZeroMQ endpoints to use. loadFromFile reads it from a JSON file, or takes
 * getDefault when the path is empty. The helpers number and member fetch required and optional
 * values and throw through fail when one is missing or of the wrong type. Loading is all or
 * nothing: the container is returned only after each context in the file has passed, and get is
 * the lookup afterwards.
 */
#include <brontel/ContextConfigContainer.h>

#include <vobs/logger.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brontel {

// Each context starts with a switch container of its own; the loader fills it through insert.
ContextConfig::ContextConfig(uint32_t guid, const std::string& name, const std::string& dbAsic,
                             const std::string& dbCounters, const std::string& dbFlex)
    : m_guid(guid),
      m_name(name),
      m_dbAsic(dbAsic),
      m_dbCounters(dbCounters),
      m_dbFlex(dbFlex),
      m_scc(std::make_shared<SwitchConfigContainer>()) {}

// The one context here has number 0, so a client that asks for another number without a config
// file finds none.
std::shared_ptr<ContextConfigContainer> ContextConfigContainer::getDefault() {
    VOBS_LOG_ENTER();
    auto ccc = std::make_shared<ContextConfigContainer>();
    auto cc = std::make_shared<ContextConfig>(0, "vexord", "ASIC_DB", "COUNTERS_DB", "FLEX_COUNTER_DB");
    cc->insert(std::make_shared<SwitchConfig>(0, ""));
    ccc->insert(cc);
    return ccc;
}

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    VOBS_LOG_THROW("context config %s: %s", path.c_str(), what.c_str());
}

// Only an absent member takes the default. One that is present with another type, such as
// zmqEnable given as a string or as null, is an error and not a silent default.
template <typename T>
T member(const std::string& path, const nlohmann::json& obj, const char* name, const T& def) {
    auto it = obj.find(name);
    if (it == obj.end()) return def;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        fail(path, std::string("member \"") + name + "\" has the wrong type");
    }
}

uint32_t number(const std::string& path, const nlohmann::json& obj, const char* name, uint32_t max) {
    auto it = obj.find(name);
    if (it == obj.end()) fail(path, std::string("member \"") + name + "\" is missing");
    // The range is checked on 64 bits before narrowing, since 4294967296 would otherwise turn into
    // 0. Values such as -1 or 1.0 are not held as unsigned by the parser and are refused as well.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > max)
        fail(path, std::string("member \"") + name + "\" must be a number 0 to " + std::to_string(max));
    return it->get<uint32_t>();
}

}  // namespace

std::shared_ptr<ContextConfigContainer> ContextConfigContainer::loadFromFile(const std::string& path) {
    VOBS_LOG_ENTER();
    if (path.empty()) {
        VOBS_LOG_NOTICE("no context config file given, using the default context");
        return getDefault();
    }

    std::ifstream in(path);
    if (!in) fail(path, "cannot be opened");
    std::stringstream text;
    text << in.rdbuf();

    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        fail(path, std::string("not valid JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("contexts") || !doc["contexts"].is_array())
        fail(path, "no \"contexts\" array");

    auto ccc = std::make_shared<ContextConfigContainer>();
    for (const auto& ctx : doc["contexts"]) {
        if (!ctx.is_object()) fail(path, "a context is not an object");
        uint32_t guid = number(path, ctx, "globalContext", 255);
        // Tested before insert, which refuses duplicates too, so that the error names the file.
        if (ccc->get(guid)) fail(path, "global context " + std::to_string(guid) + " is defined twice");

        auto cc = std::make_shared<ContextConfig>(guid, member<std::string>(path, ctx, "name", "vexord"),
                                                  member<std::string>(path, ctx, "asicDb", "ASIC_DB"),
                                                  member<std::string>(path, ctx, "countersDb", "COUNTERS_DB"),
                                                  member<std::string>(path, ctx, "flexCounterDb", "FLEX_COUNTER_DB"));
        cc->m_zmqEnable = member<bool>(path, ctx, "zmqEnable", false);
        // Without the member, each endpoint keeps the value the new object already holds.
        cc->m_zmqEndpoint = member<std::string>(path, ctx, "zmqEndpoint", cc->m_zmqEndpoint);
        cc->m_zmqNtfEndpoint = member<std::string>(path, ctx, "zmqNotificationEndpoint", cc->m_zmqNtfEndpoint);

        auto switches = ctx.find("switches");
        if (switches != ctx.end()) {
            if (!switches->is_array()) fail(path, "member \"switches\" is not an array");
            for (const auto& sw : *switches) {
                if (!sw.is_object()) fail(path, "a switch is not an object");
                uint32_t index = number(path, sw, "index", 255);
                std::string hwinfo = member<std::string>(path, sw, "hardwareInfo", "");
                // An error from insert is thrown again through fail, which adds the path to it.
                try {
                    cc->insert(std::make_shared<SwitchConfig>(index, hwinfo));
                } catch (const std::runtime_error& e) {
                    fail(path, e.what());
                }
            }
        }
        ccc->insert(cc);
    }
    VOBS_LOG_NOTICE("loaded %zu contexts from %s", ccc->size(), path.c_str());
    return ccc;
}

void ContextConfigContainer::insert(std::shared_ptr<ContextConfig> contextConfig) {
    VOBS_LOG_ENTER();
    if (!contextConfig) VOBS_LOG_THROW("context config is null");
    if (m_map.count(contextConfig->m_guid))
        VOBS_LOG_THROW("context config with global context %u already exists", contextConfig->m_guid);
    // std::move is only a cast here; the pointer is emptied inside the assignment, after the key
    // has been read through it.
    m_map[contextConfig->m_guid] = std::move(contextConfig);
}

// Gives null for an unknown number, so the result must be tested before use, as Sai::apiInitialize
// does.
std::shared_ptr<ContextConfig> ContextConfigContainer::get(uint32_t guid) const {
    VOBS_LOG_ENTER();
    auto it = m_map.find(guid);
    return it == m_map.end() ? nullptr : it->second;
}

}  // namespace brontel
