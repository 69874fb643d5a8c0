"""The overlay on a desktop with a real panel that reserves room along an edge of the screen
(xfce4-panel at the top and at the bottom under xfwm4, tint2 at the top under the other window
managers), run under each window manager (window_group).

The overlay covers the whole monitor, the panel's room included: its window lies at the
monitor's corner with the monitor's size, above the panel, with the toolbar above it; it stays
always-on-top, out of the taskbar and lets the mouse through to the panel. A region dragged out
from inside the panel's room saves exactly the screen's pixels there, and the lens dragged to
the top edge shows the panel's own rows enlarged. When the panel starts again while the program
runs (a panel that restarts, or one that comes up after the program at a session's start), the
overlay still covers the monitor."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness
import panels
from harness import wait_until
from test_capture import decode_frame, decode_png

SCREEN = (1280, 1024)
BLUE = (0x33, 0x66, 0xCC)
ZOOM = 3  # the lens's default enlargement

# Which panels each window manager is tried with.
PANELS = {
    "xfwm4": [("xfce4-panel", "top"), ("xfce4-panel", "bottom")],
    "openbox": [("tint2", "top")],
    "mutter": [("tint2", "top")],
    "metacity": [("tint2", "top")],
    "kwin": [("tint2", "top")],
}

setUpModule = harness.require_program


@harness.about_windows
class OverPanels(harness.ProgramTest):

    def test_the_overlay_covers_the_monitor_with_its_panel(self):
        for kind, edge in PANELS[harness.window_manager_name()]:
            with self.subTest(panel=kind, edge=edge):
                self.run_with_panel(kind, edge)

    def run_with_panel(self, kind, edge):
        self.desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        self.panel = panels.start_panel(self.desktop, kind, edge)
        size = self.panel.size
        # Another program's window, the active one while the overlay's stacking is looked at.
        self.helper_xid = self.paint_window((100, 400, 300, 200))
        self.app = harness.launch_loaded(self, self.desktop)

        self.assert_over_the_monitor()
        # A region dragged out from inside the panel's room, reaching beyond it.
        area = (400, 4, 160, 60) if edge == "top" else (400, SCREEN[1] - size - 40, 160, 60)
        self.assert_region_saved(area)
        if edge == "top":
            self.assert_lens_at_the_top_edge()

        # The panel starts again: the window manager takes its room out of the work area anew.
        self.panel.stop()
        self.panel = panels.start_panel(self.desktop, kind, edge)
        self.assert_over_the_monitor()

    # ---- helpers ----

    def paint_window(self, box):
        here = os.path.dirname(os.path.abspath(__file__))
        proc = subprocess.Popen([sys.executable, os.path.join(here, "paint_window.py")] + [str(v) for v in box]
                                + ["%02x%02x%02x" % BLUE], env=self.desktop.env(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, start_new_session=True)
        def end():
            proc.kill()
            proc.wait()
            proc.stdin.close()
            proc.stdout.close()
        self.addCleanup(end)
        line = harness.Lines(proc).next("window", timeout=20)
        self.assertIsNotNone(line, "the other program's window did not appear")
        xid = int(line[1])
        self.assertTrue(wait_until(lambda: self.desktop.map_state(xid) == "IsViewable", timeout=20))
        return xid

    def frame_of(self, xid):
        """The window's top-level window (its window manager's frame, or itself)."""
        return self.desktop.ancestry(xid)[-1]

    def invoke(self, command, args, window="overlay"):
        return self.app.eval(window, """
            try {
              const v = await window.__VELLORIN_SHELL__.invoke(%s, %s);
              return v instanceof Uint8Array ? {bytes: Array.from(v)} : {value: v};
            } catch (e) { return {error: String(e)}; }
        """ % (json.dumps(command), json.dumps(json.dumps(args))))

    def screen(self, x, y, w, h):
        answer = self.invoke("capture_region", {"x": x, "y": y, "w": w, "h": h})
        self.assertIn("bytes", answer, answer)
        return decode_frame(answer["bytes"])[4]

    def pixel(self, x, y):
        return self.screen(x, y, 1, 1)[0][0][:3]

    def near(self, colour, want, tolerance=24):
        return all(abs(a - b) <= tolerance for a, b in zip(colour, want))

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def assert_over_the_monitor(self):
        overlay = self.app.window("overlay")["xid"]
        toolbar = self.app.window("toolbar")["xid"]
        monitor = (0, 0) + SCREEN

        def placed():
            info = self.app.window("overlay")
            return (self.desktop.geometry(self.frame_of(overlay)) == monitor
                    and (info["x"], info["y"], info["width"], info["height"]) == monitor)
        # (A window manager reframing the window for a moment makes xwininfo fail.)
        self.assertTrue(wait_until(placed, timeout=20, ignore=(harness.HarnessError,)),
                        "the overlay lies at %s (the window at %s), not %s"
                        % (self.desktop.geometry(self.frame_of(overlay)), self.app.window("overlay"), monitor))

        # Stacked above the panel, with the toolbar above it, also while another program's
        # window is the active one.
        self.desktop.xdotool("windowactivate", self.helper_xid, check=False)
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == self.helper_xid, timeout=10))

        def order():
            stack = self.desktop.shown_stacking()
            return all(w in stack for w in (self.panel.xid, self.helper_xid, overlay, toolbar)) and (
                stack.index(self.panel.xid) < stack.index(overlay) < stack.index(toolbar)
                and stack.index(self.helper_xid) < stack.index(overlay))
        self.assertTrue(wait_until(order, timeout=10), "stacked: %s; panel %s, helper %s, overlay %s (%s), toolbar %s"
                        % (self.desktop.shown_stacking(), self.panel.xid, self.helper_xid, overlay,
                           self.desktop.xprop(overlay, "_NET_WM_STATE"), toolbar))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.desktop.xprop(overlay, "_NET_WM_STATE"))
        self.assertTrue(self.app.window("overlay")["alwaysOnTop"])
        # The mouse passes through to the panel.
        y = 5 if self.panel.edge == "top" else SCREEN[1] - 5
        under = self.desktop.window_under_pointer(SCREEN[0] - 100, y)
        self.assertIn(under, self.desktop.ancestry(self.panel.xid), "the pointer is not over the panel")

    def click_toolbar(self, selector):
        harness.click_toolbar(self, selector)

    def assert_region_saved(self, area):
        x0, y0, w, h = area
        screen = self.screen(*area)
        self.assertGreater(len({p for row in screen for p in row}), 1, "the area shows one colour only")
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))

        known = set(self.desktop.stacking())
        self.click_toolbar(".shot-btn")
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20), "the selection did not start")
        self.desktop.xdotool("mousemove", x0, y0, "mousedown", 1)
        for step in (1, 2, 3):
            self.desktop.xdotool("mousemove", x0 + w * step // 3, y0 + h * step // 3)
        self.desktop.xdotool("mouseup", 1)

        def dialog():
            new = [x for x in self.desktop.stacking() if x not in known]
            return new[-1] if new else None
        xid = wait_until(dialog, timeout=30)
        self.assertTrue(xid, "the save dialog did not open")
        # Above both of the program's windows (where the window manager lets it), uncovered, with the
        # focus.
        ours = [self.app.window(label)["xid"] for label in ("overlay", "toolbar")]

        def on_top():
            stack = self.desktop.shown_stacking()
            return all(w in stack for w in ours + [xid]) and stack.index(xid) > max(stack.index(w) for w in ours)
        if harness.dialogs_go_above_unmanaged():
            self.assertTrue(wait_until(on_top, timeout=10), "the dialog is not above the program's windows: %s; "
                            "dialog %s, overlay and toolbar %s" % (self.desktop.shown_stacking(), xid, ours))
        harness.assert_uncovered(self, self.desktop, xid, ours)
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == xid, timeout=10))
        path = os.path.join(tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root), "panel.png")
        self.desktop.xdotool("windowactivate", "--sync", xid)
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "30", path)
        self.desktop.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=30), "no file written")
        wait_until(lambda: self.app.eval("toolbar", "return document.getElementById('toast')?.textContent ?? ''")
                   == "Saved: " + path, timeout=10)
        with open(path, "rb") as f:
            pw, ph, rows = decode_png(f.read())
        self.assertEqual((pw, ph), (w, h))
        self.assertEqual(rows, [list(r) for r in screen])
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=10))

    def assert_lens_at_the_top_edge(self):
        cx, cy = SCREEN[0] // 2, SCREEN[1] // 2
        top = 10
        # A row of the panel's room near its lower edge, and where the lens shows it enlarged
        # when its centre lies on the row `top`: below the panel, over the other window.
        d = self.panel.size - top - 3
        shown_at = top + ZOOM * d
        panel_colour = self.pixel(cx, top + d)
        beneath = self.pixel(cx, shown_at)
        self.assertFalse(self.near(beneath, panel_colour))

        self.app.emit("vellorin://magnify")
        # Dragged by its middle with the real pointer from the screen's centre (where it opens)
        # to the top edge: over the lens the overlay takes the pointer.
        overlay = self.desktop.ancestry(self.app.window("overlay")["xid"])
        self.assertTrue(wait_until(lambda: self.desktop.window_under_pointer(cx, cy) in overlay, timeout=10),
                        "the lens does not take the pointer")
        self.desktop.xdotool("mousedown", 1)
        for y in range(cy - 100, top - 1, -100):
            self.desktop.xdotool("mousemove", cx, y)
        self.desktop.xdotool("mousemove", cx, top)
        self.desktop.xdotool("mouseup", 1)
        if not wait_until(lambda: self.near(self.pixel(cx, shown_at), panel_colour), timeout=20):
            # Where the lens lies and what it shows: the screen's column through its centre.
            column = [(y, self.pixel(cx, y)) for y in range(0, 400, 12)]
            self.fail("the lens at the top edge shows %s at %d, not the panel's %s; the column at %d: %s"
                      % (self.pixel(cx, shown_at), shown_at, panel_colour, cx, column))
        self.app.emit("vellorin://magnify")
        self.assertTrue(wait_until(lambda: self.near(self.pixel(cx, shown_at), beneath, 0), timeout=20))


if __name__ == "__main__":
    unittest.main()
