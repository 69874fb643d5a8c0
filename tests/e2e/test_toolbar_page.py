"""The toolbar page sizes, places and shows its own window: at start it fits the window to the
grip and bar, centres it vertically and shows it; a panel opened by the real pointer grows the
window while the grip and bar stay where they are on the screen, also when the panel opens to
the left and the window has to move, on the side with room once the page has heard of a move
(twenty moves in a row); leaving the panel closes it and shrinks the window back;
a tool clicked on the bar reaches the overlay, drawing mode switched on first."""

import unittest

import harness
from harness import wait_until

SCREEN = (1280, 1024)

setUpModule = harness.require_program

STRIP = """
    const g = document.getElementById('grip').getBoundingClientRect();
    const b = document.getElementById('bar').getBoundingClientRect();
    const p = document.querySelector('.panel:not([hidden])');
    const r = p ? p.getBoundingClientRect() : null;
    return {strip: [Math.min(g.left, b.left), Math.min(g.top, b.top), Math.max(g.right, b.right),
                    Math.max(g.bottom, b.bottom)],
            panel: r ? [r.left, r.top, r.width, r.height] : null};
"""


class ToolbarPage(harness.SharedProgram):
    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}

    def place(self):
        """The toolbar window's geometry on the X server and what its page shows in it."""
        g = self.desktop.geometry(self.app.window("toolbar")["xid"])
        return g, self.app.eval("toolbar", STRIP)

    def screen_strip(self):
        g, page = self.place()
        s = page["strip"]
        return (round(g[0] + s[0]), round(g[1] + s[1]))

    def button_on_screen(self, n):
        g = self.desktop.geometry(self.app.window("toolbar")["xid"])
        r = self.app.eval("toolbar", """
            const r = document.querySelector('#bar > button:nth-of-type(%d)').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        """ % n)
        return int(g[0] + r[0]), int(g[1] + r[1])

    def point_away(self):
        self.desktop.xdotool("mousemove", SCREEN[0] // 2, SCREEN[1] - 5)

    def test_1_shows_itself_fitted_and_centred(self):
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=20), "not shown")

        def settled():
            g, page = self.place()
            s = page["strip"]
            return (page["panel"] is None and g[2] == round(s[2] - s[0]) + 24 and g[3] == round(s[3] - s[1]) + 24
                    and g[1] == (SCREEN[1] - g[3]) // 2)
        self.assertTrue(wait_until(settled, timeout=10), self.place())
        self.assertEqual(self.app.eval("toolbar", "return document.querySelectorAll('#bar > *').length"), 18)

    def test_2_a_panel_grows_the_window_and_the_strip_stays_still(self):
        self.point_away()
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=20))
        xid = self.app.window("toolbar")["xid"]
        self.app.listen(["overlay"], ["vellorin://toolbar-rect"])
        # Twenty times in a row, the window moved near the screen's left edge (the panel opens
        # on the right) or its right edge (on the left), and the panel opened once by the pointer.
        for n in range(20):
            x, side = (40, "right") if n % 2 == 0 else (SCREEN[0] - 80, "left")
            with self.subTest(move=n + 1, side=side):
                # Every other move goes to the same place: only what the overlay hears after it counts.
                before = len(self.app.heard("overlay", "vellorin://toolbar-rect"))
                self.desktop.xdotool("windowmove", xid, x, 200)
                self.assertTrue(wait_until(lambda: self.desktop.geometry(xid)[:2] == (x, 200), timeout=10))
                closed, strip = self.desktop.geometry(xid), self.screen_strip()
                # The page learns the free room after each move of its window: it sends the strip
                # to the overlay and then asks for the room. Once the overlay has heard of the
                # strip there, an answer to a call of the page's own comes after the page's
                # question: the page has the room when the pointer comes.
                heard = lambda: any(abs(r["x"] - strip[0]) <= 1 and abs(r["y"] - strip[1]) <= 1
                                    for r in self.app.heard("overlay", "vellorin://toolbar-rect")[before:])
                self.assertTrue(wait_until(heard, timeout=20),
                                (strip, self.app.heard("overlay", "vellorin://toolbar-rect")[-3:]))
                self.assertTrue(self.app.invoke("toolbar", "toolbar_space")["ok"])
                self.desktop.xdotool("mousemove", *self.button_on_screen(3))  # the fade button
                self.assertTrue(wait_until(lambda: self.place()[1]["panel"] is not None, timeout=20), self.place())
                g, page = self.place()
                left = page["panel"][0] + page["panel"][2] < page["strip"][0]
                self.assertEqual("left" if left else "right", side, (g, page))
                self.assertTrue(wait_until(lambda: self.screen_strip() == strip), (self.place(), strip))
                # Some window managers take a while over a new size (mutter waits for the frame).
                self.assertTrue(wait_until(lambda: self.desktop.geometry(xid)[2] > closed[2]), self.place())
                g = self.desktop.geometry(xid)
                self.assertTrue(wait_until(lambda: self.screen_strip() == strip), (self.place(), strip))
                if side == "left":
                    self.assertLess(g[0], closed[0])
                # Away from panel and button: it closes after its delay and the window shrinks back.
                self.point_away()
                self.assertTrue(wait_until(lambda: self.place()[1]["panel"] is None, timeout=5))
                self.assertTrue(wait_until(lambda: self.desktop.geometry(xid) == closed), self.place())
                self.assertEqual(self.screen_strip(), strip)

    def test_3_a_clicked_tool_reaches_the_overlay(self):
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=20))
        self.app.listen(["overlay"], ["vellorin://tool", "vellorin://toggle-draw"])
        eraser = self.button_on_screen(5)
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, self.app.window("toolbar")["xid"], *eraser))
        self.desktop.xdotool("mousemove", *eraser, "click", 1)
        self.assertTrue(wait_until(lambda: self.app.heard("overlay", "vellorin://tool") == ["eraser"]),
                        self.app.heard("overlay", "vellorin://tool"))
        # The toolbar starts by mirroring "pass" mode: the choice switched drawing on once.
        self.assertEqual(self.app.heard("overlay", "vellorin://toggle-draw"), [None])
        self.point_away()


if __name__ == "__main__":
    unittest.main()
