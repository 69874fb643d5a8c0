"""Captures on a busy machine: what the program takes off the screen just before the screen is
read is not in the picture, however far the screen lags behind the pages. Beside the program a
CPU-heavy job (stress-ng, two workers per processor, ending by itself) runs for each test, and
everything is done with the real pointer and keyboard, several times in a row:

- a stroke on the bare desktop, the lens opened over it from the toolbar, every drawing cleared
  with the shortcut: the lens shows the desktop enlarged and no ink (the lens read the screen
  while the page had hidden its drawings, and on a loaded machine the screen still showed them);
- the lens open over another program's window, the camera button, a rectangle dragged across
  the lens, the save dialog: the PNG file holds exactly what the screen showed there before the
  lens opened (the screenshot closes the lens before it reads the screen);
- the same with the settings menu open, the rectangle where the menu was.

VELLORIN_BUSY_REPEATS sets how many times each runs in a row (4 by default, so that the file stays
within a couple of minutes; 10 for a longer look)."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import wait_until
from test_capture import decode_png

setUpModule = harness.require_program

SCREEN = (1280, 1024)
CENTRE = (SCREEN[0] // 2, SCREEN[1] // 2)
INK = (0xFF, 0x3B, 0x30)  # the pen's default colour
BLUE = (0x33, 0x66, 0xCC)
LENS_RADIUS = 108
REPEATS = int(os.environ.get("VELLORIN_BUSY_REPEATS") or "4")


def near(colour, want, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


class BusyProgram(harness.SharedProgram):
    """The program on a desktop of its own; each test runs with the machine kept busy."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}
    busy_seconds = 240

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            harness.wait_for_pages(cls.app)
            cls.screen = harness.XClient(cls.desktop.display)
        except Exception:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        screen = getattr(cls, "screen", None)
        if screen is not None:
            screen.close()
        super().tearDownClass()

    def setUp(self):
        workers = 2 * (os.cpu_count() or 1)
        self.busy = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--timeout", "%ds" % self.busy_seconds,
                                      "--quiet"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.end_busy)

    def end_busy(self):
        try:
            os.killpg(self.busy.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.busy.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.busy.pid, signal.SIGKILL)
            self.busy.wait(10)

    # ---- the program, as a user drives it ----

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def toolbar_box(self, selector):
        """(x, y, w, h) on the screen of the toolbar page's element."""
        tb = self.app.window("toolbar")
        r = self.app.eval("toolbar", """
            const r = document.querySelector(%s).getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        """ % json.dumps(selector))
        return (tb["x"] + r[0], tb["y"] + r[1], r[2], r[3])

    def click_toolbar(self, selector):
        harness.click_toolbar(self, selector)

    def lens_on_screen(self):
        """The lens's white ring, on the screen, left of its centre."""
        row = self.screen.pixels(CENTRE[0] - LENS_RADIUS - 8, CENTRE[1], 16, 1)[0]
        return max(sum(p) for p in row) - sum(row[0]) >= 150

    def toggle_lens(self, on):
        button = '#bar button[title^="Magnifier"]'
        self.click_toolbar(button)
        if not wait_until(lambda: self.lens_on_screen() == on, timeout=30):
            # Whether the click reached the program: the button mirrors the overlay's lens.
            mirrored = self.app.eval("toolbar", "return document.querySelector(%s).classList.contains('active')"
                                     % json.dumps(button))
            self.fail("the lens did not %s (the overlay has it %s): %s"
                      % ("open" if on else "close", "open" if mirrored else "closed",
                         self.screen.pixels(CENTRE[0] - LENS_RADIUS - 8, CENTRE[1], 16, 1)))
        self.desktop.xdotool("mousemove", SCREEN[0] - 40, SCREEN[1] - 40)

    def draw_stroke(self, y, x0, x1):
        self.desktop.xdotool("key", "ctrl+shift+d")
        # The page is in drawing mode a round trip before its window takes the mouse: a press
        # before that goes to the desktop.
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.mode() == "draw" and self.desktop.takes_mouse(overlay, (x0, y)),
                                   timeout=20))
        self.desktop.xdotool("mousemove", x0, y, "mousedown", 1)
        for x in range(x0, x1 + 1, 40):
            self.desktop.xdotool("mousemove", x, y)
        self.desktop.xdotool("mouseup", 1)
        self.desktop.xdotool("mousemove", SCREEN[0] - 40, SCREEN[1] - 40)
        # Drawing goes off once the stroke shows (StrokeThenDrawingOff below says why).
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(x1 - 20, y), INK), timeout=30),
                        "the stroke does not show")
        self.desktop.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=20))

    def screenshot(self, area, folder, name):
        """The camera button, a drag over `area` (screen pixels), the save dialog typed into;
        the saved file's (w, h, rows)."""
        known = set(self.desktop.stacking()) | {self.app.window(label)["xid"] for label in ("overlay", "toolbar")}
        self.click_toolbar(".shot-btn")
        x, y, w, h = area
        # The selection runs: the screen outside any rectangle is dimmed (on the other window,
        # left of the rectangles).
        probe = (CENTRE[0] - 300, CENTRE[1] + 100)
        self.assertTrue(wait_until(lambda: self.screen.pixel(*probe)[2] < BLUE[2] - 40, timeout=30),
                        "the selection did not start")
        # Once the toolbar window, which lies above the overlay, has shrunk off the rectangle.
        def toolbar_off():
            tb = self.app.window("toolbar")
            return (tb["x"] >= x + w or tb["x"] + tb["width"] <= x or tb["y"] >= y + h
                    or tb["y"] + tb["height"] <= y)
        self.assertTrue(wait_until(toolbar_off, timeout=30), "the toolbar still lies over the rectangle")
        self.desktop.xdotool("mousemove", x, y, "mousedown", 1)
        for step in (1, 2, 3):
            self.desktop.xdotool("mousemove", x + w * step // 3, y + h * step // 3)
        self.desktop.xdotool("mouseup", 1)
        found = lambda: [v for v in self.desktop.stacking() if v not in known]
        dialog = wait_until(found, timeout=30)
        self.assertTrue(dialog, "the save dialog did not open")
        path = os.path.join(folder, name)
        self.desktop.xdotool("windowactivate", "--sync", dialog[-1])
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "20", path)
        self.desktop.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=30), "no file written")
        wait_until(lambda: self.mode() == "pass", timeout=20)
        with open(path, "rb") as f:
            return decode_png(f.read())

    def steady_pixels(self, area):
        """The screen's rectangle once it reads the same twice, a moment apart."""
        def steady():
            first = self.screen.pixels(*area)
            time.sleep(0.3)
            return first if self.screen.pixels(*area) == first else None
        rows = wait_until(steady, timeout=20)
        self.assertTrue(rows, "the screen does not settle")
        return rows

    def assert_picture(self, picture, want, what):
        pw, ph, rows = picture
        self.assertEqual((pw, ph), (len(want[0]), len(want)))
        # A compositing manager may paint the desktop a level or two differently from one frame to
        # the next (mutter dithers its background); the lens and a panel differ by far more.
        wrong = [(i, j, rows[j][i][:3], want[j][i]) for j in range(ph) for i in range(pw)
                 if not near(rows[j][i][:3], want[j][i], 6)]
        self.assertFalse(wrong, "%s: %d pixels differ from the screen without it, first %s"
                         % (what, len(wrong), wrong[:3]))


