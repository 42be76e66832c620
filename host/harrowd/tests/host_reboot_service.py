#!/usr/bin/python3
"""Test stand-in for the host's reboot service on the system bus.

Serves org.Zuvex.HostService.reboot at /org/Zuvex/HostService/reboot with
the same method signatures as the real service. Each method answers a
chosen code and text, never answers ("hang"), or raises a D-Bus error.
Every issue_reboot argument list is appended to --record as one JSON line.
Prints "ready" once the name is owned.

With --connections-of PID it prints how many connections of that process
the bus has, and exits.
"""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.Zuvex.HostService.reboot"
PATH = "/org/Zuvex/HostService/reboot"
ERROR_NAME = "org.Zuvex.HostService.Error.Failed"


class RebootService(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, PATH)
        self.args = args
        self.held = []  # unanswered calls of "hang" stay here

    def answer(self, mode, code, text, reply, error):
        if mode == "hang":
            self.held.append((reply, error))
        elif mode == "error":
            error(dbus.exceptions.DBusException("host reboot service failed", name=ERROR_NAME))
        else:
            reply(dbus.Int32(code), dbus.String(text))

    @dbus.service.method(NAME, in_signature="as", out_signature="is", async_callbacks=("reply", "error"))
    def issue_reboot(self, options, reply, error):
        if self.args.record:
            with open(self.args.record, "a") as f:
                f.write(json.dumps([str(o) for o in options]) + "\n")
        self.answer(self.args.reboot, self.args.reboot_code, self.args.reboot_message, reply, error)

    @dbus.service.method(NAME, in_signature="", out_signature="is", async_callbacks=("reply", "error"))
    def get_reboot_status(self, reply, error):
        self.answer(self.args.status, self.args.status_code, self.args.status_document, reply, error)


def connections_of(bus, pid):
    driver = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    count = 0
    for name in driver.ListNames():
        if not name.startswith(":"):
            continue
        try:
            if int(driver.GetConnectionUnixProcessID(name)) == pid:
                count += 1
        except dbus.exceptions.DBusException:
            pass  # gone meanwhile
    return count


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--reboot", choices=["reply", "hang", "error"], default="reply")
    p.add_argument("--reboot-code", type=int, default=0)
    p.add_argument("--reboot-message", default="")
    p.add_argument("--status", choices=["reply", "hang", "error"], default="reply")
    p.add_argument("--status-code", type=int, default=0)
    p.add_argument("--status-document", default="{}")
    p.add_argument("--record")
    p.add_argument("--connections-of", type=int)
    args = p.parse_args()

    if args.connections_of is not None:
        print(connections_of(dbus.SystemBus(), args.connections_of), flush=True)
        return 0

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = RebootService(bus, args)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del service, name
    return 0


if __name__ == "__main__":
    sys.exit(main())
