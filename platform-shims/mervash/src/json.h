/*
 * Parses text into a tree of Value nodes and writes strings back in the same form. A Parser moves
 * one cursor over the input: parseValue picks a branch by the first character and calls itself for
 * nested values, while parseString reads keys and scalars. Whitespace is not skipped, and numbers
 * and booleans have no bare form. Malformed input ends in fail, which throws std::invalid_argument
 * with the whole text quoted. Readers then walk the tree with member, str and expectObject, which
 * report errors the same way.
 */
#pragma once

// The small JSON subset of the text forms: objects, arrays, strings and null.
// Every scalar is a string, so keys built from entries are byte-stable.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mervash {
namespace json {

// kind tells which field counts: str for String, members in text order for Object, items for
// Array. A fresh Value is Null; parseValue appends such a child and then fills it in place.
struct Value {
    enum Kind { String, Object, Array, Null };
    Kind kind = Null;
    std::string str;
    std::vector<std::pair<std::string, Value>> members;
    std::vector<Value> items;
};

[[noreturn]] inline void fail(const std::string& what, const std::string& input) {
    throw std::invalid_argument(what + ": '" + input + "'");
}

// Keeps a reference to the text, not a copy, so the string must outlive the parser. m_pos is the
// next unread byte.
class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    Value parseDocument() {
        Value v;
        parseValue(v, 0);
        // The cursor must land exactly on the end, so even a trailing newline fails.
        if (m_pos != m_text.size()) fail("trailing characters in JSON", m_text);
        return v;
    }

private:
    // The outermost value has depth 0, so 17 nested arrays pass and the 18th, at depth 17, fails.
    // This bounds the recursion and so the stack use.
    static constexpr int MaxDepth = 16;

    void parseValue(Value& v, int depth) {
        if (depth > MaxDepth) fail("JSON nested too deeply", m_text);
        if (m_pos >= m_text.size()) fail("unexpected end of JSON", m_text);
        char c = m_text[m_pos];
        if (c == '"') {
            v.kind = Value::String;
            parseString(v.str);
        } else if (c == '{') {
            v.kind = Value::Object;
            ++m_pos;
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            // A comma must be followed by another member, so {"a":"1",} fails at the quote check.
            for (;;) {
                if (peek() != '"') fail("expected member name in JSON", m_text);
                std::string key;
                parseString(key);
                if (peek() != ':') fail("expected ':' in JSON", m_text);
                ++m_pos;
                // Names must be unique, or the member count in expectObject would prove nothing
                // about which members are present.
                for (const auto& m : v.members)
                    if (m.first == key) fail("duplicate member \"" + key + "\" in JSON", m_text);
                v.members.emplace_back(std::move(key), Value());
                // The reference from back() stays valid because the recursive call grows only the
                // child's own vectors.
                parseValue(v.members.back().second, depth + 1);
                // At the end of the text peek gives '\0', so m_pos may step one past the end here,
                // but fail follows at once.
                char n = peek();
                ++m_pos;
                if (n == '}') return;
                if (n != ',') fail("expected ',' or '}' in JSON", m_text);
            }
        } else if (c == '[') {
            v.kind = Value::Array;
            ++m_pos;
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            for (;;) {
                v.items.emplace_back();
                parseValue(v.items.back(), depth + 1);
                char n = peek();
                ++m_pos;
                if (n == ']') return;
                if (n != ',') fail("expected ',' or ']' in JSON", m_text);
            }
        } else if (m_text.compare(m_pos, 4, "null") == 0) {
            v.kind = Value::Null;
            m_pos += 4;
        } else {
            fail("unexpected character in JSON", m_text);
        }
    }

    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    static int hexval(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Expects m_pos on the opening quote and leaves it just past the closing one. The loop takes
    // over where the plain prefix ended and finds out why: quote, escape, control character or end
    // of text.
    void parseString(std::string& out) {
        ++m_pos;  // opening quote
        size_t start = m_pos;
        // Fast path: no escapes.
        while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\\' &&
               static_cast<unsigned char>(m_text[m_pos]) >= 0x20)
            ++m_pos;
        out.assign(m_text, start, m_pos - start);
        for (;;) {
            if (m_pos >= m_text.size()) fail("unterminated string in JSON", m_text);
            char c = m_text[m_pos++];
            if (c == '"') return;
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in JSON string", m_text);
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size()) fail("unterminated escape in JSON", m_text);
            char e = m_text[m_pos++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    if (m_pos + 4 > m_text.size()) fail("bad \\u escape in JSON", m_text);
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        int h = hexval(m_text[m_pos + i]);
                        if (h < 0) fail("bad \\u escape in JSON", m_text);
                        // For 001f, code goes 0, 0, 1, 31, and the single byte 0x1f is appended.
                        code = code * 16 + h;
                    }
                    m_pos += 4;
                    // Only single bytes occur in our texts.
                    if (code > 0xff || code == 0) fail("unsupported \\u escape in JSON", m_text);
                    out.push_back(static_cast<char>(code));
                    break;
                }
                default:
                    fail("bad escape in JSON", m_text);
            }
        }
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

inline Value parse(const std::string& text) { return Parser(text).parseDocument(); }

// Escapes the bytes that parseString would refuse or misread when raw. Without the unsigned cast,
// a byte such as 0xc3 would be negative where char is signed and would be taken for a control
// character.
inline void appendString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Access helpers that name the whole input in their errors.
inline const Value& member(const Value& obj, const char* name, const std::string& input) {
    // A value of another kind has no members and ends in the error below. The result refers into
    // obj and must not outlive it.
    for (const auto& m : obj.members)
        if (m.first == name) return m.second;
    fail(std::string("missing member \"") + name + "\"", input);
}

inline const std::string& str(const Value& obj, const char* name, const std::string& input) {
    const Value& v = member(obj, name, input);
    if (v.kind != Value::String) fail(std::string("member \"") + name + "\" is not a string", input);
    return v.str;
}

// Since parsed names are unique, a caller that expects 3 members and finds 3 different names knows
// that there is no unknown one.
inline void expectObject(const Value& v, size_t members, const std::string& input) {
    if (v.kind != Value::Object) fail("expected a JSON object", input);
    if (v.members.size() != members) fail("unexpected members in JSON object", input);
}

}  // namespace json
}  // namespace mervash
