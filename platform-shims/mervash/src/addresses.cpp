// Text forms of MAC, IPv4, IPv6 and IP addresses and prefixes.

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "codec.h"

using mervash::codec::fail;
using mervash::codec::parseU64;

namespace {

// Converts MAC, IPv4, IPv6, general IP and prefix values to text and back. The IP functions choose
// between the IPv4 and IPv6 ones by address family, and the prefix functions add a mask, using two
// helpers that turn a mask into a length (-1 when its ones are not one leading run) and back.
// Parsers build their result in a local and copy it out last, so input that throws leaves the
// caller's value as it was. The sai_ functions at the end forward to these.
int maskLength(const uint8_t* mask, size_t bytes) {
    int len = 0;
    size_t i = 0;
    for (; i < bytes && mask[i] == 0xff; ++i) len += 8;
    if (i < bytes) {
        uint8_t b = mask[i];
        while (b & 0x80) {
            ++len;
            b = static_cast<uint8_t>(b << 1);
        }
        // The loop has shifted out the leading ones, so a bit still set here lies behind a zero.
        // 0xE0 adds 3 and leaves 0; 0xE8 also adds 3 but leaves 0x40, so the mask has no length.
        if (b != 0) return -1;
        for (++i; i < bytes; ++i)
            if (mask[i] != 0) return -1;
    }
    return len;
}

// A length of 20 over 4 bytes gives ff, ff, then 0xff << 4 cut to f0, and stops with len at -4:
// 255.255.240.0. The bytes not reached keep the zero from memset.
void maskFromLength(uint8_t* mask, size_t bytes, int len) {
    memset(mask, 0, bytes);
    for (size_t i = 0; i < bytes && len > 0; ++i, len -= 8)
        mask[i] = len >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - len));
}

}  // namespace

