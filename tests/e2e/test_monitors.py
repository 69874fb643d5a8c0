"""The real program on real RandR monitors (Xorg's dummy driver, monitors.py) that change while
it runs, with a window manager and a compositing manager.

- A primary monitor right of (or right of and below) another one: the overlay covers the
  primary, the toolbar starts 60 px from its left edge, centred on its height.
- The primary goes from 1920 x 1080 to 2560 x 1440 and then to 1280 x 720 while the program
  runs, a second monitor beside it: after each change the overlay covers the primary and no
  more, a stroke drawn with the real pointer in each of its corners shows on the screen, the
  toolbar lies wholly on the primary, and a screenshot of the grown monitor's bottom-right
  corner, selected with the real pointer and saved through the dialog, holds the screen's
  pixels there.
- The primary role passed to the monitor beside it: the overlay and its drawings go there, the
  toolbar stays on its monitor, and a stroke there draws.
- A stroke pressed at once after the primary grew, in the area it gained (before the overlay's
  page need have handled its resize), shows whole.
- A monitor unplugged while the toolbar is on it: the toolbar comes onto the primary at the
  same distance from the same edge, and takes clicks there."""

import json
import os
import tempfile
import unittest

import harness
from harness import XClient, wait_until
from monitors import Monitor, MonitorDesktop
from test_capture import decode_frame, decode_png

setUpModule = harness.require_program

PEN = (0xFF, 0x3B, 0x30)  # the default colour


def near(colour, want, tolerance=24):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def inside(box, within):
    x, y, w, h = box
    wx, wy, ww, wh = within
    return x >= wx and y >= wy and x + w <= wx + ww and y + h <= wy + wh


