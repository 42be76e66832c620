/*
 * Carries mux states, probe commands and mode settings between MuxManager and the databases. The
 * get, probe and set calls for a port post a matching handle method to mStrand, so the handlers
 * run one at a time on the io_service and not in the caller. initialize creates the tables that
 * most handlers use and starts a separate thread for notifications, so it has to come before those
 * handlers run. The warm-start queries and the reading of the mode configuration work directly in
 * the calling thread.
 */
#include "DbInterface.h"

#include <algorithm>

#include <vobs/warmstart.h>
#include <boost/asio/post.hpp>

#include "MuxManager.h"
#include "common/MuxLogger.h"
#include "common/ThreadTop.h"

namespace mux {

namespace {

// Both names are passed to WarmStart to find the timer, while the reconciled state is stored under
// APP_NAME alone.
const char* const APP_NAME = "tethrond";
const char* const CONTAINER_NAME = "mux";

// Only Active, Standby and Unknown are ever written as a field value.
const char* writableMuxText(mux_state::MuxState::Label label) {
    // The range check holds only while these three labels stay next to each other in the enum. Any
    // label outside the range gives null, and the callers then write nothing.
    return label >= mux_state::MuxState::Active && label <= mux_state::MuxState::Unknown ? dbText(muxStateNames, label)
                                                                                         : nullptr;
}

}  // namespace

// Returns the first field with this name, or null if there is none. The result points into entry
// and must not be used after entry is gone.
const std::string* DbInterface::findField(const TableEntry& entry, const char* field) {
    const auto& fields = vobs::kfvFieldsValues(entry);
    auto it = std::find_if(fields.begin(), fields.end(), [field](const auto& fv) { return fv.first == field; });
    return it == fields.end() ? nullptr : &it->second;
}

// ioService is dereferenced here to build the strand, so it must not be null. The connections and
// the thread wait for initialize.
DbInterface::DbInterface(MuxManager* muxManager, boost::asio::io_service* ioService)
    : mMuxManagerPtr(muxManager), mBarrier(2), mStrand(*ioService) {}

DbInterface::~DbInterface() = default;

void DbInterface::initialize() {
    // The tables below get a raw pointer to their connector and share no ownership of it, so both
    // connectors have to live as long as the tables do.
    mAppDbPtr = std::make_shared<vobs::DBConnector>("APPL_DB", 0, false);
    mStateDbPtr = std::make_shared<vobs::DBConnector>("STATE_DB", 0, false);

    mAppDbMuxTablePtr = std::make_shared<vobs::ProducerStateTable>(mAppDbPtr.get(), "MUX_CABLE_TABLE");
    mAppDbPeerMuxTablePtr = std::make_shared<vobs::Table>(mAppDbPtr.get(), "HW_FORWARDING_STATE_PEER");
    mAppDbMuxCommandTablePtr = std::make_shared<vobs::Table>(mAppDbPtr.get(), "MUX_CABLE_COMMAND_TABLE");
    mAppDbForwardingCommandTablePtr = std::make_shared<vobs::Table>(mAppDbPtr.get(), "FORWARDING_STATE_COMMAND");
    mAppDbIcmpEchoSessionTablePtr =
        std::make_shared<vobs::ProducerStateTable>(mAppDbPtr.get(), "ICMP_ECHO_SESSION_TABLE");
    mStateDbMuxTethronTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "MUX_TETHRON_TABLE");
    mStateDbMuxMetricsTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "MUX_METRICS_TABLE");
    mStateDbLinkProbeStatsTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "LINK_PROBE_STATS");
    mStateDbSwitchCauseTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "MUX_SWITCH_CAUSE");
    // Shares its name with the APPL_DB table but is a separate one: handleSetMuxState writes the
    // requested state there, and handleGetMuxState reads the state from here.
    mStateDbMuxCableTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "MUX_CABLE_TABLE");
    mStateDbSwitchCapabilityTablePtr = std::make_shared<vobs::Table>(mStateDbPtr.get(), "SWITCH_CAPABILITY");

    // Started last, so the connections and tables exist before the notification loop can touch
    // them.
    mDbThreadPtr = std::make_shared<boost::thread>([this]() {
        common::runAtThreadTop("database", [this]() {
            // The try block sits inside the function given to runAtThreadTop, so a RedisError goes
            // to exitAfterLostRedis first and does not reach the wrapper as an exception.
            try {
                handleVobsNotification();
            } catch (const vobs::RedisError& e) {
                common::exitAfterLostRedis("database", e.what());
            }
        });
    });
}

void DbInterface::getMuxState(const std::string& portName) {
    MUXLOGDEBUG(portName);
    // portName is captured by value because the handler may run after this call has returned and
    // the caller's string is gone. this is captured as a plain pointer, so the object has to
    // outlive the posted work; the same goes for the other posts.
    boost::asio::post(mStrand, [this, portName]() { handleGetMuxState(portName); });
}

void DbInterface::handleGetMuxState(const std::string portName) {
    MUXLOGDEBUG(portName);
    std::string state;
    // The answer reaches the manager through processGetMuxState. If hget finds no value there is
    // no callback at all, so a requester cannot count on one.
    if (mStateDbMuxCableTablePtr->hget(portName, "state", state)) {
        mMuxManagerPtr->processGetMuxState(portName, state);
    }
}

