// Start-up reads of the database thread: the process-wide values first,
// then the cable types (so each port gets the link manager of its type),
// the prober types (whose step creates every port), then the server and
// SoC addresses, which start the ports' link managers.
#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <vobs/util.h>
#include <boost/asio/ip/address.hpp>

#include "DbInterface.h"
#include "MuxManager.h"
#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace mux {

namespace {

// Without a slash, find returns npos and substr then yields the whole text, so "a/32" and "a" both
// give "a". An empty text stays empty.
std::string cutAtSlash(const std::string& text) { return text.substr(0, text.find('/')); }

// The address of field of entry, cut at its first "/"; nullopt when the
// entry has no such field or the text is no address (logged at fatal).
std::optional<boost::asio::ip::address> addressField(const DbInterface::TableEntry& entry, const char* field,
                                                     const char* invalidFormat) {
    const std::string& port = vobs::kfvKey(entry);
    const std::string* value = DbInterface::findField(entry, field);
    if (value == nullptr) {
        return std::nullopt;
    }
    MUXLOGDEBUG("port: %s, %s = %s", port, field, *value);
    const std::string cut = cutAtSlash(*value);
    boost::system::error_code errorCode;
    // The overload with an error code does not throw, so one bad entry is skipped and the
    // remaining ports are still processed. It accepts IPv6 text as well; MuxManager drops
    // addresses that are not IPv4 later on.
    auto address = boost::asio::ip::make_address(cut, errorCode);
    if (errorCode) {
        MUXLOGFATAL(invalidFormat, port, cut, errorCode.value());
        return std::nullopt;
    }
    return address;
}

// Copies as many bytes as common::MacAddress holds, so the array behind getMac must be at least
// that long.
common::MacAddress toMac(const vobs::MacAddress& mac) {
    common::MacAddress bytes;
    std::memcpy(bytes.data(), mac.getMac(), bytes.size());
    return bytes;
}

// Reads the whole table anew on each call, so the start-up steps that use it each work on their
// own copy. The table borrows the raw connector pointer and is gone before the caller's shared
// pointer can be released.
std::vector<DbInterface::TableEntry> readMuxCable(const std::shared_ptr<vobs::DBConnector>& configDb) {
    vobs::Table table(configDb.get(), "MUX_CABLE");
    std::vector<DbInterface::TableEntry> entries;
    table.getContent(entries);
    return entries;
}

}  // namespace

// The ToR MAC is mandatory: a missing or unparsable value throws ConfigNotFoundException. The VLAN
// steps below fall back to this address, so there is nothing left to fall back to here.
void DbInterface::getTorMacAddress(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading ToR MAC Address");
    vobs::Table table(configDbConnector.get(), "DEVICE_METADATA");
    std::string mac;
    if (!table.hget("localhost", "mac", mac)) {
        throw common::ConfigNotFoundException("ToR MAC address is not found", __FILE__, __LINE__);
    }
    try {
        // Parsing happens inside the try block, since it is the conversion from text that reports
        // a malformed MAC as std::invalid_argument.
        mMuxManagerPtr->setTorMacAddress(toMac(vobs::MacAddress(mac)));
    } catch (const std::invalid_argument&) {
        throw common::ConfigNotFoundException("Invalid ToR MAC address " + mac, __FILE__, __LINE__);
    }
}

void DbInterface::getVlanNames(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading Vlan MAC Address");
    vobs::Table table(configDbConnector.get(), "VLAN");
    std::vector<std::string> vlanNames;
    table.getKeys(vlanNames);
    getVlanMacAddress(vlanNames);
}

// Uses only the first name in the list; further VLANs are not consulted. An empty list, a VLAN
// without a "mac" field and an unparsable MAC (see processVlanMacAddress) all end the same way,
// with the ToR MAC chosen as source MAC.
void DbInterface::getVlanMacAddress(std::vector<std::string>& vlanNames) {
    MUXLOGINFO("Reading Vlan MAC Address");
    if (vlanNames.empty()) {
        MUXLOGWARNING("VLAN table is not found in CONFIG DB, fall back to use device MAC for link prober.");
        mMuxManagerPtr->setSrcMacIsTorMac(true);
        return;
    }
    auto configDb = std::make_shared<vobs::DBConnector>("CONFIG_DB", 0, false);
    vobs::Table table(configDb.get(), "VLAN");
    std::string mac;
    if (!table.hget(vlanNames.front(), "mac", mac)) {
        MUXLOGWARNING("MAC address is not found for %s, fall back to use device MAC for link prober.",
                      vlanNames.front());
        mMuxManagerPtr->setSrcMacIsTorMac(true);
        return;
    }
    processVlanMacAddress(mac);
}

void DbInterface::processVlanMacAddress(std::string& mac) {
    try {
        // When parsing throws, setVlanMacAddress is not reached, so the configuration keeps its
        // previous VLAN MAC and only the source choice changes.
        mMuxManagerPtr->setVlanMacAddress(toMac(vobs::MacAddress(mac)));
    } catch (const std::invalid_argument&) {
        MUXLOGWARNING(std::string("Invalid Vlan MAC address ") + mac);
        mMuxManagerPtr->setSrcMacIsTorMac(true);
    }
}

void DbInterface::getLoopback2InterfaceInfo(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading Loopback2 interface information");
    vobs::Table table(configDbConnector.get(), "LOOPBACK_INTERFACE");
    std::vector<std::string> keys;
    table.getKeys(keys);
    processLoopback2InterfaceInfo(keys);
}