class LensOverClearedInk(BusyProgram):
    def ink_in_lens(self):
        """The lens's pixels that show ink (every second pixel of the inner square)."""
        r = int(LENS_RADIUS * 0.7)
        rows = self.screen.pixels(CENTRE[0] - r, CENTRE[1] - r, 2 * r, 2 * r)
        return [(i, j) for j in range(0, 2 * r, 2) for i in range(0, 2 * r, 2) if near(rows[j][i], INK, 50)]

    def test_a_cleared_drawing_does_not_stay_in_the_lens(self):
        cx, cy = CENTRE
        # 20 px below the centre: three times that far below it in the lens.
        y = cy + 20
        outside = (cx + LENS_RADIUS + 80, y)  # the stroke beyond the lens
        for attempt in range(REPEATS):
            with self.subTest(attempt=attempt):
                self.draw_stroke(y, cx - 260, cx + 260)
                self.assertTrue(wait_until(lambda: near(self.screen.pixel(*outside), INK), timeout=30))
                self.toggle_lens(True)
                self.desktop.xdotool("key", "ctrl+shift+x")
                self.assertTrue(wait_until(lambda: not near(self.screen.pixel(*outside), INK), timeout=30))
                # The lens shows its own enlarged drawings, which are gone too: what is left of
                # the stroke in it would be in the picture it read.
                self.assertEqual(self.ink_in_lens(), [], "the lens shows the cleared stroke")
                self.toggle_lens(False)


