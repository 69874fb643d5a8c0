"""The overlay's two modes on a real desktop. In "pass" mode a click goes through the overlay to
the window beneath it; in "draw" mode the click lands on the overlay, and the overlay holds the
keyboard focus (a key typed goes to its page, not to the toolbar). The system-wide shortcut
Ctrl+Shift+D flips between the two."""

import subprocess
import unittest

import harness
from harness import Lines, ProgramTest, launch_loaded, open_desktop, require_program, wait_until

setUpModule = require_program

SCREEN = (1600, 900)

# A plain window in the middle of the screen that reports every button press it receives.
BENEATH = r"""
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk

w = Gtk.Window(title="beneath")
w.set_default_size(400, 300)
w.move(600, 300)
w.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
seen = set()

def on_press(_w, e):
    # The toplevel may hear one press twice: report each X event once.
    if e.time not in seen:
        seen.add(e.time)
        print("press", int(e.x_root), int(e.y_root), flush=True)

w.connect("button-press-event", on_press)
w.connect("destroy", Gtk.main_quit)

def report():
    win = w.get_window()
    _, x, y = win.get_origin()
    print("ready", win.get_xid(), x, y, win.get_width(), win.get_height(), flush=True)
    return False

w.connect("map-event", lambda *a: GLib.timeout_add(300, report) and False)
w.show_all()
Gtk.main()
"""

# Counts the presses and the keys that reach the overlay's page.
WATCH = """
  window.e2ePresses = 0;
  window.e2eKeys = [];
  document.getElementById('canvas').addEventListener('pointerdown', () => window.e2ePresses++);
  window.addEventListener('keydown', (e) => window.e2eKeys.push(e.key));
  return true;
"""


@harness.about_windows
class Modes(ProgramTest):
    window_manager = True

    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=self.window_manager)

    def start_beneath(self):
        d = self.desktop
        beneath = subprocess.Popen(["/usr/bin/python3", "-c", BENEATH], env=d.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (beneath.kill(), beneath.wait(), beneath.stdout.close()))
        lines = Lines(beneath)
        ready = lines.next("ready", timeout=20)
        self.assertIsNotNone(ready, "the window beneath did not appear")
        _, x, y, w, h = (int(v) for v in ready[1:])
        return lines, (x + w // 2, y + h // 2)

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def wait_mode(self, mode):
        self.assertEqual(wait_until(lambda: self.mode() == mode, timeout=10) and self.mode(), mode)

    def overlay_has_focus(self):
        """The X input focus is on the overlay's window and its page knows it has the focus."""
        xid = self.app.window("overlay")["xid"]
        focus = self.desktop.xdotool("getwindowfocus", "-f", check=False).strip()
        if not focus.isdigit() or xid not in self.desktop.ancestry(int(focus)):
            return False
        return self.app.eval("overlay", "return document.hasFocus()")

    def test_a_click_passes_through_in_pass_and_lands_on_the_overlay_in_draw(self):
        d = self.desktop
        lines, (cx, cy) = self.start_beneath()
        self.app = launch_loaded(self, d)
        self.wait_mode("pass")
        self.app.eval("overlay", WATCH)
        # With the toolbar shown beside it: the overlay must still get the focus.
        self.assertEqual(self.app.invoke("toolbar", "show_toolbar"), {"ok": True, "value": None})
        wait_until(lambda: self.desktop.map_state(self.app.window("toolbar")["xid"]) == "IsViewable", timeout=10)

        d.xdotool("mousemove", cx, cy, "click", 1)
        press = lines.next("press", timeout=10)
        self.assertIsNotNone(press, "in pass mode the click did not reach the window beneath")
        self.assertEqual((int(press[1]), int(press[2])), (cx, cy))
        self.assertEqual(self.app.eval("overlay", "return window.e2ePresses"), 0)

        d.xdotool("key", "ctrl+shift+d")
        self.wait_mode("draw")
        # Taking the mouse gives the overlay the keyboard focus, also with the toolbar shown.
        self.assertTrue(wait_until(self.overlay_has_focus, timeout=10), "the overlay did not get the keyboard focus")
        d.xdotool("mousemove", cx + 20, cy + 10, "click", 1)
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", "return window.e2ePresses") >= 1, timeout=10),
                        "in draw mode the click did not reach the overlay")
        self.assertIsNone(lines.next("press", timeout=1), "in draw mode a click went through the overlay")
        self.assertTrue(self.overlay_has_focus())

        # A key typed now goes to the overlay's page: Escape ends drawing mode there.
        d.xdotool("key", "Escape")
        self.wait_mode("pass")
        self.assertIn("Escape", self.app.eval("overlay", "return window.e2eKeys"))
        d.xdotool("mousemove", cx - 30, cy, "click", 1)
        self.assertIsNotNone(lines.next("press", timeout=10), "back in pass mode the click did not go through")

        # The shortcut flips both ways.
        d.xdotool("key", "ctrl+shift+d")
        self.wait_mode("draw")
        d.xdotool("key", "ctrl+shift+d")
        self.wait_mode("pass")
        self.assertEqual(self.app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
