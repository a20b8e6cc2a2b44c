#!/usr/bin/python3
# A stand-in for RealtimeKit (org.freedesktop.RealtimeKit1) on a private bus, for the thread
# priority client's tests. As the real daemon does, it takes only threads of the caller's own
# process and sets their nice level itself; it writes each ask to a log file, one line each:
#   high <caller pid> <thread id> <nice level> <granted|refused|no such thread> [applied]
#
#   standin_realtimekit.py LOG [refuse]
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG = sys.argv[1]
REFUSE = len(sys.argv) > 2 and sys.argv[2] == "refuse"
NAME = "org.freedesktop.RealtimeKit1"
PATH = "/org/freedesktop/RealtimeKit1"


def log(line):
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class RealtimeKit(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus

    @dbus.service.method(NAME, in_signature="ti", out_signature="", sender_keyword="sender")
    def MakeThreadHighPriority(self, thread, priority, sender=None):
        pid = int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID", "s", (sender,)))
        prefix = "high %d %d %d" % (pid, thread, priority)
        if REFUSE:
            log(prefix + " refused")
            raise dbus.exceptions.DBusException("Operation not permitted", name="org.freedesktop.DBus.Error.AccessDenied")
        if not os.path.exists("/proc/%d/task/%d" % (pid, thread)):
            log(prefix + " no such thread")
            raise dbus.exceptions.DBusException("No such thread in the caller's process",
                                                name="org.freedesktop.DBus.Error.Failed")
        try:
            os.setpriority(os.PRIO_PROCESS, thread, priority)
            log(prefix + " granted applied")
        except PermissionError:
            # Not privileged (the real daemon is): the ask is still answered as granted.
            log(prefix + " granted")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = RealtimeKit(bus)
bus.request_name(NAME)
log("ready")
GLib.MainLoop().run()