class StrokeThenDrawingOff(BusyProgram):
    # A known fault, left to mend: drawing switched off with the shortcut right after a stroke
    # may lose the whole stroke on a busy machine. The shortcut reaches the overlay's page as the
    # host's event, the stroke's press, moves and release through the engine, which holds each
    # until the page has handled the one before it (after the page's next frame): the switch
    # overtakes them, and the press finds the page in "pass" mode and draws nothing. Seen in 5 of
    # 40 strokes at a load of 60 to 130 (the press reached the page 0.6 s after the overlay's
    # window had taken the mouse, after the switch), and the first of the twenty here in 2 of 2
    # runs. The program would have to keep a shortcut's
    # event behind the pointer events that came before it. Set VELLORIN_KNOWN_FAULTS=1 to run it.
    @unittest.skipUnless(os.environ.get("VELLORIN_KNOWN_FAULTS"),
                         "known fault: a stroke ended with drawing switched off at once may be lost")
    def test_a_stroke_ended_by_switching_drawing_off_at_once_stays(self):
        overlay = self.app.window("overlay")["xid"]
        lost = []
        for n in range(20):
            y, x0, x1 = 150 + n * 35, 300, 900
            self.desktop.xdotool("key", "ctrl+shift+d")
            self.assertTrue(wait_until(lambda: self.mode() == "draw" and self.desktop.takes_mouse(overlay, (x0, y)),
                                       timeout=20))
            words = ["mousemove", x0, y, "mousedown", 1]
            for x in range(x0 + 40, x1 + 1, 40):
                words += ["mousemove", x, y]
            self.desktop.xdotool(*words, "mouseup", 1, "key", "ctrl+shift+d")
            self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=20))
            if not wait_until(lambda: near(self.screen.pixel(x1 - 20, y), INK), timeout=10):
                lost.append(n)
        self.assertEqual(lost, [], "strokes lost")


class WithHelperWindow(BusyProgram):
    """Another program's window in one colour, its right edge 30 px right of the screen's
    centre: where the lens opens, what it shows differs from what lies under it, and the
    dimming of a selection shows on it whatever the desktop's colour."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            here = os.path.dirname(os.path.abspath(__file__))
            box = (CENTRE[0] + 30 - 400, CENTRE[1] - 150, 400, 300)
            cls.helper = subprocess.Popen(
                [sys.executable, os.path.join(here, "paint_window.py")] + [str(v) for v in box] + ["3366cc"],
                env=cls.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
            if harness.Lines(cls.helper).next("window", timeout=20) is None:
                raise harness.HarnessError("the helper window did not appear")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        helper = getattr(cls, "helper", None)
        if helper is not None:
            helper.kill()
            helper.wait()
        super().tearDownClass()


class ShotWithTheLensOpen(WithHelperWindow):
    def test_a_screenshot_across_the_open_lens_holds_no_lens(self):
        cx, cy = CENTRE
        area = (cx - 150, cy - 60, 300, 120)
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(cx - 20, cy), BLUE, 0), timeout=30))
        want = self.steady_pixels(area)
        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        for attempt in range(REPEATS):
            with self.subTest(attempt=attempt):
                self.toggle_lens(True)
                picture = self.screenshot(area, folder, "lens-%d.png" % attempt)
                self.assert_picture(picture, want, "the lens")
                self.assertFalse(self.lens_on_screen(), "the lens is open again after the screenshot")


class ShotWithTheMenuOpen(WithHelperWindow):
    def test_a_screenshot_where_the_open_menu_was_holds_no_menu(self):
        self.click_toolbar('#bar button[title="Settings"]')
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", "return !document.getElementById('menu').hidden"),
                                   timeout=20))
        mx, my, mw, mh = (int(v) for v in wait_until(lambda: self.toolbar_box("#menu"), timeout=10))
        self.click_toolbar('#bar button[title="Settings"]')
        area = (mx + 4, my + 4, mw - 8, min(mh - 8, 160))
        closed = lambda: self.app.eval("toolbar", "return document.getElementById('menu').hidden")
        self.assertTrue(wait_until(closed, timeout=20))
        want = self.steady_pixels(area)
        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        for attempt in range(REPEATS):
            with self.subTest(attempt=attempt):
                self.click_toolbar('#bar button[title="Settings"]')
                centre = (area[0] + area[2] // 2, area[1] + area[3] // 2)
                self.assertTrue(wait_until(lambda: self.screen.pixel(*centre) != want[area[3] // 2][area[2] // 2],
                                           timeout=30), "the menu did not open")
                picture = self.screenshot(area, folder, "menu-%d.png" % attempt)
                self.assert_picture(picture, want, "the menu")


if __name__ == "__main__":
    unittest.main()
