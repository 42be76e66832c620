// The stand-in host behaves as the modules rely on: utilities, event
// delivery, socket handles closed from their own callback, counter totals.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <trellid/stub.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(TrellidUtil, TextHelpers) {
    EXPECT_TRUE(my_strequal(nullptr, nullptr));
    EXPECT_FALSE(my_strequal("a", nullptr));
    EXPECT_TRUE(my_strequal("a", "a"));
    EXPECT_EQ(my_strlen(nullptr), 0u);

    char key[] = "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0";
    char* p = key;
    // Room for 15 characters and the terminator: the 18 of PORTCHANNEL_MEMBER are cut to
    // PORTCHANNEL_MEM, yet the next token still starts after the separator.
    char buf[16];
    std::vector<std::string> toks;
    while (parseNextTok(&p, "|", buf, sizeof(buf))) toks.push_back(buf);
    EXPECT_EQ(toks, (std::vector<std::string>{"PORTCHANNEL_MEM", "PortChannel1", "Ethernet0"}));

    uint8_t mac[6];
    EXPECT_EQ(hexToBinary("00:11:22:aa:BB:cc", mac, 6), 6);
    EXPECT_EQ(mac[5], 0xcc);
    EXPECT_EQ(hexToBinary("001122", mac, 6), 3);
    // Seven bytes for an array of six must fail rather than be cut short.
    EXPECT_EQ(hexToBinary("00:11:22:33:44:55:66", mac, 6), -1);
    EXPECT_EQ(hexToBinary("zz", mac, 6), -1);

    TRAddress a;
    EXPECT_TRUE(parseNumericAddress("192.0.2.1", &a));
    EXPECT_TRUE(parseNumericAddress("2001:db8::1", &a));
    EXPECT_FALSE(parseNumericAddress("collector.example", &a));
}

TEST(TrellidUtil, ReadlineDropsTheRestOfALongLine) {
    FILE* f = tmpfile();
    fputs("short\n", f);
    // No newline yet: the next fputs ends this line, so the file holds three lines, the last one
    // unterminated.
    fputs(std::string(3000, 'x').c_str(), f);
    fputs("\nlast", f);
    rewind(f);
    char buf[16];
    int trunc = 0;
    EXPECT_EQ(my_readline(f, buf, sizeof(buf), &trunc), 5);
    EXPECT_EQ(trunc, 0);
    EXPECT_EQ(my_readline(f, buf, sizeof(buf), &trunc), 15);
    EXPECT_EQ(trunc, 1);
    // Getting "last" here shows that the other 2985 x characters were consumed by the call before.
    EXPECT_EQ(my_readline(f, buf, sizeof(buf), &trunc), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(my_readline(f, buf, sizeof(buf), &trunc), EOF);
    fclose(f);
}

TEST(TrellidUtil, TablesAndArrays) {
    struct Rec {
        char* name;
        uint32_t idx;
    };
    // Both records carry the same name and so share one key; idx plays no part in the lookup.
    Rec a{const_cast<char*>("a"), 1}, b{const_cast<char*>("a"), 2};
    UTHash* h = UTHashNew(UTHASH_TEXT, offsetof(Rec, name));
    EXPECT_EQ(UTHashAdd(h, &a), nullptr);
    EXPECT_EQ(UTHashAdd(h, &b), &a);
    EXPECT_EQ(UTHashGet(h, &a), &b);
    // &a serves only to supply the key; what comes out is the stored &b.
    EXPECT_EQ(UTHashDel(h, &a), &b);
    EXPECT_EQ(UTHashN(h), 0u);
    UTHashFree(h);

    strArray* s = strArrayNew();
    strArrayAdd(s, "x");
    strArrayAdd(s, "y");
    char* txt = strArrayStr(s, "[", nullptr, ",", "]");
    EXPECT_STREQ(txt, "[x,y]");
    my_free(txt);
    strArrayFree(s);
}

// Event callbacks get no pointer of their own to count through, hence a global. Each test that
// uses it must reset it first.
int g_calls = 0;
void countRx(EVMod*, EVEvent*, void*, size_t) { g_calls++; }

TEST(TrellidHost, EventsWithoutReceiversAreDropped) {
    trellid::Host host;
    EVBus* bus = host.pollBus();
    // EVGetEvent creates "nobody" on the spot, so this covers an event that exists but has no
    // receivers.
    EXPECT_EQ(EVEventTx(host.root(), EVGetEvent(bus, "nobody"), nullptr, 0), 0);
    g_calls = 0;
    EVEventRx(host.root(), EVGetEvent(bus, "x"), countRx);
    EXPECT_EQ(EVEventTxAll(host.root(), "x", nullptr, 0), 1);
    EXPECT_EQ(g_calls, 1);
}

// Registers many receivers on the event it gets, enough to move the list.
void registerMoreRx(EVMod* mod, EVEvent* evt, void*, size_t) {
    // Adds 100 where countRx adds 1, so one total shows how often each of them ran.
    g_calls += 100;
    for (int i = 0; i < 64; i++) EVEventRx(mod, evt, countRx);
}

TEST(TrellidHost, ReceiversAddedDuringDeliveryGetOnlyLaterEvents) {
    trellid::Host host;
    EVEvent* evt = EVGetEvent(host.pollBus(), "grow");
    g_calls = 0;
    EVEventRx(host.root(), evt, registerMoreRx);
    EVEventRx(host.root(), evt, countRx);
    // The count was fixed at two before delivery began; the 64 receivers added meanwhile are
    // neither called nor counted.
    EXPECT_EQ(EVEventTx(host.root(), evt, nullptr, 0), 2);
    EXPECT_EQ(g_calls, 101);
    g_calls = 0;
    // Now 2 + 64 = 66 receivers are called. The first of them registers another 64, which again
    // have to wait.
    EXPECT_EQ(EVEventTx(host.root(), evt, nullptr, 0), 66);
    EXPECT_EQ(g_calls, 100 + 1 + 64);
}

// Passed as the socket's magic pointer, so the callback can count its calls without a global.
struct SockPair {
    int fd[2];
    int calls = 0;
    EVSocket* sock = nullptr;
};

void closeOnRead(EVMod* mod, EVSocket* sock, void* magic) {
    auto* sp = static_cast<SockPair*>(magic);
    sp->calls++;
    // The 0 leaves the descriptor open, which the test checks and then closes itself.
    EVSocketClose(mod, sock, 0);
}

TEST(TrellidHost, ASocketClosedInItsCallbackIsNeverPolledAgain) {
    trellid::Host host;
    SockPair sp;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp.fd), 0);
    sp.sock = EVBusAddSocket(host.root(), host.pollBus(), sp.fd[0], closeOnRead, &sp);
    ASSERT_EQ(write(sp.fd[1], "x", 1), 1);
    EXPECT_EQ(host.pollOnce(100), 1);
    // The callback never read the "x", so the descriptor is still readable; the result is 0
    // because the host no longer polls it.
    EXPECT_EQ(host.pollOnce(20), 0);
    EXPECT_EQ(sp.calls, 1);
    EXPECT_EQ(host.socketCount(), 0u);
    // The descriptor is still open: the host did not close it.
    EXPECT_EQ(write(sp.fd[1], "y", 1), 1);
    close(sp.fd[0]);
    close(sp.fd[1]);
}

