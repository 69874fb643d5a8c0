"""What the web engine would do by itself with the pointer and the keys, in the real program with
real input: a secondary click, the Menu key and Shift+F10 open no menu of the engine's (its
"Reload" would take every drawing with the overlay's page), in either page; the mouse's back
and forward buttons, the engine's navigation keys (F5, Ctrl+R, Alt+Left, Alt+Right) and its
developer tools' key (Ctrl+Shift+I) change nothing: no window opens, neither page's view is made
smaller, the drawing is still there and neither page was loaded again. Without the engine's
menu and its pointer grab, a release of the secondary button reaches the overlay: it ends a
region selection, with the rectangle dragged when the primary button started one."""

import json
import unittest

import harness
from harness import ProgramTest, launch_loaded, open_desktop, wait_until

setUpModule = harness.require_program

SCREEN = (1280, 1024)

# Marks the page (a new load loses the mark) and records the keys that reach it.
MARK = """
window.e2eMark = 'kept';
window.e2eSize = [innerWidth, innerHeight];
window.e2eKeys = [];
window.addEventListener('keydown', (e) => window.e2eKeys.push(e.key));
return true;
"""


class EngineDefaults(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager="openbox")
        self.app = launch_loaded(self, self.desktop)
        self.app.listen(["toolbar"], ["vellorin://pages", "vellorin://shot-rect"])
        for label in ("overlay", "toolbar"):
            self.app.eval(label, MARK)

    # ---- what the screen and the pages show ----

    def popups(self):
        """The windows shown on the screen now (menus are override-redirect windows, a detached
        inspector a window of its own), tooltips left out: the engine shows a button's title as
        one."""
        found = set()
        for xid in self.desktop.viewable_windows():
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in self.desktop.xprop(xid, "_NET_WM_WINDOW_TYPE"):
                continue
            found.add(xid)
        return found

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def shape_count(self):
        before = len(self.app.heard("toolbar", "vellorin://pages"))
        self.app.emit("vellorin://pages-sync")
        pages = wait_until(lambda: self.app.heard("toolbar", "vellorin://pages")[before:] or None)
        self.assertTrue(pages, "the overlay does not answer with its worksheets")
        return pages[-1]["pages"][0]["count"]

    def keys_heard(self, label):
        return self.app.eval(label, "return window.e2eKeys")

    def assert_page_still_takes_keys(self, label, what):
        """A key typed now reaches the page: no menu holds the keyboard."""
        heard = len(self.keys_heard(label))
        self.desktop.xdotool("key", "x")
        self.assertTrue(wait_until(lambda: "x" in self.keys_heard(label)[heard:], timeout=10),
                        "after %s the %s page no longer gets the keys" % (what, label))

    def assert_nothing_happened(self, known, what):
        self.assertEqual(self.popups() - known, set(), "%s opened a menu or a window" % what)
        for label in ("overlay", "toolbar"):
            self.assertEqual(self.app.eval(label, "return window.e2eMark ?? null"), "kept",
                             "%s loaded the %s page again" % (what, label))
            # An inspector attached to a view takes a part of it from the page.
            self.assertTrue(self.app.eval(label, "return e2eSize[0] === innerWidth && e2eSize[1] === innerHeight"),
                            "%s made the %s page's view smaller" % (what, label))

    def grip(self):
        tb = self.app.window("toolbar")
        box = self.app.eval("toolbar", """
            const r = document.getElementById('grip').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        """)
        return int(tb["x"] + box[0]), int(tb["y"] + box[1])

    # ---- the tests ----

    def test_no_engine_menu_or_navigation_in_either_page(self):
        d = self.desktop
        d.xdotool("key", "ctrl+shift+d")
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.mode() == "draw" and d.takes_mouse(overlay, (500, 500)), timeout=10))
        d.xdotool("mousemove", 500, 500, "mousedown", 1)
        for x in range(520, 801, 20):
            d.xdotool("mousemove", x, 500)
        d.xdotool("mouseup", 1)
        self.assertTrue(wait_until(lambda: self.shape_count() == 1, timeout=10), "the stroke was not drawn")
        known = self.popups()

        # The overlay, in "draw" mode, has the keyboard.
        steps = [("a secondary click on the overlay", ("mousemove", 900, 300, "click", 3)),
                 ("the Menu key on the overlay", ("key", "Menu")),
                 ("Shift+F10 on the overlay", ("key", "shift+F10")),
                 ("the back button on the overlay", ("click", 8)),
                 ("the forward button on the overlay", ("click", 9))]
        for what, keys in steps:
            d.xdotool(*keys)
            self.assert_page_still_takes_keys("overlay", what)
            self.assert_nothing_happened(known, what)
        for key in ("F5", "ctrl+r", "alt+Left", "alt+Right", "ctrl+shift+r", "ctrl+shift+i"):
            d.xdotool("key", key)
            self.assert_page_still_takes_keys("overlay", key)
            self.assert_nothing_happened(known, key)
        self.assertEqual(self.mode(), "draw")

        # The toolbar with the keyboard (as a rename or a second start gives it), and a secondary
        # click on it.
        gx, gy = self.grip()
        d.xdotool("windowfocus", "--sync", self.app.window("toolbar")["xid"], check=False)
        self.assertTrue(wait_until(lambda: self.app.window("toolbar").get("focused"), timeout=10),
                        "the toolbar did not take the focus")
        d.xdotool("mousemove", gx, gy, "click", 3)
        self.assert_page_still_takes_keys("toolbar", "a secondary click on the toolbar")
        self.assert_nothing_happened(known, "a secondary click on the toolbar")
        for key in ("Menu", "shift+F10", "F5", "ctrl+r", "alt+Left", "ctrl+shift+i"):
            d.xdotool("key", key)
            self.assert_page_still_takes_keys("toolbar", key)
            self.assert_nothing_happened(known, key + " on the toolbar")
        d.xdotool("mousemove", gx, gy, "click", 8, "click", 9)
        self.assert_page_still_takes_keys("toolbar", "the back and forward buttons")
        self.assert_nothing_happened(known, "the back and forward buttons on the toolbar")

        self.assertEqual(self.shape_count(), 1, "the drawing is gone")

    def selecting(self):
        return self.app.eval("overlay", "return document.getElementById('hint').textContent.startsWith('Drag to select')")

    def start_selection(self):
        self.desktop.xdotool("key", "ctrl+shift+s")
        self.assertTrue(wait_until(self.selecting, timeout=15), "the region selection did not start")

    def test_a_release_of_the_secondary_button_ends_a_region_selection(self):
        d = self.desktop
        d.xdotool("key", "ctrl+shift+d")
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.mode() == "draw" and d.takes_mouse(overlay, (700, 600)), timeout=10))

        # No press of the primary button: the selection ends without a rectangle.
        self.start_selection()
        d.xdotool("mousemove", 700, 600, "click", 3)
        rects = lambda: self.app.heard("toolbar", "vellorin://shot-rect")
        self.assertEqual(wait_until(rects, timeout=10), [None], "the secondary release did not end the selection")
        self.assertEqual(self.mode(), "draw")

        # The primary button drags the rectangle, the secondary one is pressed meanwhile and
        # let go last: its release ends the selection with the rectangle dragged.
        self.start_selection()
        d.xdotool("mousemove", 400, 300, "mousedown", 1)
        for step in (1, 2, 3, 4):
            d.xdotool("mousemove", 400 + 50 * step, 300 + 40 * step)
        d.xdotool("mousedown", 3)
        d.xdotool("mouseup", 1)
        d.xdotool("mouseup", 3)
        self.assertTrue(wait_until(lambda: len(rects()) == 2, timeout=10),
                        "the secondary release did not end the selection: %s" % json.dumps(rects()))
        self.assertEqual(rects()[1], {"x": 400, "y": 300, "w": 200, "h": 160})


if __name__ == "__main__":
    unittest.main()
