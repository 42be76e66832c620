// Network namespaces and veth pairs for tests. Everything made through a
// NetnsSet is deleted when it is destroyed. Addresses come from the
// documentation ranges only; no namespace gets a route out.
#pragma once

#include <string>
#include <vector>

namespace zuvex::testing {

class NetnsSet {
public:
    NetnsSet();
    ~NetnsSet();
    NetnsSet(const NetnsSet&) = delete;
    NetnsSet& operator=(const NetnsSet&) = delete;

    // Creates a namespace (name made unique per process) and returns its name.
    std::string add(const std::string& shortName);
    // veth pair ifA in nsA <-> ifB in nsB, both up; addresses "a.b.c.d/len" or "".
    void veth(const std::string& nsA, const std::string& ifA, const std::string& addrA, const std::string& nsB,
              const std::string& ifB, const std::string& addrB);
    // Runs a command inside a namespace (ip netns exec); throws on failure.
    std::string exec(const std::string& ns, const std::vector<std::string>& argv, bool mustSucceed = true);

private:
    std::vector<std::string> m_names;
};

// Moves the calling thread into a namespace; restores the old one on
// destruction. Sockets made meanwhile stay in the namespace.
class NetnsEnter {
public:
    explicit NetnsEnter(const std::string& ns);
    ~NetnsEnter();
    NetnsEnter(const NetnsEnter&) = delete;
    NetnsEnter& operator=(const NetnsEnter&) = delete;

private:
    int m_old = -1;
};

}  // namespace zuvex::testing
