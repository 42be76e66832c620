/*
 * Drives a vendor SAI from command line to shutdown: run parses the options, loads the profile
 * map, initialises the API, creates a switch, has discover walk the objects reachable from it,
 * prints the counts and optional dump, then removes the switch and uninitialises. The order
 * matters, since the SAI may ask for profile values through the two service callbacks, so the map
 * must be filled first. Options, map and enumeration position are process-wide, while the
 * Discovered map passed down the recursion holds the results and marks visited objects.
 */
#include "Fathomer.h"

#include <getopt.h>
#include <mervash/Meta.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fathomer {

namespace {

// Lines carry the name of the program step that writes them ("main",
// "discover"), whichever helper function runs them.
#define STEP_LOG(prio, step, MSG, ...)                                                     \
    do {                                                                                   \
        if (::vobs::Logger::isEnabled(prio))                                               \
            ::vobs::Logger::getInstance().write(prio, ":- %s: " MSG, step, ##__VA_ARGS__); \
    } while (0)
#define MAIN_ERROR(MSG, ...) STEP_LOG(::vobs::Logger::VOBS_ERROR, "main", MSG, ##__VA_ARGS__)
#define MAIN_NOTICE(MSG, ...) STEP_LOG(::vobs::Logger::VOBS_NOTICE, "main", MSG, ##__VA_ARGS__)
#define DISCOVER_WARN(MSG, ...) STEP_LOG(::vobs::Logger::VOBS_WARN, "discover", MSG, ##__VA_ARGS__)
#define DISCOVER_DEBUG(MSG, ...) STEP_LOG(::vobs::Logger::VOBS_DEBUG, "discover", MSG, ##__VA_ARGS__)

// Attributes read specially, by their numbers in the headers we build against.
constexpr sai_attr_id_t PORT_ATTR_SKIPPED = 30;
// These two are left out in discoverOtherValue, so they matter only with -f, whereas
// PORT_ATTR_SKIPPED is dropped in discover whatever the options.
constexpr sai_attr_id_t PORT_ATTR_SKIPPED_FULL_A = 51;
constexpr sai_attr_id_t PORT_ATTR_SKIPPED_FULL_B = 58;
constexpr sai_attr_id_t STP_ATTR_CRASHES = 1;
constexpr sai_attr_id_t SWITCH_ATTR_INIT_SWITCH = 116;

// Counted in elements, not bytes: discover's buffer of 1024 64-bit IDs takes 8192 bytes, and lists
// of narrower elements fit in the same space.
constexpr uint32_t LIST_CAPACITY = 1024;
constexpr int LAST_LOGGED_API = 54;

Settings g_settings;
std::map<std::string, std::string> g_profileMap;
// Must stay below g_profileMap, since its initialiser calls end() on it and globals in one source
// file are initialised in order of definition.
std::map<std::string, std::string>::const_iterator g_profileIter = g_profileMap.end();

// Picks the non-list values that need no buffer. The range test leans on the order of the SAI
// enum, so whatever lies between UINT8 and INT64 is accepted.
bool isValueOfFullDiscovery(sai_attr_value_type_t t) {
    return t == SAI_ATTR_VALUE_TYPE_BOOL || (t >= SAI_ATTR_VALUE_TYPE_UINT8 && t <= SAI_ATTR_VALUE_TYPE_INT64) ||
           t == SAI_ATTR_VALUE_TYPE_POINTER || t == SAI_ATTR_VALUE_TYPE_MAC || t == SAI_ATTR_VALUE_TYPE_UINT32_RANGE;
}

void record(Discovered& discovered, sai_object_id_t objectId, const sai_attr_metadata_t& md,
            const sai_attribute_t& attr) {
    std::string text = sai_serialize_attr_value(md, attr, false);
    discovered[objectId][md.attridname] = text;
    DISCOVER_DEBUG("result on %s: %s: %s", sai_serialize_object_id(objectId).c_str(), md.attridname, text.c_str());
}

// Reads one attribute of a full discovery (never followed). Returns the get
// calls made (0 or 1).
int discoverOtherValue(brontel::SaiInterface& sai, sai_object_type_t ot, sai_object_id_t objectId,
                       const sai_attr_metadata_t& md, uint64_t* buffer, Discovered& discovered) {
    if (ot == SAI_OBJECT_TYPE_PORT && (md.attrid == PORT_ATTR_SKIPPED_FULL_A || md.attrid == PORT_ATTR_SKIPPED_FULL_B))
        return 0;
    if (ot == SAI_OBJECT_TYPE_SWITCH && md.attrid == SWITCH_ATTR_INIT_SWITCH) return 0;

    sai_attribute_t attr{};
    attr.id = md.attrid;
    switch (md.attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            // On the way in, count is the room available; after a successful get it is the number
            // of elements returned. The list cases below follow the same pattern.
            attr.value.s8list.count = LIST_CAPACITY;
            attr.value.s8list.list = reinterpret_cast<int8_t*>(buffer);
            break;
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            attr.value.u32list.count = LIST_CAPACITY;
            attr.value.u32list.list = reinterpret_cast<uint32_t*>(buffer);
            break;
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            attr.value.s32list.count = LIST_CAPACITY;
            attr.value.s32list.list = reinterpret_cast<int32_t*>(buffer);
            break;
        case SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST:
            attr.value.porterror.count = LIST_CAPACITY;
            attr.value.porterror.list = reinterpret_cast<decltype(attr.value.porterror.list)>(buffer);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY:
            attr.value.aclcapability.action_list.count = LIST_CAPACITY;
            attr.value.aclcapability.action_list.list = reinterpret_cast<int32_t*>(buffer);
            break;
        default:
            if (!isValueOfFullDiscovery(md.attrvaluetype)) {
                DISCOVER_WARN("attr value: %s not supported", sai_serialize_attr_value_type(md.attrvaluetype).c_str());
                return 0;
            }
            break;
    }

    DISCOVER_DEBUG("getting %s for %s", md.attridname, sai_serialize_object_id(objectId).c_str());
    sai_status_t status = sai.get(ot, objectId, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        // A failed read still counts as one call and leaves no entry in the results; it is
        // mentioned only with -w.
        if (g_settings.logWarnings) DISCOVER_WARN("%s: %s", md.attridname, sai_serialize_status(status).c_str());
        return 1;
    }
    record(discovered, objectId, md, attr);
    return 1;
}

}  // namespace

Settings& settings() { return g_settings; }
const std::map<std::string, std::string>& profileMap() { return g_profileMap; }

// Needed before a second run in one process, because handleCmdLine changes only the settings whose
// options it sees: an earlier -I would otherwise stay in force. The iterator is set again after
// clear(), which invalidates any position on an erased entry.
void reset() {
    g_settings = Settings{};
    g_profileMap.clear();
    g_profileIter = g_profileMap.end();
}

void printUsage() {
    std::printf(
        "\n"
        "Usage: fathomer [-I] [-D] [-f] [-d] [-p profile] [-w] [-h]\n"
        "\n"
        "    -I --noInitSwitch:\n"
        "        Try connect to SDK instead of performing init\n"
        "    -D --dumpObjects:\n"
        "        Print each objects and it's attributes\n"
        "    -d --enableDebugLogs:\n"
        "        Enable debug logs\n"
        "    -f --fullDiscovery:\n"
        "        Discover all attributes, not only OIDs\n"
        "    -p --profile profile:\n"
        "        Provide profile map file\n"
        "    -w --logWarnings\n"
        "        Logs all warnings\n"
        "    -h --help:\n"
        "        Print out this message\n"
        "\n");
}

// Applies each option to g_settings as it is met, so those before an unknown option have already
// taken effect when 1 is returned. Arguments that are not options are not looked at.
int handleCmdLine(int argc, char** argv) {
    static const option longOptions[] = {
        {"noInitSwitch", no_argument, nullptr, 'I'},  {"dumpObjects", no_argument, nullptr, 'D'},
        {"fullDiscovery", no_argument, nullptr, 'f'}, {"enableDebugLogs", no_argument, nullptr, 'd'},
        {"profile", required_argument, nullptr, 'p'}, {"logWarnings", no_argument, nullptr, 'w'},
        {"help", no_argument, nullptr, 'h'},          {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh scan, also for a second in-process run
    opterr = 0;
    while (true) {
        int c = getopt_long(argc, argv, "DdwIp:hf", longOptions, nullptr);
        if (c == -1) return -1;
        switch (c) {
            case 'I':
                g_settings.initSwitch = false;
                break;
            case 'D':
                g_settings.dumpObjects = true;
                break;
            case 'f':
                g_settings.fullDiscovery = true;
                break;
            case 'd':
                // Two levels change here: this program's logger at once, and the SAI's own level
                // later, when run calls logSet.
                vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
                g_settings.saiLogLevel = SAI_LOG_LEVEL_DEBUG;
                break;
            case 'p':
                g_settings.profileMapFile = optarg;
                break;
            case 'w':
                g_settings.logWarnings = true;
                break;
            case 'h':
                printUsage();
                return 0;
            // Also reached when -p has no argument, since the option string does not begin with a
            // colon.
            case '?':
                VOBS_LOG_WARN("unknown option %c", optopt);
                printUsage();
                return 1;
            default:
                VOBS_LOG_ERROR("getopt_long failure");
                return 1;
        }
    }
}

// Without a file name the map stays as it is and this counts as success. Lines are taken
// literally: spaces and a trailing carriage return stay in the key or value.
bool handleProfileMap() {
    if (g_settings.profileMapFile.empty()) return true;
    std::ifstream in(g_settings.profileMapFile);
    if (!in.is_open()) {
        int err = errno;
        VOBS_LOG_ERROR("failed to open profile map file: '%s' : %s", g_settings.profileMapFile.c_str(),
                       std::strerror(err));
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c", and "=x" gives an
        // empty key. A blank line has no '=' and gets the warning below.
        auto pos = line.find('=');
        if (pos == std::string::npos) {
            VOBS_LOG_WARN("not found '=' in line %s", line.c_str());
            continue;
        }
        std::string key = line.substr(0, pos);
        std::string value = line.substr(pos + 1);
        // Assignment rather than insert, so the last of several equal keys wins.
        g_profileMap[key] = value;
        VOBS_LOG_INFO("inserted: %s:%s", key.c_str(), value.c_str());
    }
    // Enumeration begins at the end: a caller has to reset it with a null value pointer before the
    // first pair comes out.
    g_profileIter = g_profileMap.end();
    return true;
}

// Looks the name up in the map. The returned pointer belongs to the map entry and holds only until
// that entry is changed or the map is cleared.
const char* profile_get_value(sai_switch_profile_id_t, const char* variable) {
    if (variable == nullptr) {
        VOBS_LOG_WARN("variable is null");
        return nullptr;
    }
    auto it = g_profileMap.find(variable);
    if (it == g_profileMap.end()) {
        VOBS_LOG_NOTICE("%s: NULL", variable);
        return nullptr;
    }
    VOBS_LOG_NOTICE("%s: %s", variable, it->second.c_str());
    return it->second.c_str();
}

// Steps through the map in key order. With a=1 and b=2, a reset returns 0, the next two calls give
// a then b, and the fourth returns -1 and keeps doing so until another reset.
int profile_get_next_value(sai_switch_profile_id_t, const char** variable, const char** value) {
    // Tested before variable, so a reset works even when both pointers are null.
    if (value == nullptr) {
        VOBS_LOG_INFO("resetting profile map iterator");
        g_profileIter = g_profileMap.begin();
        return 0;
    }
    if (variable == nullptr) {
        VOBS_LOG_WARN("variable is null");
        return -1;
    }
    if (g_profileIter == g_profileMap.end()) {
        VOBS_LOG_INFO("iterator reached end");
        return -1;
    }
    *variable = g_profileIter->first.c_str();
    *value = g_profileIter->second.c_str();
    VOBS_LOG_INFO("key: %s:%s", g_profileIter->first.c_str(), g_profileIter->second.c_str());
    ++g_profileIter;
    return 0;
}

// Each call handles one object: it reads the attributes in metadata order and descends into the
// object IDs found in one before going on to the next. The return value sums its own gets and
// those of the deeper calls.
int discover(std::shared_ptr<brontel::SaiInterface> sai, sai_object_id_t objectId, Discovered& discovered) {
    if (objectId == SAI_NULL_OBJECT_ID) return 0;
    // An object already in the map is finished or still in progress further up the recursion;
    // stopping here is what ends cycles such as bridge to bridge port and back.
    if (discovered.count(objectId)) return 0;

    sai_object_type_t ot = sai->objectTypeQuery(objectId);
    if (ot == SAI_OBJECT_TYPE_NULL) {
        VOBS_LOG_ERROR("oid %s returned NULL object type", sai_serialize_object_id(objectId).c_str());
        return 0;
    }
    VOBS_LOG_INFO("processing %s: %s", sai_serialize_object_type(ot).c_str(),
                  sai_serialize_object_id(objectId).c_str());
    // The entry must exist before any recursion, as it is the visited mark tested above. It also
    // keeps objects whose type has no metadata in the count, with no attributes.
    discovered[objectId] = {};

    int callCount = 0;
    // Raising LIST_CAPACITY raises the stack used by every recursion level, currently 8 KiB for
    // this array.
    uint64_t buffer[LIST_CAPACITY];
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(ot);
    const sai_attr_metadata_t* const* mds = info ? info->attrmetadata : nullptr;

    // The metadata array ends with a null pointer; mds itself is null for a type without metadata,
    // which skips the loop.
    for (size_t i = 0; mds && mds[i]; i++) {
        const sai_attr_metadata_t& md = *mds[i];
        if (ot == SAI_OBJECT_TYPE_PORT && md.attrid == PORT_ATTR_SKIPPED) continue;

        sai_attribute_t attr{};
        attr.id = md.attrid;

        if (md.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
            if (ot == SAI_OBJECT_TYPE_STP && md.attrid == STP_ATTR_CRASHES) {
                VOBS_LOG_WARN("skipping %s since it causes crash", md.attridname);
                continue;
            }
            VOBS_LOG_DEBUG("getting %s for %s", md.attridname, sai_serialize_object_id(objectId).c_str());
            callCount++;
            sai_status_t status = sai->get(ot, objectId, 1, &attr);
            if (status != SAI_STATUS_SUCCESS) {
                if (g_settings.logWarnings)
                    VOBS_LOG_WARN("%s: %s", md.attridname, sai_serialize_status(status).c_str());
                continue;
            }
            // This check and the next only warn; the value is recorded and followed either way.
            if (md.defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_CONST && attr.value.oid != SAI_NULL_OBJECT_ID &&
                g_settings.logWarnings)
                VOBS_LOG_WARN("const null, but got value %s on %s", sai_serialize_attr_value(md, attr).c_str(),
                              md.attridname);
            if (!md.allownullobjectid && attr.value.oid == SAI_NULL_OBJECT_ID && g_settings.logWarnings)
                VOBS_LOG_WARN("dont allow null, but got null on %s", md.attridname);
            record(discovered, objectId, md, attr);
            // A null ID is recorded as text above, but discover returns 0 for it at once.
            callCount += discover(sai, attr.value.oid, discovered);
        } else if (md.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_LIST) {
            VOBS_LOG_DEBUG("getting %s for %s", md.attridname, sai_serialize_object_id(objectId).c_str());
            attr.value.objlist.count = LIST_CAPACITY;
            attr.value.objlist.list = buffer;
            callCount++;
            sai_status_t status = sai->get(ot, objectId, 1, &attr);
            if (status != SAI_STATUS_SUCCESS) {
                if (g_settings.logWarnings)
                    VOBS_LOG_WARN("%s: %s", md.attridname, sai_serialize_status(status).c_str());
                continue;
            }
            // A vendor answering success with a count beyond the buffer
            // would make us read past it.
            uint32_t count = std::min(attr.value.objlist.count, LIST_CAPACITY);
            // Written back because the serialiser below works from attr; with a reported count of
            // 1500, text and loop both stop at 1024.
            attr.value.objlist.count = count;
            if (md.defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST && count != 0 && g_settings.logWarnings)
                VOBS_LOG_WARN("default is empty list, but got count %u on %s", count, md.attridname);
            std::string text = sai_serialize_attr_value(md, attr, false);
            discovered[objectId][md.attridname] = text;
            VOBS_LOG_INFO("list count %s: %u", md.attridname, count);
            VOBS_LOG_DEBUG("result on %s: %s: %s", sai_serialize_object_id(objectId).c_str(), md.attridname,
                           text.c_str());
            // Each level has its own buffer, so deeper reads leave these IDs alone.
            for (uint32_t k = 0; k < count; k++) callCount += discover(sai, buffer[k], discovered);
        } else if (g_settings.fullDiscovery) {
            callCount += discoverOtherValue(*sai, ot, objectId, md, buffer, discovered);
        }
    }
    return callCount;
}

int run(int argc, char** argv, std::shared_ptr<brontel::SaiInterface> adapter) {
    // Opened up just long enough for the enter line, then set to NOTICE; -d may open it again
    // while the options are parsed.
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    STEP_LOG(vobs::Logger::VOBS_DEBUG, "main", "> enter");
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);

    int rc = handleCmdLine(argc, argv);
    if (rc >= 0) return rc;
    if (!handleProfileMap()) return 1;

    auto sai = std::make_shared<mervash::Meta>(adapter);

    // Static, so the table stays valid after this function returns, whatever the SAI keeps of it.
    static const sai_service_method_table_t smt = {profile_get_value, profile_get_next_value};
    sai_status_t status = sai->apiInitialize(0, &smt);
    if (status != SAI_STATUS_SUCCESS) {
        MAIN_ERROR("failed to initialize api: %s", sai_serialize_status(status).c_str());
        return 1;
    }
    for (int api = 1; api <= LAST_LOGGED_API; api++) sai->logSet(static_cast<sai_api_t>(api), g_settings.saiLogLevel);

    MAIN_NOTICE("creating switch");
    sai_attribute_t attr{};
    attr.id = SWITCH_ATTR_INIT_SWITCH;
    // False after -I, which asks the SAI to connect to the SDK instead of initialising the switch.
    attr.value.booldata = g_settings.initSwitch;
    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
    status = sai->create(SAI_OBJECT_TYPE_SWITCH, &switchId, SAI_NULL_OBJECT_ID, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        MAIN_ERROR("failed to create a switch: %s", sai_serialize_status(status).c_str());
        return 1;
    }
    if (sai->objectTypeQuery(switchId) != SAI_OBJECT_TYPE_SWITCH) {
        MAIN_ERROR("create switch returned invalid oid: %s", sai_serialize_object_id(switchId).c_str());
        return 1;
    }

    Discovered discovered;
    auto start = std::chrono::steady_clock::now();
    int callCount = discover(sai, switchId, discovered);
    auto end = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(end - start).count();
    MAIN_NOTICE("discovered objects: %zu took %.3lf sec, call count: %d", discovered.size(), seconds, callCount);

    std::map<sai_object_type_t, int> counts;
    // Discovered holds only IDs, so types are asked for again; the ordered map makes the printed
    // order follow the type's enum value.
    for (const auto& entry : discovered) counts[sai->objectTypeQuery(entry.first)]++;
    for (const auto& [type, count] : counts) {
        std::string name = sai_serialize_object_type(type);
        MAIN_NOTICE("%s: %d", name.c_str(), count);
        std::printf("%s: %d\n", name.c_str(), count);
    }

    if (g_settings.dumpObjects) {
        std::printf("\n");
        for (const auto& typeCount : counts) {
            for (const auto& [oid, attrs] : discovered) {
                sai_object_type_t type = sai->objectTypeQuery(oid);
                if (type != typeCount.first) continue;
                std::printf("%s: %s\n", sai_serialize_object_type(type).c_str(), sai_serialize_object_id(oid).c_str());
                for (const auto& [name, value] : attrs) std::printf("    %s: %s\n", name.c_str(), value.c_str());
                std::printf("\n");
            }
        }
    }
    // Pushes the results out before the vendor code tears the switch down.
    std::fflush(stdout);

    MAIN_NOTICE("remove switch");
    // A failure here is only logged: the SAI is still uninitialised, and that call decides the
    // exit code.
    status = sai->remove(SAI_OBJECT_TYPE_SWITCH, switchId);
    if (status != SAI_STATUS_SUCCESS)
        MAIN_ERROR("remove switch %s failed: %s", sai_serialize_object_id(switchId).c_str(),
                   sai_serialize_status(status).c_str());

    status = sai->apiUninitialize();
    if (status != SAI_STATUS_SUCCESS) {
        MAIN_ERROR("sai_api_uninitialize failed: %s", sai_serialize_status(status).c_str());
        return 1;
    }
    return 0;
}

}  // namespace fathomer
