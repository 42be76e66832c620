#include <exception>

#include "host_service_dbus.h"
#include "reboot_be.h"
#include "vobs/logger.h"

int main() {
    HostServiceDbus dbusInterface;
    try {
        harrowd::RebootBE rebootBE(dbusInterface);
        rebootBE.Start();
    } catch (const std::exception& e) {
        // No database (at start or lost later): exit in order, non-zero, so
        // the service manager starts harrowd again.
        VOBS_LOG_ERROR("harrowd exits: %s", e.what());
        return 1;
    }
    return 0;
}
