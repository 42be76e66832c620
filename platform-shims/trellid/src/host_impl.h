// The host's own state behind TRHost::impl.
#pragma once

#include <trellid/stub.h>

#include <poll.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct EVEvent {
    EVBus* bus = nullptr;
    std::string name;
    std::vector<std::pair<EVMod*, EVEventCB>> receivers;
};

struct EVBus {
    std::string name;
    std::map<std::string, std::unique_ptr<EVEvent>> events;
};

struct EVSocket {
    EVMod* mod = nullptr;
    int fd = -1;
    EVReadCB readCB = nullptr;
    void* magic = nullptr;
    bool closed = false;
};

struct AdaptorRecord {
    TRAdaptor ad{};
    TRAdaptorNIO nio{};
    TRPoller poller{};
    TRSampler sampler{};
    std::string device;
};

struct trellid::Host::Impl {
    TRHost host{};
    TRSettings settings{};
    EVMod rootMod{};
    std::vector<std::unique_ptr<EVMod>> modules;
    std::map<std::string, std::unique_ptr<EVBus>> buses;
    std::vector<std::unique_ptr<EVSocket>> sockets;
    std::vector<pollfd> pollFds;  // pollOnce's scratch
    std::vector<EVSocket*> pollSockets;
    std::vector<std::unique_ptr<AdaptorRecord>> adaptors;
    std::unordered_map<uint32_t, TRAdaptor*> adaptorsByIndex;  // the first adaptor of each osIndex
    EVEvent* updateNioEvent = nullptr;                         // "update_nio" on the poll bus, found at first use
    time_t now = 1000;
    int debugLevel = 0;
    bool echo = false;
    Recorder rec;
};

namespace trellid {
// The one host of this process (NULL when none).
Host::Impl* currentHost();
Host::Impl* hostOf(TRHost* host);
void record(const std::string& change);
}  // namespace trellid
