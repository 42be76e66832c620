// The host's utility functions offered to modules.
#include <arpa/inet.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host_impl.h"

// Maps a key taken from inside each object to the object's pointer. The objects stay the caller's.
// The key is copied when an object is added, so changing that field later leaves the entry under
// its old key.
struct UTHash {
    int keyType = UTHASH_TEXT;
    size_t keyOffset = 0;
    std::unordered_map<std::string, void*> table;
};

struct UTArray {
    std::vector<void*> items;
};

struct UTStrBuf {
    std::string text;
};

struct strArray {
    std::vector<std::string> items;
};

namespace {

// A U32 key becomes its four raw bytes, zero bytes included. For a text key the field holds a char
// pointer, not the characters, and a null pointer gives the same key as an empty string. Lookups
// use this too, so they need an object of the same layout with its key field filled in.
std::string hashKey(const UTHash* h, const void* obj) {
    const char* field = static_cast<const char*>(obj) + h->keyOffset;
    if (h->keyType == UTHASH_U32) {
        uint32_t v;
        memcpy(&v, field, sizeof(v));
        return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
    }
    const char* text;
    memcpy(&text, field, sizeof(text));
    return text ? std::string(text) : std::string();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

void* my_calloc(size_t bytes) {
    // A request for zero bytes still gets one, so the result is never null and callers need no
    // check.
    void* p = calloc(1, bytes ? bytes : 1);
    if (!p) abort();
    return p;
}

void my_free(void* ptr) { free(ptr); }

char* my_strdup(const char* str) {
    if (!str) return nullptr;
    size_t n = strlen(str) + 1;
    char* p = static_cast<char*>(my_calloc(n));
    memcpy(p, str, n);
    return p;
}

// Two nulls are equal, but null and an empty string are not.
int my_strequal(const char* a, const char* b) {
    if (a == b) return 1;
    if (!a || !b) return 0;
    return strcmp(a, b) == 0;
}

size_t my_strlen(const char* str) { return str ? strlen(str) : 0; }

// Returns the length stored, so an empty line gives 0. EOF comes back only if nothing at all could
// be read or the arguments are unusable; a last line without a newline still counts. Lines may end
// in LF, CR or CR LF.
int my_readline(FILE* in, char* buf, uint32_t bufLen, int* truncated) {
    if (truncated) *truncated = 0;
    if (!in || !buf || bufLen == 0) return EOF;
    uint32_t n = 0;
    int c;
    bool any = false;
    while ((c = fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            int d = fgetc(in);
            // After a lone CR this character already belongs to the next line, so it goes back to
            // the stream.
            if (d != '\n' && d != EOF) ungetc(d, in);
            break;
        }
        // One byte is kept for the terminator. Excess characters are still read and dropped, so
        // the next call starts on the next line.
        if (n + 1 < bufLen)
            buf[n++] = static_cast<char>(c);
        else if (truncated)
            *truncated = 1;
    }
    buf[n] = '\0';
    return any ? static_cast<int>(n) : EOF;
}

void setStr(char** field, const char* str) {
    if (!field) return;
    free(*field);
    *field = my_strdup(str);
}

// Copies the token and moves the cursor past it and one separator. With "|", the input "a||b"
// gives "a", "" and "b", while "a|" gives just "a". A token too long for buf is cut, but the
// cursor still skips all of it.
char* parseNextTok(char** str, const char* seps, char* buf, int bufLen) {
    if (!str || !*str || !buf || bufLen <= 0) return nullptr;
    char* p = *str;
    if (*p == '\0') return nullptr;
    size_t len = seps && *seps ? strcspn(p, seps) : strlen(p);
    size_t copy = len < static_cast<size_t>(bufLen - 1) ? len : static_cast<size_t>(bufLen - 1);
    memcpy(buf, p, copy);
    buf[copy] = '\0';
    p += len;
    if (*p != '\0') p++;
    *str = p;
    return buf;
}

UTHash* UTHashNew(int keyType, size_t keyOffset) {
    auto* h = new UTHash;
    h->keyType = keyType;
    h->keyOffset = keyOffset;
    return h;
}

// An object with an equal key is replaced and returned, so the caller can free it; null means the
// key was new.
void* UTHashAdd(UTHash* h, void* obj) {
    if (!h || !obj) return nullptr;
    void*& slot = h->table[hashKey(h, obj)];
    void* old = slot;
    slot = obj;
    return old;
}

void* UTHashGet(UTHash* h, const void* keyObj) {
    if (!h || !keyObj) return nullptr;
    auto it = h->table.find(hashKey(h, keyObj));
    return it == h->table.end() ? nullptr : it->second;
}

void* UTHashDel(UTHash* h, const void* keyObj) {
    if (!h || !keyObj) return nullptr;
    auto it = h->table.find(hashKey(h, keyObj));
    if (it == h->table.end()) return nullptr;
    void* obj = it->second;
    h->table.erase(it);
    return obj;
}

void UTHashReset(UTHash* h) {
    if (h) h->table.clear();
}

uint32_t UTHashN(UTHash* h) { return h ? static_cast<uint32_t>(h->table.size()) : 0; }

void UTHashFree(UTHash* h) { delete h; }

UTArray* UTArrayNew(void) { return new UTArray; }

void UTArrayPush(UTArray* ar, void* obj) {
    if (ar) ar->items.push_back(obj);
}

void* UTArrayPop(UTArray* ar) {
    if (!ar || ar->items.empty()) return nullptr;
    void* obj = ar->items.back();
    ar->items.pop_back();
    return obj;
}

// Compares pointers, not contents, and removes just the first match; the rest keep their order.
int UTArrayDel(UTArray* ar, void* obj) {
    if (!ar) return 0;
    for (auto it = ar->items.begin(); it != ar->items.end(); ++it) {
        if (*it == obj) {
            ar->items.erase(it);
            return 1;
        }
    }
    return 0;
}

uint32_t UTArrayN(UTArray* ar) { return ar ? static_cast<uint32_t>(ar->items.size()) : 0; }

void* UTArrayAt(UTArray* ar, uint32_t i) { return ar && i < ar->items.size() ? ar->items[i] : nullptr; }

void UTArrayFree(UTArray* ar) { delete ar; }

void* UTHeapQNew(size_t bytes) { return my_calloc(bytes); }

void UTHeapQFree(void* obj) { free(obj); }

UTStrBuf* UTStrBuf_new(void) { return new UTStrBuf; }

void UTStrBuf_append(UTStrBuf* sb, const char* str) {
    if (sb && str) sb->text += str;
}

void UTStrBuf_printf(UTStrBuf* sb, const char* fmt, ...) {
    if (!sb || !fmt) return;
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    // The first pass only measures. It uses up ap, so the second pass needs the copy.
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        size_t at = sb->text.size();
        // The extra byte is room for vsnprintf's terminator and is dropped again below: "n=%d"
        // with 42 grows the text by 5, then trims it to 4 more.
        sb->text.resize(at + static_cast<size_t>(n) + 1);
        vsnprintf(&sb->text[at], static_cast<size_t>(n) + 1, fmt, ap2);
        sb->text.resize(at + static_cast<size_t>(n));
    }
    va_end(ap2);
}

void UTStrBuf_reset(UTStrBuf* sb) {
    if (sb) sb->text.clear();
}

// The pointer holds only until the buffer is next changed or freed.
const char* UTStrBuf_str(UTStrBuf* sb) { return sb ? sb->text.c_str() : ""; }

void UTStrBuf_free(UTStrBuf* sb) { delete sb; }

strArray* strArrayNew(void) { return new strArray; }

void strArrayAdd(strArray* ar, const char* str) {
    if (ar) ar->items.emplace_back(str ? str : "");
}

const char* strArrayAt(strArray* ar, uint32_t i) { return ar && i < ar->items.size() ? ar->items[i].c_str() : nullptr; }

uint32_t strArrayN(strArray* ar) { return ar ? static_cast<uint32_t>(ar->items.size()) : 0; }

// With quote ' and delim , the items x and y between [ and ] give ['x','y']. Any of the texts may
// be null, and a null array leaves just start and end. The caller frees the result.
char* strArrayStr(strArray* ar, const char* start, const char* quote, const char* delim, const char* end) {
    std::string out = start ? start : "";
    if (ar) {
        for (size_t i = 0; i < ar->items.size(); i++) {
            if (i && delim) out += delim;
            if (quote) out += quote;
            out += ar->items[i];
            if (quote) out += quote;
        }
    }
    if (end) out += end;
    return my_strdup(out.c_str());
}

void strArrayFree(strArray* ar) { delete ar; }

// Accepts numeric text only and looks up no names. addr is written on success alone and may be
// null when only the check matters.
int parseNumericAddress(const char* str, TRAddress* addr) {
    if (!str) return 0;
    TRAddress a{};
    if (inet_pton(AF_INET, str, a.bytes) == 1)
        a.family = AF_INET;
    else if (inet_pton(AF_INET6, str, a.bytes) == 1)
        a.family = AF_INET6;
    else
        return 0;
    if (addr) *addr = a;
    return 1;
}

// Returns the number of bytes written, or -1. A single colon or dash may follow each pair but not
// end the text: "0a:1b" and "0a1b" both give 2, "0a:" gives -1. On failure, out may already hold
// the earlier bytes.
int hexToBinary(const char* hex, uint8_t* out, uint32_t outLen) {
    if (!hex || !out) return -1;
    uint32_t n = 0;
    const char* p = hex;
    while (*p) {
        int hi = hexDigit(p[0]);
        // The second digit is read only after a valid first one, so the scan cannot step over the
        // terminator.
        int lo = hi < 0 ? -1 : hexDigit(p[1]);
        if (lo < 0) return -1;
        if (n == outLen) return -1;
        out[n++] = static_cast<uint8_t>(hi << 4 | lo);
        p += 2;
        if (*p == ':' || *p == '-') {
            p++;
            if (!*p) return -1;
        }
    }
    return static_cast<int>(n);
}

}  // extern "C"
