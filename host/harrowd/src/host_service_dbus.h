// DbusInterface over the system bus, with dbus-c++.
#pragma once

#include <dbus-c++/dbus.h>

#include "dbus_interface.h"
#include "host_service_reboot_proxy.h"

// Client proxy of the host reboot service object.
class DbusReboot : public org::Zuvex::HostService::reboot_proxy,
                   public DBus::IntrospectableProxy,
                   public DBus::ObjectProxy {
public:
    static constexpr const char* kObjectPath = "/org/Zuvex/HostService/reboot";
    static constexpr const char* kServiceName = "org.Zuvex.HostService.reboot";

    DbusReboot(DBus::Connection& connection, const char* path, const char* name)
        : DBus::ObjectProxy(connection, path, name) {}
};

// Stateless: each call builds a proxy on the process-wide system-bus
// connection. Safe to use from several threads at once.
class HostServiceDbus : public DbusInterface {
public:
    DbusCallResult Reboot(const std::string& jsonRebootRequest) override;
    DbusCallResult RebootStatus() override;

    // The process-wide dispatcher and system-bus connection, made on first
    // use by whichever thread comes first. Throws DBus::Error when the bus
    // cannot be reached; a later call tries again.
    static DBus::Connection& getConnection();
};
