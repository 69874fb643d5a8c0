"""A native Wayland window of another program for the Wayland session tests: GTK on its Wayland
backend (never through XWayland), maximized, one plain colour.

    GDK_BACKEND=wayland WAYLAND_DISPLAY=... /usr/bin/python3 wayland_window.py [--keys]

Prints "window" once it is on the screen, "pointer" whenever the pointer comes into it or moves
in it, "press <button>" for each mouse button pressed in it, "fullscreen" once it is full-screen
and, with --keys, "key <name>" for each key pressed while it has the keyboard; a line
"fullscreen" on its standard input makes it full-screen. Stays until its standard input closes
or it is killed."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    display = Gdk.Display.get_default()
    if display is None or "WaylandDisplay" not in type(display).__name__:
        print("not a Wayland display: %r" % (display,), flush=True)
        return 1
    # Its colour through the style (a cairo handler of its own would need the cairo bindings of
    # GObject's introspection, which are not always installed).
    css = Gtk.CssProvider()
    css.load_from_data(b"window, drawingarea { background: rgb(51, 102, 153); }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.Window(title="native Wayland window")
    area = Gtk.DrawingArea()
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.ENTER_NOTIFY_MASK
                    | Gdk.EventMask.POINTER_MOTION_MASK)

    def pressed(_, event):
        print("press %d" % event.button, flush=True)
        return True

    def pointer(*_):
        print("pointer", flush=True)
        return False

    def key(_, event):
        print("key %s" % Gdk.keyval_name(event.keyval), flush=True)
        return True

    if "--keys" in sys.argv[1:]:
        window.connect("key-press-event", key)
    area.connect("enter-notify-event", pointer)
    area.connect("motion-notify-event", pointer)
    area.connect("button-press-event", pressed)
    window.add(area)
    shown = []

    def mapped(*_):
        if not shown:
            shown.append(True)
            print("window", flush=True)
        return False

    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)

    def state(_, event):
        if event.changed_mask & event.new_window_state & Gdk.WindowState.FULLSCREEN:
            print("fullscreen", flush=True)
        return False

    def command(source, condition):
        line = sys.stdin.readline() if condition & GLib.IO_IN else ""
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "fullscreen":
            window.fullscreen()
        return True

    window.connect("window-state-event", state)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, command)
    window.maximize()
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
