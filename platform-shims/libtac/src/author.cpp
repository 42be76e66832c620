// Authorisation REQUEST and REPLY on the wire.
#include <arpa/inet.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conversation.h"
#include "libtac.h"

namespace zuvex::libtac {
namespace {

constexpr size_t kHeaderLen = 12;
constexpr uint8_t kSeqRequest = 1;
constexpr uint8_t kSeqReply = 2;

// Request body constants: authentication by TACACS+, minimum privilege,
// ASCII login.
constexpr uint8_t kAuthenMethTacacsPlus = 0x06;
constexpr uint8_t kPrivLvlMin = 0x00;
constexpr uint8_t kAuthenTypeAscii = 0x01;
constexpr uint8_t kAuthenSvcLogin = 0x01;

// Reply body fixed part: status, arg_cnt, server_msg_len(2), data_len(2).
constexpr size_t kReplyFixedLen = 6;

// Goes through memcpy because p may have no 4-byte alignment.
void put32(uint8_t* p, uint32_t v) {
    uint32_t n = htonl(v);
    memcpy(p, &n, 4);
}
uint32_t get32(const uint8_t* p) {
    uint32_t n;
    memcpy(&n, p, 4);
    return ntohl(n);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Sends until all bytes are out, since the non-blocking socket may take only part of them. The
// time-out applies to each wait, not to the whole write. MSG_NOSIGNAL turns a closed peer into an
// error result instead of a SIGPIPE that would end the process.
int writeAll(int fd, const uint8_t* p, size_t len, int timeoutSeconds) {
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int rc = waitFor(fd, POLLOUT, timeoutSeconds);
            if (rc != 0) return rc;
            continue;
        }
        return TAC_ERR_SYSTEM;
    }
    return 0;
}

// Reads exactly len bytes; the time-out applies to each wait for data.
int readAll(int fd, uint8_t* p, size_t len, int timeoutSeconds) {
    while (len > 0) {
        int rc = waitFor(fd, POLLIN, timeoutSeconds);
        if (rc != 0) return rc;
        ssize_t n = recv(fd, p, len, 0);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        // An end of stream here means bytes are still owed, so the packet is incomplete.
        if (n == 0) return TAC_ERR_CLOSED;
        // Even after poll() reports data, recv() may find none; the loop then goes back to
        // waiting.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return TAC_ERR_SYSTEM;
    }
    return 0;
}

size_t fieldLen(const char* s) { return s ? strlen(s) : 0; }

// Copies len bytes into a fresh NUL-terminated string.
char* dupBytes(const uint8_t* p, size_t len) {
    auto* s = static_cast<char*>(xcalloc(len + 1, 1));
    memcpy(s, p, len);
    return s;
}

}  // namespace

// Works in 16-byte blocks, each with its own digest. A 20-byte body uses the whole first digest
// and 4 bytes of the second; an empty body is left alone.
void obfuscate(uint8_t* body, size_t len, uint32_t sessionId, const std::string& key, uint8_t version, uint8_t seq) {
    uint8_t sid[4];
    put32(sid, sessionId);
    uint8_t digest[MD5_DIGEST_SIZE];
    for (size_t off = 0; off < len; off += MD5_DIGEST_SIZE) {
        md5_ctx ctx;
        md5_init(&ctx);
        md5_update(&ctx, sizeof(sid), sid);
        md5_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
        md5_update(&ctx, 1, &version);
        md5_update(&ctx, 1, &seq);
        // digest still holds the previous block's pad here, which chains the blocks; it must be
        // hashed before md5_digest() overwrites it.
        if (off > 0) md5_update(&ctx, sizeof(digest), digest);
        md5_digest(&ctx, sizeof(digest), digest);
        for (size_t i = 0; i < MD5_DIGEST_SIZE && off + i < len; ++i) body[off + i] ^= digest[i];
    }
}

}  // namespace zuvex::libtac

using namespace zuvex::libtac;

