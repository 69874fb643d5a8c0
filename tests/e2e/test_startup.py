"""Start-up of the real program on a virtual desktop with a window manager: the overlay covers
the screen, shows and lets the mouse through to the window beneath; the toolbar exists but
stays hidden; a close request never closes the overlay. The desktop has no tray host at all
(neither a StatusNotifierWatcher nor an XEmbed tray), which is no reason to fail."""

import subprocess
import unittest

from harness import Lines, XClient, about_windows, launch_loaded, open_desktop, wait_for_pages, wait_until

SCREEN = (1600, 900)

# The colour of the window beneath the overlay.
BENEATH_COLOUR = (40, 160, 90)

# A plain window in BENEATH_COLOUR that reports where it is and every button press it receives.
BENEATH = r"""
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk

css = Gtk.CssProvider()
css.load_from_data(b"window { background: rgb(%d, %d, %d); }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
w = Gtk.Window(title="beneath")
w.set_default_size(400, 300)
w.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
w.connect("button-press-event", lambda _w, e: print("press", int(e.x_root), int(e.y_root), flush=True))
w.connect("destroy", Gtk.main_quit)

def report():
    win = w.get_window()
    _, x, y = win.get_origin()
    print("ready", win.get_xid(), x, y, win.get_width(), win.get_height(), flush=True)
    return False

w.connect("map-event", lambda *a: GLib.timeout_add(300, report) and False)
w.show_all()
Gtk.main()
""" % BENEATH_COLOUR


def visible_window(app, label):
    """The window's state once the program's test hook answers and the window is shown."""
    try:
        w = app.window(label)
    except Exception:
        return None
    return w if w.get("visible") else None


@about_windows
class StartUp(unittest.TestCase):
    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)

    def launch(self):
        return launch_loaded(self, self.desktop)

    def open_beneath(self):
        """The window beneath (BENEATH), once it is shown: its output lines, X11 id and place."""
        beneath = subprocess.Popen(["/usr/bin/python3", "-c", BENEATH], env=self.desktop.env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.addCleanup(lambda: (beneath.kill(), beneath.wait(), beneath.stdout.close()))
        lines = Lines(beneath)
        ready = lines.next("ready")
        self.assertIsNotNone(ready, "the window beneath did not appear")
        return (lines,) + tuple(int(v) for v in ready[1:])

    def test_overlay_covers_the_screen_is_shown_and_click_through_and_the_toolbar_stays_hidden(self):
        d = self.desktop
        lines, beneath_xid, bx, by, bw, bh = self.open_beneath()

        # Right after start-up, before its page could ask to be shown, the toolbar is hidden.
        app = d.launch(wait=False)
        self.addCleanup(app.close)
        overlay = wait_until(lambda: visible_window(app, "overlay"), timeout=20.0, interval=0.02)
        self.assertTrue(overlay, "the overlay did not appear:\n" + app.log())
        toolbar = app.window("toolbar")
        self.assertFalse(toolbar["visible"])
        self.assertNotEqual(d.map_state(toolbar["xid"]), "IsViewable")
        app.wait_ready()
        wait_for_pages(app)

        self.assertEqual(d.geometry(overlay["xid"]), (0, 0) + SCREEN)
        self.assertEqual(d.map_state(overlay["xid"]), "IsViewable")

        # The overlay lies above the window beneath; the click still reaches that window.
        ids = d.shown_stacking()
        self.assertIn(beneath_xid, ids, "the window beneath %#x is not shown: %s; managed %s; viewable %s" % (
            beneath_xid, ids, d.stacking(), d.viewable_windows()))
        self.assertGreater(ids.index(overlay["xid"]), ids.index(beneath_xid))
        cx, cy = bx + bw // 2, by + bh // 2
        d.xdotool("mousemove", cx, cy, "click", 1)
        press = lines.next("press", timeout=5)
        self.assertIsNotNone(press, "the click did not reach the window beneath the overlay")
        self.assertEqual((int(press[1]), int(press[2])), (cx, cy))

        self.assertTrue(app.running())
        self.assertEqual(app.quit(), 0)

    def test_the_overlay_shows_what_lies_beneath_and_what_its_page_paints(self):
        lines, beneath_xid, bx, by, bw, bh = self.open_beneath()
        app = self.launch()
        overlay = app.window("overlay")
        self.assertTrue(wait_until(lambda: self.desktop.map_state(overlay["xid"]) == "IsViewable"))
        x = XClient(self.desktop.display)
        self.addCleanup(x.close)

        def shows(point, colour):
            return wait_until(lambda: all(abs(a - b) <= 2 for a, b in zip(x.pixel(*point), colour)))

        # A square that the page paints, over the left half of the window beneath.
        painted, square = (200, 30, 30), (bx + 20, by + 20, 60, 60)
        self.assertEqual(app.eval("overlay", """
            const s = document.createElement('div');
            s.style.cssText = 'position:fixed;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:rgb(%d,%d,%d)';
            document.body.appendChild(s);
            return true;
        """ % (square + painted)), True)
        inside = (square[0] + square[2] // 2, square[1] + square[3] // 2)
        self.assertTrue(shows(inside, painted), "the page's paint is not seen: %s" % (x.pixel(*inside),))
        # Elsewhere the overlay lets the window beneath be seen: not black, not the page's colour.
        clear = (bx + bw - 40, by + bh - 40)
        self.assertTrue(shows(clear, BENEATH_COLOUR), "the overlay hides the window beneath: %s at %s"
                        % (x.pixel(*clear), clear))

    def test_a_close_request_leaves_the_overlay_open_and_the_program_running(self):
        d = self.desktop
        app = self.launch()
        xid = app.window("overlay")["xid"]
        x = XClient(d.display)
        self.addCleanup(x.close)
        toolbar = app.window("toolbar")["xid"]

        def toolbar_closed(what):
            # The same request to the toolbar after it hides the toolbar: once it is hidden, the
            # program has handled the one before.
            self.assertTrue(wait_until(lambda: not app.window("toolbar")["visible"], timeout=20), what)
            self.assertTrue(app.invoke("toolbar", "show_toolbar")["ok"])
            self.assertTrue(wait_until(lambda: d.map_state(toolbar) == "IsViewable", timeout=20), what)

        # No window manager manages the overlay or the toolbar: a close request comes as another
        # program sends it (a window manager's _NET_CLOSE_WINDOW reaches neither, its Alt+F4 closes
        # neither).
        x.delete_window(xid)
        x.delete_window(toolbar)
        toolbar_closed("delete_window")
        self.assertTrue(app.running())
        self.assertTrue(app.window("overlay")["visible"])
        self.assertEqual(d.map_state(xid), "IsViewable")
        # Alt+F4 while the overlay has the keyboard (drawing mode gives it), then a request to the
        # toolbar.
        d.xdotool("windowfocus", "--sync", xid, check=False)
        self.assertTrue(wait_until(lambda: app.window("overlay")["focused"]))
        d.xdotool("key", "alt+F4")
        x.delete_window(toolbar)
        toolbar_closed("alt+F4")
        self.assertTrue(app.running())
        self.assertEqual(d.map_state(xid), "IsViewable")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
