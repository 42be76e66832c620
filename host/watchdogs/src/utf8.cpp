#include "utf8.h"

namespace watchdog {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], 0 when it is invalid;
// *prefix gets how many of its bytes were well-formed before it went wrong.
size_t validSequence(std::string_view bytes, size_t i, size_t* prefix) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = b(i);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        *prefix = 1;
        return 0;
    }
    *prefix = 1;
    for (size_t k = 1; k < len; k++) {
        if (i + k >= bytes.size()) return 0;
        unsigned char c = b(i + k);
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
        (*prefix)++;
    }
    return len;
}

}  // namespace

std::string decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t prefix = 0;
        size_t len = validSequence(bytes, i, &prefix);
        if (len) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            i += prefix;
        }
    }
    return out;
}

}  // namespace watchdog
