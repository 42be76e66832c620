/*
 * Encodes field lists as JSON, reads structured script replies and runs the Lua scripts for the
 * table classes. Encoding and decoding each try a fast path for plain ASCII and fall back to the
 * JSON library, so both paths must agree on results. Pop replies pass from readPopReply through
 * ReplyFields, which checks their shape before any element is used. Scripts run by digest, and
 * runTableScript updates the caller's digest if it has to load the script again.
 */
#include "table_support.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "vobs/util.h"

namespace vobs::detail {

namespace {

// Field lists are mostly ASCII: such text is written and read here in one
// pass, byte for byte as the JSON library would. Anything else (other bytes,
// \u escapes, other values, errors) is left to the library, which also
// validates it.
bool plainAscii(const std::string& s) {
    // Unsigned matters: where char is signed, bytes from 0x80 up would be negative and pass the
    // test.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void appendQuoted(std::string& out, const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // The characters written as they stand go in one append.
        size_t run = i;
        while (run < n) {
            unsigned char c = s[run];
            if (c == '"' || c == '\\' || c < 0x20) break;
            run++;
        }
        // When nothing needed escaping, this single append copies the whole string.
        out.append(s, i, run - i);
        if (run == n) break;
        unsigned char c = s[run];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
        }
        i = run + 1;
    }
    out += '"';
}

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a JSON array of simple strings. False means "let the library decide", not "invalid", and
// out may then hold some items already, so the caller must discard it.
bool decodePlainStrings(std::string_view text, std::vector<std::string>& out) {
    size_t i = 0;
    const size_t n = text.size();
    auto skip = [&] {
        while (i < n && jsonSpace(text[i])) i++;
    };
    skip();
    if (i >= n || text[i] != '[') return false;
    i++;
    skip();
    if (i < n && text[i] == ']') {
        i++;
        skip();
        // Anything but white space after the closing bracket is left to the library.
        return i == n;
    }
    for (;;) {
        if (i >= n || text[i] != '"') return false;
        i++;
        std::string item;
        for (;;) {
            size_t run = i;
            while (run < n) {
                // Stops at the closing quote, an escape, a control character or a non-ASCII byte;
                // the last two end the fast path below.
                unsigned char c = text[run];
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                run++;
            }
            item.append(text.data() + i, run - i);
            i = run;
            if (i >= n) return false;
            unsigned char c = text[i];
            if (c == '"') {
                i++;
                break;
            }
            // Also covers a backslash as the very last byte, so that text[i + 1] below stays
            // inside the text.
            if (c != '\\' || i + 1 >= n) return false;
            switch (text[i + 1]) {
                case '"':
                    item += '"';
                    break;
                case '\\':
                    item += '\\';
                    break;
                case '/':
                    item += '/';
                    break;
                case 'b':
                    item += '\b';
                    break;
                case 'f':
                    item += '\f';
                    break;
                case 'n':
                    item += '\n';
                    break;
                case 'r':
                    item += '\r';
                    break;
                case 't':
                    item += '\t';
                    break;
                default:
                    return false;
            }
            i += 2;
        }
        out.push_back(std::move(item));
        skip();
        if (i >= n) return false;
        if (text[i] == ']') {
            i++;
            skip();
            return i == n;
        }
        if (text[i] != ',') return false;
        i++;
        // The loop now expects a string, so a trailing comma as in ["a",] returns false and the
        // library rejects it.
        skip();
    }
}

}  // namespace

namespace {

// The pairs head (when given), then values.
std::string encodePairs(const FieldValueTuple* head, const std::vector<FieldValueTuple>& values) {
    bool plain = !head || (plainAscii(head->first) && plainAscii(head->second));
    // Two brackets, plus four quotes and two commas per pair. The pair a=1 reserves 2 + 1 + 1 + 6
    // = 10 bytes for the 9 of ["a","1"]. Escapes may need more, in which case the string grows.
    size_t size = 2 + (head ? head->first.size() + head->second.size() + 6 : 0);
    for (const auto& fv : values) {
        plain = plain && plainAscii(fv.first) && plainAscii(fv.second);
        size += fv.first.size() + fv.second.size() + 6;
    }
    if (plain) {
        std::string out;
        out.reserve(size);
        out += '[';
        auto append = [&](const FieldValueTuple& fv) {
            // Longer than the opening bracket means a pair has been written, so a comma is due.
            if (out.size() > 1) out += ',';
            appendQuoted(out, fv.first);
            out += ',';
            appendQuoted(out, fv.second);
        };
        if (head) append(*head);
        for (const auto& fv : values) append(fv);
        out += ']';
        return out;
    }
    nlohmann::json arr = nlohmann::json::array();
    if (head) {
        arr.push_back(head->first);
        arr.push_back(head->second);
    }
    for (auto& fv : values) {
        arr.push_back(fv.first);
        arr.push_back(fv.second);
    }
    try {
        // dump throws on invalid UTF-8; callers get a RedisError instead of the library's own
        // type.
        return arr.dump();
    } catch (const std::exception& e) {
        throw RedisError(std::string("field/value pairs are not valid UTF-8 text: ") + e.what());
    }
}

}  // namespace

std::string encodeFieldValues(const std::vector<FieldValueTuple>& values) { return encodePairs(nullptr, values); }

std::string encodeFieldValues(const FieldValueTuple& head, const std::vector<FieldValueTuple>& values) {
    return encodePairs(&head, values);
}

