"""The toolbar at the screen's edges, under each window manager, used with the real pointer:

- the bar turned horizontal and its buttons made larger or smaller from the open settings menu,
  from the start-up place on a 1366 x 768 and a 1280 x 1024 screen and at the right and bottom
  edges: the toolbar window and the open menu lie wholly on the screen after every change (the
  menu used to be placed with the room measured around the old bar, and the larger bar reached
  past the screen's edge); twenty options in a row, each clicked once, each chosen;
- a worksheet panel taller than the room below the bar, opened by the pointer coming to rest on
  the worksheet button: the window moves up under the still pointer, whose place the engine then
  no longer knows, and the panel stays open;
- at scale 2, the start-up centring lands on the physical pixel the centring works out."""

import json
import time
import unittest

import harness
from harness import wait_until

setUpModule = harness.require_program


class ToolbarAt(harness.ProgramTest):
    def start(self, size, env=None):
        self.screen = tuple(int(v) for v in size.split("x"))
        self.desktop = harness.open_desktop(self, size="%sx24" % size, window_manager=True)
        self.app = self.desktop.launch(env=env or {})
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)
        self.xid = self.app.window("toolbar")["xid"]

    def box(self, selector):
        """(x, y, w, h) on the screen of an element of the toolbar page, or None when hidden."""
        x, y, _, _ = self.desktop.geometry(self.xid)
        r = self.app.eval("toolbar", """
            const e = document.querySelector(%s);
            if (!e || e.hidden) return null;
            const r = e.getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        """ % json.dumps(selector))
        return None if r is None else (x + r[0], y + r[1], r[2], r[3])

    def click(self, selector):
        """A click on the element's centre, once the toolbar window takes the mouse there: it does
        only where its page has drawn something, and on a busy machine the frame of a new layout
        comes well after the window has its new size."""
        def target():
            x, y, w, h = self.box(selector)
            at = (int(x + w / 2), int(y + h / 2))
            return at if self.desktop.takes_mouse(self.xid, at) else None
        at = wait_until(target, timeout=20)
        self.assertTrue(at, "the toolbar does not take the mouse at %s" % selector)
        self.desktop.xdotool("mousemove", at[0], at[1], "click", 1)

    def settled(self):
        """The toolbar window's geometry once it stays the same for a moment."""
        def steady():
            first = self.desktop.geometry(self.xid)
            time.sleep(0.4)
            return first if self.desktop.geometry(self.xid) == first else None
        g = wait_until(steady, timeout=20)
        self.assertTrue(g, "the toolbar window does not settle")
        return g

    def assert_on_screen(self, what, box):
        x, y, w, h = box
        sw, sh = self.screen
        self.assertTrue(x >= 0 and y >= 0 and x + w <= sw and y + h <= sh,
                        "%s lies off the %d x %d screen: %s" % (what, sw, sh, box))

    def assert_all_on_screen(self, step):
        window = self.settled()
        self.assert_on_screen("after %s, the toolbar window" % step, window)
        menu = self.box("#menu")
        self.assertIsNotNone(menu, "after %s the menu is closed" % step)
        self.assert_on_screen("after %s, the menu" % step, menu)
        for entry in (".menu-cmd:not([hidden])", ".quit-btn"):
            self.assert_on_screen("after %s, %s" % (step, entry), self.box("#menu " + entry))
        return window

    def move_toolbar(self, x, y):
        """As a user or a pager moves it: the window manager is asked."""
        self.desktop.xdotool("windowmove", self.xid, x, y)
        self.settled()

    def change_from_the_menu(self, labels=("Horizontal", "L", "S", "Vertical", "L", "M")):
        self.settled()
        self.click("#bar > button:last-of-type")
        self.assertTrue(wait_until(lambda: self.box("#menu") is not None, timeout=20), "the menu did not open")
        self.assert_all_on_screen("opening the menu")
        grip = self.box("#grip")
        for n, label in enumerate(labels):
            chosen = lambda: self.app.eval("toolbar", """
                return document.querySelector('#menu .seg button[title=%s]').classList.contains('active')
            """ % json.dumps(label))
            # Each option is clicked once, while the window may still be taking the layout of
            # the option before (a window given a new size used to take no clicks until the
            # engine's frame of that size came).
            self.click('#menu .seg button[title="%s"]' % label)
            self.assertTrue(wait_until(chosen, timeout=20), 'click %d: "%s" was not chosen' % (n + 1, label))
            self.assert_all_on_screen('"%s"' % label)
        return grip


