/*
 * Loads the events that do_send publishes and renders the ones do_receive gets as text. Reading is
 * all or nothing: events are collected in file order, and the first bad line ends the program
 * through fail, so no partial list reaches the caller. The text side keeps no state and writes
 * keys and values unescaped.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "eventprobe.h"

namespace eventprobe {

namespace {

// Longer lines are refused rather than read whole into memory.
constexpr size_t kMaxLine = 64 * 1024;

}  // namespace

std::vector<Event> readEvents(const std::string& path, std::string& source) {
    std::ifstream in(path);
    if (!in) fail("do_send", 165, "cannot open input file " + path + ": " + std::strerror(errno));
    std::vector<Event> events;
    std::string line;
    int lineNo = 0;
    for (;;) {
        line.clear();
        char c;
        bool any = false;
        while (in.get(c) && c != '\n') {
            any = true;
            // Tested before the append, so a line of exactly 65536 bytes still passes and one more
            // byte fails.
            if (line.size() == kMaxLine)
                fail("do_send", 168, "line " + std::to_string(lineNo + 1) + " is longer than 65536 bytes");
            line.push_back(c);
        }
        // Stops only when the stream ends before giving a byte: a last line without a newline is
        // still parsed, while a blank line goes on and fails as invalid JSON.
        if (!any && !in) break;
        lineNo++;
        auto data = nlohmann::json::parse(line, nullptr, false);
        if (data.is_discarded()) fail("do_send", 170, "line " + std::to_string(lineNo) + " is not valid JSON");
        if (!data.is_object()) fail("do_send", 171, "Parsed data is not object");
        if (data.size() != 1) {
            char text[64];
            std::snprintf(text, sizeof(text), "string parse size = %d", static_cast<int>(data.size()));
            fail("do_send", 172, text);
        }
        const std::string& key = data.begin().key();
        auto colon = key.find(':');
        // Splits at the first colon: "a:b:c" gives source "a" and tag "b:c". A key without a colon
        // serves whole as both source and tag.
        std::string lineSource = key.substr(0, colon);
        if (events.empty()) {
            source = lineSource;
        } else if (lineSource != source) {
            fail("do_send", 178, "source:" + source + " read=" + lineSource);
        }
        const auto& params = data.begin().value();
        if (!params.is_object()) fail("do_send", 184, "Parsed params is not object");
        if (params.empty()) fail("do_send", 185, "Expect non empty params");
        Event ev;
        ev.tag = colon == std::string::npos ? key : key.substr(colon + 1);
        for (auto& [name, value] : params.items()) {
            if (!value.is_string()) fail("do_send", 186, "param " + name + " is not a string");
            ev.params[name] = value.get<std::string>();
        }
        events.push_back(std::move(ev));
    }
    return events;
}

std::string mapText(const vobs::event_params_t& map) {
    std::string text = "{";
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin()) text += ", ";
        text += "{" + it->first + "," + it->second + "}";
    }
    return text + "}";
}

// Nests one map text in another: key s:t with a=1 and b=2 gives {{s:t,{{a,1}, {b,2}}}}.
std::string eventLine(const std::string& key, const vobs::event_params_t& params) {
    return mapText({{key, mapText(params)}});
}

}  // namespace eventprobe
