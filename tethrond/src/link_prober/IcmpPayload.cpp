/*
 * Works on frame bytes alone and keeps no state, so the results depend only on the arguments.
 */
#include "link_prober/IcmpPayload.h"

#include <cstdio>

namespace link_prober {

uint32_t checksumSum(const uint8_t* data, size_t size, uint32_t sum) {
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        sum += readBe16(data + i);
    }
    if (i < size) {
        sum += static_cast<uint32_t>(data[i]) << 8;
    }
    return sum;
}

uint16_t checksumFinish(uint32_t sum) {
    // The first fold can carry again: 0x1ffff becomes 0x10000, which the second fold turns into 1.
    sum = (sum >> 16) + (sum & 0xffff);
    sum = (sum >> 16) + (sum & 0xffff);
    return static_cast<uint16_t>(~sum);
}

std::string guidText(const uint8_t* guidField) {
    bool allZero = true;
    for (size_t i = 0; i < 8; ++i) {
        allZero = allZero && guidField[i] == 0;
    }
    if (allZero) {
        return "0x0";
    }
    char text[11];
    std::snprintf(text, sizeof(text), "0x%08x", readBe32(guidField + 4));
    return text;
}

size_t heartbeatFrameSize(const uint8_t* frame, size_t received) {
    if (received < frame::TLV) {
        return 0;
    }
    // The low nibble counts 32-bit words, so 5 means 20 bytes.
    if ((frame[frame::IPV4_HEADER] & 0x0f) != 5) {
        return 0;
    }
    size_t ipTotal = readBe16(frame + frame::IPV4_TOTAL_LENGTH);
    // The minimum is 20 + 8 + 24 = 52 bytes; behind the 14-byte Ethernet header that ends at 66,
    // where walkTlvs starts.
    if (ipTotal < frame::IPV4_HEADER_SIZE + frame::ICMP_HEADER_SIZE + frame::PAYLOAD_HEADER_SIZE) {
        return 0;
    }
    size_t size = frame::IPV4_HEADER + ipTotal;
    return size <= received ? size : 0;
}

}  // namespace link_prober
