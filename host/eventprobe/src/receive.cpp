/*
 * Subscribes, then writes each received event as one line to the output until a count is reached
 * or, in send-and-receive mode, a time-out comes after the sender has finished. Any other receive
 * error or a malformed event ends the program through fail.
 */
#include <cerrno>
#include <cstdio>

#include "eventprobe.h"

namespace eventprobe {

namespace {

constexpr int kTimeoutMs = 2000;
// The event_receive result that the loop takes as a quiet period and not as a failure.
constexpr int kTimedOut = 11;

}  // namespace

void do_receive(const ReceiveOptions& options) {
    FILE* out = stdout;
    if (!options.outputFile.empty()) {
        // Mode "w" empties an existing file. If the open fails, out stays stdout.
        FILE* f = std::fopen(options.outputFile.c_str(), "w");
        if (f) {
            out = f;
            std::printf("outfile=%s set\n", options.outputFile.c_str());
        }
    }
    const auto* sources = options.sources.empty() ? nullptr : &options.sources;
    vobs::event_handle_t handle = vobs::events_init_subscriber(options.useCache, kTimeoutMs, sources);
    std::printf("Subscribed with use_cache=%d timeout=%d filter %s\n", options.useCache ? 1 : 0, kTimeoutMs,
                sources ? "non-empty" : "empty");
    std::fflush(stdout);
    if (!handle) fail("do_receive", 107, "Failed to get subscriber handle");
    // Comes after the handle check, so the waiting sender is released only once a subscriber
    // exists.
    if (options.subscribed) options.subscribed();

    int received = 0, missed = 0;
    for (;;) {
        vobs::event_receive_op_t evt;
        int rc = vobs::event_receive(handle, evt);
        if (rc == kTimedOut) {
            // Without senderDone, as in receive-only mode, a time-out just starts the next wait.
            if (options.senderDone && options.senderDone->load()) break;
            continue;
        }
        if (rc != 0) {
            char text[80];
            std::snprintf(text, sizeof(text), "Failed to receive rc=%d index=%d\n", rc, received);
            fail("do_receive", 115, text);
        }
        if (evt.key.empty()) fail("do_receive", 119, "received EMPTY key");
        if (evt.publish_epoch_ms <= 0) fail("do_receive", 121, "publish_epoch_ms uninitialized");
        missed += static_cast<int>(evt.missed_cnt);
        std::string line = eventLine(evt.key, evt.params) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
        // Flushed per event because fail ends the process without flushing open files.
        std::fflush(out);
        received++;
        if (received % 2 == 0) std::printf("Received index %d\n", received);
        // Zero or a negative n never matches, so the count then sets no limit.
        if (options.n > 0 && received == options.n) break;
    }
    vobs::events_deinit_subscriber(handle);
    // stdout must stay open for the total printed next.
    if (out != stdout) std::fclose(out);
    std::printf("Total received = %d missed = %dfile:%s\n", received, missed,
                options.outputFile.empty() ? "STDOUT" : options.outputFile.c_str());
}

}  // namespace eventprobe
