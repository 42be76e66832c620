/*
 * Small helpers: text splitting, running a shell command, finding and loading Lua scripts, a flat
 * JSON form for field/value lists, and value types for MAC addresses, IP addresses and prefixes.
 * Script loading goes from name to path to text, and loadRedisScript takes that text rather than
 * the name. IP addresses stay in network byte order, so masking and comparing need no conversion.
 * Text that cannot be parsed makes the address constructors and readJson throw
 * std::invalid_argument.
 */
#include "vobs/util.h"

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "vobs/logger.h"

namespace vobs {

std::vector<std::string> tokenize(const std::string& str, char delimiter) {
    return tokenize(str, delimiter, std::string::npos);
}

// quota limits the cuts, not the parts: "a:b:c" with quota 1 gives "a" and "b:c". Empty input
// gives one empty part, and a trailing delimiter gives an empty last part.
std::vector<std::string> tokenize(const std::string& str, char delimiter, size_t quota) {
    std::vector<std::string> out;
    size_t start = 0;
    size_t splits = 0;
    for (;;) {
        size_t pos = str.find(delimiter, start);
        if (pos == std::string::npos || splits >= quota) {
            out.push_back(str.substr(start));
            return out;
        }
        out.push_back(str.substr(start, pos - start));
        start = pos + 1;
        splits++;
    }
}

// Being weak, this definition gives way to a strong exec linked into the same program. It returns
// the exit code, 0 to 255, or -1 when popen or pclose fails or a signal ended the command.
// Standard error is not captured.
__attribute__((weak)) int exec(const std::string& cmd, std::string& stdout_text) {
    stdout_text.clear();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) stdout_text.append(buf, n);
    int status = ::pclose(p);
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

namespace {

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string luaScriptDirectory() {
    const char* env = std::getenv("VOBS_LUA_DIR");
    return withSlash(env && *env ? env : kLuaScriptDefaultDirectory);
}

std::string luaScriptPath(const std::string& scriptName) {
    const char* env = std::getenv("VOBS_LUA_DIR");
    if (env && *env) return withSlash(env) + scriptName;
#ifdef VOBS_BUILD_LUA_DIR
    std::string staged = withSlash(VOBS_BUILD_LUA_DIR) + scriptName;
    // A staged copy that is missing or unreadable falls through to the default directory.
    if (::access(staged.c_str(), R_OK) == 0) return staged;
#endif
    // No slash is added here, so the constant has to end in one.
    return kLuaScriptDefaultDirectory + scriptName;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) {
        std::string text = "failed to read file: '" + path + "': " + std::strerror(errno);
        VOBS_LOG_ERROR("%s", text.c_str());
        throw std::runtime_error(text);
    }
    std::stringstream ss;
    // An empty file inserts nothing and sets failbit on ss, but str() still returns an empty
    // string.
    ss << in.rdbuf();
    return ss.str();
}

std::string loadLuaScript(const std::string& scriptName) { return readTextFile(luaScriptPath(scriptName)); }

std::string loadRedisScript(DBConnector* db, const std::string& script) {
    RedisCommand c;
    c.format(std::vector<std::string>{"SCRIPT", "LOAD", script});
    RedisReply r(db, c, REDIS_REPLY_STRING);
    std::string sha(r.getContext()->str, r.getContext()->len);
    VOBS_LOG_INFO("lua script %s loaded, sha: %s", script.c_str(), sha.c_str());
    return sha;
}

namespace JSon {

std::string buildJson(const std::vector<FieldValueTuple>& fvs) {
    nlohmann::json arr = nlohmann::json::array();
    for (auto& fv : fvs) {
        arr.push_back(fv.first);
        arr.push_back(fv.second);
    }
    // With the replace handler, invalid UTF-8 comes out as U+FFFD; the default handler would
    // throw.
    return arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void readJson(const std::string& json, std::vector<FieldValueTuple>& fvs) {
    nlohmann::json arr;
    try {
        arr = nlohmann::json::parse(json);
    } catch (const std::exception& e) {
        throw std::invalid_argument("malformed JSON field list '" + json + "': " + e.what());
    }
    if (!arr.is_array() || arr.size() % 2) throw std::invalid_argument("not a JSON field list: " + json);
    // Cleared after the shape check, so malformed text or an odd count leaves the caller's list
    // alone. A non-text item throws later, with the pairs before it already stored:
    // ["a","1","b",2] leaves a=1.
    fvs.clear();
    for (size_t i = 0; i < arr.size(); i += 2) {
        if (!arr[i].is_string() || !arr[i + 1].is_string())
            throw std::invalid_argument("non-text item in JSON field list: " + json);
        fvs.emplace_back(arr[i].get<std::string>(), arr[i + 1].get<std::string>());
    }
}

}  // namespace JSon

// ---------------------------------------------------------------- MAC

MacAddress::MacAddress() = default;

MacAddress::MacAddress(const uint8_t bytes[6]) { std::memcpy(m_mac.data(), bytes, 6); }

MacAddress::MacAddress(const std::string& text) {
    if (!parseMacString(text, m_mac.data())) throw std::invalid_argument("invalid MAC address: " + text);
}

// Takes six two-digit groups with one separator, ':' or '-', used throughout: 6 * 2 + 5 = 17
// characters. Bytes are written as they are parsed, so out may be partly overwritten when the
// result is false.
bool MacAddress::parseMacString(const std::string& text, uint8_t out[6]) {
    if (text.size() != 17) return false;
    char sep = text[2];
    if (sep != ':' && sep != '-') return false;
    for (int i = 0; i < 6; i++) {
        const char* p = text.c_str() + i * 3;
        // Group i starts at i * 3, so the last one starts at 15 and has no separator after it.
        if (i < 5 && p[2] != sep) return false;
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) || !std::isxdigit(static_cast<unsigned char>(p[1])))
            return false;
        out[i] = static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16));
    }
    return true;
}

