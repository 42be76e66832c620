// Handlers of the subscribed tables. Each picks its fields out of the
// popped entries and hands the port name and the raw text to the manager;
// what a text means is the port's business.
#include <cctype>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "DbInterface.h"
#include "MuxManager.h"
#include "common/MuxLogger.h"

namespace mux {

namespace {

// A number of "MUX_TETHRON": boost's lexical rules for a 32-bit unsigned.
uint32_t toNumber(const std::string& value) { return boost::lexical_cast<uint32_t>(value); }

// A probe interval or a miss count of 0 would make the probers send back to
// back and every timer built from them expire at once: refused like a bad
// number.
uint32_t toNonZeroNumber(const std::string& value) {
    const uint32_t number = toNumber(value);
    if (number == 0) {
        // The same exception type that a failed conversion raises, so one catch clause in the
        // caller handles both "abc" and "0", and the setter wrapped around the call never runs.
        throw boost::bad_lexical_cast();
    }
    return number;
}

// Port names of a "reset_suspend_timer" list: runs of characters between
// blanks and punctuation.
std::vector<std::string> splitPortNames(const std::string& list) {
    std::vector<std::string> names;
    std::string name;
    // With "Ethernet0, Ethernet4" the comma closes the first name, the blank after it finds an
    // empty name and adds nothing, and the end of the list closes the second. Any punctuation
    // separates, so a name holding '_' or '-' would come out in pieces.
    for (char c : list) {
        // The character functions of <cctype> are defined only for EOF and values an unsigned char
        // can hold; a plain char above 127 may be negative.
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u) || std::ispunct(u)) {
            if (!name.empty()) {
                names.push_back(std::move(name));
                // A moved-from string holds an unspecified value, so it must be cleared before the
                // next name is collected in it.
                name.clear();
            }
        } else {
            name.push_back(c);
        }
    }
    // A name that runs up to the end of the list has no separator behind it to close it.
    if (!name.empty()) {
        names.push_back(std::move(name));
    }
    return names;
}

// The comparison is exact and case-sensitive. Every text not listed, "warning" included, ends at
// the warning level, so an unknown verbosity sets that level instead of being refused.
boost::log::trivial::severity_level levelOf(const std::string& name) {
    using boost::log::trivial::severity_level;
    if (name == "trace") return severity_level::trace;
    if (name == "debug") return severity_level::debug;
    if (name == "info") return severity_level::info;
    if (name == "error") return severity_level::error;
    if (name == "fatal") return severity_level::fatal;
    return severity_level::warning;
}

}  // namespace

// The two fields are independent and one entry may carry both; the state is passed on before the
// loss count is reset. The operation is only logged, so an entry that has neither field changes
// nothing, whatever its operation.
void DbInterface::processMuxPortConfigNotifiction(TableEntries& entries) {
    for (const auto& entry : entries) {
        const std::string& port = vobs::kfvKey(entry);
        const std::string& operation = vobs::kfvOp(entry);
        if (const std::string* state = findField(entry, "state")) {
            MUXLOGDEBUG("key: %s, Operation: %s, f: %s, v: %s", port, operation, "state", *state);
            mMuxManagerPtr->updateMuxPortConfig(port, *state);
        }
        // The presence of the field is the trigger: its value is logged but not examined, so
        // "false" resets the count as well.
        if (const std::string* reset = findField(entry, "pck_loss_data_reset")) {
            MUXLOGDEBUG("key: %s, Operation: %s, f: %s, v: %s", port, operation, "pck_loss_data_reset", *reset);
            mMuxManagerPtr->resetPckLossCount(port);
        }
    }
}

