"""The real program's toolbar after its start-up: shown at x = 60, centred vertically, above the
overlay; the worksheet panel, opened by the real pointer, lists the worksheets the overlay has;
a click on the pen and a drag over the overlay leave ink on the screen; the overlay, whose page
starts after the toolbar's, knows where the toolbar's strip lies."""

import json
import time
import unittest

import harness
from harness import wait_until

SCREEN = (1280, 1024)

setUpModule = harness.require_program

# Pixels of the screen (the compositor's picture of the root window) in a rectangle that are
# close to the given colour, counted.
SCREEN_COLOR = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h, r, g, b = map(int, sys.argv[1:8])
pb = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
px, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
count = 0
for j in range(h):
    for i in range(w):
        k = j * stride + i * n
        if abs(px[k] - r) + abs(px[k + 1] - g) + abs(px[k + 2] - b) < 60:
            count += 1
print(count)
"""

RECT = """
    const e = document.querySelector(%s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
"""

# A drag across the overlay's canvas with pointer events (DRAG), and whether the committed ink
# shows any painted pixel on the part of its row beyond x1 - 200 (INK).
DRAG = """
    const canvas = document.getElementById('canvas');
    const fire = (type, x) => canvas.dispatchEvent(new PointerEvent(type, {clientX: x, clientY: %(y)d,
        button: 0, buttons: type === 'pointerup' ? 0 : 1, pointerId: 1, isPrimary: true, bubbles: true}));
    fire('pointerdown', %(x0)d);
    for (let i = 1; i <= 10; i++) fire('pointermove', %(x0)d + (%(x1)d - %(x0)d) * i / 10);
    fire('pointerup', %(x1)d);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return true;
"""
INK = """
    const u = document.getElementById('underlay');
    if (u.width === 0) return false; // an empty worksheet's underlay holds no pixels
    const r = u.width / innerWidth;
    const d = u.getContext('2d').getImageData(Math.round((%(x1)d - 200) * r), Math.round((%(y)d - 3) * r),
                                              Math.round(150 * r), Math.round(6 * r)).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
    return false;
"""


class ToolbarStart(harness.SharedProgram):
    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}

    def on_screen(self, selector):
        """The centre of a toolbar element on the screen."""
        g = self.desktop.geometry(self.app.window("toolbar")["xid"])
        r = self.app.eval("toolbar", RECT % json.dumps(selector))
        self.assertIsNotNone(r, selector)
        return int(g[0] + r[0] + r[2] / 2), int(g[1] + r[1] + r[3] / 2)

    def point_away(self):
        self.desktop.xdotool("mousemove", SCREEN[0] // 2, SCREEN[1] - 5)

    def color_count(self, x, y, w, h, rgb):
        out = self.desktop.run(["/usr/bin/python3", "-c", SCREEN_COLOR] + [str(v) for v in (x, y, w, h) + rgb])
        return int(out.strip())

    def test_1_shown_at_the_left_centred_and_above_the_overlay(self):
        self.assertEqual(self.app.eval("toolbar", "return document.body.dataset.started"), "1")
        self.assertEqual(self.app.eval("overlay", "return document.body.dataset.started"), "1")
        xid = self.app.window("toolbar")["xid"]
        overlay = self.app.window("overlay")["xid"]

        def placed():
            g = self.desktop.geometry(xid)
            return g[0] == 60 and g[1] == (SCREEN[1] - g[3]) // 2
        self.assertTrue(wait_until(placed, timeout=10), self.desktop.geometry(xid))
        stack = self.desktop.shown_stacking()
        self.assertTrue(xid in stack and overlay in stack and stack.index(xid) > stack.index(overlay), stack)

    def test_2_the_worksheet_panel_lists_the_overlays_worksheets(self):
        self.point_away()
        self.app.listen(["toolbar"], ["vellorin://pages"])
        self.app.emit("vellorin://page-add")
        self.app.emit("vellorin://page-add")
        lists = wait_until(lambda: [p for p in self.app.heard("toolbar", "vellorin://pages") if len(p["pages"]) >= 3]
                           or None)
        overlay_has = lists[-1]
        self.desktop.xdotool("mousemove", *self.on_screen(".pages-btn"))
        rows = """return [...document.querySelectorAll('.panel:not([hidden]) .page-row')].map(
                      (r) => [r.querySelector('.page-name').textContent, r.classList.contains('active')])"""
        expected = [[p["name"], p["id"] == overlay_has["activeId"]] for p in overlay_has["pages"]]
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", rows) == expected, timeout=10),
                        (self.app.eval("toolbar", rows), expected))
        badge = self.app.eval("toolbar", "return document.querySelector('.pages-btn .badge')?.textContent")
        self.assertEqual(badge, str([p["id"] for p in overlay_has["pages"]].index(overlay_has["activeId"]) + 1))
        self.point_away()
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", rows) == [], timeout=10))

    def test_3_the_pen_and_a_drag_leave_ink(self):
        # The default colour, a line well away from the toolbar.
        x0, y0, x1 = 500, 600, 800
        passing = self.desktop.window_under_pointer(x0, y0)  # in "pass" mode: what lies below
        pen = self.on_screen("#bar > button:nth-of-type(4)")  # the pen group
        toolbar = self.desktop.window_under_pointer(*pen)
        self.desktop.xdotool("click", 1)
        # Drawing is switched on first: the overlay takes the mouse.
        self.assertTrue(wait_until(lambda: self.desktop.window_under_pointer(x0, y0) != passing, timeout=10))
        # The toolbar stays above the overlay that now takes the mouse.
        self.assertTrue(wait_until(lambda: self.desktop.window_under_pointer(*pen) == toolbar, timeout=10),
                        (self.desktop.window_under_pointer(*pen), toolbar))
        self.desktop.xdotool("mousemove", x0, y0)
        self.desktop.xdotool("mousedown", 1)
        for i in range(1, 11):
            self.desktop.xdotool("mousemove", x0 + (x1 - x0) * i // 10, y0)
        self.desktop.xdotool("mouseup", 1)
        red = (0xff, 0x3b, 0x30)
        # A line 4 px wide and 300 long: many hundreds of pixels of its colour once painted.
        self.assertTrue(wait_until(lambda: self.color_count(x0 - 10, y0 - 10, x1 - x0 + 20, 20, red) > 600,
                                   timeout=20), self.color_count(x0 - 10, y0 - 10, x1 - x0 + 20, 20, red))


class ToggleRightAfterStart(harness.ProgramTest):
    """The toggle of drawing mode pressed as soon as the toolbar is on the screen, when the
    overlay's page, which loads after the toolbar's, may not listen yet: it takes effect, start
    after start."""

    def test_the_system_wide_toggle_pressed_when_the_toolbar_appears_switches_drawing_on(self):
        desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        drawing = "return !document.body.classList.contains('pass')"
        for run in range(10):
            with self.subTest(run=run):
                self.app = desktop.launch(wait=False)
                try:
                    def shown():
                        try:
                            return self.app.window("toolbar").get("visible") is True
                        except harness.HarnessError:
                            return False
                    self.assertTrue(wait_until(shown, timeout=60, interval=0.01), "the toolbar did not appear")
                    desktop.xdotool("key", "ctrl+shift+d")
                    self.app.wait_ready(timeout=60)
                    self.assertTrue(wait_until(lambda: self.app.eval("overlay", drawing), timeout=10),
                                    "drawing mode was not switched on")
                    # And it stays on: nothing the overlay's start does afterwards turns it off.
                    # Its start is over (wait_ready), and an answer to a command of the overlay's
                    # page comes after the host has done what the start asked.
                    self.assertEqual(self.app.invoke("overlay", "test_echo", {"value": 1}), {"ok": True, "value": 1})
                    self.assertTrue(self.app.eval("overlay", drawing))
                finally:
                    self.app.close()


class StripAfterStart(harness.SharedProgram):
    """A program of its own, untouched after its start-up."""
    desktop_options = ToolbarStart.desktop_options

    def test_the_overlay_page_loads_once_the_toolbar_is_shown(self):
        # The two pages share one web process: the overlay's page starts loading only once the
        # toolbar's page has shown its window, the last step of its start-up (after which it
        # marks `started`). The page clocks tick in whole milliseconds.
        toolbar_shown = self.app.eval("toolbar", """
            return performance.timeOrigin + performance.getEntriesByName('started', 'mark')[0].startTime;""")
        overlay_began = self.app.eval("overlay", "return performance.timeOrigin;")
        self.assertGreaterEqual(overlay_began, toolbar_shown - 1)

    def test_the_overlay_knows_where_the_strip_lies(self):
        # Once the window manager has put the toolbar's window where it stays, the toolbar page
        # sends the strip at its next animation frame (after its window's last move), and an
        # answer to a command of its own after that comes once the host has handed the strip to
        # the overlay's page, which then has it before anything asked of it later.
        xid = self.app.window("toolbar")["xid"]

        def steady():
            first = self.desktop.geometry(xid)
            time.sleep(0.3)
            return first if self.desktop.geometry(xid) == first else None
        g = wait_until(steady, timeout=20)
        self.assertTrue(g, "the toolbar window does not settle")
        self.assertEqual(self.app.eval("toolbar", """
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            return await window.__VELLORIN_SHELL__.invoke('test_echo', JSON.stringify({value: 1}));"""), 1)
        # The strip as the toolbar page places it, in screen pixels (the overlay covers the screen
        # from its top-left corner).
        strip = self.app.eval("toolbar", """
            const r = ['#grip', '#bar'].map((s) => document.querySelector(s).getBoundingClientRect());
            return [Math.min(...r.map((b) => b.left)), Math.min(...r.map((b) => b.top)),
                    Math.max(...r.map((b) => b.right)), Math.max(...r.map((b) => b.bottom))];""")
        left, top, right, bottom = g[0] + strip[0], g[1] + strip[1], g[0] + strip[2], g[1] + strip[3]
        drawing = "return !document.body.classList.contains('pass')"
        if not self.app.eval("overlay", drawing):
            self.app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", drawing)))
        beside = {"x0": right + 40, "x1": right + 300, "y": (top + bottom) // 2}

        def ink(where):
            return self.app.eval("overlay", INK % where)

        # Twenty drags that start inside the strip, from its top to its bottom, each once: none
        # draws.
        for n in range(20):
            inside = {"x0": (left + right) // 2, "x1": right + 300, "y": top + 1 + (bottom - top - 2) * n // 19}
            self.app.eval("overlay", DRAG % inside)
            self.assertFalse(ink(inside), "drag %d, at %d: %s" % (n + 1, inside["y"], (strip, g)))
        # One that starts beside it does.
        self.app.eval("overlay", DRAG % beside)
        self.assertTrue(ink(beside), (strip, g))
        self.app.emit("vellorin://clear-all")


if __name__ == "__main__":
    unittest.main()
