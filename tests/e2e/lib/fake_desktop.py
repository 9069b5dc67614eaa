#!/usr/bin/python3
"""A stand-in for the login manager and the screen savers, on private buses.

    fake_desktop.py SYSTEM_BUS_ADDRESS SESSION_BUS_ADDRESS SESSION_PATH [--no-pid-session]

Owns org.freedesktop.login1 on the system bus (Manager.GetSessionByPID answers
SESSION_PATH for any process, or fails with --no-pid-session; Manager.GetSession
answers it for the id "c7") and org.freedesktop.ScreenSaver and
org.gnome.ScreenSaver on the session bus. Prints "ready" once it owns the names,
"looked-up <method>" when a session is looked up and "connected <bus>" when
another client joins a bus. Reads commands on stdin, one a line, and prints
"sent" after each:

    lock OBJECT_PATH            org.freedesktop.login1.Session.Lock on that path
    sleep true|false            org.freedesktop.login1.Manager.PrepareForSleep
    saver NAME true|false       NAME.ActiveChanged on NAME's usual path
"""
import sys

from gi.repository import Gio, GLib

LOGIN = "org.freedesktop.login1"
LOGIN_PATH = "/org/freedesktop/login1"
SAVER_PATHS = {"org.freedesktop.ScreenSaver": "/org/freedesktop/ScreenSaver", "org.gnome.ScreenSaver": "/org/gnome/ScreenSaver"}
MANAGER_XML = """
<node><interface name="org.freedesktop.login1.Manager">
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface></node>
"""


def say(*words):
    print(*words, flush=True)


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def main():
    system_address, session_address, session_path = sys.argv[1:4]
    pid_sessions = "--no-pid-session" not in sys.argv
    system = connect(system_address)
    session = connect(session_address)

    def on_call(conn, sender, path, interface, method, params, invocation):
        say("looked-up", method)
        if method == "GetSessionByPID" and pid_sessions:
            invocation.return_value(GLib.Variant("(o)", (session_path,)))
        elif method == "GetSession" and params.unpack()[0] == "c7":
            invocation.return_value(GLib.Variant("(o)", (session_path,)))
        else:
            invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "no session")

    node = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML)
    system.register_object(LOGIN_PATH, node.interfaces[0], on_call, None, None)

    def joined(bus_name):
        def on_owner_changed(conn, sender, path, interface, signal, params):
            name, old, new = params.unpack()
            if name.startswith(":") and new and not old and name != conn.get_unique_name():
                say("connected", bus_name)

        return on_owner_changed

    for conn, name in ((system, "system"), (session, "session")):
        conn.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                              None, Gio.DBusSignalFlags.NONE, joined(name))

    owned = []

    def acquired(conn, name):
        owned.append(name)
        if len(owned) == 3:
            say("ready")

    Gio.bus_own_name_on_connection(system, LOGIN, Gio.BusNameOwnerFlags.NONE, acquired, None)
    for name in SAVER_PATHS:
        Gio.bus_own_name_on_connection(session, name, Gio.BusNameOwnerFlags.NONE, acquired, None)

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words[0] == "lock":
            system.emit_signal(None, words[1], "org.freedesktop.login1.Session", "Lock", None)
        elif words[0] == "sleep":
            system.emit_signal(None, LOGIN_PATH, "org.freedesktop.login1.Manager", "PrepareForSleep",
                               GLib.Variant("(b)", (words[1] == "true",)))
        elif words[0] == "saver":
            session.emit_signal(None, SAVER_PATHS[words[1]], words[1], "ActiveChanged", GLib.Variant("(b)", (words[2] == "true",)))
        system.flush_sync(None)
        session.flush_sync(None)
        say("sent")
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    loop.run()


if __name__ == "__main__":
    main()
