// The synchroniser as a process of its own over the stand-in vendor library,
// for the crash test to kill: vexord_crash_target sync|async bulk|single
// <profile>. The database layout comes from VOBS_DB_CONFIG. A start that
// fails ends the process (exit status 1) instead of waiting for a restart
// query.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "VendorSai.h"
#include "Vexord.h"

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "sync") != 0 && strcmp(argv[1], "async") != 0)) {
        fprintf(stderr, "usage: %s sync|async bulk|single <profile>\n", argv[0]);
        return 2;
    }
    setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
    try {
        auto options = std::make_shared<vexord::CommandLineOptions>();
        options->m_redisCommunicationMode = strcmp(argv[1], "sync") == 0 ? SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC
                                                                         : SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC;
        options->m_enableSaiBulkSupport = strcmp(argv[2], "bulk") == 0;
        options->m_profileMapFile = argv[3];
        options->m_disableExitSleep = true;
        auto vexord = std::make_shared<vexord::Vexord>(std::make_shared<vexord::VendorSai>(), options, false);
        vexord->run();
    } catch (const std::exception& e) {
        fprintf(stderr, "vexord_crash_target: %s\n", e.what());
        return 1;
    }
    return 0;
}