void DbInterface::probeMuxState(const std::string& portName) {
    MUXLOGDEBUG(portName);
    boost::asio::post(mStrand, [this, portName]() { handleProbeMuxState(portName); });
}

void DbInterface::handleProbeMuxState(const std::string portName) {
    MUXLOGDEBUG(portName);
    // This only places the request; no result is read or awaited here.
    mAppDbMuxCommandTablePtr->hset(portName, "command", "probe");
}

void DbInterface::probeForwardingState(const std::string& portName) {
    MUXLOGDEBUG(portName);
    boost::asio::post(mStrand, [this, portName]() { handleProbeForwardingState(portName); });
}

void DbInterface::handleProbeForwardingState(const std::string portName) {
    MUXLOGDEBUG(portName);
    // The field and value are the same as for the mux probe, so the table alone tells the two
    // requests apart.
    mAppDbForwardingCommandTablePtr->hset(portName, "command", "probe");
}

void DbInterface::setMuxState(const std::string& portName, mux_state::MuxState::Label label) {
    MUXLOGDEBUG("%s: setting mux to %s", portName, logText(muxStateNames, label));
    // A strand keeps the order of posting, so two calls made one after the other from the same
    // thread reach the database in that order.
    boost::asio::post(mStrand, [this, portName, label]() { handleSetMuxState(portName, label); });
}

void DbInterface::handleSetMuxState(const std::string portName, mux_state::MuxState::Label label) {
    MUXLOGDEBUG("%s: setting mux state to %s", portName, logText(muxStateNames, label));
    if (const char* text = writableMuxText(label)) {
        // This state goes out as a SET through a ProducerStateTable, while the peer state in
        // handleSetPeerMuxState is a plain hash field write.
        mAppDbMuxTablePtr->set(portName, {{"state", text}}, "SET", "");
    }
}

void DbInterface::setPeerMuxState(const std::string& portName, mux_state::MuxState::Label label) {
    MUXLOGDEBUG("%s: setting peer mux to %s", portName, logText(muxStateNames, label));
    boost::asio::post(mStrand, [this, portName, label]() { handleSetPeerMuxState(portName, label); });
}

void DbInterface::handleSetPeerMuxState(const std::string portName, mux_state::MuxState::Label label) {
    MUXLOGDEBUG("%s: setting peer mux state to %s", portName, logText(muxStateNames, label));
    if (const char* text = writableMuxText(label)) {
        mAppDbPeerMuxTablePtr->hset(portName, "state", text);
    }
}

void DbInterface::setMuxMode(const std::string& portName, const std::string state) {
    MUXLOGDEBUG(portName);
    boost::asio::post(mStrand, [this, portName, state]() { handleSetMuxMode(portName, state); });
}

void DbInterface::handleSetMuxMode(const std::string& portName, const std::string state) {
    MUXLOGWARNING("%s: configuring mux mode to %s after warm restart", portName, state);
    // initialize opens no CONFIG_DB connection, so one is made for this single write. table is
    // declared after configDb and so is destroyed first, while the connector it was given still
    // exists.
    auto configDb = std::make_shared<vobs::DBConnector>("CONFIG_DB", 0, false);
    vobs::Table table(configDb.get(), "MUX_CABLE");
    table.hset(portName, "state", state);
}

// Does nothing outside a warm start. Otherwise it asks for the port's mode to return to auto and
// passes -1 to the manager's count, so it should be called once for each port that was counted.
void DbInterface::warmRestartReconciliation(const std::string& portName) {
    MUXLOGDEBUG(portName);
    if (isWarmStart()) {
        // setMuxMode only posts the write, so the count below can change before auto has reached
        // CONFIG_DB.
        setMuxMode(portName, "auto");
        mMuxManagerPtr->updateWarmRestartReconciliationCount(-1);
    }
}

bool DbInterface::isWarmStart() { return vobs::WarmStart::isWarmStart(); }

uint32_t DbInterface::getWarmStartTimer() { return vobs::WarmStart::getWarmStartTimer(APP_NAME, CONTAINER_NAME); }

void DbInterface::setWarmStartStateReconciled() {
    vobs::WarmStart::setWarmStartState(APP_NAME, vobs::WarmStart::RECONCILED);
}

// Reads CONFIG_DB in the calling thread, since the result is returned directly, and blocks the
// caller meanwhile. The mode texts are passed on as stored, without a check against known modes.
std::map<std::string, std::string> DbInterface::getMuxModeConfig() {
    MUXLOGINFO("Reading MUX mode configuration");
    auto configDb = std::make_shared<vobs::DBConnector>("CONFIG_DB", 0, false);
    vobs::Table table(configDb.get(), "MUX_CABLE");
    std::vector<TableEntry> entries;
    table.getContent(entries);

    std::map<std::string, std::string> modes;
    for (const auto& entry : entries) {
        const std::string& port = vobs::kfvKey(entry);
        const std::string* state = findField(entry, "state");
        // A port without a state field is logged and left out of the map, so a caller must be
        // ready for a configured port that has no entry.
        if (state == nullptr) {
            MUXLOGERROR("port: %s, mode mux is not found in %s table", port, "MUX_CABLE");
            continue;
        }
        MUXLOGDEBUG("port: %s, mode mux %s = %s", port, "state", *state);
        modes[port] = *state;
    }
    return modes;
}

}  // namespace mux
