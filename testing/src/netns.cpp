/*
 * Builds test networks by running the ip tool through runCommand and checking its exit status.
 * NetnsSet remembers the namespaces it creates so that its destructor can delete them, while
 * NetnsEnter switches the calling thread with setns. A namespace has to be added before veth, exec
 * or NetnsEnter can use it, and callers pass the full name that add returned, not the short one.
 */
#include "zuvex/testing/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "zuvex/testing/redis_fixture.h"

namespace zuvex::testing {

static void mustRun(const std::vector<std::string>& argv) {
    int st = 0;
    std::string out = runCommand(argv, &st);
    if (st != 0) {
        std::string cmd;
        for (auto& a : argv) cmd += a + " ";
        throw std::runtime_error("command failed (" + std::to_string(st) + "): " + cmd + out);
    }
}

NetnsSet::NetnsSet() = default;

NetnsSet::~NetnsSet() {
    // Uses runCommand instead of mustRun, so a delete that ip refuses does not throw out of the
    // destructor and the remaining namespaces still get their turn.
    for (auto it = m_names.rbegin(); it != m_names.rend(); ++it) runCommand({"ip", "netns", "del", *it});
}

std::string NetnsSet::add(const std::string& shortName) {
    static std::atomic<int> counter{0};
    // In process 4321 a first add("a") gives zt4321-0-a. The pid separates test processes, and the
    // static counter separates all sets within one process.
    std::string name = "zt" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + shortName;
    mustRun({"ip", "netns", "add", name});
    // Recorded before lo is brought up, so the destructor deletes the namespace even if the next
    // command throws.
    m_names.push_back(name);
    mustRun({"ip", "-n", name, "link", "set", "lo", "up"});
    return name;
}

void NetnsSet::veth(const std::string& nsA, const std::string& ifA, const std::string& addrA, const std::string& nsB,
                    const std::string& ifB, const std::string& addrB) {
    // The peer is created directly in nsB, so both ends may carry the same interface name.
    mustRun({"ip", "-n", nsA, "link", "add", ifA, "type", "veth", "peer", "name", ifB, "netns", nsB});
    if (!addrA.empty()) mustRun({"ip", "-n", nsA, "addr", "add", addrA, "dev", ifA});
    if (!addrB.empty()) mustRun({"ip", "-n", nsB, "addr", "add", addrB, "dev", ifB});
    mustRun({"ip", "-n", nsA, "link", "set", ifA, "up"});
    mustRun({"ip", "-n", nsB, "link", "set", ifB, "up"});
}

std::string NetnsSet::exec(const std::string& ns, const std::vector<std::string>& argv, bool mustSucceed) {
    std::vector<std::string> full{"ip", "netns", "exec", ns};
    full.insert(full.end(), argv.begin(), argv.end());
    int st = 0;
    std::string out = runCommand(full, &st);
    // With mustSucceed false the output comes back whatever the exit status was, and the status
    // itself is not reported.
    if (mustSucceed && st != 0) throw std::runtime_error("in " + ns + ": " + argv[0] + " failed: " + out);
    return out;
}

NetnsEnter::NetnsEnter(const std::string& ns) {
    m_old = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_old < 0) throw std::runtime_error("open own netns failed");
    std::string path = "/var/run/netns/" + ns;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path + " failed: " + std::strerror(errno));
    int rc = setns(fd, CLONE_NEWNET);
    close(fd);
    if (rc != 0) throw std::runtime_error("setns " + ns + " failed: " + std::strerror(errno));
}

NetnsEnter::~NetnsEnter() {
    if (m_old >= 0) {
        setns(m_old, CLONE_NEWNET);
        close(m_old);
    }
}

}  // namespace zuvex::testing