// The key selects which group of settings an entry holds, and the fields are applied one by one in
// the order they arrive. Keys other than the three tested here are passed over without a log line.
void DbInterface::processMuxTethronConfigNotifiction(TableEntries& entries) {
    for (const auto& entry : entries) {
        const std::string& key = vobs::kfvKey(entry);
        const std::string& operation = vobs::kfvOp(entry);
        const auto& fields = vobs::kfvFieldsValues(entry);
        if (key == "LINK_PROBER") {
            // The try block encloses the whole loop, so the first bad number ends this entry: with
            // interval_v4 "100", suspend_timer "x" and src_mac "ToRMac", the interval is set,
            // while the last two are not applied. The entries after it are still processed.
            try {
                for (const auto& [f, v] : fields) {
                    if (f == "interval_v4") {
                        mMuxManagerPtr->setTimeoutIpv4_msec(toNonZeroNumber(v));
                    } else if (f == "interval_v6") {
                        mMuxManagerPtr->setTimeoutIpv6_msec(toNumber(v));
                    } else if (f == "positive_signal_count") {
                        mMuxManagerPtr->setPositiveSignalCount(toNumber(v));
                    } else if (f == "negative_signal_count") {
                        mMuxManagerPtr->setNegativeSignalCount(toNonZeroNumber(v));
                    } else if (f == "suspend_timer") {
                        mMuxManagerPtr->setSuspendTimeout_msec(toNumber(v));
                    } else if (f == "use_well_known_mac") {
                        // Only the exact text "enable" turns this on, and any other value turns it
                        // off; src_mac below works the same way with "ToRMac".
                        mMuxManagerPtr->setUseWellKnownMac(v == "enable");
                    } else if (f == "src_mac") {
                        mMuxManagerPtr->setSrcMacIsTorMac(v == "ToRMac");
                    } else if (f == "interval_pck_loss_count_update") {
                        mMuxManagerPtr->setPckLossCountUpdateInterval(toNumber(v));
                    } else if (f == "reset_suspend_timer") {
                        mMuxManagerPtr->processResetSuspendTimer(splitPortNames(v));
                    }
                    // Reached after the setter has returned, so a field logged here did not fail
                    // its conversion. Field names not handled above are logged too.
                    MUXLOGINFO("key: %s, Operation: %s, f: %s, v: %s", key, operation, f, v);
                }
            } catch (const boost::bad_lexical_cast& error) {
                MUXLOGWARNING("bad lexical cast: %s", error.what());
            }
        } else if (key == "MUXLOGGER") {
            for (const auto& [f, v] : fields) {
                // While the logger is linked to vobs, the configured verbosity is not applied; the
                // field is then only logged.
                if (f == "log_verbosity" && !common::MuxLogger::getLogger()->isLinkedToVobs()) {
                    mMuxManagerPtr->updateLogVerbosity(levelOf(v));
                }
                MUXLOGINFO("key: %s, Operation: %s, f: %s, v: %s", key, operation, f, v);
            }
        } else if (key == "TIMED_OSCILLATION") {
            for (const auto& [f, v] : fields) {
                if (f == "oscillation_enabled") {
                    // Texts other than these two leave the current setting as it is.
                    if (v == "true") {
                        mMuxManagerPtr->setOscillationEnabled(true);
                    } else if (v == "false") {
                        mMuxManagerPtr->setOscillationEnabled(false);
                    }
                } else if (f == "interval_sec") {
                    // Caught per field, unlike in the prober settings: a bad interval leaves the
                    // interval unchanged, and an oscillation_enabled that follows it in the same
                    // entry is still applied.
                    try {
                        mMuxManagerPtr->setOscillationInterval_sec(toNumber(v));
                    } catch (const boost::bad_lexical_cast& error) {
                        MUXLOGWARNING("bad lexical cast: %s", error.what());
                    }
                }
                MUXLOGWARNING("key: %s, Operation: %s, f: %s, v: %s", key, operation, f, v);
            }
        }
    }
}

namespace {

// The first pair named field of entry, logged and passed on as (port,
// value); an entry without it is skipped silently.
template <typename Call>
void passField(const DbInterface::TableEntry& entry, const char* field, Call call) {
    if (const std::string* value = DbInterface::findField(entry, field)) {
        MUXLOGDEBUG("port: %s, operation: %s, f: %s, v: %s", vobs::kfvKey(entry), vobs::kfvOp(entry), field, *value);
        // Both arguments are references into the entry and stay valid only while it does; a callee
        // that defers its work needs copies.
        call(vobs::kfvKey(entry), *value);
    }
}

// Applies passField to each entry in the order received, so when a port occurs twice its later
// value is handed over last.
template <typename Call>
void forEachField(const DbInterface::TableEntries& entries, const char* field, Call call) {
    for (const auto& entry : entries) {
        passField(entry, field, call);
    }
}

}  // namespace