// Works on table keys because the address is part of the key and not a field. The prefix is 10
// characters long, so "Loopback2|a/32" gives "a/32" and, after the cut, "a". A bare "Loopback2"
// key lacks the bar and is skipped.
void DbInterface::processLoopback2InterfaceInfo(std::vector<std::string>& loopbackIntfs) {
    static const std::string prefix = "Loopback2|";
    bool found = false;
    for (const auto& key : loopbackIntfs) {
        // The address follows the prefix at the key's start.
        if (key.find(prefix) == std::string::npos || key.size() < prefix.size()) {
            continue;
        }
        const std::string text = key.substr(prefix.size());
        MUXLOGINFO("configDb Loopback2: ip: %s", text);
        const std::string cut = cutAtSlash(text);
        boost::system::error_code errorCode;
        auto address = boost::asio::ip::make_address(cut, errorCode);
        if (errorCode) {
            MUXLOGFATAL("Received Loopback2 IP: %s, error code: %d", cut, errorCode.value());
            continue;
        }
        // An IPv6 address is parsed but not stored and does not count as found. With several IPv4
        // keys the last one processed wins.
        if (address.is_v4()) {
            mMuxManagerPtr->setLoopbackIpv4Address(address);
            found = true;
        }
    }
    // A missing address is not fatal to start-up despite the log level: the configuration simply
    // keeps the value it already has.
    if (!found) {
        MUXLOGFATAL("Config not found: Loopback2 IPv4 address missing, using default value %s ",
                    mMuxManagerPtr->getMuxConfig().getLoopbackIpv4Address().to_string());
    }
}

void DbInterface::getPortCableType(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading port cable types");
    auto entries = readMuxCable(configDbConnector);
    processPortCableType(entries);
}

// Hands over a type for every entry, also when the field is absent, so that the type is on record
// before the prober step creates the port. MuxManager keeps the first type it gets for a port
// name.
void DbInterface::processPortCableType(std::vector<TableEntry>& entries) {
    for (const auto& entry : entries) {
        const std::string& port = vobs::kfvKey(entry);
        const std::string* field = DbInterface::findField(entry, "cable_type");
        const std::string value = field != nullptr ? *field : "active-standby";
        MUXLOGDEBUG("port: %s, %s = %s", port, "cable_type", value);
        mMuxManagerPtr->updatePortCableType(port, value);
    }
}

void DbInterface::getProberType(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading prober_type");
    auto entries = readMuxCable(configDbConnector);
    processProberType(entries);
}

// Passes every entry to updateProberType, including those without a prober_type field, because
// that call is also what creates the port. The capability flag is only ever raised here, so a
// later call that reads no "true" does not take it back.
void DbInterface::processProberType(std::vector<TableEntry>& entries) {
    std::string capable;
    if (mStateDbSwitchCapabilityTablePtr->hget("switch", "ICMP_OFFLOAD_CAPABLE", capable) && capable == "true") {
        mHardwareProberCapable = true;
        MUXLOGWARNING("Hardware Link Prober capability detected");
    }
    for (const auto& entry : entries) {
        const std::string& port = vobs::kfvKey(entry);
        const std::string* field = DbInterface::findField(entry, "prober_type");
        // The configured type counts only on a switch with the capability. A prober_type of "x"
        // gives "x" when capable and "software" when not; an absent field gives "software" in both
        // cases.
        const std::string value = mHardwareProberCapable && field != nullptr ? *field : "software";
        MUXLOGWARNING("%s: Link Prober type = {%s}", port, value);
        MUXLOGDEBUG("port: %s, %s = %s", port, "prober_type", value);
        mMuxManagerPtr->updateProberType(port, value);
    }
}

void DbInterface::getServerIpAddress(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading MUX Server IPs");
    auto entries = readMuxCable(configDbConnector);
    // Adds one expected reconciliation per table entry, whether or not its address turns out
    // valid. An empty table adds zero, which still runs the check in
    // handleUpdateReconciliationCount and so cancels the timer if the count is zero.
    mMuxManagerPtr->updateWarmRestartReconciliationCount(static_cast<int>(entries.size()));
    processServerIpAddress(entries);
}

void DbInterface::processServerIpAddress(std::vector<TableEntry>& entries) {
    for (const auto& entry : entries) {
        auto address = addressField(entry, "server_ipv4", "%s: Received invalid server IP: %s, error code: %d");
        if (address) {
            mMuxManagerPtr->addOrUpdateMuxPort(vobs::kfvKey(entry), *address);
            // Reverse map from server address to port name. It is filled for every valid address,
            // also when MuxManager does not use that address for the port's cable type. If two
            // ports share an address, the later entry replaces the earlier one.
            mServerIpPortMap[*address] = vobs::kfvKey(entry);
        }
    }
}

void DbInterface::getSoCIpAddress(std::shared_ptr<vobs::DBConnector> configDbConnector) {
    MUXLOGINFO("Reading SoC IP addresses");
    auto entries = readMuxCable(configDbConnector);
    processSoCIpAddress(entries);
}

// An entry without soc_ipv4 is skipped without a log line. The address takes effect only on
// active-active ports, which MuxManager checks.
void DbInterface::processSoCIpAddress(std::vector<TableEntry>& entries) {
    for (const auto& entry : entries) {
        auto address = addressField(entry, "soc_ipv4", "%s: Received invalid SoC IP: %s, error code: %d");
        if (address) {
            mMuxManagerPtr->addOrUpdateMuxPortSoCAddress(vobs::kfvKey(entry), *address);
        }
    }
}

}  // namespace mux
