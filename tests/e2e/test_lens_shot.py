"""The screenshot and the magnifier lens in the real program, used as a user uses them, under a
window manager and a compositing manager, with another program's window painted in one colour
in the middle of the screen.

- The screenshot: a click on the toolbar's camera button dims the overlay, a drag with the real
  pointer selects a rectangle, the save dialog opens and is typed into; the saved PNG file holds
  exactly the screen's pixels of that rectangle as they were before the dimming, the toolbar
  says where it went, the folder is kept in the settings, and the overlay is back in the mode it
  had.
- The lens: opened over the other window's right edge, it shows that window enlarged three
  times (its colour reaches beyond the window's edge inside the lens) with a stroke drawn on the
  overlay enlarged on top of it."""

import json
import os
import tempfile
import unittest

import harness
from harness import wait_until
from test_capture import BLUE, SCREEN, WithHelper, decode_png

setUpModule = harness.require_program

CENTRE = (SCREEN[0] // 2, SCREEN[1] // 2)
# The helper's window ends 30 px right of the screen's centre, where the lens opens.
HELPER_BOX = (CENTRE[0] + 30 - 400, CENTRE[1] - 150, 400, 300)
PEN = (0xFF, 0x3B, 0x30)  # the default colour


class LensAndShot(WithHelper):
    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}
    helper_box = HELPER_BOX

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def pixel(self, x, y):
        return tuple(self.frame("capture_region", x, y, 1, 1)[4][0][0][:3])

    def near(self, colour, want, tolerance=24):
        return all(abs(a - b) <= tolerance for a, b in zip(colour, want))

    def click_toolbar(self, selector):
        harness.click_toolbar(self, selector)

    @harness.about_windows
    def test_a_screenshot_from_the_camera_button_saves_the_screen_without_the_dimming(self):
        hx, hy, hw, hh = self.helper_client_area()
        self.draw_on_overlay(hx + 10, hy + 10, 30, 30)
        # Inside the window: its frame changes with the focus, which the selection takes.
        area = (hx + 5, hy + 5, 120, 90)
        wait_until(lambda: self.near(self.pixel(hx + 20, hy + 20), (255, 0, 0), 0), timeout=20)
        _, _, _, _, screen = self.frame("capture_region", *area)
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))

        known = set(self.desktop.stacking()) | {self.helper_xid}
        known |= {self.app.window(label)["xid"] for label in ("overlay", "toolbar")}
        self.click_toolbar(".shot-btn")
        # The selection runs: the screen beside the rectangle-to-be is dimmed.
        self.assertTrue(wait_until(lambda: self.pixel(hx + 100, hy + 100)[2] < 0xCC - 40, timeout=20),
                        "the overlay did not dim the screen")
        self.assertEqual(self.mode(), "draw")
        x0, y0, w, h = area
        self.desktop.xdotool("mousemove", x0 + w, y0 + h, "mousedown", 1)
        for step in (3, 2, 1):
            self.desktop.xdotool("mousemove", x0 + w * (step - 1) // 3, y0 + h * (step - 1) // 3)
        self.desktop.xdotool("mouseup", 1)

        dialog = self.new_window(known)
        self.assertTrue(dialog, "the save dialog did not open")
        self.assertEqual(self.mode(), "pass")
        # The dialog lies above both of the program's windows (where the window manager lets it),
        # nothing of theirs covers it, and it has the keyboard focus.
        overlay, toolbar = (self.app.window(label)["xid"] for label in ("overlay", "toolbar"))

        def on_top():
            stack = self.desktop.shown_stacking()
            return all(w in stack for w in (dialog, overlay, toolbar)) and (
                stack.index(dialog) > max(stack.index(overlay), stack.index(toolbar)))
        if harness.dialogs_go_above_unmanaged():
            self.assertTrue(wait_until(on_top, timeout=10), "stacked: %s; dialog %s, overlay %s, toolbar %s"
                            % (self.desktop.shown_stacking(), dialog, overlay, toolbar))
        harness.assert_uncovered(self, self.desktop, dialog, (overlay, toolbar))
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == dialog, timeout=10),
                        "the active window is %s, not the dialog %s (overlay %s, toolbar %s)"
                        % (self.desktop.active_window(), dialog, overlay, toolbar))
        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        path = os.path.join(folder, "camera.png")
        self.type_into(dialog, "ctrl+a", path, "Return")

        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=30), "no file written")
        # The file is written under another name and moved into place: once there it is whole.
        with open(path, "rb") as f:
            pw, ph, rows = decode_png(f.read())
        self.assertEqual((pw, ph), (w, h))
        self.assertEqual(rows, [list(r) for r in screen])
        stored = lambda: json.loads(self.app.eval("toolbar", "return localStorage.getItem('vellorin:settings')") or "{}")
        self.assertTrue(wait_until(lambda: stored().get("shotDir") == folder, timeout=10), stored())
        toast = lambda: self.app.eval("toolbar", "return document.getElementById('toast')?.textContent ?? null")
        self.assertEqual(wait_until(lambda: toast() == "Saved: " + path, timeout=10) and toast(), "Saved: " + path)
        # shot-done: the overlay is in the mode it had before, and the dimming is gone.
        self.assertEqual(self.mode(), "pass")
        self.assertTrue(wait_until(lambda: self.near(self.pixel(hx + 100, hy + 100), BLUE, 0), timeout=10))

    def test_the_lens_shows_the_window_beneath_enlarged_with_the_drawings_on_top(self):
        cx, cy = CENTRE
        hx, hy, hw, hh = self.helper_client_area()
        edge = hx + hw  # right of it the desktop shows
        self.assertLess(edge - cx, 40)
        outside = (cx + 60, cy - 30)  # beyond the window's edge, inside the lens's circle
        self.assertFalse(self.near(self.pixel(*outside), BLUE))

        # A stroke drawn with the real pointer, 20 px below the centre.
        self.desktop.xdotool("key", "ctrl+shift+d")
        # Drawing mode in the page comes a round trip before the overlay's window takes the mouse.
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.mode() == "draw" and self.desktop.takes_mouse(overlay, (cx - 80, cy + 20)),
                                   timeout=10))
        self.desktop.xdotool("mousemove", cx - 80, cy + 20, "mousedown", 1)
        for x in range(cx - 60, cx + 21, 20):
            self.desktop.xdotool("mousemove", x, cy + 20)
        self.desktop.xdotool("mouseup", 1)
        self.desktop.xdotool("mousemove", cx + 300, cy + 300)
        self.assertTrue(wait_until(lambda: self.near(self.pixel(cx, cy + 20), PEN), timeout=20))
        self.desktop.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))

        self.app.emit("vellorin://magnify")
        # Enlarged three times about the centre: the window's colour reaches 3 × 30 px right of
        # the centre, and the stroke lies 60 px below it, over the window.
        self.assertTrue(wait_until(lambda: self.near(self.pixel(*outside), BLUE), timeout=20),
                        "the lens does not show the window enlarged")
        self.assertTrue(wait_until(lambda: self.near(self.pixel(cx, cy + 60), PEN), timeout=20),
                        "the lens does not show the drawing enlarged")
        # Under the lens the stroke's own place shows the window, which lies there.
        self.assertTrue(self.near(self.pixel(cx, cy + 20), BLUE))
        # The refresh loop keeps it so, with the drawings visible (window capture, no grab).
        for _ in range(5):
            self.assertTrue(self.near(self.pixel(cx, cy + 60), PEN))
        self.app.emit("vellorin://magnify")
        self.assertTrue(wait_until(lambda: not self.near(self.pixel(*outside), BLUE), timeout=20))


if __name__ == "__main__":
    unittest.main()
