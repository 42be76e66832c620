// Gives the calling process a private mount namespace with an empty tmpfs
// over /run (and so /var/run), holding the given directories, so programs'
// fixed runtime paths (sockets, lock files) never touch the host. Call it
// before any thread starts; every child process inherits the namespace.
#pragma once

#include <string>
#include <vector>

namespace zuvex::testing {

// false when the namespace or the mount could not be made (not root).
bool enterPrivateRun(const std::vector<std::string>& dirs = {});

// A private mount namespace with a fresh, minimal /dev (null, zero, full,
// random, urandom, tty, pts, shm, the fd links), so a test may point
// /dev/log at its own syslog capture. Call it before any thread starts.
// false when it could not be made (not root).
bool enterPrivateDev();

}  // namespace zuvex::testing
