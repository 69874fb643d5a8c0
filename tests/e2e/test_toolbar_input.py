"""The toolbar's window is larger than what it shows: a margin around the strip, and while a toast
shows (about 400-530 x 605) or a panel is open, the room beside them. Only what the window shows
takes the mouse: in "pass" mode a click beside the toast or the panel reaches the window of the
test's own beneath, in "draw" mode it reaches the overlay; the toast, the panel and the strip
still take their clicks."""

import unittest

import harness
from harness import about_windows, launch_loaded, open_backdrop, open_desktop, wait_until

SCREEN = (1280, 1024)

# Where the page's parts lie in the window, and the presses it took since `RECORD`.
PARTS = """
    const box = (el) => { if (!el || el.hidden) return null; const r = el.getBoundingClientRect();
                          return [r.left, r.top, r.width, r.height]; };
    return {bar: box(document.getElementById('bar')), toast: box(document.getElementById('toast')),
            panel: box(document.querySelector('.panel:not([hidden])')), presses: window.__presses || []};
"""
RECORD = """
    window.__presses = [];
    document.addEventListener('pointerdown', (e) => window.__presses.push([e.clientX, e.clientY]), true);
    return true;
"""


@about_windows
class ToolbarInput(harness.ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        self.backdrop = open_backdrop(self, self.desktop, SCREEN)
        self.app = launch_loaded(self, self.desktop)
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=20))
        self.app.eval("toolbar", RECORD)
        self.app.eval("overlay", RECORD)
        self.screen = harness.XClient(self.desktop.display)
        self.addCleanup(self.screen.close)

    def window(self):
        return self.desktop.geometry(self.app.window("toolbar")["xid"])

    def parts(self):
        return self.app.eval("toolbar", PARTS)

    def click(self, point):
        self.desktop.xdotool("mousemove", *point, "click", 1)

    def backdrop_presses(self, timeout):
        """Where the backdrop was pressed, until `timeout` passes without a press."""
        found = []
        while True:
            press = self.backdrop.next("press", timeout=timeout)
            if press is None:
                return found
            found.append((int(press[1]), int(press[2])))

    def reaches_backdrop(self, point):
        self.click(point)
        # A window activated by a click may hear of the press twice.
        while True:
            press = self.backdrop.next("press", timeout=5)
            if press is None:
                return False
            if (int(press[1]), int(press[2])) == tuple(point):
                return True

    def reaches_toolbar(self, point):
        before = len(self.parts()["presses"])
        self.click(point)
        return wait_until(lambda: len(self.parts()["presses"]) > before, timeout=5)

    def takes_mouse(self, point):
        """Whether the toolbar's window takes the mouse at a point of the screen (its input shape
        says so; it follows what the page shows once that is drawn)."""
        x, y, w, h = self.window()
        return any(rx <= point[0] - x < rx + rw and ry <= point[1] - y < ry + rh
                   for rx, ry, rw, rh in self.screen.input_shape(self.app.window("toolbar")["xid"]))

    def inside(self, point):
        x, y, w, h = self.window()
        return x <= point[0] < x + w and y <= point[1] < y + h

    def test_beside_a_toast_and_a_panel_the_mouse_passes_and_on_them_it_is_taken(self):
        app = self.app
        app.emit("vellorin://shot-error", "cannot write /home/user/Pictures/vellorin_20240101_120000.png")
        self.assertTrue(wait_until(lambda: self.parts()["toast"] and self.window()[2] > 400), (self.window(), self.parts()))
        x, y, w, h = self.window()
        toast, bar = self.parts()["toast"], self.parts()["bar"]
        beside = [(x + int(toast[0] + 20), y + int(toast[1] + toast[3] + 80)),  # below the toast
                  (x + w - 5, y + h - 5),                                          # the window's far corner
                  (x + 2, y + 2)]                                                  # the margin by the grip
        for point in beside:
            self.assertTrue(self.inside(point), (point, self.window()))
            self.assertTrue(self.reaches_backdrop(point), "a click at %s did not pass the toolbar's window" % (point,))
        self.backdrop_presses(0.5)
        on_toast = (x + int(toast[0] + toast[2] / 2), y + int(toast[1] + toast[3] / 2))
        on_bar = (x + int(bar[0] + 3), y + int(bar[1] + bar[3] / 2))
        self.assertTrue(wait_until(lambda: self.takes_mouse(on_toast)), "the toast does not take the mouse")
        self.assertTrue(self.reaches_toolbar(on_toast), "the toast lets the mouse through")
        self.assertTrue(self.reaches_toolbar(on_bar), "the bar lets the mouse through")
        self.assertEqual(self.backdrop_presses(0.5), [])

        # In "draw" mode the same click beside the toast reaches the overlay (a drag starting
        # there draws, or drags out a screenshot). The toast is shown anew: the one above may
        # have run out its seconds on a busy machine.
        app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: not app.eval("overlay", "return document.body.classList.contains('pass')")))
        app.emit("vellorin://shot-error", "cannot write /home/user/Pictures/vellorin_20240101_120001.png")
        self.assertTrue(wait_until(lambda: self.parts()["toast"] and self.window() == (x, y, w, h)),
                        (self.window(), self.parts()))
        overlay_before = len(app.eval("overlay", "return window.__presses"))
        self.click(beside[0])
        self.assertTrue(wait_until(lambda: len(app.eval("overlay", "return window.__presses")) > overlay_before),
                        "the click beside the toast did not reach the overlay")
        app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: app.eval("overlay", "return document.body.classList.contains('pass')")))

        # The settings menu, a panel beside the bar: it takes the click, the room beside it not.
        self.assertTrue(wait_until(lambda: self.parts()["toast"] is None, timeout=10), "the toast stays")
        gear = app.eval("toolbar", """
            const r = [...document.querySelectorAll('#bar > button')].pop().getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        """)
        x, y, w, h = self.window()
        self.click((x + int(gear[0]), y + int(gear[1])))
        self.assertTrue(wait_until(lambda: self.parts()["panel"] and self.window()[2] > w), self.parts())
        x, y, w, h = self.window()
        panel = self.parts()["panel"]
        on_panel = (x + int(panel[0] + 4), y + int(panel[1] + panel[3] / 2))
        self.assertTrue(wait_until(lambda: self.takes_mouse(on_panel)), "the panel does not take the mouse")
        self.assertTrue(self.reaches_toolbar(on_panel), "the panel lets the mouse through")
        self.assertTrue(self.parts()["panel"], "the panel closed on its own click")
        bar = self.parts()["bar"]
        gap = (x + int(bar[0] + bar[2] + 4), y + int(panel[1] + panel[3] / 2))  # between the bar and the panel
        self.assertGreater(panel[0], bar[0] + bar[2] + 4)
        self.assertTrue(self.inside(gap), (gap, self.window()))
        self.assertTrue(self.reaches_backdrop(gap), ("a click beside the panel did not pass", gap, self.window(), self.parts()))


if __name__ == "__main__":
    unittest.main()
