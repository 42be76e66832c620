// libFuzzer harness for the authorisation reply parser: the TACACS+ server's
// reply is remote input. The parser reads the reply from a real socket, as it
// does from a server.
//
// The first input byte chooses how the rest becomes a reply:
//   bits 0-1: 0 no key, 1 body obfuscated with the conversation's key,
//             2 with another key, 3 the rest is the whole packet as sent;
//   bit 2:    the header's length field is taken from the next four bytes
//             instead of the body's true length;
//   bit 3:    the conversation has a key (raw packets only).
// The next four bytes are then the length (bit 2), and the remaining bytes
// the body (before obfuscation) or the packet.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/conversation.h"
#include "libtac.h"

namespace {

constexpr uint32_t kSession = 0x5a17c0de;
const std::string kKey = "fuzz-shared-key";
const std::string kOtherKey = "not-the-key";

void put32(uint8_t* p, uint32_t v) {
    uint32_t n = htonl(v);
    memcpy(p, &n, 4);
}

void obfuscate(std::vector<uint8_t>& body, const std::string& key, uint8_t version, uint8_t seq) {
    zuvex::libtac::obfuscate(body.data(), body.size(), kSession, key, version, seq);
}

// The reply as sent, whether the conversation has a key, and the body the
// parser must see when the packet is a well-formed, rightly keyed one (empty
// otherwise).
std::vector<uint8_t> packet(const uint8_t* data, size_t size, bool& keyed, std::vector<uint8_t>& plain) {
    uint8_t mode = size ? data[0] : 0;
    data += size ? 1 : 0;
    size -= size ? 1 : 0;
    int keyMode = mode & 3;
    if (keyMode == 3) {
        keyed = mode & 8;
        return std::vector<uint8_t>(data, data + size);
    }
    keyed = keyMode != 0;
    uint32_t lenField = 0;
    bool givenLen = (mode & 4) && size >= 4;
    if (givenLen) {
        memcpy(&lenField, data, 4);
        lenField = ntohl(lenField);
        data += 4;
        size -= 4;
    }
    std::vector<uint8_t> body(data, data + size);
    if (keyMode != 2 && !givenLen) plain = body;
    if (keyMode == 1) obfuscate(body, kKey, TAC_PLUS_VER_0, 2);
    if (keyMode == 2) obfuscate(body, kOtherKey, TAC_PLUS_VER_0, 2);
    std::vector<uint8_t> pkt(12);
    pkt[0] = TAC_PLUS_VER_0;
    pkt[1] = TAC_PLUS_AUTHOR;
    pkt[2] = 2;
    pkt[3] = keyed ? 0 : TAC_PLUS_UNENCRYPTED_FLAG;
    put32(&pkt[4], kSession);
    put32(&pkt[8], givenLen ? lenField : static_cast<uint32_t>(body.size()));
    pkt.insert(pkt.end(), body.begin(), body.end());
    return pkt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool keyed = false;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> pkt = packet(data, size, keyed, plain);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
    int sndbuf = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    size_t done = 0;
    while (done < pkt.size()) {
        ssize_t n = send(sv[1], pkt.data() + done, pkt.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The server is gone after its reply: a short packet ends in TAC_ERR_CLOSED,
    // never a wait.
    close(sv[1]);

    zuvex::libtac::Conversation& c = zuvex::libtac::conversation();
    c.fd = sv[0];
    c.key = keyed ? kKey : "";
    c.timeoutSeconds = 1;
    c.sessionId = kSession;
    c.requestSent = true;

    areply re{};
    int rc = tac_author_read(sv[0], &re);
    if (rc == 0 && !plain.empty()) {
        // A reply the parser took is the body it was sent: status, message
        // and each argument with its length.
        if (re.status != plain[0]) abort();
        size_t count = 0;
        const uint8_t* lens = plain.data() + 6;
        size_t msgLen = static_cast<size_t>(plain[2] << 8 | plain[3]);
        size_t dataLen = static_cast<size_t>(plain[4] << 8 | plain[5]);
        const uint8_t* arg = lens + plain[1] + msgLen + dataLen;
        if (msgLen ? !re.msg || memcmp(re.msg, lens + plain[1], msgLen) != 0 : re.msg != nullptr) abort();
        for (tac_attrib* a = re.attr; a; a = a->next, ++count) {
            if (count >= plain[1] || a->attr_len != lens[count] || memcmp(a->attr, arg, a->attr_len) != 0) abort();
            arg += a->attr_len;
        }
        if (count != plain[1]) abort();
    } else if (rc != 0 && (re.attr || re.msg)) {
        abort();  // a failed read hands back nothing to free
    }
    tac_free_attrib(&re.attr);
    free(re.msg);
    close(sv[0]);
    c.fd = -1;
    return 0;
}
