// Entry point of the module and the lifetime of its state.
#include "mod_zuvex.h"

namespace zuvex::sflow {

namespace {

// Every state this module made; destroyed when the host unloads the module,
// which closes their connections.
std::vector<std::unique_ptr<ModZuvexState>>& states() {
    static std::vector<std::unique_ptr<ModZuvexState>> all;
    return all;
}

}  // namespace

ModZuvexState::~ModZuvexState() {
    closing = true;
    for (auto& [n, client] : clients) {
        // Queued callbacks run with no reply, then the clean-up hook closes
        // the host's socket handle; hiredis closes the descriptor.
        if (client->ctx) redisAsyncFree(client->ctx);
    }
}

void evt_final(EVMod*, EVEvent*, void*, size_t) {}

void start(EVMod* mod) {
    auto owned = std::make_unique<ModZuvexState>();
    ModZuvexState* mdata = owned.get();
    states().push_back(std::move(owned));
    mdata->mod = mod;
    mod->data = mdata;
    mdata->pollBus = EVGetBus(mod, "poll", 1);
    mdata->packetBus = EVGetBus(mod, "packet", 1);

    agentDeviceStrictRequest(mod, "may be Zuvex CLI setting");
    setSynthesizeBondCounters(mod, 1);

    EVEventRx(mod, EVGetEvent(mdata->pollBus, "intf_read"), evt_poll_intf_read);
    EVEventRx(mod, EVGetEvent(mdata->pollBus, "intfs_changed"), evt_intfs_changed);
    EVEventRx(mod, EVGetEvent(mdata->pollBus, "update_nio"), pollCounters);
    EVEventRx(mod, EVGetEvent(mdata->pollBus, "_final"), evt_final);
    EVEventRx(mod, EVGetEvent(mdata->pollBus, "_tick"), evt_tick);

    if (TRHost* host = mod->host) {
        host->lowerPrivileges = 0;
        if (host->adaptorScanSecs <= 4) host->adaptorScanSecs = 5;
        if (host->switchPortScanSecs <= 4) host->switchPortScanSecs = 5;
    }

    mdata->configStartEvent = EVGetEvent(mdata->pollBus, "config_start");
    mdata->configLineEvent = EVGetEvent(mdata->pollBus, "config_line");
    mdata->configEndEvent = EVGetEvent(mdata->pollBus, "config_end");

    EVEventRx(mod, EVGetEvent(mdata->packetBus, "flow_sample"), evt_flow_sample);
    EVEventRx(mod, EVGetEvent(mdata->pollBus, "icsample"), evt_icsample);
}

}  // namespace zuvex::sflow

extern "C" __attribute__((visibility("default"))) void mod_zuvex(EVMod* mod) {
    if (!mod) return;
    try {
        zuvex::sflow::start(mod);
    } catch (...) {
        myDebug(1, "zuvex: module start failed");
    }
}
