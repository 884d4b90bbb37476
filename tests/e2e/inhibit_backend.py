#!/usr/bin/env python3
"""A desktop's part of the log-off inhibitor for xdg-desktop-portal, which
records what it is asked: org.freedesktop.impl.portal.Inhibit's Inhibit and
the Close of each request it made, one JSON object a line in RECORD.

    inhibit_backend.py BUS_NAME RECORD

It runs on the session bus of its environment until that bus goes away."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"


class Recorder:
    def __init__(self, path):
        self.path = path

    def write(self, **call):
        with open(self.path, "a", encoding="utf-8") as record:
            record.write(json.dumps(call, ensure_ascii=False) + "\n")


class Request(dbus.service.Object):
    """The backend's side of one request: the portal calls its Close when
    the program closes its own request object."""

    def __init__(self, bus, handle, recorder):
        super().__init__(bus, handle)
        self.handle = handle
        self.recorder = recorder

    @dbus.service.method("org.freedesktop.impl.portal.Request", in_signature="",
                         out_signature="")
    def Close(self):
        self.recorder.write(call="Close", handle=str(self.handle))
        self.remove_from_connection()


class Inhibit(dbus.service.Object):
    def __init__(self, bus, recorder):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.recorder = recorder

    @dbus.service.method("org.freedesktop.impl.portal.Inhibit", in_signature="ossua{sv}",
                         out_signature="")
    def Inhibit(self, handle, app_id, window, flags, options):
        Request(self.bus, handle, self.recorder)
        self.recorder.write(call="Inhibit", handle=str(handle), app_id=str(app_id),
                            window=str(window), flags=int(flags),
                            options={str(key): str(value) for key, value in options.items()})


def main():
    name, record = sys.argv[1:3]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda connection: loop.quit())
    inhibit = Inhibit(bus, Recorder(record))
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    print(f"{owned.get_name()} ready", flush=True)
    loop.run()
    del inhibit


if __name__ == "__main__":
    main()