void DbInterface::processLinkStateNotifiction(TableEntries& entries) {
    forEachField(entries, "oper_status", [this](const std::string& port, const std::string& value) {
        mMuxManagerPtr->addOrUpdateMuxPortLinkState(port, value);
    });
}

void DbInterface::processPeerLinkStateNotification(TableEntries& entries) {
    forEachField(entries, "link_status_peer", [this](const std::string& port, const std::string& value) {
        mMuxManagerPtr->addOrUpdatePeerLinkState(port, value);
    });
}

void DbInterface::processMuxStateNotifiction(TableEntries& entries) {
    forEachField(entries, "state", [this](const std::string& port, const std::string& value) {
        mMuxManagerPtr->addOrUpdateMuxPortMuxState(port, value);
    });
}

void DbInterface::processMuxResponseNotifiction(TableEntries& entries) {
    forEachField(entries, "response", [this](const std::string& port, const std::string& value) {
        mMuxManagerPtr->processProbeMuxState(port, value);
    });
}

// One entry can answer for both sides. The port's own answer goes out first, by the same manager
// call as a MUX response, then the peer's; either may be missing without affecting the other.
void DbInterface::processForwardingResponseNotification(TableEntries& entries) {
    for (const auto& entry : entries) {
        passField(entry, "response", [this](const std::string& port, const std::string& value) {
            mMuxManagerPtr->processProbeMuxState(port, value);
        });
        passField(entry, "response_peer", [this](const std::string& port, const std::string& value) {
            mMuxManagerPtr->processPeerMuxState(port, value);
        });
    }
}

// Ends in the same manager call as the "response_peer" field of a forwarding response, so the
// manager receives peer states from both handlers.
void DbInterface::processPeerMuxNotification(TableEntries& entries) {
    forEachField(entries, "state", [this](const std::string& port, const std::string& value) {
        mMuxManagerPtr->processPeerMuxState(port, value);
    });
}

void DbInterface::processDefaultRouteStateNotification(TableEntries& entries) {
    for (const auto& entry : entries) {
        const std::string* state = findField(entry, "state");
        if (state == nullptr) {
            continue;
        }
        const std::string& key = vobs::kfvKey(entry);
        MUXLOGDEBUG("key: %s, operation: %s, field: %s, value: %s", key, vobs::kfvOp(entry), "state", *state);
        // The key is a route prefix, not a port name, and must match one of the two spellings
        // exactly. The flag passed on tells the address family: true for IPv4, false for IPv6.
        if (key == "0.0.0.0/0") {
            mMuxManagerPtr->addOrUpdateDefaultRouteState(true, *state);
        } else if (key == "::/0") {
            mMuxManagerPtr->addOrUpdateDefaultRouteState(false, *state);
        } else {
            MUXLOGFATAL("Received Invalid IP: %s", key);
        }
    }
}

void DbInterface::processTsaEnableNotification(TableEntries& entries) {
    for (const auto& entry : entries) {
        const std::string* value = findField(entry, "tsa_enabled");
        if (value == nullptr) {
            continue;
        }
        MUXLOGDEBUG("key: %s, operation: %s, field: %s, value: %s", vobs::kfvKey(entry), vobs::kfvOp(entry),
                    "tsa_enabled", *value);
        // Any value but "true" counts as disabled, whereas an entry without the field was skipped
        // above and changes nothing.
        const bool enable = *value == "true";
        // The setting applies to every port in the snapshot, and the entry's key is only logged.
        // With several entries in one batch, the last one that has the field decides.
        for (const auto& port : mMuxManagerPtr->portSnapshot()) {
            port->handleTsaEnable(enable);
        }
    }
}

void DbInterface::updateServerMacAddress(const boost::asio::ip::address& address, const common::MacAddress& mac) {
    MUXLOGDEBUG("server IP: %s", address.to_string());
    // Looked up with find, because operator[] would add an empty port name for each neighbour that
    // is not a configured server.
    auto it = mServerIpPortMap.find(address);
    if (it != mServerIpPortMap.end()) {
        mMuxManagerPtr->processGetServerMacAddress(it->second, mac);
    }
}

}  // namespace mux
