#include "zuvex/testing/private_run.h"

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace zuvex::testing {

bool enterPrivateRun(const std::vector<std::string>& dirs) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return false;
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::create_directories(d, ec);
    return true;
}

}  // namespace zuvex::testing
