/*
 * Publishes the loaded events in rotation through one publisher handle, which is opened after the
 * input has been read because it needs the source.
 */
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "eventprobe.h"

namespace eventprobe {

namespace {

void pause(int ms) {
    // 1500 ms becomes 1 s and 500000000 ns. On a signal nanosleep stores the remaining time in
    // left, so the retry sleeps only the rest.
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void do_send(const std::string& inputFile, int n, int pauseMs) {
    std::string source;
    std::vector<Event> events;
    if (!inputFile.empty()) events = readEvents(inputFile, source);
    // Also covers an input file without lines; source is then still empty. A non-empty list keeps
    // the modulo below valid.
    if (events.empty()) events.push_back({"test-tag", {{"param1", "foo"}, {"param2", "bar"}}});

    vobs::event_handle_t handle = vobs::events_init_publisher(source);
    if (!handle) fail("do_send", 206, "failed to init publisher");
    int sent = 0;
    if (n >= 0) {
        // Wraps around the list: three events with n=5 go out as 0, 1, 2, 0, 1.
        for (size_t i = 0;; i = (i + 1) % events.size()) {
            int k = sent + 1;
            if (k % 2 == 0) std::printf("Sending index %d\n", k);
            int rc = vobs::event_publish(handle, events[i].tag, &events[i].params);
            if (rc != 0) {
                char text[80];
                std::snprintf(text, sizeof(text), "Failed to publish index=%d rc=%d", k, rc);
                fail("do_send", 220, text);
            }
            sent = k;
            if (n != 0 && sent == n) break;
            if (pauseMs > 0) pause(pauseMs);
        }
    }
    vobs::events_deinit_publisher(handle);
    std::printf("Sent %d events\n", sent);
}

}  // namespace eventprobe