extern "C" int tac_author_send(int fd, const char* user, const char* tty, const char* r_addr,
                               const struct tac_attrib* attr) {
    Conversation& c = conversation();
    // The key and time-out belong to the socket of this thread's last connect, so another
    // descriptor is refused.
    if (fd < 0 || fd != c.fd) return TAC_ERR_STATE;
    size_t userLen = fieldLen(user), ttyLen = fieldLen(tty), addrLen = fieldLen(r_addr);
    // Each of these lengths travels in one octet, as does the argument count below.
    if (userLen > 255 || ttyLen > 255 || addrLen > 255) return TAC_ERR_ASSEMBLY;
    size_t argCount = 0, argBytes = 0;
    for (const tac_attrib* a = attr; a; a = a->next) {
        ++argCount;
        argBytes += a->attr_len;
    }
    if (argCount > 255) return TAC_ERR_ASSEMBLY;

    // Eight fixed octets, one length octet per argument, then the texts. With lengths 5, 4 and 8
    // and two arguments of 13 and 8 the body is 8 + 2 + 17 + 21 = 48 bytes, and the packet 60.
    size_t bodyLen = 8 + argCount + userLen + ttyLen + addrLen + argBytes;
    std::vector<uint8_t> pkt(kHeaderLen + bodyLen);
    uint8_t* b = pkt.data() + kHeaderLen;
    size_t i = 0;
    b[i++] = kAuthenMethTacacsPlus;
    b[i++] = kPrivLvlMin;
    b[i++] = kAuthenTypeAscii;
    b[i++] = kAuthenSvcLogin;
    b[i++] = static_cast<uint8_t>(userLen);
    b[i++] = static_cast<uint8_t>(ttyLen);
    b[i++] = static_cast<uint8_t>(addrLen);
    b[i++] = static_cast<uint8_t>(argCount);
    // All argument lengths come before the first text; the argument texts must follow later in the
    // same list order.
    for (const tac_attrib* a = attr; a; a = a->next) b[i++] = a->attr_len;
    // The length test also keeps a NULL field away from memcpy, as fieldLen() gives 0 for it.
    if (userLen) memcpy(b + i, user, userLen), i += userLen;
    if (ttyLen) memcpy(b + i, tty, ttyLen), i += ttyLen;
    if (addrLen) memcpy(b + i, r_addr, addrLen), i += addrLen;
    for (const tac_attrib* a = attr; a; a = a->next) memcpy(b + i, a->attr, a->attr_len), i += a->attr_len;

    uint32_t sid = 0;
    // Zero is drawn again, because a fresh connection uses session id 0 to mean that none was
    // chosen.
    while (sid == 0)
        if (getrandom(&sid, sizeof(sid), 0) != sizeof(sid)) return TAC_ERR_SYSTEM;
    bool encrypted = !c.key.empty();
    uint8_t* h = pkt.data();
    h[0] = TAC_PLUS_VER_0;
    h[1] = TAC_PLUS_AUTHOR;
    h[2] = kSeqRequest;
    h[3] = encrypted ? 0 : TAC_PLUS_UNENCRYPTED_FLAG;
    put32(h + 4, sid);
    put32(h + 8, static_cast<uint32_t>(bodyLen));
    if (encrypted) obfuscate(b, bodyLen, sid, c.key, TAC_PLUS_VER_0, kSeqRequest);

    c.sessionId = sid;
    // Stays false until the whole packet is written, so tac_author_read() refuses to wait for a
    // reply to a request that was cut off.
    c.requestSent = false;
    int rc = writeAll(fd, pkt.data(), pkt.size(), c.timeoutSeconds);
    if (rc != 0) return rc;
    c.requestSent = true;
    return 0;
}

extern "C" int tac_author_read(int fd, struct areply* re) {
    if (!re) return TAC_ERR_STATE;
    // Cleared before the first check that can fail, so the caller finds nothing to free after an
    // error.
    re->attr = nullptr;
    re->msg = nullptr;
    re->status = 0;
    Conversation& c = conversation();
    if (fd < 0 || fd != c.fd || !c.requestSent) return TAC_ERR_STATE;
    // One reply per request.
    c.requestSent = false;

    uint8_t h[kHeaderLen];
    int rc = readAll(fd, h, sizeof(h), c.timeoutSeconds);
    if (rc != 0) return rc;
    // Key and flag must agree both ways: without a key, a reply that lacks the unencrypted flag is
    // refused too.
    bool encrypted = !c.key.empty();
    uint32_t len = get32(h + 8);
    // The reply must belong to our request and be obfuscated as it was: a
    // reply marked unencrypted while a key is set could be forged by anyone.
    if (h[0] != TAC_PLUS_VER_0 || h[1] != TAC_PLUS_AUTHOR || h[2] != kSeqReply || get32(h + 4) != c.sessionId ||
        ((h[3] & TAC_PLUS_UNENCRYPTED_FLAG) != 0) == encrypted || len > TAC_PLUS_MAX_BODY_LEN || len < kReplyFixedLen)
        return TAC_ERR_HEADER;

    // len has been limited to 6 up to TAC_PLUS_MAX_BODY_LEN before it sizes this buffer.
    std::vector<uint8_t> body(len);
    rc = readAll(fd, body.data(), len, c.timeoutSeconds);
    if (rc != 0) return rc;
    if (encrypted) obfuscate(body.data(), len, c.sessionId, c.key, h[0], h[2]);

    const uint8_t* b = body.data();
    size_t argCount = b[1];
    size_t msgLen = get16(b + 2), dataLen = get16(b + 4);
    size_t need = kReplyFixedLen + argCount;
    // Proves that the argument length octets lie inside the body before the loop reads them.
    if (need > len) return TAC_ERR_BODY;
    const uint8_t* argLens = b + kReplyFixedLen;
    for (size_t i = 0; i < argCount; ++i) need += argLens[i];
    need += msgLen + dataLen;
    // The sum must match exactly, so trailing bytes are refused as well. With arguments of 5 and 7
    // bytes, a 3-byte message and no data, need is 6 + 2 + 12 + 3 = 23. A body decoded with the
    // wrong key will usually fail here.
    if (need != len) return TAC_ERR_BODY;

    const uint8_t* p = argLens + argCount;
    // re is filled only after all lengths are proven, and xcalloc() aborts rather than fails, so
    // no half-built list has to be undone.
    re->status = b[0];
    if (msgLen) re->msg = dupBytes(p, msgLen);
    // The data field is stepped over and not handed to the caller.
    p += msgLen + dataLen;
    tac_attrib** tail = &re->attr;
    for (size_t i = 0; i < argCount; ++i) {
        auto* a = static_cast<tac_attrib*>(xcalloc(1, sizeof(tac_attrib)));
        a->attr = dupBytes(p, argLens[i]);
        a->attr_len = argLens[i];
        *tail = a;
        // Keeping the address of the last link appends in wire order without walking the list
        // again.
        tail = &a->next;
        p += argLens[i];
    }
    return 0;
}
