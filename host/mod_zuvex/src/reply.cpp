// Reading Redis replies of any shape: pairs, texts, numbers and their debug
// rendering.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "mod_zuvex.h"

namespace zuvex::sflow {

bool hasPairs(const redisReply* r) {
    return r && r->type == REDIS_REPLY_ARRAY && r->elements > 0 && r->elements % 2 == 0 && r->element;
}

const char* replyStr(const redisReply* r) {
    if (!r || (r->type != REDIS_REPLY_STRING && r->type != REDIS_REPLY_STATUS)) return nullptr;
    return r->str ? r->str : "";
}

uint64_t parseUnsigned(const char* s) {
    if (!s) return 0;
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (; *s; s++) {
        unsigned d;
        if (*s >= '0' && *s <= '9')
            d = static_cast<unsigned>(*s - '0');
        else if (*s >= 'a' && *s <= 'f')
            d = static_cast<unsigned>(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'F')
            d = static_cast<unsigned>(*s - 'A' + 10);
        else
            break;
        if (d >= base) break;
        // Every poll reads a dozen numbers: no division per digit.
        if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, d, &v)) return UINT64_MAX;
    }
    return v;
}

namespace {

constexpr uint64_t ZEROS = 0x3030303030303030u;

// The value of eight decimal digits loaded little-endian (the first digit in
// the lowest byte); false when any byte is no digit.
bool eightDigits(uint64_t c, uint64_t& out) {
    // Every byte 0x30..0x39: its high half 3, and still 3 after adding 6.
    if ((c & 0xF0F0F0F0F0F0F0F0u) != ZEROS || ((c + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) != ZEROS) return false;
    // Pairs of digits, then fours, then all eight, each step in one multiply.
    c = ((c & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
    c = ((c & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    out = ((c & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
    return true;
}

uint64_t load8(const char* p) {
    uint64_t c;
    memcpy(&c, p, sizeof(c));
    return c;
}

// A text of 8 to 19 decimal digits, eight at a time: first the len % 8
// leading ones padded with '0's in front, then whole blocks. False when any
// character is no digit.
bool blockDigits(const char* s, size_t len, uint64_t& out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    size_t head = len % 8;
    uint64_t v = 0, eight;
    if (head) {
        // The head's digits move to the top bytes of the first block.
        uint64_t c = load8(s) << (8 * (8 - head)) | ZEROS >> (8 * head);
        if (!eightDigits(c, v)) return false;
    }
    for (size_t i = head; i < len; i += 8) {
        if (!eightDigits(load8(s + i), eight)) return false;
        v = v * 100000000u + eight;
    }
    out = v;
    return true;
#else
    (void)s, (void)len, (void)out;
    return false;
#endif
}

}  // namespace

uint64_t replyNumber(const redisReply* r) {
    if (!r) return 0;
    if (r->type == REDIS_REPLY_STRING && r->str && r->len > 0 && r->len <= 19 && r->str[0] != '0') {
        // Up to 19 decimal digits cannot overflow. Every poll reads a dozen
        // counts of a dozen digits: eight at a time when all are digits,
        // else one by one up to the first other character.
        uint64_t v = 0;
        if (r->len >= 8 && blockDigits(r->str, r->len, v)) return v;
        for (size_t i = 0; i < r->len; i++) {
            unsigned d = static_cast<unsigned char>(r->str[i]) - static_cast<unsigned>('0');
            if (d > 9) break;
            v = v * 10 + d;
        }
        return v;
    }
    if (r->type == REDIS_REPLY_STRING) return r->str ? parseUnsigned(r->str) : 0;
    if (r->type == REDIS_REPLY_INTEGER) return r->integer < 0 ? 0 : static_cast<uint64_t>(r->integer);
    return 0;
}

const char* db_replyText(DbClient* client, const redisReply* r) {
    std::string& out = client->replyText;
    char head[64];
    if (!r) {
        out = "<no reply>";
        return out.c_str();
    }
    const char* str = r->str ? r->str : "";
    switch (r->type) {
        case REDIS_REPLY_STRING:
            snprintf(head, sizeof(head), "string(%d)=", static_cast<int>(r->len));
            out = std::string(head) + "\"" + str + "\"";
            break;
        case REDIS_REPLY_ARRAY:
            snprintf(head, sizeof(head), "array(%zu)", r->elements);
            out = head;
            break;
        case REDIS_REPLY_INTEGER:
            snprintf(head, sizeof(head), "integer(%lld)", r->integer);
            out = head;
            break;
        case REDIS_REPLY_NIL:
            out = "nil";
            break;
        case REDIS_REPLY_STATUS:
            snprintf(head, sizeof(head), "status(%lld)=", r->integer);
            out = std::string(head) + "\"" + str + "\"";
            break;
        case REDIS_REPLY_ERROR:
            snprintf(head, sizeof(head), "error(%lld)=", r->integer);
            out = std::string(head) + "\"" + str + "\"";
            break;
        default:
            snprintf(head, sizeof(head), "unknown(%d)", r->type);
            out = head;
            break;
    }
    return out.c_str();
}

}  // namespace zuvex::sflow
