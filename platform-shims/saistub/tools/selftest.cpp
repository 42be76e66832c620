// saistub-selftest: brings up a four-port switch on libsai and prints how many
// default objects of each type it made. Exit 0 on success, 1 on any failure.
#include <saistub/control.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <saimetadata.h>
}

namespace {

// Runs one switch through its whole life as a smoke test: initialise, query the switch API,
// create, count objects, remove, uninitialise. The library asks this callback for its settings,
// and only the port count gets an answer. Each step needs the one before it, so a failure during
// bring-up prints its status and ends the run with 1.
const char* profileGetValue(sai_switch_profile_id_t, const char* variable) {
    if (variable && std::strcmp(variable, "SAI_NUM_PORTS") == 0) return "4";
    return nullptr;
}

int profileGetNextValue(sai_switch_profile_id_t, const char**, const char**) { return -1; }

const char* typeName(sai_object_type_t t) {
    const sai_object_type_info_t* info = nullptr;
    // The type indexes the table directly, so the range is checked first; a null entry also ends
    // up as UNKNOWN.
    if (t > SAI_OBJECT_TYPE_NULL && t < SAI_OBJECT_TYPE_MAX) info = sai_metadata_all_object_type_infos[t];
    return info ? info->objecttypename : "UNKNOWN";
}

}  // namespace

int main() {
    sai_service_method_table_t services{profileGetValue, profileGetNextValue};
    sai_status_t s = sai_api_initialize(0, &services);
    if (s != SAI_STATUS_SUCCESS) {
        std::fprintf(stderr, "sai_api_initialize failed: %d\n", s);
        return 1;
    }
    sai_switch_api_t* api = nullptr;
    s = sai_api_query(SAI_API_SWITCH, reinterpret_cast<void**>(&api));
    if (s != SAI_STATUS_SUCCESS || !api) {
        std::fprintf(stderr, "sai_api_query failed: %d\n", s);
        return 1;
    }
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    s = api->create_switch(&sw, 1, &init);
    if (s != SAI_STATUS_SUCCESS) {
        std::fprintf(stderr, "create_switch failed: %d\n", s);
        return 1;
    }
    // Counted before remove_switch, while the switch's objects still exist.
    for (const auto& tc : saistub::objectCounts(sw)) std::printf("%s: %zu\n", typeName(tc.first), tc.second);
    s = api->remove_switch(sw);
    // Runs even when the removal failed, and both statuses are then reported together.
    sai_status_t u = sai_api_uninitialize();
    if (s != SAI_STATUS_SUCCESS || u != SAI_STATUS_SUCCESS) {
        std::fprintf(stderr, "teardown failed: %d %d\n", s, u);
        return 1;
    }
    return 0;
}
