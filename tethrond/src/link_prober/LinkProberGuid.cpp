// The prober's GUID and the process-wide GUID registry: every prober's own
// GUID, and the last peer GUID each prober saw.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <boost/uuid/entropy_error.hpp>

#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"

namespace link_prober {

namespace {

// GUIDs known to this process: every prober's own, and the last peer GUID
// each prober saw (counted, as two ports may see the same peer).
struct GuidRegistry {
    std::recursive_mutex mutex;
    std::unordered_set<std::string> own;
    std::unordered_map<std::string, size_t> peers;

    bool contains(const std::string& guid) const { return own.count(guid) != 0 || peers.count(guid) != 0; }
};

GuidRegistry& guidRegistry() {
    static GuidRegistry registry;
    return registry;
}

}  // namespace

std::string LinkProberBase::generateGuid() {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    for (;;) {
        std::array<uint8_t, 16> bytes{};
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw boost::uuids::entropy_error(static_cast<unsigned long>(errno), "getrandom");
            }
            got += static_cast<size_t>(n);
        }
        std::fill(bytes.begin(), bytes.begin() + 12, 0);
        // An all-zero GUID field marks a frame without a GUID; our own
        // replies would all be dropped.
        if (bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0) {
            continue;
        }
        char text[11];
        std::snprintf(text, sizeof(text), "0x%02x%02x%02x%02x", bytes[12], bytes[13], bytes[14], bytes[15]);
        std::string guid(text);
        if (registry.contains(guid)) {
            MUXLOGWARNING("Guid collision happened for guid : {%s}", guid);
            continue;
        }
        registry.own.insert(guid);
        MUXLOGWARNING("Link Prober generated GUID: {%s}", guid);
        std::copy(bytes.begin(), bytes.end(), mSelfGuid.begin());
        return guid;
    }
}

void LinkProberBase::registerPeerGuid(const std::string& guid) {
    if (guid == mRegisteredPeerGuid) {
        return;
    }
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    releasePeerGuid();
    if (registry.own.count(guid) == 0) {
        ++registry.peers[guid];
        mRegisteredPeerGuid = guid;
    }
}

void LinkProberBase::releasePeerGuid() {
    if (mRegisteredPeerGuid.empty()) {
        return;
    }
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto it = registry.peers.find(mRegisteredPeerGuid);
    if (it != registry.peers.end() && --it->second == 0) {
        registry.peers.erase(it);
    }
    mRegisteredPeerGuid.clear();
}

bool LinkProberBase::isGuidRegistered(const std::string& guid) {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    return registry.contains(guid);
}

size_t LinkProberBase::getGuidRegistrySize() {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    return registry.own.size() + registry.peers.size();
}

}  // namespace link_prober
