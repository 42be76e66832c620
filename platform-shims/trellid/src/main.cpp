// trellid-stub: loads one module into the stand-in host and runs the host's
// loop, one "_tick" a second, until the tick count given is reached (or for
// ever without one).
//   trellid-stub MODULE.so [--db-config PATH] [--unixsock] [--set-alias]
//                [--wait-ready SECONDS] [--debug LEVEL] [--ticks N]
#include <trellid/stub.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int usage() {
    fprintf(stderr,
            "usage: trellid-stub MODULE.so [--db-config PATH] [--unixsock] [--set-alias] [--wait-ready SECONDS] "
            "[--debug LEVEL] [--ticks N]\n");
    return 2;
}

bool number(const char* s, long& out) {
    char* end = nullptr;
    out = strtol(s, &end, 10);
    return *s && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    trellid::Host host;
    host.setEcho(true);
    host.setClock(time(nullptr));
    long ticks = -1;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        long v = 0;
        if (a == "--unixsock") {
            host.settings().zuvex_unixsock = 1;
        } else if (a == "--set-alias") {
            host.settings().zuvex_setIfAlias = 1;
        } else if (i + 1 < argc && a == "--db-config") {
            host.settings().zuvex_dbconfig = strdup(argv[++i]);
        } else if (i + 1 < argc && a == "--wait-ready" && number(argv[i + 1], v)) {
            host.settings().zuvex_waitReady = static_cast<uint32_t>(v);
            i++;
        } else if (i + 1 < argc && a == "--debug" && number(argv[i + 1], v)) {
            host.setDebugLevel(static_cast<int>(v));
            i++;
        } else if (i + 1 < argc && a == "--ticks" && number(argv[i + 1], v)) {
            ticks = v;
            i++;
        } else {
            return usage();
        }
    }
    std::string err = host.loadModule(argv[1]);
    if (!err.empty()) {
        fprintf(stderr, "trellid-stub: cannot load %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    for (long n = 0; ticks < 0 || n < ticks; n++) {
        host.setClock(time(nullptr));
        host.tick();
        auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < next) host.pollOnce(100);
    }
    return 0;
}