TEST(TrellidHost, PortChannelCountersAreTheSumOfItsMembers) {
    trellid::Host host;
    TRAdaptor* lag = host.addAdaptor("bond0", 100);
    TRAdaptor* m1 = host.addAdaptor("eth1", 10, TR_NIO_BOND_SLAVE);
    TRAdaptor* m2 = host.addAdaptor("eth2", 11, TR_NIO_BOND_SLAVE);
    // 100 is the index bond0 was added with, which ties both members to it.
    m1->nio->lacp.attachedAggID = m2->nio->lacp.attachedAggID = 100;
    TRIOCounters c{};
    TRIOCountersExtra e{};
    c.bytes_in = 1000;
    c.pkts_in = 0xFFFFFFF0u;
    accumulateNioCounters(host.record(), m1, &c, &e);
    // As a 32-bit difference, 0x10 - 0xFFFFFFF0 is 0x20.
    c.pkts_in = 0x10;  // wrapped: 0x20 more
    accumulateNioCounters(host.record(), m1, &c, &e);
    c.bytes_in = 5;
    accumulateNioCounters(host.record(), m2, &c, &e);
    // The expected sum is 32-bit arithmetic too and wraps to 0x10.
    EXPECT_EQ(m1->nio->nio.pkts_in, 0xFFFFFFF0u + 0x20u);
    accumulateNioCounters(host.record(), lag, nullptr, nullptr);
    // 1000 from eth1, whose bytes_in did not change in its second reading, plus 5 from eth2.
    EXPECT_EQ(lag->nio->nio.bytes_in, 1005u);
    EXPECT_EQ(adaptorByIndex(host.record(), 11), m2);
    EXPECT_EQ(adaptorByIndex(host.record(), 12), nullptr);
    // One entry for each of the four calls; the last, for bond0, passed no counters.
    ASSERT_EQ(host.rec().accumulations.size(), 4u);
    EXPECT_FALSE(host.rec().accumulations.back().withCounters);
}

}  // namespace
