// Runs the libtorquil test client with the given steps; its output lines.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "zuvex/testing/redis_fixture.h"

namespace torquil_test {

inline std::vector<std::string> clientLines(const std::vector<std::string>& steps, bool fakeClock = false) {
    std::vector<std::string> argv;
    // The client's clock runs 100 times faster, so its 25 s reuse window is
    // crossed in a fraction of a second while the server keeps real time.
    // faketime preloads its library ahead of the sanitizer runtime of a
    // sanitizer build, which the runtime would otherwise refuse.
    if (fakeClock) argv = {"env", "ASAN_OPTIONS=verify_asan_link_order=0", "faketime", "-f", "+0 x100"};
    argv.push_back(TORQUIL_CLIENT);
    argv.push_back(TORQUIL_LIBRARY);
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::istringstream out(zuvex::testing::runCommand(argv));
    std::vector<std::string> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(l);
    return lines;
}

}  // namespace torquil_test
