// eventprobe: publishes events from a file (or one built-in event) and
// receives events into a file through the events API.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vobs/events.h"

namespace eventprobe {

// Prints "Failed here <function>:<place> errno:<e> zerrno:<z> <text>" and
// ends the program with status 255, whichever thread calls it.
[[noreturn]] void fail(const char* function, int place, const std::string& text);

struct Event {
    std::string tag;
    vobs::event_params_t params;
};

// The events of an input file, one JSON object a line, and their common
// source; a bad line fails the program (do_send's places).
std::vector<Event> readEvents(const std::string& path, std::string& source);

// "{{key,value}, {key,value}}" in ascending key order.
std::string mapText(const vobs::event_params_t& map);
// The output line of one received event, without its line break.
std::string eventLine(const std::string& key, const vobs::event_params_t& params);

// Publishes the input file's events (or the built-in one) n times in turn
// (0: for ever, negative: none), pausing pauseMs between them.
void do_send(const std::string& inputFile, int n, int pauseMs);

struct ReceiveOptions {
    std::vector<std::string> sources;
    std::string outputFile;
    int n = 0;  // stop after n events when positive
    bool useCache = false;
    // Send-and-receive mode: told once the subscriber is up, and ends the
    // receiver at the first time-out after it is set.
    std::function<void()> subscribed;
    const std::atomic<bool>* senderDone = nullptr;
};

void do_receive(const ReceiveOptions& options);

}  // namespace eventprobe
