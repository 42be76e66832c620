// Configuration file reader for the TACACS+ client settings.
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "libtac.h"
#include "vespsupport.h"

namespace {

// Rebuilds libtac's global client settings from a text file. parse_config_file first clears them
// through resetSettings, then gives each line to parseLine, which writes servers, source address,
// time-out and VRF name straight into the globals and gathers the on/off bits in flags. Values are
// checked before they are stored, so a refused line leaves the settings as they were. The globals
// own the resolved addresses until the next reset, and no lock guards them here.
constexpr const char* kDefaultPort = "49";

void resetSettings() {
    // Goes through every slot, not just the first tac_srv_no. Setting addr to null afterwards
    // keeps a second reset from freeing it twice.
    for (int i = 0; i < TAC_PLUS_MAXSERVERS; ++i) {
        if (tac_srv[i].addr) freeaddrinfo(tac_srv[i].addr);
        tac_srv[i].addr = nullptr;
        // Keys do not linger in freed or reused memory.
        explicit_bzero(tac_srv[i].key, sizeof(tac_srv[i].key));
    }
    tac_srv_no = 0;
    if (tac_source_addr) freeaddrinfo(tac_source_addr);
    tac_source_addr = nullptr;
    tac_timeout = TAC_PLUS_DEFAULT_TIMEOUT;
    memset(__vrfname, 0, sizeof(__vrfname));
}

addrinfo* resolveNumeric(const std::string& host, const char* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric-only flags keep getaddrinfo from asking a name service, so a host name fails at
    // once. The caller owns the returned list.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), port, &hints, &res) != 0) return nullptr;
    return res;
}

bool parsePort(const std::string& s) {
    // Five digits at most keeps strtol in range and rules out signs; "65536" gets past this line
    // and fails the range check.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    long v = strtol(s.c_str(), nullptr, 10);
    return v >= 1 && v <= 65535;
}

bool parseOnOff(std::istringstream& in, bool& on) {
    std::string v, extra;
    if (!(in >> v) || (in >> extra)) return false;
    if (v == "on") return on = true, true;
    if (v == "off") return on = false, true;
    return false;
}

// "server ADDRESS [port PORT] [key KEY...]"
bool parseServer(std::istringstream& in) {
    if (tac_srv_no >= TAC_PLUS_MAXSERVERS) return false;
    std::string host, word, port = kDefaultPort, key;
    if (!(in >> host)) return false;
    while (in >> word) {
        if (word == "port") {
            if (!(in >> port) || !parsePort(port)) return false;
        } else if (word == "key") {
            // The key swallows the rest of the line, so a port must come before it: "key abc port
            // 50" sets the key "abc port 50".
            std::getline(in >> std::ws, key);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r')) key.pop_back();
            if (key.empty() || key.size() > TAC_PLUS_MAX_KEY_LEN) return false;
        } else {
            return false;
        }
    }
    addrinfo* ai = resolveNumeric(host, port.c_str());
    if (!ai) return false;
    // The slot is taken only after every check has passed, so a refused line leaves no gap in the
    // list.
    tacplus_server_t& s = tac_srv[tac_srv_no++];
    s.addr = ai;
    memcpy(s.key, key.data(), key.size());
    s.key[key.size()] = '\0';
    return true;
}

// Returns whether the line was understood; flags collects the control bits.
bool parseLine(const std::string& line, int& flags) {
    std::istringstream in(line);
    std::string name;
    if (!(in >> name) || name[0] == '#') return true;
    if (name == "server") return parseServer(in);
    std::string value, extra;
    if (name == "source-ip") {
        if (!(in >> value) || (in >> extra)) return false;
        addrinfo* ai = resolveNumeric(value, nullptr);
        if (!ai) return false;
        // The old address is freed only once the new one has resolved, so the last valid source-ip
        // line wins.
        if (tac_source_addr) freeaddrinfo(tac_source_addr);
        tac_source_addr = ai;
        return true;
    }
    if (name == "timeout") {
        if (!(in >> value) || (in >> extra) || value.size() > 3 ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        int t = atoi(value.c_str());
        if (t < 1 || t > 600) return false;
        tac_timeout = t;
        return true;
    }
    if (name == "vrf") {
        // A name of IFNAMSIZ characters is refused because it would leave no room for the
        // terminating zero.
        if (!(in >> value) || (in >> extra) || value.size() >= IFNAMSIZ) return false;
        memset(__vrfname, 0, sizeof(__vrfname));
        memcpy(__vrfname, value.data(), value.size());
        return true;
    }
    int bit = name == "per-command-authorization" ? VESP_TACACS_AUTHORIZATION
              : name == "local-authorization"     ? VESP_LOCAL_AUTHORIZATION
              : name == "debug"                   ? VESP_DEBUG
                                                  : 0;
    bool on = false;
    if (!bit || !parseOnOff(in, on)) return false;
    // Later lines override earlier ones: "debug on" followed by "debug off" leaves the bit clear.
    flags = on ? (flags | bit) : (flags & ~bit);
    return true;
}

}  // namespace

extern "C" int parse_config_file(const char* file) {
    resetSettings();
    if (!file) return 0;
    std::ifstream in(file);
    if (!in) return 0;
    int flags = 0;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (!parseLine(line, flags)) syslog(LOG_WARNING, "%s: line %d ignored", file, lineNo);
    }
    return flags;
}
