// The shared library exports the database's names, the SDK callbacks and
// the transceiver routines, nothing of its internals, and links nothing
// beyond the C runtime and its threads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "zuvex/testing/redis_fixture.h"

// Looks each name up through the library's own handle. RTLD_NOW makes dlopen fail on a function
// reference that cannot be resolved, so a missing dependency shows up at the first assertion and
// not at some later call.
TEST(PltfmSerdesLibrary, ExportsExactlyItsNames) {
    void* h = dlopen(PLTFM_SERDES_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* name : {"pltfm_parser_database_init",
                             "pltfm_parser_database_get",
                             "pltfm_parser_database_deinit",
                             "pi_database_init",
                             "pi_database_deinit",
                             "pi_database_add_row",
                             "pi_database_get",
                             "pi_csv_file_parse_all",
                             "pi_key_name_cable_type_p",
                             "pi_key_name_vendor_p",
                             "pi_key_name_speed_p",
                             "pi_key_name_encoding_p",
                             "pi_key_name_front_port_p",
                             "pi_key_name_lane_p",
                             "pltfm_pre_init",
                             "pltfm_init",
                             "pltfm_post_init",
                             "pltfm_port_pre_init",
                             "pltfm_port_init",
                             "pltfm_port_link_up",
                             "pltfm_port_link_down",
                             "pltfm_port_down",
                             "pltfm_serdes_parameters_translate",
                             "pltfm_an_lt_validate",
                             "pltfm_csv_rescan",
                             "intf_db",
                             "pltfm_eeprom_get_from_i2c",
                             "pltfm_eeprom_set_to_i2c",
                             "pltfm_transceiver_info_get",
                             "pltfm_transceiver_info_get_from_i2c",
                             "pltfm_transceiver_info_get_from_redis",
                             "pltfm_transceiver_monitor",
                             "pltfm_redis_read",
                             "pltfm_redis_write",
                             "pltfm_port_default_speed_get_from_config_file",
                             "pltfm_transceiver_configure",
                             "pltfm_transceiver_hw_oir_monitor",
                             "i2c_mutex",
                             "mutex"})
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    // These names must stay hidden from the dynamic symbol table even where one source file calls
    // another's: pltfm_tick_ms, for example, is used by the Redis code. A name that loses its
    // hidden visibility makes dlsym return an address here.
    for (const char* name : {"pi_database_reload", "pi_csv_line_parse", "pi_tree_add_row", "pi_log_write", "port_ar",
                             "pltfm_transceiver_configure_helper", "pltfm_tick_ms"})
        EXPECT_EQ(dlsym(h, name), nullptr) << name;
    EXPECT_STREQ(*static_cast<const char* const*>(dlsym(h, "pi_key_name_front_port_p")), "FRONT PORT");
    dlclose(h);

    // The dynamic section lists the direct dependencies. The path goes into a shell command
    // unquoted, so it must not contain blanks or shell characters.
    std::string deps =
        zuvex::testing::runCommand({"sh", "-c", std::string("objdump -p ") + PLTFM_SERDES_SO + " | grep NEEDED"});
    // Finding libc first proves that objdump delivered a list; with empty output the libstdc++
    // check below would pass without testing anything.
    EXPECT_NE(deps.find("libc.so"), std::string::npos) << deps;
    EXPECT_EQ(deps.find("libstdc++"), std::string::npos) << deps;
}
