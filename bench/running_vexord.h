// A Vexord in synchronous mode over the stand-in vendor library, its main
// loop on a thread of its own, for benchmarks that drive it end to end.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "VendorSai.h"
#include "Vexord.h"
#include "zuvex/testing/private_run.h"

namespace bench {

// The MDIO server listens under /var/run/zvxvexord: keep it off the host.
inline bool privateRun() { return zuvex::testing::enterPrivateRun({"/run/zvxvexord"}); }

// Built once the private Redis server runs; a cold restart query ends it.
class RunningVexord {
public:
    // extraProfile: more profile lines, each ending in a newline; saiBulk:
    // bulk requests use the vendor's bulk calls.
    explicit RunningVexord(const std::string& extraProfile = "", bool saiBulk = false) : m_tmp("vexord-bench") {
        setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
        std::string profile = m_tmp.path() + "/profile.ini";
        std::ofstream(profile) << "SAI_NUM_PORTS=4\nSAI_WARM_BOOT_WRITE_FILE=" << m_tmp.path() << "/warm.bin\n"
                               << extraProfile;
        auto options = std::make_shared<vexord::CommandLineOptions>();
        options->m_redisCommunicationMode = SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
        options->m_profileMapFile = profile;
        options->m_enableSaiBulkSupport = saiBulk;
        m_sai = std::make_shared<vexord::VendorSai>();
        m_vexord = std::make_shared<vexord::Vexord>(m_sai, options, false);
        m_loop = std::thread([this] { m_vexord->run(); });
    }
    ~RunningVexord() { stop(); }
    RunningVexord(const RunningVexord&) = delete;
    RunningVexord& operator=(const RunningVexord&) = delete;

    void stop() {
        if (!m_loop.joinable()) return;
        vobs::DBConnector db("ASIC_DB", 0);
        vobs::NotificationProducer restart(&db, "RESTARTQUERY");
        restart.send("COLD", "", {});
        m_loop.join();
    }

private:
    zuvex::testing::TempDir m_tmp;
    std::shared_ptr<vexord::VendorSai> m_sai;
    std::shared_ptr<vexord::Vexord> m_vexord;
    std::thread m_loop;
};

}  // namespace bench
