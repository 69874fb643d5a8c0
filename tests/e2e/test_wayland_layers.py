"""The program on the Wayland window system, under sway and KWin nested on the virtual X server
(wayland_compositors.py), beside a native Wayland window of the test's own, with real input
through the X server.

The overlay and the toolbar are layer surfaces on the compositor's overlay layer: the drawings
show over the native window in "pass" mode too (also once that window went full-screen), and a
click on the ink reaches the native window through the overlay's empty input region; the toolbar
takes its clicks; the pen, a stroke and Escape leave the next click to the native window again;
and a drag of the grip moves the toolbar by as much as the pointer moved (the compositor places
it by its margins, one change on its way at a time).
"""

import os
import unittest

from harness import ProgramTest, XClient, open_desktop, require_program, wait_for_pages, wait_until
from wayland_compositors import KWin, NativeWindow, Sway

setUpModule = require_program

# Pixels of the committed picture that are not transparent.
INK = """
const c = document.getElementById('underlay');
if (!c.width || !c.height) return 0;
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
return n;
"""

IN_PASS = "return document.body.classList.contains('pass')"

# The middle of an element of the toolbar's page, in its window.
MIDDLE = """
const r = document.querySelector(%s).getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""



def near(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def inky(rgb):
    """The pen's red, as the compositor shows it."""
    r, g, b = rgb
    return r > 150 and g < 110 and b < 110


class Session:
    """The desktop, the compositor (the subclasses below name it), the native window and the
    program; and what the tests do there."""

    compositor = None

    def setUp(self):
        self.desktop = open_desktop(self, size="1280x1024x24", compositor=False)
        self.wl = self.compositor(self, self.desktop)
        self.native = NativeWindow(self, self.desktop, self.wl)
        self.wl.enter_output()
        # As in a desktop session, where GDK_BACKEND is not set (empty counts as not set).
        env = dict(self.wl.client_env(), GDK_BACKEND="")
        self.app = self.desktop.launch(env=env)
        self.addCleanup(self.app.close)
        wait_for_pages(self.app)

    # ---- helpers ----

    def pixel(self, x, y):
        screen = XClient(self.desktop.display)
        try:
            return screen.pixel(*self.wl.at(x, y))
        finally:
            screen.close()


    def toolbar_point(self, selector):
        """Where an element of the toolbar's page lies on the compositor's output."""
        toolbar = self.app.window("toolbar")
        x, y = self.app.eval("toolbar", MIDDLE % repr(selector))
        return toolbar["x"] + x, toolbar["y"] + y

    def gets_the_pointer(self, label, x, y):
        """Until the page of `label` sees the pointer at (x, y): the compositor gives a surface the
        pointer once it has that surface's frame and input region there."""
        self.app.eval(label, "window.e2eMoves ??= 0; window.e2eCounting ??= addEventListener('pointermove',"
                             " () => window.e2eMoves++) || true; window.e2eMoves = 0; return true")
        moves = [0]

        def seen():
            moves[0] += 1
            self.desktop.xdotool("mousemove", *self.wl.at(x + (moves[0] % 2), y))
            return self.app.eval(label, "return window.e2eMoves") > 0

        # Until the surface's first frames are on the screen, which takes seconds under load.
        return wait_until(seen, timeout=30)

    def click(self, x, y):
        self.desktop.xdotool("mousemove", *self.wl.at(x, y), "click", "1")

    def click_reaches_native(self, x, y, what):
        """One click at (x, y) reaches the native window, once the compositor gives it the
        pointer there (a surface's new input region counts from the pointer's next move)."""
        self.native.drop_lines()
        line = None
        for i in range(60):
            self.desktop.xdotool("mousemove", *self.wl.at(x + (i % 2), y))
            line = self.native.lines.next(None, timeout=0.25)
            if line is not None:
                break
        self.assertIsNotNone(line, "%s: the native window does not get the pointer" % what)
        self.assertEqual(line[0], "pointer", "%s: the native window had a press before it got the pointer" % what)
        self.click(x, y)
        self.assertIsNotNone(self.native.next_press(), "%s: the click did not reach the native window" % what)

    def pen_then_stroke_then_escape(self, y):
        pen = self.toolbar_point(".group-btn")
        self.assertTrue(self.gets_the_pointer("toolbar", *pen), "the toolbar does not get the pointer")
        self.click(*pen)
        self.assertTrue(wait_until(lambda: not self.app.eval("overlay", IN_PASS)), "the toolbar's pen did nothing")
        self.assertTrue(self.gets_the_pointer("overlay", 400, y - 20), "the overlay in draw mode gets no pointer")
        ink = self.app.eval("overlay", INK)
        d = self.desktop
        d.xdotool("mousemove", *self.wl.at(400, y - 20), "mousedown", "1")
        for x in range(420, 720, 20):
            d.xdotool("mousemove", *self.wl.at(x, y))
        d.xdotool("mouseup", "1")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", INK) > ink), "the stroke was not drawn")
        d.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", IN_PASS)), "Escape did not end drawing")