@harness.about_windows
class OrientationAndSizeFromTheOpenMenu(ToolbarAt):
    def test_from_the_start_up_place_on_a_small_screen(self):
        self.start("1366x768")
        self.change_from_the_menu()

    def test_from_the_start_up_place_on_a_tall_screen(self):
        self.start("1280x1024")
        self.change_from_the_menu()

    def test_at_the_right_edge(self):
        self.start("1366x768")
        x, y, w, h = self.settled()
        self.move_toolbar(self.screen[0] - w, y)
        self.change_from_the_menu()

    def test_at_the_bottom_edge(self):
        self.start("1280x1024")
        x, y, w, h = self.settled()
        self.move_toolbar(x, self.screen[1] - h)
        self.change_from_the_menu()

    def test_twenty_options_in_a_row(self):
        # Each option differs from the one chosen in its row: each click changes the layout.
        self.start("1280x1024")
        self.change_from_the_menu((("Horizontal", "L", "S", "Vertical", "L", "M") * 4)[:20])


@harness.about_windows
class TallWorksheetPanel(ToolbarAt):
    def test_stays_open_under_the_still_pointer_that_opened_it(self):
        self.start("1366x768")
        for _ in range(23):
            self.app.emit("vellorin://page-add")
        badge = lambda: self.app.eval("toolbar", "return document.querySelector('.pages-btn .badge')?.textContent")
        self.assertEqual(wait_until(lambda: badge() == "24", timeout=20) and badge(), "24")
        # At the bottom of the screen, so that the panel needs the room above the strip.
        x, y, w, h = self.settled()
        self.move_toolbar(x, self.screen[1] - h)
        before = self.settled()
        bx, by, bw, bh = self.box(".pages-btn")
        self.desktop.xdotool("mousemove", int(bx + bw / 2), int(by + bh / 2))
        panel = lambda: self.box(".panel:has(.pages)")
        self.assertTrue(wait_until(lambda: panel() is not None, timeout=20), "the worksheet panel did not open")
        after = self.settled()
        self.assertLess(after[1], before[1], "the window did not move up for the panel")
        # Well past the hover close delay, the pointer not moved since, on the page's own clock:
        # a close timer it started before this one has run by then, however busy the machine.
        self.app.eval("toolbar", "await new Promise((r) => setTimeout(r, 1500)); return true")
        self.assertIsNotNone(panel(), "the panel closed under the still pointer")
        self.assertEqual(self.box(".pages-btn")[:2], (bx, by), "the worksheet button moved on the screen")
        # Once the pointer leaves for good, it closes.
        self.desktop.xdotool("mousemove", self.screen[0] // 2, self.screen[1] // 2)
        self.assertTrue(wait_until(lambda: panel() is None, timeout=20), "the panel stayed open")


@harness.about_windows
class CentredAtScaleTwo(ToolbarAt):
    def test_the_start_up_centring_lands_on_the_physical_pixel(self):
        self.start("2560x1600", env={"GDK_SCALE": "2"})
        for size in ("md", "lg"):
            if size != "md":
                # The next start finds the size in the stored settings.
                self.app.eval("toolbar", "localStorage.setItem('vellorin:settings', JSON.stringify({buttonSize: %s}));"
                              " return true" % json.dumps(size))
                self.assertEqual(self.app.quit(), 0)
                self.app = self.desktop.launch(env={"GDK_SCALE": "2"})
                self.addCleanup(self.app.close)
                harness.wait_for_pages(self.app)
                self.xid = self.app.window("toolbar")["xid"]
            x, y, w, h = self.settled()
            # Centred in physical pixels, rounded down: an odd row at scale 2 for both sizes.
            self.assertEqual(y, (self.screen[1] - h) // 2, "size %s: %d x %d at %d, %d" % (size, w, h, x, y))


if __name__ == "__main__":
    unittest.main()
