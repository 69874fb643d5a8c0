"""The keyboard after drawing, on a real desktop under each window manager: another program's
window has the keyboard focus (a slide show, say), drawing is switched on with the system-wide
shortcut, a stroke is drawn with the real pointer and drawing is switched off again; the next
key goes to that window, not to the invisible overlay. While drawing, the overlay has the keys."""

import subprocess
import unittest

import harness
from harness import Lines, ProgramTest, launch_loaded, open_desktop, require_program, wait_until

setUpModule = require_program

SCREEN = (1600, 900)

# A plain window that reports the keys it receives.
SLIDES = r"""
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk

w = Gtk.Window(title="slides")
w.set_default_size(500, 300)
w.move(900, 400)
# Modifier keys alone (those of the shortcut among them) are not reported.
MODIFIERS = {"Control_L", "Control_R", "Shift_L", "Shift_R", "Alt_L", "Alt_R", "Super_L", "Super_R", "Meta_L",
             "Meta_R", "ISO_Level3_Shift"}

def on_key(_w, e):
    name = Gdk.keyval_name(e.keyval)
    if name not in MODIFIERS:
        print("key", name, flush=True)

w.connect("key-press-event", on_key)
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


@harness.about_windows
class FocusAfterDrawing(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        self.app = launch_loaded(self, self.desktop)
        slides = subprocess.Popen(["/usr/bin/python3", "-c", SLIDES], env=self.desktop.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(lambda: (slides.kill(), slides.wait(), slides.stdout.close()))
        self.lines = Lines(slides)
        ready = self.lines.next("ready", timeout=20)
        self.assertIsNotNone(ready, "the other program's window did not appear")
        self.slides, x, y, w, h = (int(v) for v in ready[1:])
        self.slides_centre = (x + w // 2, y + h // 2)

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def focus_in(self, xid):
        focus = self.desktop.xdotool("getwindowfocus", "-f", check=False).strip()
        return focus.isdigit() and xid in self.desktop.ancestry(int(focus))

    def test_the_keyboard_goes_back_to_the_window_that_had_it_when_drawing_began(self):
        d = self.desktop
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))
        # The user clicks the other program's window (through the overlay) and types into it.
        d.xdotool("mousemove", *self.slides_centre, "click", 1)
        self.assertTrue(wait_until(lambda: self.focus_in(self.slides), timeout=10), "the window did not get the focus")
        d.xdotool("key", "Page_Down")
        self.assertEqual(self.lines.next("key", timeout=10), ["key", "Page_Down"])

        for round_ in range(2):
            with self.subTest(round=round_):
                d.xdotool("key", "ctrl+shift+d")
                # The page is in "draw" mode a moment before its window takes the mouse.
                self.assertTrue(wait_until(lambda: self.mode() == "draw" and d.takes_mouse(overlay, (300, 300)),
                                           timeout=10))
                self.assertTrue(wait_until(lambda: self.focus_in(overlay), timeout=10),
                                "the overlay did not take the keyboard")
                d.xdotool("mousemove", 300, 300, "mousedown", 1)
                for x in range(320, 601, 40):
                    d.xdotool("mousemove", x, 320)
                d.xdotool("mouseup", 1)
                d.xdotool("key", "ctrl+shift+d")
                self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))
                self.assertTrue(wait_until(lambda: self.focus_in(self.slides), timeout=10),
                                "the keyboard stayed with the overlay")
                d.xdotool("key", "Page_Down")
                self.assertEqual(self.lines.next("key", timeout=10), ["key", "Page_Down"],
                                 "the key did not reach the other program's window")


if __name__ == "__main__":
    unittest.main()
