/*
 * Command-line entry of the probe: options are parsed into a bit mask that selects sending,
 * receiving or both, and the run ends with status 0, or 255 on failure. With both, the receiver
 * runs on its own thread while the main thread sends; a condition variable holds back the first
 * event until the subscriber is up, and an atomic flag tells the receiver that sending is over.
 * The shared exit path for errors on either thread is here too.
 */
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "eventprobe.h"

namespace eventprobe {

// errno is saved first because printf may change it. _Exit flushes no stdio buffers, so stdout is
// flushed by hand or the message could be lost.
void fail(const char* function, int place, const std::string& text) {
    int err = errno;
    std::printf("Failed here %s:%d errno:%d zerrno:%d %s\n", function, place, err, zmq_errno(), text.c_str());
    std::fflush(stdout);
    // Another thread may still be running: end without unwinding it.
    std::_Exit(255);
}

namespace {

void usage(const char* program) {
    std::printf(
        "Usage: %s [-s] [-r] [-n count] [-p ms] [-i file] [-o file] [-f sources] [-c]\n"
        "  -s          send events (from -i, else one built-in event)\n"
        "  -r          receive events (-s -r: both, receiving on a thread)\n"
        "  -n count    events to send, or to receive with -r alone; 0: no limit,\n"
        "              negative: send none, receive without limit (default 0)\n"
        "  -p ms       pause after each sent event but the last (default 0)\n"
        "  -i file     events to send, one JSON object a line (default: the built-in\n"
        "              event test-tag with param1=foo, param2=bar, empty source)\n"
        "  -o file     where received events go (default: a file named STDOUT)\n"
        "  -f sources  comma-separated sources to receive (default: all)\n"
        "  -c          receive with the offline cache (default off)\n"
        "Input lines, all of one source:\n"
        "  {\"mysource:tag-a\": {\"ip\": \"192.0.2.1\", \"state\": \"up\"}}\n"
        "  {\"mysource:tag-b\": {\"name\": \"Ethernet0\"}}\n",
        program);
}

// Accepts only a whole decimal number that fits an int, and leaves value untouched otherwise.
// errno is cleared beforehand because strtol sets it on overflow but never resets it; "" fails on
// end == text and "12x" on the leftover character.
bool parseInt(const char* text, int& value) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string> splitSources(const std::string& list) {
    std::vector<std::string> sources;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // At the last piece comma is npos, and the huge count is cut to the rest of the string.
        // Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty list gives one empty
        // source.
        sources.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) return sources;
        start = comma + 1;
    }
}

// Send-and-receive: the receiver subscribes before the first event goes
// out (so none lands in the cache instead) and ends at its first time-out
// after the sender finished.
void sendAndReceive(ReceiveOptions options, const std::string& input, int n, int pauseMs) {
    // The receiver thread uses these locals by reference, so they must outlive it; the join below
    // ensures that on a normal return.
    std::atomic<bool> senderDone{false};
    std::mutex m;
    std::condition_variable cv;
    bool up = false;
    // The count limits only the sender here; the receiver has to run on until senderDone ends it.
    options.n = 0;
    options.senderDone = &senderDone;
    options.subscribed = [&] {
        std::lock_guard<std::mutex> lock(m);
        up = true;
        cv.notify_all();
    };
    std::thread receiver([&options] {
        try {
            do_receive(options);
        } catch (const std::exception& e) {
            // An exception leaving a thread function would call std::terminate, so it is turned
            // into the usual failure message and status.
            fail("do_receive", 100, e.what());
        }
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a receiver that subscribed before this wait began, as well as
        // spurious wake-ups. A failed subscription ends the whole process, so it cannot leave this
        // wait hanging.
        cv.wait(lock, [&] { return up; });
    }
    do_send(input, n, pauseMs);
    // Must follow the last publish: the receiver looks at the flag only when a receive times out,
    // so events still arriving are written first.
    senderDone = true;
    receiver.join();
}

}  // namespace

}  // namespace eventprobe

int main(int argc, char** argv) {
    using namespace eventprobe;
    int op = 0, n = 0, pauseMs = 0;
    std::string input, output = "STDOUT";
    ReceiveOptions options;
    int opt;
    while ((opt = getopt(argc, argv, "srn:p:i:o:f:c")) != -1) {
        switch (opt) {
            case 's':
                op |= 1;
                break;
            case 'r':
                op |= 2;
                break;
            case 'n':
            case 'p':
                // Both numeric options share this branch; opt picks the variable to fill.
                if (!parseInt(optarg, opt == 'n' ? n : pauseMs)) {
                    std::fprintf(stderr, "%s: -%c needs a decimal integer, not '%s'\n", argv[0], opt, optarg);
                    return 255;
                }
                break;
            case 'i':
                input = optarg;
                break;
            case 'o':
                output = optarg;
                break;
            case 'f':
                options.sources = splitSources(optarg);
                break;
            case 'c':
                options.useCache = true;
                break;
            default:
                usage(argv[0]);
                return 255;
        }
    }
    std::printf("op=%d n=%d pause=%d i=%s o=%s\n", op, n, pauseMs, input.c_str(), output.c_str());
    std::fflush(stdout);
    options.outputFile = output;
    options.n = n;
    switch (op) {
        // Bit 1 is send and bit 2 is receive, so 3 means both whatever the order of the options.
        case 3:
            sendAndReceive(options, input, n, pauseMs);
            break;
        case 1:
            do_send(input, n, pauseMs);
            break;
        case 2:
            do_receive(options);
            break;
        default:
            fail("main", 323, "Elect -s for send or -r receive or both; Bailing out with no action");
    }
    std::printf("--------- END: Good run -----------------\n");
    return 0;
}
