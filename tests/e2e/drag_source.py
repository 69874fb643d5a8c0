"""A small window that offers files by drag and drop, for the desktop tests.

Usage: drag_source.py X Y FILE...   (needs python3-gi with GTK 3)
Shows a 100 x 100 window at X, Y whose content can be dragged; the drag carries the files
as text/uri-list. Prints one line per event: "ready <window id>" once it is on the screen,
"accepted" when the drop target under the pointer takes the drag (a release before that drops
nothing), "data-get" when a drop target asked for the files, then "end ok" or "end failed".
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]
    win = Gtk.Window(title="e2e drag source")
    win.set_decorated(False)
    win.set_default_size(100, 100)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    win.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    failed = []

    def on_get(_w, _ctx, data, _info, _time):
        data.set_uris(uris)
        say("data-get")

    def on_failed(_w, _ctx, result):
        failed.append(result)
        return False

    def on_end(_w, _ctx):
        say("end failed" if failed else "end ok")
        GLib.timeout_add(200, Gtk.main_quit)

    def on_begin(_w, ctx):
        # The target answers each move with what it would do with a drop there.
        ctx.connect("action-changed", lambda _c, action: say("accepted") if action else None)

    box.connect("drag-begin", on_begin)
    box.connect("drag-data-get", on_get)
    box.connect("drag-failed", on_failed)
    box.connect("drag-end", on_end)
    win.connect("map-event", lambda *_: say("ready %d" % win.get_window().get_xid()) or False)
    win.show_all()
    GLib.timeout_add_seconds(30, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
