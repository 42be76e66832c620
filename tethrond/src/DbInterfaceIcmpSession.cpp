// Hardware ICMP echo sessions: the requests of the hardware probers to
// APPL_DB "ICMP_ECHO_SESSION_TABLE" and the session states the switch
// publishes in the STATE_DB table of the same name.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <set>

#include <boost/asio/post.hpp>

#include "DbInterface.h"
#include "MuxManager.h"
#include "common/MuxLogger.h"

namespace mux {

namespace {

const char* const ICMP_ECHO_SESSION_TABLE = "ICMP_ECHO_SESSION_TABLE";

// The parts of a session key after its first: port name, GUID text and the
// type, which takes everything after the third separator. Nothing when the
// key holds fewer than three separators.
std::optional<std::tuple<std::string, std::string, std::string>> splitSessionKey(const std::string& key,
                                                                                 char separator) {
    const size_t first = key.find(separator);
    const size_t second = first == std::string::npos ? first : key.find(separator, first + 1);
    const size_t third = second == std::string::npos ? second : key.find(separator, second + 1);
    if (third == std::string::npos) {
        return std::nullopt;
    }
    return std::make_tuple(key.substr(first + 1, second - first - 1), key.substr(second + 1, third - second - 1),
                           key.substr(third + 1));
}

}  // namespace

void DbInterface::createIcmpEchoSession(std::string key, std::unique_ptr<std::vector<vobs::FieldValueTuple>> entries) {
    MUXLOGDEBUG(" %s : ICMP session Being created ", key);
    // A shared wrapper: the handler must be copyable to be posted.
    auto held = std::make_shared<std::unique_ptr<std::vector<vobs::FieldValueTuple>>>(std::move(entries));
    boost::asio::post(mStrand, [this, key = std::move(key), held]() mutable {
        handleIcmpEchoSession(std::move(key), std::move(*held));
    });
}

void DbInterface::handleIcmpEchoSession(std::string key, std::unique_ptr<std::vector<vobs::FieldValueTuple>> entries) {
    std::vector<vobs::FieldValueTuple> fields;
    if (entries) {
        for (const auto& [field, value] : *entries) {
            fields.emplace_back(field, value);
            MUXLOGDEBUG("APP_ICMP_ECHO_SESSION_TABLE::key: %s, field: %s, value: %s", key, field, value);
        }
    }
    if (auto id = splitSessionKey(key, ':')) {
        std::lock_guard<std::mutex> lock(mIcmpSessionMutex);
        mIcmpSessionIds.insert(*id);
    }
    mAppDbIcmpEchoSessionTablePtr->set(key, fields, "SET", "");
}

void DbInterface::deleteIcmpEchoSession(std::string key) {
    MUXLOGDEBUG("%s : ICMP session Being deleted", key);
    boost::asio::post(mStrand, [this, key = std::move(key)]() mutable { handleDeleteIcmpEchoSession(std::move(key)); });
}

void DbInterface::handleDeleteIcmpEchoSession(std::string key) {
    MUXLOGDEBUG("APP_ICMP_ECHO_SESSION_TABLE::key: %s ", key);
    if (auto id = splitSessionKey(key, ':')) {
        std::lock_guard<std::mutex> lock(mIcmpSessionMutex);
        mIcmpSessionIds.erase(*id);
    }
    mAppDbIcmpEchoSessionTablePtr->del(key, "DEL", "");
}

void DbInterface::updateIntervalv4(uint32_t tx, uint32_t rx) {
    MUXLOGDEBUG("Updating Interval v4 tx(%u) rx(%u)", tx, rx);
    boost::asio::post(mStrand, [this, tx, rx]() { handleUpdateIcmpEchoSessionIntervals(tx, rx); });
}

// Every session is an IPv4 session (its destination is the blade IPv4
// address, its timing interval_v4), so there is nothing to re-time; doing
// it anyway would give every session the IPv6 timing.
void DbInterface::updateIntervalv6(uint32_t tx, uint32_t rx) {
    MUXLOGDEBUG("Updating Interval v6 tx(%u) rx(%u)", tx, rx);
}

void DbInterface::handleUpdateIcmpEchoSessionIntervals(uint32_t tx, uint32_t rx) {
    // The interface's own APPL_DB connector belongs to the producer-state
    // writes; this worker reads on a connector of its own.
    auto appDb = std::make_shared<vobs::DBConnector>("APPL_DB", 0, false);
    vobs::Table table(appDb.get(), ICMP_ECHO_SESSION_TABLE);
    std::vector<std::string> keys;
    table.getKeys(keys);
    const std::vector<vobs::FieldValueTuple> fields{{"tx_interval", std::to_string(tx)},
                                                    {"rx_interval", std::to_string(rx)}};
    for (const auto& key : keys) {
        mAppDbIcmpEchoSessionTablePtr->set(key, fields, "SET", "");
    }
}

std::set<std::string> DbInterface::deleteIcmpEchoSessionsOfOtherGuids(const std::string& portName,
                                                                      const std::string& guid) {
    MUXLOGDEBUG("%s: deleting ICMP sessions of GUIDs other than %s", portName, guid);
    std::vector<std::string> keys;
    try {
        vobs::DBConnector appDb("APPL_DB", 0, false);
        vobs::Table table(&appDb, ICMP_ECHO_SESSION_TABLE);
        // The requests still staged for the switch first: one it takes
        // between the two reads is in its table by the second.
        const std::string staged = table.getStateHashPrefix();
        for (const auto& name : appDb.keys(staged + "*")) {
            keys.push_back(name.substr(staged.size()));
        }
        std::vector<std::string> held;
        table.getKeys(held);
        keys.insert(keys.end(), held.begin(), held.end());
    } catch (const std::exception& error) {
        MUXLOGERROR("%s: cannot read the ICMP sessions of earlier probers: %s", portName, error.what());
        return {};
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::set<std::string> earlierNormalGuids;
    for (auto& key : keys) {
        auto id = splitSessionKey(key, ':');
        if (!id || std::get<0>(*id) != portName || std::get<1>(*id) == guid) {
            continue;
        }
        MUXLOGWARNING("%s: deleting ICMP session %s of an earlier prober", portName, key);
        if (std::get<2>(*id) == "NORMAL") {
            earlierNormalGuids.insert(std::get<1>(*id));
        }
        boost::asio::post(mStrand,
                          [this, key = std::move(key)]() mutable { handleDeleteIcmpEchoSession(std::move(key)); });
    }
    return earlierNormalGuids;
}

void DbInterface::processIcmpEchoSessionStateNotification(TableEntries& entries) {
    for (const auto& entry : entries) {
        const std::string& key = vobs::kfvKey(entry);
        auto id = splitSessionKey(key, '|');
        if (!id) {
            std::cerr << "Unexpected format: " << key << std::endl;
            continue;
        }
        const std::string* state = findField(entry, "state");
        if (state == nullptr) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mIcmpSessionMutex);
            if (mIcmpSessionIds.count(*id) == 0) {
                MUXLOGDEBUG("%s: state %s of a session not requested here: %s", std::get<0>(*id), *state, key);
                continue;
            }
        }
        const std::string& port = std::get<0>(*id);
        MUXLOGINFO("port: %s, f: %s, v: %s", port, "state", *state);
        mMuxManagerPtr->updateLinkFailureDetectionState(port, *state, std::get<2>(*id));
    }
}

}  // namespace mux