namespace mervash {
namespace codec {

std::string macText(const uint8_t* mac) {
    // Seventeen characters and the terminating zero.
    char buf[18];
    snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

void parseMac(const std::string& s, uint8_t* mac) {
    if (s.size() != 17) fail("invalid MAC address", s);
    uint8_t out[6];
    // Octet i has its two digits at i * 3 and its colon at i * 3 + 2. The last octet ends the text
    // at 17, so no colon is looked for after it. Two hex digits give at most 255, so the cast
    // below loses nothing.
    for (int i = 0; i < 6; ++i) {
        uint64_t v;
        if (!parseU64(s, static_cast<size_t>(i * 3), static_cast<size_t>(i * 3 + 2), v, true) ||
            (i < 5 && s[static_cast<size_t>(i * 3 + 2)] != ':'))
            fail("invalid MAC address", s);
        out[i] = static_cast<uint8_t>(v);
    }
    memcpy(mac, out, 6);
}

// Dotted quad of the address's bytes in memory (network) order.
std::string ip4Text(sai_ip4_t ip) {
    const auto* b = reinterpret_cast<const uint8_t*>(&ip);
    char buf[INET_ADDRSTRLEN];
    char* p = buf;
    for (int i = 0; i < 4; ++i) {
        if (i != 0) *p++ = '.';
        // Leading zeros are left out, but an inner zero is kept: 205 writes 2, then 205 / 10 % 10
        // = 0, then 5, while 7 writes one digit. No terminator is written, so the string is built
        // from the range up to p.
        unsigned v = b[i];
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    return std::string(buf, p);
}

void parseIp4(const std::string& s, sai_ip4_t& ip) {
    sai_ip4_t out;
    if (inet_pton(AF_INET, s.c_str(), &out) != 1) fail("invalid IPv4 address", s);
    ip = out;
}

std::string ip6Text(const uint8_t* ip) {
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, ip, buf, sizeof(buf));
    return buf;
}

void parseIp6(const std::string& s, uint8_t* ip) {
    uint8_t out[16];
    if (inet_pton(AF_INET6, s.c_str(), out) != 1) fail("invalid IPv6 address", s);
    memcpy(ip, out, 16);
}

std::string ipText(const sai_ip_address_t& ip) {
    if (ip.addr_family == SAI_IP_ADDR_FAMILY_IPV4) return ip4Text(ip.addr.ip4);
    if (ip.addr_family == SAI_IP_ADDR_FAMILY_IPV6) return ip6Text(ip.addr.ip6);
    throw std::invalid_argument("invalid IP address family: " + std::to_string(ip.addr_family));
}

void parseIp(const std::string& s, sai_ip_address_t& ip) {
    sai_ip_address_t out;
    // An IPv4 address fills only part of the address field, so the rest is zeroed first to give
    // equal addresses equal bytes there.
    memset(&out, 0, sizeof(out));
    // A colon occurs in every IPv6 text and in no dotted quad, so it settles the family.
    if (s.find(':') != std::string::npos) {
        out.addr_family = SAI_IP_ADDR_FAMILY_IPV6;
        parseIp6(s, out.addr.ip6);
    } else {
        out.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
        parseIp4(s, out.addr.ip4);
    }
    ip = out;
}

std::string prefixText(const sai_ip_prefix_t& p) {
    const bool v4 = p.addr_family == SAI_IP_ADDR_FAMILY_IPV4;
    if (!v4 && p.addr_family != SAI_IP_ADDR_FAMILY_IPV6)
        throw std::invalid_argument("invalid IP prefix family: " + std::to_string(p.addr_family));
    const uint8_t* m = v4 ? reinterpret_cast<const uint8_t*>(&p.mask.ip4) : p.mask.ip6;
    int len = maskLength(m, v4 ? 4 : 16);
    std::string out = v4 ? ip4Text(p.addr.ip4) : ip6Text(p.addr.ip6);
    out.push_back('/');
    // A mask that is not a run of leading ones is written as an address.
    out += len >= 0 ? std::to_string(len) : (v4 ? ip4Text(p.mask.ip4) : ip6Text(p.mask.ip6));
    return out;
}

void parsePrefix(const std::string& s, sai_ip_prefix_t& p) {
    size_t slash = s.find('/');
    if (slash == std::string::npos) fail("invalid IP prefix", s);
    sai_ip_address_t addr;
    parseIp(s.substr(0, slash), addr);
    sai_ip_prefix_t out;
    memset(&out, 0, sizeof(out));
    out.addr_family = addr.addr_family;
    out.addr = addr.addr;
    const bool v4 = addr.addr_family == SAI_IP_ADDR_FAMILY_IPV4;
    std::string m = s.substr(slash + 1);
    uint8_t* mask = v4 ? reinterpret_cast<uint8_t*>(&out.mask.ip4) : out.mask.ip6;
    uint64_t len;
    // Up to three decimal digits are a length; anything else must parse as an address. An empty
    // mask or "0024" therefore ends in parseIp, which throws.
    if (parseU64(m, 0, m.size(), len, false) && m.size() <= 3) {
        if (len > (v4 ? 32u : 128u)) fail("IP prefix length out of range", s);
        maskFromLength(mask, v4 ? 4 : 16, static_cast<int>(len));
    } else {
        sai_ip_address_t ma;
        parseIp(m, ma);
        if (ma.addr_family != addr.addr_family) fail("IP prefix mask of another family", s);
        if (maskLength(v4 ? reinterpret_cast<const uint8_t*>(&ma.addr.ip4) : ma.addr.ip6, v4 ? 4 : 16) >= 0)
            fail("IP prefix with a contiguous mask must use a length", s);
        if (v4)
            out.mask.ip4 = ma.addr.ip4;
        else
            memcpy(out.mask.ip6, ma.addr.ip6, 16);
    }
    p = out;
}

}  // namespace codec
}  // namespace mervash

using namespace mervash::codec;

std::string sai_serialize_mac(const sai_mac_t mac) { return macText(mac); }
void sai_deserialize_mac(const std::string& s, sai_mac_t& mac) { parseMac(s, mac); }
std::string sai_serialize_ipv4(sai_ip4_t ip) { return ip4Text(ip); }
void sai_deserialize_ipv4(const std::string& s, sai_ip4_t& ip) { parseIp4(s, ip); }
std::string sai_serialize_ipv6(const sai_ip6_t ip) { return ip6Text(ip); }
void sai_deserialize_ipv6(const std::string& s, sai_ip6_t& ip) { parseIp6(s, ip); }
std::string sai_serialize_ip_address(const sai_ip_address_t& ip) { return ipText(ip); }
void sai_deserialize_ip_address(const std::string& s, sai_ip_address_t& ip) { parseIp(s, ip); }
std::string sai_serialize_ip_prefix(const sai_ip_prefix_t& p) { return prefixText(p); }
void sai_deserialize_ip_prefix(const std::string& s, sai_ip_prefix_t& p) { parsePrefix(s, p); }
