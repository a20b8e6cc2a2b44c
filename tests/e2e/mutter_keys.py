#!/usr/bin/python3
# mutter_keys.py KEY...: presses keys in a headless GNOME compositor through its own remote
# desktop interface (org.gnome.Mutter.RemoteDesktop on the session bus), as a remote user's
# keyboard would: "Tab", "space", "Return", "alt+s", "ctrl+s" and the like. The GNOME tests
# answer the portal's consent dialog and save an editor's text with it.
import sys
import time

import dbus

KEYSYMS = {"Tab": 0xFF09, "Return": 0xFF0D, "space": 0x20, "Escape": 0xFF1B,
           "ctrl": 0xFFE3, "alt": 0xFFE9, "shift": 0xFFE1}


def keysym(name):
    return KEYSYMS.get(name, ord(name) if len(name) == 1 else None)


bus = dbus.SessionBus()
manager = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                         "org.gnome.Mutter.RemoteDesktop")
path = manager.CreateSession()
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path), "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
# The compositor makes the session's keyboard at its first event and drops that event: a
# release of a key nobody holds.
try:
    session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS["shift"]), False)
except dbus.exceptions.DBusException:
    pass  # refused as a key event, but the keyboard is made
time.sleep(0.3)
for chord in sys.argv[1:]:
    syms = [keysym(part) for part in chord.split("+")]
    if None in syms:
        sys.exit("unknown key in %s" % chord)
    for s in syms:
        session.NotifyKeyboardKeysym(dbus.UInt32(s), True)
    for s in reversed(syms):
        session.NotifyKeyboardKeysym(dbus.UInt32(s), False)
    time.sleep(0.3)
session.Stop()
