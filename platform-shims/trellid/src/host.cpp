// Host lifecycle: the host record, its modules, its debug output and the
// recorder of what modules did.
#include <cJSON.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host_impl.h"

namespace trellid {

namespace {
// Points at the Impl owned by the live Host, and is null when there is none. The constructor sets
// it and the destructor clears it, which is how the extern "C" functions without a host argument
// find their state.
Host::Impl* g_host = nullptr;

// Turns each of the three configuration events into one ConfigEvent. A config_line payload is
// taken as dataLen bytes, so it needs no terminator. A config_end count is copied only if the
// payload is exactly four bytes. With no payload, or one of another size, the event is still
// recorded and the field keeps its default.
void onConfigEvent(EVMod*, EVEvent* evt, void* data, size_t dataLen) {
    ConfigEvent ce;
    ce.name = EVEventName(evt);
    if (ce.name == "config_line" && data) ce.line.assign(static_cast<const char*>(data), dataLen);
    if (ce.name == "config_end" && data && dataLen == sizeof(uint32_t)) memcpy(&ce.count, data, sizeof(uint32_t));
    g_host->rec.config.push_back(ce);
}
}  // namespace

Host::Impl* currentHost() { return g_host; }

// A null host falls back to the process's one host, so callers without a module still reach it.
Host::Impl* hostOf(TRHost* host) { return host ? static_cast<Host::Impl*>(host->impl) : g_host; }

void record(const std::string& change) {
    if (g_host) g_host->rec.adaptorChanges.push_back(change);
}

void Recorder::clear() {
    config.clear();
    adaptorChanges.clear();
    accumulations.clear();
    dsAliases.clear();
    debugLines.clear();
}

// Gives the sequence in arrival order as text: a start, the line "a=1" and an end with count 1
// become "start", "line:a=1", "end:1".
std::vector<std::string> Recorder::configText() const {
    std::vector<std::string> out;
    for (auto& c : config) {
        if (c.name == "config_start")
            out.push_back("start");
        else if (c.name == "config_line")
            out.push_back("line:" + c.line);
        else
            out.push_back("end:" + std::to_string(c.count));
    }
    return out;
}

// from is an index into debugLines: pass an earlier size of the list to search only what was
// logged since. An index past the end finds nothing.
bool Recorder::debugSeen(const std::string& fragment, size_t from) const {
    for (size_t i = from; i < debugLines.size(); i++)
        if (debugLines[i].find(fragment) != std::string::npos) return true;
    return false;
}

Host::Host() : m_impl(std::make_unique<Impl>()) {
    // Throwing here means the destructor does not run, so g_host keeps pointing at the host that
    // already exists.
    if (g_host) throw std::logic_error("one trellid host per process");
    auto& h = *m_impl;
    g_host = &h;
    h.host.settings = &h.settings;
    h.host.lowerPrivileges = 1;
    h.host.adaptorScanSecs = 3;
    h.host.switchPortScanSecs = 3;
    // Must be set before the first EVGetBus call below, which gets from the module to its host and
    // from there to this Impl.
    h.host.impl = &h;
    h.rootMod.name = const_cast<char*>("trellid");
    h.rootMod.host = &h.host;
    h.rootMod.root = &h.rootMod;
    // The host's own receivers of the configuration a module hands over.
    EVBus* poll = EVGetBus(&h.rootMod, "poll", 1);
    EVGetBus(&h.rootMod, "packet", 1);
    for (const char* e : {"config_start", "config_line", "config_end"})
        EVEventRx(&h.rootMod, EVGetEvent(poll, e), onConfigEvent);
    myDebug(2, "trellid: cJSON %s", cJSON_Version());
}

Host::~Host() {
    auto& h = *m_impl;
    // Unload the modules first: what they free on the way out may still call
    // back into the host.
    for (auto it = h.modules.rbegin(); it != h.modules.rend(); ++it) {
        // Reverse load order, with g_host still set, so code that runs during the unload finds a
        // working host.
        if ((*it)->dlHandle) dlclose((*it)->dlHandle);
        free((*it)->name);
    }
    h.modules.clear();
    for (auto& a : h.adaptors) free(a->ad.alias);
    free(h.settings.zuvex_dbconfig);
    // Cleared only after the modules are gone; the rest of the Impl is freed after this body, when
    // m_impl is destroyed.
    g_host = nullptr;
}

TRHost* Host::record() { return &m_impl->host; }
TRSettings& Host::settings() { return m_impl->settings; }
EVMod* Host::root() { return &m_impl->rootMod; }
EVBus* Host::pollBus() { return EVGetBus(&m_impl->rootMod, "poll", 1); }
// The clock moves only when it is set here; EVBusClock hands modules this value, not the system
// time.
void Host::setClock(time_t now) { m_impl->now = now; }
time_t Host::clock() const { return m_impl->now; }
void Host::setDebugLevel(int level) { m_impl->debugLevel = level; }
void Host::setEcho(bool echo) { m_impl->echo = echo; }
Recorder& Host::rec() { return m_impl->rec; }

// Returns an empty string on success and the reason otherwise. RTLD_NOW makes unresolved functions
// fail here rather than at their first call.
std::string Host::loadModule(const std::string& path, const std::string& entry) {
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) return dlerror();
    auto fn = reinterpret_cast<TRModuleEntry>(dlsym(dl, entry.c_str()));
    if (!fn) {
        std::string err = "no entry point " + entry;
        dlclose(dl);
        return err;
    }
    auto mod = std::make_unique<EVMod>();
    mod->name = strdup(entry.c_str());
    mod->host = &m_impl->host;
    mod->root = &m_impl->rootMod;
    mod->dlHandle = dl;
    EVMod* m = mod.get();
    // The list takes ownership before the entry point runs. m stays valid when the list grows,
    // since only the owning pointers move.
    m_impl->modules.push_back(std::move(mod));
    fn(m);
    return "";
}

