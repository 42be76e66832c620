// Peer ToR stand-in for the heartbeat tests: sends the heartbeats a peer
// ToR would (ICMP echo requests from the shared Loopback2 address, payload
// header with the peer's GUID, optionally a command TLV) on a raw socket,
// once per interval, until it is signalled or has sent --count frames.
//
//   heartbeat_peer_tor --if IF --src-mac MAC --dst-mac MAC --src-ip IP
//                      --dst-ip IP --guid HEX --server-id N
//                      [--interval-ms N] [--count N] [--command 1|2]
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "link_prober/IcmpPayload.h"

namespace {

// The handler only sets this flag, and volatile makes the send loop in main read it again on each
// pass.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

// Writes to mac only after all six hex fields have parsed, so a false return leaves the caller's
// bytes untouched.
bool parseMac(const std::string& text, uint8_t* mac) {
    unsigned int b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: heartbeat_peer_tor --if IF --src-mac MAC --dst-mac MAC --src-ip IP --dst-ip IP "
                 "--guid HEX --server-id N [--interval-ms N] [--count N] [--command 1|2]\n");
    // Exit status 2 marks bad arguments; socket and interface failures return 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace link_prober;
    std::map<std::string, std::string> opt{{"--interval-ms", "10"}, {"--count", "0"}, {"--command", "0"}};
    // Arguments are read in pairs. A last option without a value is not stored, so the check below
    // reports it if it is required.
    for (int i = 1; i + 1 < argc; i += 2) {
        opt[argv[i]] = argv[i + 1];
    }
    for (const char* required : {"--if", "--src-mac", "--dst-mac", "--src-ip", "--dst-ip", "--guid", "--server-id"}) {
        if (opt.count(required) == 0) {
            return usage();
        }
    }

    // Zeroed because fields not written below, such as the ICMP code, are sent as they stand, and
    // the IPv4 checksum is summed over its own empty field.
    uint8_t frameBuf[frame::COMMAND_FRAME_SIZE] = {};
    uint8_t* f = frameBuf;
    in_addr src{}, dst{};
    if (!parseMac(opt["--dst-mac"], f + frame::ETHER_DST) || !parseMac(opt["--src-mac"], f + frame::ETHER_SRC) ||
        inet_pton(AF_INET, opt["--src-ip"].c_str(), &src) != 1 ||
        inet_pton(AF_INET, opt["--dst-ip"].c_str(), &dst) != 1) {
        return usage();
    }
    uint32_t guid = static_cast<uint32_t>(std::strtoul(opt["--guid"].c_str(), nullptr, 16));
    uint16_t serverId = static_cast<uint16_t>(std::atoi(opt["--server-id"].c_str()));
    int intervalMs = std::atoi(opt["--interval-ms"].c_str());
    long count = std::atol(opt["--count"].c_str());
    int command = std::atoi(opt["--command"].c_str());

    // size is the running end of the frame. A command adds four bytes (type, two-byte length 1,
    // value) and the sentinel three, so the frame ends at TLV + 7 with a command and at TLV + 3
    // without.
    size_t size = frame::TLV;
    if (command != 0) {
        f[size++] = TLV_COMMAND;
        f[size++] = 0;
        f[size++] = 1;
        f[size++] = static_cast<uint8_t>(command);
    }
    f[size++] = TLV_SENTINEL;
    f[size++] = 0;
    f[size++] = 0;

    writeBe16(f + frame::ETHER_TYPE, frame::ETHERTYPE_IPV4);
    f[frame::IPV4_HEADER] = frame::IPV4_VERSION_IHL;
    f[frame::IPV4_HEADER + 1] = frame::IPV4_TOS;
    // The IPv4 total length leaves out the Ethernet header, and needs the final size, so the TLVs
    // are laid down first.
    writeBe16(f + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(size - frame::IPV4_HEADER));
    f[frame::IPV4_TTL] = frame::IPV4_TTL_VALUE;
    f[frame::IPV4_PROTOCOL] = frame::IPPROTO_ICMP_VALUE;
    // inet_pton already gave network byte order, so the addresses are copied without swapping.
    std::memcpy(f + frame::IPV4_SRC, &src, 4);
    std::memcpy(f + frame::IPV4_DST, &dst, 4);
    // Computed once, after the other IPv4 fields are set, since this header is the same in every
    // frame.
    writeBe16(f + frame::IPV4_CHECKSUM, checksumFinish(checksumSum(f + frame::IPV4_HEADER, frame::IPV4_HEADER_SIZE)));
    f[frame::ICMP_HEADER] = frame::ICMP_ECHO_REQUEST;
    writeBe16(f + frame::ICMP_ID, serverId);
    std::memcpy(f + frame::PAYLOAD, HEARTBEAT_COOKIE.data(), HEARTBEAT_COOKIE.size());
    // The GUID goes in after the first four bytes of its field, which stay zero.
    writeBe32(f + frame::PAYLOAD_GUID + 4, guid);

    int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) {
        std::perror("socket");
        return 1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(if_nametoindex(opt["--if"].c_str()));
    address.sll_halen = 6;
    std::memcpy(address.sll_addr, f + frame::ETHER_DST, 6);
    // if_nametoindex returns 0 when it finds no such interface.
    if (address.sll_ifindex == 0) {
        std::fprintf(stderr, "no interface %s\n", opt["--if"].c_str());
        return 1;
    }

    // A signal also cuts usleep short, so the loop sees gStop without waiting out the interval.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    uint16_t seq = 0;
    // A count of 0 means no limit; with 3, sequences 0, 1 and 2 go out. The 16-bit sequence wraps
    // from 65535 to 0.
    for (long sent = 0; !gStop && (count == 0 || sent < count); ++sent) {
        writeBe16(f + frame::ICMP_SEQ, seq++);
        // The field still holds the previous frame's checksum, which would spoil the new sum.
        writeBe16(f + frame::ICMP_CHECKSUM, 0);
        writeBe16(f + frame::ICMP_CHECKSUM,
                  checksumFinish(checksumSum(f + frame::ICMP_HEADER, size - frame::ICMP_HEADER)));
        // A failed send is reported but still uses up its sequence number and its place in the
        // count.
        if (::sendto(fd, f, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
            std::perror("sendto");
        }
        ::usleep(static_cast<useconds_t>(intervalMs) * 1000);
    }
    ::close(fd);
    return 0;
}
