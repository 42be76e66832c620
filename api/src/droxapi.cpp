// Converters between service-API table names, type URLs, protobuf binary and
// JSON. Every message type is reached through the generated descriptor pool,
// in which the schema files of this library register themselves at load.

#include "droxapi/droxapi.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace pb = google::protobuf;

namespace {

// Built while the library loads, after the generated files of this library
// have registered their descriptors; shared read-only by every call.
const std::string kTypeUrlPrefix = "zuvex";
const std::unique_ptr<pb::util::TypeResolver> kTypeResolver(
    pb::util::NewTypeResolverForDescriptorPool(kTypeUrlPrefix, pb::DescriptorPool::generated_pool()));

constexpr std::string_view kTableSuffix = "_TABLE";

// A table entry is small; a first arena block on the stack spares most calls
// any heap allocation for the message itself.
constexpr size_t kArenaFirstBlock = 4096;

pb::ArenaOptions arenaOptions(char* block) {
    pb::ArenaOptions options;
    options.initial_block = block;
    options.initial_block_size = kArenaFirstBlock;
    return options;
}

// Matches "^([^_]*)_(.+)_TABLE$" (ECMAScript, full match) by hand. A
// backtracking regex engine recurses per character and overflows the stack on
// long names; this scan is linear and uses no recursion.
// Group 1 cannot hold '_', so it always ends at the first underscore; the
// greedy group 2 then takes everything up to the final "_TABLE" and, like
// ECMAScript's '.', must hold no line feed or carriage return.
bool splitTableName(std::string_view name, std::string_view& group1, std::string_view& group2) {
    const size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) {
        return false;
    }
    const size_t restBegin = underscore + 1;
    if (name.size() < restBegin + 1 + kTableSuffix.size()) {
        return false;
    }
    const size_t restEnd = name.size() - kTableSuffix.size();
    if (name.substr(restEnd) != kTableSuffix) {
        return false;
    }
    group1 = name.substr(0, underscore);
    group2 = name.substr(restBegin, restEnd - restBegin);
    return group2.find_first_of("\n\r") == std::string_view::npos;
}

char lowerByte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

char upperByte(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

const pb::util::JsonPrintOptions& printOptions() {
    static const pb::util::JsonPrintOptions options = [] {
        pb::util::JsonPrintOptions o;
        o.add_whitespace = true;
        o.always_print_primitive_fields = true;
        o.always_print_enums_as_ints = false;
        o.preserve_proto_field_names = true;
        return o;
    }();
    return options;
}

const pb::util::JsonParseOptions& parseOptions() {
    static const pb::util::JsonParseOptions options = [] {
        pb::util::JsonParseOptions o;
        o.ignore_unknown_fields = false;
        o.case_insensitive_enum_parsing = true;
        return o;
    }();
    return options;
}

// The generated prototype of the message that `typeUrl` names. An unknown type
// fails with the resolver's own status text.
const pb::Message& prototypeFor(const std::string& typeUrl) {
    const std::string fullName = typeUrl.substr(kTypeUrlPrefix.size() + 1);
    const pb::Descriptor* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    const pb::Message* prototype =
        descriptor ? pb::MessageFactory::generated_factory()->GetPrototype(descriptor) : nullptr;
    if (prototype == nullptr) {
        pb::Type type;
        const auto status = kTypeResolver->ResolveMessageType(typeUrl, &type);
        throw std::runtime_error(status.ok() ? "Unknown message type: " + typeUrl : std::string(status.message()));
    }
    return *prototype;
}

// Runs `convert(typeUrl, message)` on an empty message of the table's type, on
// an arena whose first block is on this stack frame.
template <typename Convert>
std::string convertThrough(const std::string& tableName, Convert&& convert) {
    const std::string typeUrl = drox::TableNameToTypeUrl(tableName);
    const pb::Message& prototype = prototypeFor(typeUrl);
    alignas(std::max_align_t) char block[kArenaFirstBlock];
    pb::Arena arena(arenaOptions(block));
    return convert(typeUrl, *prototype.New(&arena));
}

// A failed conversion status becomes the exception the API reports.
template <typename Status>
void throwUnlessOk(const Status& status) {
    if (!status.ok()) {
        throw std::runtime_error(std::string(status.message()));
    }
}

}  // namespace

