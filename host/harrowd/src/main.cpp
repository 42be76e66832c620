#include "host_service_dbus.h"
#include "reboot_be.h"

int main() {
    HostServiceDbus dbusInterface;
    {
        harrowd::RebootBE rebootBE(dbusInterface);
        rebootBE.Start();
    }
    return 0;
}
