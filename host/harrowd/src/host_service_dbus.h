// DbusInterface over the system bus, with dbus-c++.
#pragma once

#include <dbus-c++/dbus.h>

#include <string>

#include "dbus_interface.h"
#include "host_service_reboot_proxy.h"

// Client proxy of the host reboot service object.
class DbusReboot : public org::Zuvex::HostService::reboot_proxy,
                   public DBus::IntrospectableProxy,
                   public DBus::ObjectProxy {
public:
    static constexpr const char* kObjectPath = "/org/Zuvex/HostService/reboot";
    static constexpr const char* kServiceName = "org.Zuvex.HostService.reboot";
    static constexpr const char* kInterfaceName = "org.Zuvex.HostService.reboot";

    DbusReboot(DBus::Connection& connection, const char* path, const char* name)
        : DBus::ObjectProxy(connection, path, name) {}
};

// Every call is sent on the process-wide system-bus connection and then
// waits for its own reply, at most its time-out (a call answered too late
// comes back timedOut). A reader thread of the connection hands each reply
// to its caller, so a call that the host holds (issue_reboot during a halt)
// keeps no other call from going out or being answered. Safe to use from
// several threads at once.
class HostServiceDbus : public DbusInterface {
public:
    // The host may take its time to accept a reboot (the reboot thread
    // waits); a status request is answered on the request loop, which must
    // not stall behind a host that is busy rebooting.
    static constexpr int kDefaultRebootTimeoutMs = 25000;
    static constexpr int kDefaultStatusTimeoutMs = 2000;

    explicit HostServiceDbus(int rebootTimeoutMs = kDefaultRebootTimeoutMs,
                             int statusTimeoutMs = kDefaultStatusTimeoutMs)
        : m_rebootTimeoutMs(rebootTimeoutMs), m_statusTimeoutMs(statusTimeoutMs) {}
    HostServiceDbus(const HostServiceDbus&) = delete;
    HostServiceDbus& operator=(const HostServiceDbus&) = delete;

    DbusCallResult Reboot(const std::string& jsonRebootRequest, const std::atomic<bool>* stop = nullptr) override;
    DbusCallResult RebootStatus() override;

    // The process-wide dispatcher and system-bus connection, made on first
    // use by whichever thread comes first, with the thread that reads it.
    // Throws DBus::Error when the bus cannot be reached; a later call tries
    // again.
    static DBus::Connection& getConnection();

private:
    int m_rebootTimeoutMs;
    int m_statusTimeoutMs;
};