namespace drox {

std::string TableNameToTypeUrl(const std::string& tableName) {
    std::string_view group1;
    std::string_view group2;
    if (!splitTableName(tableName, group1, group2)) {
        throw std::runtime_error("Invalid table name: " + tableName);
    }

    std::string url;
    url.reserve(kTypeUrlPrefix.size() + group1.size() + 2 * group2.size() + 4);
    url += kTypeUrlPrefix;
    url += '/';
    for (char c : group1) {
        url += lowerByte(c);
    }
    url += '.';
    for (char c : group2) {
        url += lowerByte(c);
    }
    url += '.';
    bool capital = true;
    for (char c : group2) {
        if (c == '_') {
            capital = true;
        } else if (capital) {
            url += upperByte(c);
            capital = false;
        } else {
            url += lowerByte(c);
        }
    }
    return url;
}

std::string PbBinaryToJsonString(const std::string& tableName, const std::string& pbBinary) {
    return convertThrough(tableName, [&](const std::string& typeUrl, pb::Message& message) {
        // Parse first: the stream transcoder alone prints garbage for truncated
        // or non-UTF-8 input and for repeated singular fields. The canonical
        // re-encoding is what gets printed.
        if (!message.ParseFromString(pbBinary)) {
            throw std::runtime_error("Invalid protobuf binary for " + message.GetDescriptor()->full_name());
        }
        std::string canonical;
        message.SerializeToString(&canonical);

        std::string json;
        throwUnlessOk(pb::util::BinaryToJsonString(kTypeResolver.get(), typeUrl, canonical, &json, printOptions()));
        return json;
    });
}

std::string JsonStringToPbBinary(const std::string& tableName, const std::string& json) {
    return convertThrough(tableName, [&](const std::string&, pb::Message& message) {
        // Through the generated message, so well-known types (Timestamp) read back
        // as printed and invalid UTF-8 in a string is refused.
        throwUnlessOk(pb::util::JsonStringToMessage(json, &message, parseOptions()));
        std::string binary;
        if (!message.SerializeToString(&binary)) {
            throw std::runtime_error("Failed to serialise " + message.GetDescriptor()->full_name());
        }
        return binary;
    });
}

}  // namespace drox

namespace {

std::string requireText(const char* text, const char* what) {
    if (text == nullptr) {
        throw std::invalid_argument(std::string("null ") + what);
    }
    return std::string(text);
}

// Copies `n` bytes of `result` (its NUL included when `n` exceeds its size)
// when the caller's buffer can take them; returns `n` either way.
size_t copyOut(const std::string& result, size_t n, char* out, size_t outSize) {
    if (out != nullptr && outSize >= n) {
        std::memcpy(out, result.c_str(), n);
    }
    return n;
}

template <typename Convert>
size_t guarded(Convert&& convert) noexcept {
    try {
        return convert();
    } catch (...) {
        return DROXAPI_FAILURE;
    }
}

}  // namespace

extern "C" {

size_t TableNameToTypeUrl(const char* tableName, char* out, size_t outSize) {
    return guarded([&] {
        const std::string url = drox::TableNameToTypeUrl(requireText(tableName, "table name"));
        return copyOut(url, url.size() + 1, out, outSize);
    });
}

size_t PbBinaryToJsonString(const char* tableName, const char* pbBinary, size_t pbLength, char* out, size_t outSize) {
    return guarded([&] {
        const std::string table = requireText(tableName, "table name");
        if (pbBinary == nullptr && pbLength != 0) {
            throw std::invalid_argument("null binary with non-zero length");
        }
        const std::string binary = pbLength == 0 ? std::string() : std::string(pbBinary, pbLength);
        const std::string json = drox::PbBinaryToJsonString(table, binary);
        return copyOut(json, json.size() + 1, out, outSize);
    });
}

size_t JsonStringToPbBinary(const char* tableName, const char* json, char* out, size_t outSize) {
    return guarded([&] {
        const std::string table = requireText(tableName, "table name");
        const std::string binary = drox::JsonStringToPbBinary(table, requireText(json, "JSON text"));
        return copyOut(binary, binary.size(), out, outSize);
    });
}

}  // extern "C"