void Host::tick() { EVEventTx(root(), EVGetEvent(pollBus(), "_tick"), nullptr, 0); }

// Reaches this event on every bus that has it, not just the poll bus, and creates none.
void Host::intfsChanged() { EVEventTxAll(root(), "intfs_changed", nullptr, 0); }

void Host::updateNio(TRAdaptor* ad) {
    // Sent for every adaptor at every poll; events live as long as the host.
    auto& h = *m_impl;
    if (!h.updateNioEvent) h.updateNioEvent = EVGetEvent(pollBus(), "update_nio");
    // The payload is the address of the pointer, so receivers get a TRAdaptor** and the size of a
    // pointer. The sample events below pass the structure itself.
    EVEventTx(root(), h.updateNioEvent, &ad, sizeof(ad));
}

void Host::intfRead(TRAdaptor* ad) { EVEventTx(root(), EVGetEvent(pollBus(), "intf_read"), &ad, sizeof(ad)); }

void Host::icsample(TRPendingCSample* ps) { EVEventTx(root(), EVGetEvent(pollBus(), "icsample"), ps, sizeof(*ps)); }

void Host::flowSample(TRPendingSample* ps) {
    EVEventTx(root(), EVGetEvent(EVGetBus(root(), "packet", 1), "flow_sample"), ps, sizeof(*ps));
}

}  // namespace trellid

extern "C" {

// Applies the same test as myDebug, so a caller can skip preparing text that would be dropped.
int debug(int level) {
    auto* h = trellid::currentHost();
    return h && level <= h->debugLevel;
}

void myDebug(int level, const char* fmt, ...) {
    auto* h = trellid::currentHost();
    if (!h || level > h->debugLevel) return;
    va_list ap;
    va_start(ap, fmt);
    char buf[8192];
    // Text longer than 8191 characters is cut to fit the buffer and its terminator.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    h->rec.debugLines.emplace_back(buf);
    if (h->echo) fprintf(stderr, "trellid dbg%d: %s\n", level, buf);
}

void agentDeviceStrictRequest(EVMod* mod, const char* reason) {
    auto* h = trellid::hostOf(mod ? mod->host : nullptr);
    if (!h) return;
    h->host.agentStrict = 1;
    myDebug(1, "agentDeviceStrictRequest from %s: %s", mod && mod->name ? mod->name : "?", reason ? reason : "");
}

void setSynthesizeBondCounters(EVMod* mod, int on) {
    auto* h = trellid::hostOf(mod ? mod->host : nullptr);
    if (h) h->host.synthesizeBondCounters = on;
}

}  // extern "C"
