// Driver side of the trellid stand-in: one Host per process owns the buses,
// the poll loop, the adaptors and the loaded modules, and records what the
// modules do to it (configuration events, adaptor changes, counter
// accumulations, data-source aliases, debug lines). Tests and trellid-stub
// drive it from one thread, which is the host's loop thread.
#pragma once

#include <trellid/host.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trellid {

struct ConfigEvent {
    std::string name;    // "config_start", "config_line" or "config_end"
    std::string line;    // config_line text
    uint32_t count = 0;  // config_end's collector count
};

struct Accumulation {
    std::string device;
    bool withCounters = false;
    TRIOCounters ctrs{};
    TRIOCountersExtra et{};
};

struct DsAlias {
    std::string kind;  // "poller" or "sampler"
    uint32_t dsIndex = 0;
    uint32_t alias = 0;
};

struct Recorder {
    std::vector<ConfigEvent> config;
    std::vector<std::string> adaptorChanges;  // "alias eth1 Ethernet0", "priority eth1 3", ...
    std::vector<Accumulation> accumulations;
    std::vector<DsAlias> dsAliases;
    std::vector<std::string> debugLines;
    void clear();
    // Lines rendered as "start", "line:<text>", "end:<n>".
    std::vector<std::string> configText() const;
    bool debugSeen(const std::string& fragment, size_t from = 0) const;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    TRHost* record();
    TRSettings& settings();
    EVMod* root();
    EVBus* pollBus();
    void setClock(time_t now);
    time_t clock() const;
    void setDebugLevel(int level);
    // When set, debug lines are also written to stderr.
    void setEcho(bool echo);
    Recorder& rec();

    // dlopens the module and calls its entry point once; the error text on
    // failure.
    std::string loadModule(const std::string& path, const std::string& entry = "mod_zuvex");

    TRAdaptor* addAdaptor(const std::string& device, uint32_t ifIndex, uint8_t flags = 0);
    TRAdaptor* adaptor(const std::string& device);

    void tick();          // "_tick" on the poll bus
    void intfsChanged();  // "intfs_changed" to all modules
    void updateNio(TRAdaptor* ad);
    void intfRead(TRAdaptor* ad);
    void icsample(TRPendingCSample* ps);
    void flowSample(TRPendingSample* ps);

    // One round of poll() over the watched sockets; the number of callbacks
    // run. Not to be called from inside a socket callback.
    int pollOnce(int timeoutMs);
    // Polls until no socket has been readable for quietMs (or maxMs passed).
    void pumpQuiet(int quietMs = 30, int maxMs = 3000);
    // Polls until done() or timeoutMs; whether done() came true.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
    size_t socketCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace trellid
