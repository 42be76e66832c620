// The C functions: the buffer protocol, binaries with NUL bytes, null inputs,
// and arbitrary bytes fed to the converters.

#include "fill_message.h"

#include "droxapi/droxapi.h"
#include "tunnel.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <random>

namespace pb = google::protobuf;

namespace {

// Buffers start out full of this byte, so any write that should not have happened shows up as a
// change.
constexpr char kSentinel = '#';

// A binary with NUL bytes inside: an endpoint 0.0.0.0 and a vni.
std::string tunnelWithNuls() {
    // The zero address is still encoded, which is what puts NUL bytes into the binary;
    // BinaryToJsonBufferProtocolWithNulBytes asserts that they are there. The value 300 takes two
    // varint bytes, 0xac 0x02.
    drox::tunnel::Tunnel tunnel;
    tunnel.add_endpoints()->set_ipv4(0);
    tunnel.set_vni(300);
    return tunnel.SerializeAsString();
}

// Runs `call` with buffers of every interesting size and checks the protocol
// against the expected result (text results carry their NUL).
void checkBufferProtocol(const std::function<size_t(char*, size_t)>& call, const std::string& expected) {
    // A text caller passes its JSON with a NUL appended, so n counts the terminator; a binary
    // caller passes the bare bytes. A null buffer only asks for the size, even when the size
    // passed with it would be large enough.
    const size_t n = expected.size();
    EXPECT_EQ(call(nullptr, 0), n);
    EXPECT_EQ(call(nullptr, n + 10), n);

    // The 16 spare bytes behind n keep an overrun inside the allocation, where the sentinel check
    // can see it.
    std::string buffer(n + 16, kSentinel);
    // With an empty result n - 1 would wrap to SIZE_MAX and claim a huge buffer, so the too-small
    // case is skipped.
    if (n > 0) {
        EXPECT_EQ(call(buffer.data(), n - 1), n);
        EXPECT_EQ(buffer, std::string(n + 16, kSentinel)) << "too small a buffer is left alone";
    }
    EXPECT_EQ(call(buffer.data(), n), n);
    EXPECT_EQ(buffer.substr(0, n), expected);
    EXPECT_EQ(buffer.substr(n), std::string(16, kSentinel));

    // Refilled because the exact-size call left the expected bytes behind; without this, a call
    // that wrote nothing would still pass.
    buffer.assign(n + 16, kSentinel);
    EXPECT_EQ(call(buffer.data(), buffer.size()), n);
    EXPECT_EQ(buffer.substr(0, n), expected);
    EXPECT_EQ(buffer.substr(n), std::string(16, kSentinel)) << "nothing written past the result";
}

}  // namespace

// Unqualified names here are the C functions, and those under drox:: are the C++ ones. The C++
// result serves as the expected value for the C call.
TEST(CApi, BinaryToJsonBufferProtocolWithNulBytes) {
    const std::string binary = tunnelWithNuls();
    ASSERT_NE(binary.find('\0'), std::string::npos);
    const std::string json = drox::PbBinaryToJsonString("DROX_TUNNEL_TABLE", binary);
    checkBufferProtocol(
        [&](char* out, size_t size) {
            return PbBinaryToJsonString("DROX_TUNNEL_TABLE", binary.data(), binary.size(), out, size);
        },
        json + '\0');
    EXPECT_NE(json.find("\"vni\": 300"), std::string::npos) << "the length, not a NUL, ends the input";
}

