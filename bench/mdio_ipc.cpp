// Clause-45 register reads per second from the same real MDIO IPC server
// over the stand-in vendor library, per read:
//   ours: libtorquil's mdio_read: its lock, the reuse-deadline check on its
//     cached connection, the request line formatted, send, recv, the reply
//     parsed to a value.
//   floor: a bare loop that sends the same prebuilt request line and reads
//     the reply on one connected socket, parsing nothing.
// The two run alternately in rounds (a fixed time each) and the ratio is
// the median of the pairs' ratios, as the machine may be loaded.
//
//   mdio_ipc [milliseconds per side and round (200)]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "MdioIpcServer.h"
#include "ServiceMethodTable.h"
#include "VendorSai.h"
#include "best_of.h"
#include "report.h"
#include "torquil.h"
#include "zuvex/testing/private_run.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int spanMs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (spanMs <= 0) {
        std::fprintf(stderr, "usage: mdio_ipc [milliseconds per side and round]\n");
        return 2;
    }
    if (!zuvex::testing::enterPrivateRun({"/run/zvxvexord"})) {
        std::fprintf(stderr, "mdio_ipc: needs a private mount namespace (root)\n");
        return 1;
    }
    vexord::ServiceMethodTable table;
    table.profileGetValue = [](sai_switch_profile_id_t, const char*) -> const char* { return nullptr; };
    table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
    auto sai = std::make_shared<vexord::VendorSai>();
    sai->apiInitialize(0, table.getServiceMethodTable());
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    if (sai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init) != SAI_STATUS_SUCCESS) return 1;
    vexord::MdioIpcServer server(sai, 0);
    server.setSwitchId(sw);
    server.startMdioThread();
    while (access(server.socketPath().c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const auto span = std::chrono::milliseconds(spanMs);
    const int rounds = 9;
    uint32_t value = 0;
    auto runOurs = [&] {
        long reads = 0;
        auto start = Clock::now();
        while (Clock::now() - start < span) {
            if (mdio_read(0, 1, 0x10, 1, &value) != 0) {
                std::fprintf(stderr, "mdio_read failed\n");
                std::exit(1);
            }
            reads++;
        }
        return reads / std::chrono::duration<double>(Clock::now() - start).count();
    };

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", server.socketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    const char request[] = "mdio 0x1 0x10\n";
    char reply[256];
    auto runBase = [&] {
        long reads = 0;
        auto start = Clock::now();
        while (Clock::now() - start < span) {
            if (send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) != sizeof(request) - 1 ||
                recv(fd, reply, sizeof(reply) - 1, 0) <= 0) {
                std::fprintf(stderr, "bare send/recv failed\n");
                std::exit(1);
            }
            reads++;
        }
        return reads / std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto paired = bench::medianOfPairs(rounds, runOurs, runBase);
    close(fd);
    server.stopMdioThread();

    std::printf("%d alternating rounds of %d ms a side, medians (the machine may be loaded)\n", rounds, spanMs);
    std::printf(
        "ours: mdio_read through libtorquil (lock, cached connection, format, send, recv, parse): %.0f reads/s\n",
        paired.ours);
    std::printf("floor: the same prebuilt request line, send/recv on one connected socket, no parse: %.0f reads/s\n",
                paired.base);
    bench::report("", bench::text("%.0f reads/s through mdio_read", paired.ours),
                  bench::text("%.0f reads/s bare send/recv", paired.base), ">= 0.8", paired.ratio);
    return 0;
}