std::string MacAddress::to_string() const {
    char buf[18];
    std::snprintf(buf, sizeof(buf), "%02x:%02x:%02x:%02x:%02x:%02x", m_mac[0], m_mac[1], m_mac[2], m_mac[3], m_mac[4],
                  m_mac[5]);
    return buf;
}

MacAddress::operator bool() const {
    for (auto b : m_mac)
        if (b) return true;
    return false;
}

// ---------------------------------------------------------------- IP

IpAddress::IpAddress() : m_family(AF_INET) {}

// ipv4 is in network byte order, because to_string hands its bytes straight to inet_ntop.
IpAddress::IpAddress(uint32_t ipv4) : m_family(AF_INET), m_v4(ipv4) {}

IpAddress::IpAddress(const std::string& text) {
    if (inet_pton(AF_INET, text.c_str(), &m_v4) == 1) {
        m_family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), &m_v6) == 1) {
        m_family = AF_INET6;
    } else {
        throw std::invalid_argument("invalid IP address: " + text);
    }
}

std::string IpAddress::to_string() const {
    char buf[INET6_ADDRSTRLEN];
    if (m_family == AF_INET)
        inet_ntop(AF_INET, &m_v4, buf, sizeof(buf));
    else
        inet_ntop(AF_INET6, &m_v6, buf, sizeof(buf));
    return buf;
}

bool IpAddress::operator==(const IpAddress& o) const {
    if (m_family != o.m_family) return false;
    if (m_family == AF_INET) return m_v4 == o.m_v4;
    return std::memcmp(&m_v6, &o.m_v6, sizeof(m_v6)) == 0;
}

IpPrefix::IpPrefix() : m_len(32) {}

IpPrefix::IpPrefix(const std::string& text) {
    auto slash = text.find('/');
    m_ip = IpAddress(text.substr(0, slash));
    int max = m_ip.isV4() ? 32 : 128;
    if (slash == std::string::npos) {
        m_len = max;
        return;
    }
    std::string len = text.substr(slash + 1);
    // The digit check refuses signs, spaces and a second slash; the limit of three digits keeps
    // stoi from overflowing.
    if (len.empty() || len.size() > 3 || len.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("invalid IP prefix: " + text);
    m_len = std::stoi(len);
    if (m_len > max) throw std::invalid_argument("invalid IP prefix: " + text);
}

IpAddress IpPrefix::getMask() const {
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. For /24, ~0u
    // << 8 is 0xffffff00.
    if (m_ip.isV4()) return IpAddress(m_len == 0 ? 0u : htonl(~0u << (32 - m_len)));
    in6_addr a{};
    for (int i = 0; i < 16; i++) {
        // Clamps the bits left for byte i to 0..8. For /20, bytes 0 and 1 get 8 bits, byte 2 gets
        // 20 - 16 = 4 and becomes 0xf0, and the others get 0.
        int bits = std::max(0, std::min(8, m_len - i * 8));
        a.s6_addr[i] = static_cast<uint8_t>(bits ? (0xff << (8 - bits)) & 0xff : 0);
    }
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &a, buf, sizeof(buf));
    return IpAddress(std::string(buf));
}

bool IpPrefix::isAddressInSubnet(const IpAddress& addr) const {
    if (addr.getFamily() != m_ip.getFamily()) return false;
    IpAddress mask = getMask();
    // Both sides are masked because the stored address may carry host bits.
    if (addr.isV4()) return (addr.getV4Addr() & mask.getV4Addr()) == (m_ip.getV4Addr() & mask.getV4Addr());
    for (int i = 0; i < 16; i++)
        if ((addr.getV6Addr().s6_addr[i] & mask.getV6Addr().s6_addr[i]) !=
            (m_ip.getV6Addr().s6_addr[i] & mask.getV6Addr().s6_addr[i]))
            return false;
    return true;
}

std::string IpPrefix::to_string() const { return m_ip.to_string() + "/" + std::to_string(m_len); }

}  // namespace vobs
