#!/usr/bin/python3
# A stand-in for xdg-desktop-portal's RemoteDesktop interface on a private session bus, for the
# portal client's tests: it answers CreateSession, SelectDevices and Start through Request
# objects' Response signals as the portal does, and writes what it was asked (device types,
# persistence, restore tokens, keys) to a log file, one line each.
#
#   standin_remote_desktop_portal.py LOG VERSION [refuse]
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG, VERSION = sys.argv[1], int(sys.argv[2])
REFUSE = len(sys.argv) > 3 and sys.argv[3] == "refuse"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.RemoteDesktop"


def log(line):
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        log("closed")

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.tokens = 0
        self.objects = []

    def answer(self, sender, options, code, results):
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["handle_token"])
        request = Request(self.bus, path)
        self.objects.append(request)
        # After the call has returned, as the portal does once the user has answered.
        def respond():
            request.Response(dbus.UInt32(code), results)
            request.remove_from_connection()
            return False
        GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == IFACE and name == "version":
            return dbus.UInt32(VERSION)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        self.session = Session(self.bus, session)
        self.objects.append(self.session)
        log("create")
        return self.answer(sender, options, 0, {"session_handle": dbus.String(session)})

    @dbus.service.method(IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        log("select types=%d persist=%s token=%s" % (
            int(options.get("types", 0)), options.get("persist_mode", "none"), options.get("restore_token", "none")))
        return self.answer(sender, options, 0, {})

    @dbus.service.method(IFACE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        log("start")
        if REFUSE:
            return self.answer(sender, options, 1, {})
        results = {"devices": dbus.UInt32(1)}
        if VERSION >= 2:
            self.tokens += 1
            results["restore_token"] = dbus.String("token-%d" % self.tokens)
        return self.answer(sender, options, 0, results)

    @dbus.service.method(IFACE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        log("keysym 0x%x %d" % (keysym, state))

    @dbus.service.method(IFACE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        log("keycode %d %d" % (keycode, state))

    # Not the portal's: lets a test end the session the way the portal would.
    @dbus.service.method("org.vantu.StandIn", in_signature="", out_signature="")
    def CloseSessionFromPortal(self):
        self.session.Closed({})


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = Portal(bus)
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
log("ready")
GLib.MainLoop().run()