std::vector<FieldValueTuple> decodeFieldValues(std::string_view text) {
    std::vector<std::string> items;
    if (decodePlainStrings(text, items)) {
        // The text was sound JSON but has a field without a value, so the library is not tried.
        if (items.size() % 2) throw RedisError("malformed field/value list: " + std::string(text));
        std::vector<FieldValueTuple> out;
        out.reserve(items.size() / 2);
        for (size_t i = 0; i < items.size(); i += 2) out.emplace_back(std::move(items[i]), std::move(items[i + 1]));
        return out;
    }
    // parse throws the library's own exception type, as get does below for an element that is not
    // a string. Callers should therefore catch std::exception, as ConsumerTable::pops does.
    auto arr = nlohmann::json::parse(text.begin(), text.end());
    if (!arr.is_array() || arr.size() % 2) throw RedisError("malformed field/value list: " + std::string(text));
    std::vector<FieldValueTuple> out;
    for (size_t i = 0; i < arr.size(); i += 2)
        out.emplace_back(arr[i].get<std::string>(), arr[i + 1].get<std::string>());
    return out;
}

// Escapes glob characters so a prefix matches only itself.
std::string globEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        // For example, a[1]* becomes a\[1\]\*.
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

long long countOf(DBConnector* db, const char* cmd, const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{cmd, key});
    RedisReply r(db, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

// Neither the reply nor the names are copied, so both must outlive this object; string literals do
// for the names. A null reply is refused here, so the getters need not test for it.
ReplyFields::ReplyFields(const redisReply* reply, std::initializer_list<const char*> names, const std::string& what)
    : m_reply(reply), m_names(names), m_what(what) {
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != m_names.size())
        throw RedisError("malformed reply from " + what + ": expected an array of " + std::to_string(m_names.size()) +
                         " elements, got " + RedisReply::to_string(reply));
}

const redisReply* ReplyFields::get(const char* name) const {
    for (size_t i = 0; i < m_names.size(); i++)
        if (std::strcmp(m_names[i], name) == 0) return m_reply->element[i];
    // Reached when the caller asks for a name it did not list in the constructor.
    throw RedisError("reply from " + m_what + " has no element " + name);
}

std::string ReplyFields::textOf(const redisReply* r) {
    // The stored length is used, so values containing zero bytes stay whole.
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) return std::string(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return "";
}

std::string ReplyFields::text(const char* name) const { return textOf(get(name)); }

long long ReplyFields::integer(const char* name) const {
    const redisReply* r = get(name);
    if (r->type != REDIS_REPLY_INTEGER)
        throw RedisError("reply from " + m_what + ": " + name + " is not an integer: " + RedisReply::to_string(r));
    return r->integer;
}

std::vector<FieldValueTuple> ReplyFields::pairs(const char* name) const {
    const redisReply* arr = get(name);
    std::vector<FieldValueTuple> out;
    // A reply of another type gives no pairs instead of an error.
    if (arr->type != REDIS_REPLY_ARRAY) return out;
    // The i + 1 bound drops a last field that has no value.
    for (size_t i = 0; i + 1 < arr->elements; i += 2)
        out.emplace_back(textOf(arr->element[i]), textOf(arr->element[i + 1]));
    return out;
}

long long readPopReply(const RedisReply& reply, const std::string& script,
                       const std::function<void(const ReplyFields& entry)>& each) {
    ReplyFields top(reply.getContext(), {"entries", "left"}, script);
    const redisReply* entries = top.get("entries");
    if (entries->type != REDIS_REPLY_ARRAY) throw RedisError("malformed reply from " + script + ": entries");
    // An exception from each, or a malformed entry, ends the loop; entries before it have already
    // been delivered.
    for (size_t i = 0; i < entries->elements; i++)
        each(ReplyFields(entries->element[i], {"key", "op", "fields"}, script));
    // Checked last, so a count that is not an integer throws after all entries were passed on.
    return top.integer("left");
}

std::string loadTableScript(DBConnector* db, const char* fileName) {
    return loadRedisScript(db, loadLuaScript(fileName));
}

std::unique_ptr<RedisReply> runTableScript(DBConnector* db, std::string& sha, const char* fileName,
                                           const std::vector<std::string>& keys, const std::vector<std::string>& args) {
    // The command refers to the arguments instead of copying them: a pushed
    // request's field list can be large.
    const std::string count = std::to_string(keys.size());
    // These are bare pointers into sha, count, keys and args, which must stay unchanged until the
    // command has been sent.
    std::vector<const char*> argv{"EVALSHA", sha.data(), count.data()};
    // 7 is the length of "EVALSHA"; explicit lengths let arguments contain zero bytes.
    std::vector<size_t> lens{7, sha.size(), count.size()};
    for (const auto* list : {&keys, &args})
        for (const auto& a : *list) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
    // Builds the command from argv at the time of the call, so the second run picks up the new
    // digest.
    auto run = [&] {
        RedisCommand c;
        c.formatArgv(int(argv.size()), argv.data(), lens.data());
        return std::make_unique<RedisReply>(db, c);
    };
    try {
        return run();
    } catch (const RedisError& e) {
        // NOSCRIPT means the script never started, so running it again cannot apply a change
        // twice. Other errors go to the caller.
        if (std::string(e.what()).find("NOSCRIPT") == std::string::npos) throw;
    }
    // sha is the caller's member, so later calls use the new digest directly.
    sha = loadTableScript(db, fileName);
    // The assignment may have moved the string's buffer, so pointer and length are taken again.
    argv[1] = sha.data();
    lens[1] = sha.size();
    // A second failure, NOSCRIPT included, is not caught.
    return run();
}

}  // namespace vobs::detail