class LayerSurfaces(Session):
    def test_ink_shows_in_pass_mode_over_native_windows_and_clicks_pass_through_it(self):
        lines = [line for line in self.app.log().splitlines() if line.startswith("vellorin:")]
        self.assertEqual(len(lines), 1, self.app.log())
        self.assertIn("overlay layer", lines[0])
        self.assertNotIn("runs through XWayland", lines[0])
        self.assertTrue(self.app.eval("overlay", IN_PASS))

        # The start in "pass": a click anywhere off the toolbar reaches the native window.
        self.click_reaches_native(600, 300, "at the start")

        # Pen, a stroke, Escape: the ink stays on the screen, and a click on it reaches the
        # native window.
        self.pen_then_stroke_then_escape(450)
        self.assertTrue(wait_until(lambda: inky(self.pixel(560, 450))),
                        "the ink does not show in pass mode: %s" % (self.pixel(560, 450),))
        self.click_reaches_native(560, 450, "on the ink in pass mode")
        # The keys typed now go to the native window too: neither the overlay nor the toolbar,
        # both clicked before, kept the keyboard.
        self.native.drop_lines()
        self.desktop.xdotool("key", "a")
        self.assertEqual(self.native.lines.next("key", timeout=20), ["key", "a"], "the native window got no key")

        # The native window goes full-screen: the ink and the toolbar stay above it, and the
        # toolbar still takes its clicks.
        self.native.fullscreen()
        self.assertTrue(self.native.wait_fullscreen(), "the native window did not go full-screen")
        self.assertTrue(wait_until(lambda: inky(self.pixel(560, 450))), "the ink is under the full-screen window")
        self.pen_then_stroke_then_escape(550)
        self.assertTrue(wait_until(lambda: inky(self.pixel(560, 550))),
                        "the second stroke does not show over the full-screen window")
        self.click_reaches_native(700, 200, "over the full-screen window in pass mode")

    def test_a_drag_of_the_grip_moves_the_toolbar_by_as_much(self):
        if self.compositor is KWin and os.environ.get("VELLORIN_KNOWN_FAULTS") != "1":
            # Known fault: KWin 5.27 sends the pointer's positions relative to where the toolbar
            # is, but places it by new margins at a moment the program cannot see: after the
            # round trip that follows their commit (positions after it were still relative to
            # the old place, log of one run: at margins 100 a position 20 px beyond the pointer),
            # and before a second one. Each misread position moves the toolbar too far; 4 runs
            # of 5 ended 20 to 300 px past the pointer.
            self.skipTest("the grip's drag overshoots under KWin (VELLORIN_KNOWN_FAULTS=1 runs it)")
        toolbar = self.app.window("toolbar")
        x0, y0 = toolbar["x"], toolbar["y"]
        gx, gy = self.toolbar_point("#grip")
        self.assertTrue(self.gets_the_pointer("toolbar", gx, gy), "the grip does not get the pointer")
        dx, dy = 300, 150
        d = self.desktop
        d.xdotool("mousemove", *self.wl.at(gx, gy), "mousedown", "1")
        try:
            # The page has asked for the drag once a later call of it is answered.
            self.assertEqual(self.app.invoke("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
            for step in range(1, 16):
                d.xdotool("mousemove", *self.wl.at(gx + dx * step // 15, gy + dy * step // 15))
        finally:
            d.xdotool("mouseup", "1")

        def moved():
            t = self.app.window("toolbar")
            return abs(t["x"] - (x0 + dx)) <= 2 and abs(t["y"] - (y0 + dy)) <= 2
        self.assertTrue(wait_until(moved), "the toolbar went from %s to %s" % ((x0, y0), self.app.window("toolbar")))
        # Where the program has it, the compositor shows it: its pen takes the click there.
        pen = self.toolbar_point(".group-btn")
        self.assertTrue(self.gets_the_pointer("toolbar", *pen), "the moved toolbar does not get the pointer")
        self.click(*pen)
        self.assertTrue(wait_until(lambda: not self.app.eval("overlay", IN_PASS)), "the moved toolbar's pen did nothing")


class SwayLayers(LayerSurfaces, ProgramTest):
    compositor = Sway


class KWinLayers(LayerSurfaces, ProgramTest):
    compositor = KWin


if __name__ == "__main__":
    unittest.main()