class OnMonitors(harness.ProgramTest):
    """A desktop with the monitors of `layout` and the program on it."""

    def start(self, layout):
        self.desktop = MonitorDesktop(layout, window_manager=True)
        self.desktop.start()
        self.addCleanup(self.desktop.close)
        self.app = harness.launch_loaded(self, self.desktop)
        self.screen = XClient(self.desktop.display)
        self.addCleanup(self.screen.close)

    def geometry(self, label):
        try:
            return self.desktop.geometry(self.app.window(label)["xid"])
        except harness.HarnessError:
            return None  # the window manager was reframing it

    def strip(self):
        """The toolbar's grip and bar on the screen: (x, y, w, h)."""
        tb = self.geometry("toolbar")
        r = self.app.eval("toolbar", """
            const rs = ['grip', 'bar'].map((id) => document.getElementById(id).getBoundingClientRect());
            const x = Math.min(...rs.map((r) => r.left)), y = Math.min(...rs.map((r) => r.top));
            return [x, y, Math.max(...rs.map((r) => r.right)) - x, Math.max(...rs.map((r) => r.bottom)) - y];
        """)
        return (round(tb[0] + r[0]), round(tb[1] + r[1]), round(r[2]), round(r[3]))

    def wait_overlay_covers(self, primary):
        """Until the X server has the overlay over the primary monitor and its page has the size,
        its canvases covering it."""
        x, y, w, h = primary
        page = lambda: self.app.eval("overlay", """
            const sizes = [...document.querySelectorAll('canvas')].map((c) => {
              const r = c.getBoundingClientRect();
              return [r.width, r.height];
            });
            return [innerWidth, innerHeight, ...sizes.flat()];
        """)
        ok = wait_until(lambda: self.geometry("overlay") == primary and page() == [w, h] * 3, timeout=20)
        self.assertTrue(ok, "the overlay is at %s with a page of %s, not over %s"
                        % (self.geometry("overlay"), page(), primary))

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def set_drawing(self, on):
        if (self.mode() == "draw") != on:
            self.app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: self.mode() == ("draw" if on else "pass"), timeout=10))

    def stroke(self, x0, y0, x1, y1):
        """A drag with the real pointer."""
        self.desktop.xdotool("mousemove", x0, y0, "mousedown", 1)
        for i in (1, 2, 3):
            self.desktop.xdotool("mousemove", x0 + (x1 - x0) * i // 3, y0 + (y1 - y0) * i // 3)
        self.desktop.xdotool("mouseup", 1)


@harness.about_windows
class StartOnAPrimaryAwayFromTheOrigin(OnMonitors):
    def test_the_overlay_and_the_toolbar_start_on_the_primary(self):
        layouts = [
            [Monitor(1920, 1080, 0, 0, False), Monitor(1920, 1080, 1920, 0, True)],
            [Monitor(2560, 1440, 0, 0, False), Monitor(1920, 1080, 2560, 360, True)],
        ]
        for layout in layouts:
            with self.subTest(layout=layout):
                self.start(layout)
                primary = self.desktop.primary()
                self.wait_overlay_covers(primary)
                px, py, pw, ph = primary
                tx, ty, tw, th = self.geometry("toolbar")
                self.assertEqual(tx, px + 60)
                self.assertEqual(ty, py + (ph - th) // 2)
                self.doCleanups()


class ChangesWhileRunning(OnMonitors):
    def test_the_overlay_and_the_toolbar_follow_the_primarys_resolution(self):
        self.start([Monitor(1920, 1080, 0, 0, True), Monitor(1280, 1024, 1920, 0, False)])
        self.wait_overlay_covers((0, 0, 1920, 1080))
        self.app.emit("vellorin://width", 12)
        for w, h in ((2560, 1440), (1280, 720)):
            with self.subTest(size=(w, h)):
                self.desktop.set_monitors([Monitor(w, h, 0, 0, True), Monitor(1280, 1024, w, 0, False)])
                self.wait_overlay_covers((0, 0, w, h))
                self.assertTrue(wait_until(lambda: inside(self.geometry("toolbar"), (0, 0, w, h)), timeout=20),
                                "the toolbar is at %s, off the %d x %d monitor" % (self.geometry("toolbar"), w, h))
                self.set_drawing(True)
                self.app.eval("overlay", """
                    window.__e2ePointer = [];
                    for (const t of ['pointerdown', 'pointerup', 'pointercancel', 'lostpointercapture'])
                      addEventListener(t, (e) => __e2ePointer.push([t, e.clientX, e.clientY, e.target.id]), true);
                    return true;""")
                # First on the monitor beside it, which is to take no ink: the overlay ends at the
                # primary's edge. Once the strokes that follow show, that one would have too.
                self.stroke(w + 100, 300, w + 200, 300)
                # 10 px from the edges, left of the toolbar (60 px from the left edge).
                corners = {"top left": (10, 10), "top right": (w - 50, 10), "bottom left": (10, h - 10),
                           "bottom right": (w - 50, h - 10)}
                overlay = self.app.window("overlay")["xid"]
                for name, (x, y) in corners.items():
                    # The window manager's frame, if any, takes the new size a moment later.
                    self.assertTrue(harness.wait_takes_mouse(self.desktop.display, overlay, x, y),
                                    "the overlay does not take the mouse in the %s corner (%s takes it)"
                                    % (name, self.desktop.window_under_pointer(x, y)))
                    self.stroke(x, y, x + 40, y)
                self.desktop.xdotool("mousemove", w // 2, h // 2)
                for name, (x, y) in corners.items():
                    self.assertTrue(wait_until(lambda: near(self.screen.pixel(x + 20, y), PEN), timeout=20),
                                    "the stroke in the %s corner does not show: %s (the page's canvas there: %s;"
                                    " its ink: %s; its pointer: %s)" % (name, self.screen.pixel(x + 20, y), self.canvas_pixel(x + 20, y),
                                                        self.ink_boxes(), self.app.eval("overlay", "return __e2ePointer")))
                self.assertFalse(near(self.screen.pixel(w + 150, 300), PEN), "the monitor beside it took ink")
                self.set_drawing(False)
                if (w, h) == (2560, 1440):
                    # Up to the last pixels of the monitor (where the pointer can go).
                    self.screenshot_is_exact((w - 121, h - 61, 120, 60))

    def test_a_press_at_once_in_the_area_a_grown_primary_adds_draws_its_whole_stroke(self):
        # The press comes as soon as the X server has the overlay at its new size and takes the
        # mouse there, before the page need have handled its resize (at its next frame, which
        # may come late on a busy machine). Each growth is one chance for the press to come
        # first: four of them.
        small, side = (1920, 1080), (1280, 1024)
        self.start([Monitor(*small, 0, 0, True), Monitor(*side, small[0], 0, False)])
        self.wait_overlay_covers((0, 0) + small)
        self.app.emit("vellorin://width", 12)
        self.set_drawing(True)
        overlay = self.app.window("overlay")["xid"]
        for n, (w, h) in enumerate(((2560, 1440), (2400, 1350), (2560, 1440), (2400, 1350))):
            with self.subTest(growth=n, size=(w, h)):
                self.desktop.set_monitors([Monitor(w, h, 0, 0, True), Monitor(*side, w, 0, False)])
                # In the part of the primary that the growth added, right of and below the old size.
                x, y = small[0] + 60 + 40 * n, small[1] + 60 + 40 * n
                self.assertTrue(wait_until(lambda: self.geometry("overlay") == (0, 0, w, h), timeout=20),
                                "the overlay is at %s" % (self.geometry("overlay"),))
                self.assertTrue(harness.wait_takes_mouse(self.desktop.display, overlay, x, y),
                                "the overlay does not take the mouse at %d, %d (%s takes it)"
                                % (x, y, self.desktop.window_under_pointer(x, y)))
                self.stroke(x, y, x + 120, y)
                self.desktop.xdotool("mousemove", 200, 200)
                for at in (x + 6, x + 60, x + 114):
                    self.assertTrue(wait_until(lambda: near(self.screen.pixel(at, y), PEN), timeout=20),
                                    "the stroke from %d to %d at y %d shows no ink at x %d: %s (the page's canvases"
                                    " there: %s)" % (x, x + 120, y, at, self.screen.pixel(at, y), self.canvas_pixel(at, y)))
                # Back to the old size, the page too, for the next growth.
                self.desktop.set_monitors([Monitor(*small, 0, 0, True), Monitor(*side, small[0], 0, False)])
                self.wait_overlay_covers((0, 0) + small)

    def test_the_overlay_follows_the_primary_role_to_another_monitor_with_its_drawings(self):
        left, right = Monitor(1920, 1080, 0, 0, True), Monitor(1920, 1080, 1920, 0, False)
        self.start([left, right])
        self.wait_overlay_covers((0, 0, 1920, 1080))
        toolbar = self.geometry("toolbar")
        self.app.emit("vellorin://width", 12)
        self.set_drawing(True)
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, overlay, 500, 500))
        self.stroke(500, 500, 600, 500)
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(550, 500), PEN), timeout=20), "the stroke does not show")
        # The right monitor becomes the primary one, nothing else changes.
        self.desktop.set_monitors([left._replace(primary=False), right._replace(primary=True)])
        self.wait_overlay_covers((1920, 0, 1920, 1080))
        # The drawing is where it was on the overlay, now on the new primary; the old one has none.
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(1920 + 550, 500), PEN), timeout=20),
                        "the drawing did not come along: %s" % (self.screen.pixel(1920 + 550, 500),))
        self.assertTrue(wait_until(lambda: not near(self.screen.pixel(550, 500), PEN), timeout=20),
                        "the old primary still shows ink")
        # The toolbar's monitor is as it was: it stays there.
        self.assertEqual(self.geometry("toolbar"), toolbar)
        # And the overlay draws on its new monitor.
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, overlay, 1920 + 500, 700))
        self.stroke(1920 + 500, 700, 1920 + 600, 700)
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(1920 + 550, 700), PEN), timeout=20),
                        "a stroke on the new primary does not show")
        self.set_drawing(False)

    def canvas_pixel(self, x, y):
        """What the overlay page's canvases hold at (x, y) of the page: each one's RGBA."""
        return self.app.eval("overlay", """
            return [...document.querySelectorAll('canvas')].map((c) => {
              const r = c.width / innerWidth;
              return [c.id, c.width, c.height, ...c.getContext('2d').getImageData(Math.floor(%d * r), Math.floor(%d * r), 1, 1).data];
            });
        """ % (x, y))

    def ink_boxes(self):
        """Where each of the overlay page's canvases has ink: [id, left, top, right, bottom]."""
        return self.app.eval("overlay", """
            return [...document.querySelectorAll('canvas')].map((c) => {
              const g = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
              let box = null;
              for (let y = 0; y < c.height; y++)
                for (let x = 0; x < c.width; x++)
                  if (g[(y * c.width + x) * 4 + 3] > 0)
                    box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
              return [c.id, box, document.elementFromPoint(%d, 10)?.id];
            });
        """ % (self.desktop.primary()[2] - 30))

    def screenshot_is_exact(self, area):
        """A screenshot of `area` taken as a user does: the camera button, a drag, the dialog."""
        x0, y0, w, h = area
        # What the screen shows there, read by the program once the overlay's last frame is on it.
        answer = self.app.eval("overlay", """
            const v = await window.__VELLORIN_SHELL__.invoke('capture_region', %s);
            return Array.from(v);
        """ % json.dumps(json.dumps({"x": x0, "y": y0, "w": w, "h": h})))
        screen = [[p[:3] for p in row] for row in decode_frame(answer)[4]]
        known = set(self.desktop.stacking()) | {self.app.window(label)["xid"] for label in ("overlay", "toolbar")}
        harness.click_toolbar(self, ".shot-btn")
        # The selection runs: the overlay dims the screen beside the rectangle-to-be.
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20), "the selection did not start")
        self.desktop.xdotool("mousemove", x0, y0, "mousedown", 1)
        for step in (1, 2, 3):
            self.desktop.xdotool("mousemove", x0 + w * step // 3, y0 + h * step // 3)
        self.desktop.xdotool("mouseup", 1)

        def dialog():
            new = [xid for xid in self.desktop.stacking() if xid not in known]
            return new[-1] if new else None
        xid = wait_until(dialog, timeout=30)
        self.assertTrue(xid, "the save dialog did not open")
        path = os.path.join(tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root), "corner.png")
        self.desktop.xdotool("windowactivate", "--sync", xid)
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "30", path)
        self.desktop.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=30), "no file written")
        with open(path, "rb") as f:
            pw, ph, rows = decode_png(f.read())
        self.assertEqual((pw, ph), (w, h))
        self.assertEqual([[p[:3] for p in row] for row in rows], screen)
        self.assertTrue(any(near(p, PEN) for row in screen for p in row), "the corner's stroke is not in the shot")

    def test_a_monitor_unplugged_while_the_toolbar_is_on_it_sends_the_toolbar_to_the_primary(self):
        self.start([Monitor(1920, 1080, 0, 0, True), Monitor(1920, 1080, 1920, 0, False)])
        self.wait_overlay_covers((0, 0, 1920, 1080))
        xid = self.app.window("toolbar")["xid"]
        self.desktop.xdotool("windowmove", xid, 1920 + 500, 200)
        self.assertTrue(wait_until(lambda: self.geometry("toolbar")[:2] == (2420, 200), timeout=20),
                        "the toolbar is at %s" % (self.geometry("toolbar"),))
        self.desktop.set_monitors([Monitor(1920, 1080, 0, 0, True)])
        # As far from the left edge as it was on its monitor, unless the window manager had
        # moved it already, keeping a few pixels of it on the screen (openbox, when it hears of
        # the change first): then at the left edge. Either way wholly on the primary, as high.
        on_primary = lambda: inside(self.strip(), (0, 0, 1920, 1080)) and self.geometry("toolbar")[1] == 200
        self.assertTrue(wait_until(on_primary, timeout=20), "the toolbar is at %s" % (self.geometry("toolbar"),))
        self.assertIn(self.geometry("toolbar")[0], (0, 500))
        # It takes clicks there: the settings button opens its menu.
        harness.click_toolbar(self, "#bar > button:last-child")
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", "return !document.getElementById('menu').hidden"),
                                   timeout=10), "the settings menu did not open")


if __name__ == "__main__":
    unittest.main()
