// Heartbeat frame layout: an Ethernet frame carrying an IPv4 ICMP echo
// request whose payload is a 24-byte header (cookie, GUID) and a TLV list.
// Pure byte-level helpers, shared by the probers, their tests and the
// heartbeat benchmark; nothing here touches a socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace link_prober {

constexpr size_t MUX_MAX_ICMP_BUFFER_SIZE = 9100;

// Which heartbeat a report is about.
enum HeartbeatType { HEARTBEAT_SELF = 0, HEARTBEAT_PEER = 1 };

// Commands a ToR sends its peer inside a heartbeat.
enum class Command : uint8_t { SwitchActive = 1, MuxProbe = 2 };

enum TlvType : uint8_t { TLV_COMMAND = 5, TLV_SENTINEL = 0xff };

namespace frame {

// Offsets from the first byte of the Ethernet header.
constexpr size_t ETHER_DST = 0;
constexpr size_t ETHER_SRC = 6;
constexpr size_t ETHER_TYPE = 12;
constexpr size_t IPV4_HEADER = 14;
constexpr size_t IPV4_TOTAL_LENGTH = 16;
constexpr size_t IPV4_ID = 18;
constexpr size_t IPV4_FRAGMENT = 20;
constexpr size_t IPV4_TTL = 22;
constexpr size_t IPV4_PROTOCOL = 23;
constexpr size_t IPV4_CHECKSUM = 24;
constexpr size_t IPV4_SRC = 26;
constexpr size_t IPV4_DST = 30;
constexpr size_t ICMP_HEADER = 34;
constexpr size_t ICMP_CHECKSUM = 36;
constexpr size_t ICMP_ID = 38;
constexpr size_t ICMP_SEQ = 40;
constexpr size_t PAYLOAD = 42;  // cookie
constexpr size_t PAYLOAD_RESERVED = 46;
constexpr size_t PAYLOAD_GUID = 50;  // 8 bytes, the last 4 random
constexpr size_t TLV = 66;           // end of the payload header

constexpr size_t IPV4_HEADER_SIZE = 20;
constexpr size_t ICMP_HEADER_SIZE = 8;
constexpr size_t PAYLOAD_HEADER_SIZE = 24;
constexpr size_t SENTINEL_TLV_SIZE = 3;
constexpr size_t COMMAND_TLV_SIZE = 4;
constexpr size_t PLAIN_FRAME_SIZE = TLV + SENTINEL_TLV_SIZE;                       // 69
constexpr size_t COMMAND_FRAME_SIZE = TLV + COMMAND_TLV_SIZE + SENTINEL_TLV_SIZE;  // 73

constexpr uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr uint8_t IPV4_VERSION_IHL = 0x45;
constexpr uint8_t IPV4_TOS = 0xb8;
constexpr uint8_t IPV4_TTL_VALUE = 64;
constexpr uint8_t IPPROTO_ICMP_VALUE = 1;
constexpr uint8_t ICMP_ECHO_REQUEST = 8;
constexpr uint8_t ICMP_ECHO_REPLY = 0;

}  // namespace frame

// "Vorq": the payload cookie of software heartbeats.
constexpr std::array<uint8_t, 4> HEARTBEAT_COOKIE = {0x56, 0x6f, 0x72, 0x71};
// Payload cookie of the switch's hardware echo sessions.
constexpr std::array<uint8_t, 4> SESSION_COOKIE = {0x58, 0x76, 0x7e, 0x7a};

inline uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t readBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void writeBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void writeBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Fields of a received frame, from its ICMP header and its payload header.
inline uint16_t icmpIdentifier(const uint8_t* icmpHeader) {
    return readBe16(icmpHeader + (frame::ICMP_ID - frame::ICMP_HEADER));
}
inline uint32_t payloadReserved(const uint8_t* payloadHeader) {
    return readBe32(payloadHeader + (frame::PAYLOAD_RESERVED - frame::PAYLOAD));
}

// Internet checksum (RFC 1071) in two steps: the unfolded sum of big-endian
// words (an odd last byte is the high byte of a zero-padded word), and the
// folded, complemented value that goes on the wire.
uint32_t checksumSum(const uint8_t* data, size_t size, uint32_t sum = 0);
uint16_t checksumFinish(uint32_t sum);

// Text form of an 8-byte GUID field: "0x" and the last four bytes as eight
// lowercase hex digits; "0x0" when all eight bytes are zero.
std::string guidText(const uint8_t* guidField);

// Bytes of a received frame that belong to the heartbeat, or 0 when the
// frame must not be read at the fixed offsets: an IPv4 header other than
// 20 bytes, or a frame shorter than its headers plus the payload header, or
// shorter than the IPv4 total length claims. Ethernet padding beyond the
// IPv4 datagram is not counted.
size_t heartbeatFrameSize(const uint8_t* frame, size_t received);

// Walks the TLVs from offset 66 of a frame of size bytes and calls
// onCommand(value) for every command TLV. A truncated TLV ends the walk, as
// does the sentinel. Returns the offset the walk reached; bytes from there
// to size were not processed.
template <typename OnCommand>
size_t walkTlvs(const uint8_t* frame, size_t size, OnCommand&& onCommand) {
    size_t offset = frame::TLV;
    while (size >= offset + 3) {
        size_t tlvSize = static_cast<size_t>(readBe16(frame + offset + 1)) + 3;
        if (offset + tlvSize > size) {
            break;
        }
        uint8_t type = frame[offset];
        // A command's value is its first byte; an empty command TLV has none.
        if (type == TLV_COMMAND && tlvSize > 3) {
            onCommand(frame[offset + 3]);
        }
        offset += tlvSize;
        if (type == TLV_SENTINEL) {
            break;
        }
    }
    return offset;
}

}  // namespace link_prober
