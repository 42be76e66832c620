// Common switch-state library: small helpers (text, commands, scripts,
// JSON lists, MAC and IP addresses).
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vobs/dbconnector.h"

namespace vobs {

// Splits at every delimiter; "a,,b" gives "a", "", "b" and "" gives one "".
std::vector<std::string> tokenize(const std::string& str, char delimiter);
// As above but stops after quota splits; the rest stays in the last item.
std::vector<std::string> tokenize(const std::string& str, char delimiter, size_t quota);

// Runs cmd through /bin/sh -c, collects its stdout into stdout_text and
// returns its exit status (or -1 when it could not be run). Declared weak in
// the library so a program may define its own (tests, drivers).
int exec(const std::string& cmd, std::string& stdout_text);

// Lua scripts of the library and of the programs built with it live in the
// installed directory /usr/share/vobs/. A build tree stages them in a
// directory of its own, which takes precedence while it exists, so programs
// and tests run from the build tree find the scripts they were built with.
// The environment variable VOBS_LUA_DIR replaces both.
constexpr const char* kLuaScriptDefaultDirectory = "/usr/share/vobs/";
// VOBS_LUA_DIR when set, else the installed directory.
std::string luaScriptDirectory();
// Where scriptName is read from: VOBS_LUA_DIR when set; else the build
// tree's copy when there is one; else the installed directory.
std::string luaScriptPath(const std::string& scriptName);
// The whole file; throws std::runtime_error "failed to read file: '<path>':
// <errno text>" when it cannot be read.
std::string readTextFile(const std::string& path);
std::string loadLuaScript(const std::string& scriptName);
// SCRIPT LOAD on the connection; logs "lua script <text> loaded, sha: <sha>"
// at info and returns the SHA1 digest. Throws RedisError.
std::string loadRedisScript(DBConnector* db, const std::string& script);

namespace JSon {
// ["f1","v1","f2","v2",...] as compact JSON text.
std::string buildJson(const std::vector<FieldValueTuple>& fvs);
// The reverse; throws std::invalid_argument for anything else.
void readJson(const std::string& json, std::vector<FieldValueTuple>& fvs);
}  // namespace JSon

class MacAddress {
public:
    MacAddress();
    // "aa:bb:cc:dd:ee:ff" or "aa-bb-..."; throws std::invalid_argument.
    explicit MacAddress(const std::string& text);
    explicit MacAddress(const uint8_t bytes[6]);
    const uint8_t* getMac() const { return m_mac.data(); }
    std::string to_string() const;  // lowercase, colon separated
    bool operator==(const MacAddress& o) const { return m_mac == o.m_mac; }
    bool operator!=(const MacAddress& o) const { return !(*this == o); }
    explicit operator bool() const;
    static bool parseMacString(const std::string& text, uint8_t out[6]);

private:
    std::array<uint8_t, 6> m_mac{};
};

class IpAddress {
public:
    IpAddress();
    explicit IpAddress(const std::string& text);  // throws std::invalid_argument
    explicit IpAddress(uint32_t ipv4NetworkOrder);
    bool isV4() const { return m_family == AF_INET; }
    int getFamily() const { return m_family; }
    uint32_t getV4Addr() const { return m_v4; }  // network order
    const in6_addr& getV6Addr() const { return m_v6; }
    std::string to_string() const;
    bool operator==(const IpAddress& o) const;
    bool operator<(const IpAddress& o) const { return to_string() < o.to_string(); }

private:
    int m_family;
    uint32_t m_v4 = 0;
    in6_addr m_v6{};
};

class IpPrefix {
public:
    IpPrefix();
    explicit IpPrefix(const std::string& text);  // "a.b.c.d/len", len optional
    const IpAddress& getIp() const { return m_ip; }
    int getMaskLength() const { return m_len; }
    IpAddress getMask() const;
    bool isV4() const { return m_ip.isV4(); }
    bool isAddressInSubnet(const IpAddress& addr) const;
    std::string to_string() const;

private:
    IpAddress m_ip;
    int m_len;
};

}  // namespace vobs
