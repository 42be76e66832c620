// Clause-45 register reads per second through libtorquil's mdio_read against
// the real MDIO IPC server over the stand-in vendor library, beside a bare
// loop that sends the same request lines and reads the replies on one
// connected socket to the same server.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "MdioIpcServer.h"
#include "ServiceMethodTable.h"
#include "VendorSai.h"
#include "torquil.h"
#include "zuvex/testing/private_run.h"

using Clock = std::chrono::steady_clock;

int main() {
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

    const auto span = std::chrono::seconds(2);
    long ours = 0;
    uint32_t value = 0;
    auto start = Clock::now();
    while (Clock::now() - start < span) {
        if (mdio_read(0, 1, 0x10, 1, &value) != 0) return 1;
        ours++;
    }
    double oursRate = ours / std::chrono::duration<double>(Clock::now() - start).count();

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", server.socketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    const char request[] = "mdio 0x1 0x10\n";
    char reply[256];
    long bare = 0;
    start = Clock::now();
    while (Clock::now() - start < span) {
        if (send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) != sizeof(request) - 1) return 1;
        if (recv(fd, reply, sizeof(reply) - 1, 0) <= 0) return 1;
        bare++;
    }
    double bareRate = bare / std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    server.stopMdioThread();

    std::printf("mdio_read through libtorquil:      %10.0f reads/s\n", oursRate);
    std::printf("bare send/recv on one connection:  %10.0f reads/s\n", bareRate);
    std::printf("ratio: %.2f\n", oursRate / bareRate);
    return 0;
}
