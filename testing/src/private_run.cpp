/*
 * Detaches the calling process into its own mount namespace, then covers /run or /dev with a
 * tmpfs. Both functions keep the same order: unshare, make the mounts private, and only then
 * mount.
 */
#include "zuvex/testing/private_run.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

namespace zuvex::testing {

bool enterPrivateRun(const std::vector<std::string>& dirs) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace inherits the propagation type of its mounts. Where / is shared, the tmpfs
    // mounted next would spread back to the host without this.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return false;
    std::error_code ec;
    // Paths are used as given, so a directory meant for the new tmpfs has to be written with its
    // /run prefix.
    for (const auto& d : dirs) std::filesystem::create_directories(d, ec);
    return true;
}

bool enterPrivateDev() {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Keep the terminals the process may be using.
    char pts[] = "/tmp/zuvex-pts.XXXXXX";
    // The bind keeps the terminals reachable under /tmp, because the tmpfs mounted next hides
    // /dev/pts with the rest of the old /dev.
    if (!mkdtemp(pts) || mount("/dev/pts", pts, nullptr, MS_BIND, nullptr) != 0) return false;
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
    struct Node {
        const char* name;
        unsigned major, minor;
    } nodes[] = {{"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7}, {"random", 1, 8}, {"urandom", 1, 9}, {"tty", 5, 0}};
    for (const auto& n : nodes)
        if (mknod((std::string("/dev/") + n.name).c_str(), S_IFCHR | 0666, makedev(n.major, n.minor)) != 0)
            return false;
    mkdir("/dev/pts", 0755);
    mkdir("/dev/shm", 01777);
    // Moving the mount, not binding it again, frees the /tmp directory so that rmdir can remove
    // it.
    if (mount(pts, "/dev/pts", nullptr, MS_MOVE, nullptr) != 0) return false;
    rmdir(pts);
    // The single | runs all five calls even after a failure. Each returns 0 or -1, so ok is 0 only
    // if all of them succeeded.
    int ok = symlink("pts/ptmx", "/dev/ptmx") | symlink("/proc/self/fd", "/dev/fd") |
             symlink("/proc/self/fd/0", "/dev/stdin") | symlink("/proc/self/fd/1", "/dev/stdout") |
             symlink("/proc/self/fd/2", "/dev/stderr");
    return ok == 0;
}

}  // namespace zuvex::testing