TEST(CApi, JsonToBinaryBufferProtocol) {
    const std::string binary = tunnelWithNuls();
    const std::string json = drox::PbBinaryToJsonString("DROX_TUNNEL_TABLE", binary);
    checkBufferProtocol(
        [&](char* out, size_t size) { return JsonStringToPbBinary("DROX_TUNNEL_TABLE", json.c_str(), out, size); },
        binary);

    // All defaults: a valid zero size, and nothing copied.
    std::string buffer(8, kSentinel);
    // Zero bytes are needed, so this eight-byte buffer is large enough and the copy runs with
    // length 0. The return value 0 is a success, distinct from DROXAPI_FAILURE.
    EXPECT_EQ(JsonStringToPbBinary("DROX_TUNNEL_TABLE", "{}", buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(buffer, std::string(8, kSentinel));
}

TEST(CApi, EmptyBinaryMayBeNull) {
    const std::string json = drox::PbBinaryToJsonString("DROX_ACL_IN_TABLE", "");
    // The default JSON of this table is 51 characters, so the call reports 52 with the NUL.
    EXPECT_EQ(PbBinaryToJsonString("DROX_ACL_IN_TABLE", nullptr, 0, nullptr, 0), json.size() + 1);
}

// Each case runs once with a roomy buffer and once as a size query, because a caller that asks for
// the size first must already learn of the failure there. "DROX_TABLE" is a bad name because
// nothing is left between the first underscore and the suffix.
TEST(CApi, FailuresWriteNothingAndReturnTheFailureSignal) {
    const std::string binary = tunnelWithNuls();
    const struct {
        const char* what;
        std::function<size_t(char*, size_t)> call;
    } cases[] = {
        {"bad table name", [](char* o, size_t s) { return TableNameToTypeUrl("DROX_TABLE", o, s); }},
        {"null table name", [](char* o, size_t s) { return TableNameToTypeUrl(nullptr, o, s); }},
        {"unknown type",
         [&](char* o, size_t s) {
             // This name splits correctly and gives drox.types.Types, so the failure comes from
             // the type lookup and not from the name check.
             return PbBinaryToJsonString("DROX_TYPES_TABLE", binary.data(), binary.size(), o, s);
         }},
        {"null table for binary",
         [&](char* o, size_t s) { return PbBinaryToJsonString(nullptr, binary.data(), binary.size(), o, s); }},
        {"null binary with a length",
         [](char* o, size_t s) { return PbBinaryToJsonString("DROX_TUNNEL_TABLE", nullptr, 3, o, s); }},
        {"truncated binary",
         [&](char* o, size_t s) {
             return PbBinaryToJsonString("DROX_TUNNEL_TABLE", binary.data(), binary.size() - 1, o, s);
         }},
        {"null JSON", [](char* o, size_t s) { return JsonStringToPbBinary("DROX_TUNNEL_TABLE", nullptr, o, s); }},
        {"null table for JSON", [](char* o, size_t s) { return JsonStringToPbBinary(nullptr, "{}", o, s); }},
        {"unknown field",
         [](char* o, size_t s) { return JsonStringToPbBinary("DROX_TUNNEL_TABLE", "{\"x\": 1}", o, s); }},
        {"not JSON", [](char* o, size_t s) { return JsonStringToPbBinary("DROX_TUNNEL_TABLE", "nope", o, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 256 bytes leave room for a short result, so an untouched buffer cannot be put down to
        // lack of space.
        std::string buffer(256, kSentinel);
        EXPECT_EQ(c.call(buffer.data(), buffer.size()), DROXAPI_FAILURE);
        EXPECT_EQ(c.call(nullptr, 0), DROXAPI_FAILURE);
        EXPECT_EQ(buffer, std::string(256, kSentinel));
    }
}

// Arbitrary bytes, and valid encodings with bytes flipped, either convert or
// fail cleanly; whatever converts reads back from its own JSON.
TEST(CApi, ArbitraryBytesConvertOrFailCleanly) {
    pb::LogSilencer silence;  // invalid UTF-8 is logged by the runtime on every hit
    const char* tables[] = {"DROX_ACL_RULE_TABLE",       "DROX_ENI_TABLE",          "DROX_ROUTE_TABLE",
                            "DROX_HA_SCOPE_STATE_TABLE", "DROX_VNET_MAPPING_TABLE", "DROX_ROUTE_TYPE_TABLE",
                            "DROX_HA_SET_TABLE",         "DROX_TUNNEL_TABLE"};
    std::vector<std::string> seeds;
    for (const char* table : tables) {
        const std::string url = drox::TableNameToTypeUrl(table);
        // The first six characters of the URL are "zuvex/"; the descriptor pool wants the bare
        // full name, such as drox.eni.Eni.
        const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(url.substr(6));
        ASSERT_NE(d, nullptr);
        std::unique_ptr<pb::Message> m(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
        droxtest::fillMessage(*m, {});
        seeds.push_back(m->SerializeAsString());
    }

    // The fixed seed makes every run use the same inputs, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<char> out(1 << 16);
    int converted = 0;
    for (int i = 0; i < 30000; ++i) {
        const size_t which = i % std::size(tables);
        std::string input;
        // Even rounds use 0 to 47 random bytes. Odd rounds damage a valid encoding, which gets
        // deeper into the parser than noise usually does.
        if (i % 2 == 0) {
            input.resize(random() % 48);
            for (char& c : input) {
                c = static_cast<char>(random());
            }
        } else {
            input = seeds[which];
            for (int flips = 1 + random() % 3; flips > 0; --flips) {
                input[random() % input.size()] = static_cast<char>(random());
            }
            // Drops 0 to 3 bytes from the end, so some inputs are truncated as well. Both this and
            // the modulo above rely on the seeds not being tiny.
            input.resize(input.size() - random() % 4);
        }
        const size_t n = PbBinaryToJsonString(tables[which], input.data(), input.size(), out.data(), out.size());
        if (n == DROXAPI_FAILURE) {
            // The C and C++ entry points must agree on which inputs are refused.
            EXPECT_THROW(drox::PbBinaryToJsonString(tables[which], input), std::runtime_error);
            continue;
        }
        ++converted;
        // Had the result been larger than the buffer, nothing would have been copied and the
        // checks below would read stale bytes.
        ASSERT_LE(n, out.size());
        ASSERT_EQ(out[n - 1], '\0');
        const std::string json(out.data(), n - 1);
        const std::string binary = drox::JsonStringToPbBinary(tables[which], json);
        // JSON is compared rather than the input bytes, since a damaged input may parse without
        // being in canonical form or may carry unknown fields that the JSON drops.
        ASSERT_EQ(drox::PbBinaryToJsonString(tables[which], binary), json);
    }
    // Keeps the test from passing merely because nearly every input was refused.
    EXPECT_GT(converted, 100);
}
