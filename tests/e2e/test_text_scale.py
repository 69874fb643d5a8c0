"""The real program with the desktop's text scale at 1.5, set as GDK_DPI_SCALE=1.5 or as the
X resource Xft.dpi: 144, the bar vertical and then horizontal, with a window manager:

- the toolbar's window grows with its page, which the engine zooms with the text: the bar, the
  grip and every panel a button opens lie wholly inside the window and on the screen;
- a click of the real pointer on the centre of each button of the bar reaches that button, and
  the buttons that change the bar (collapse) or the overlay (the camera) do so;
- the overlay's page is not zoomed: a stroke drawn with the real pointer lands in its canvas
  where the pointer was;
- the same when a settings daemon (xsettingsd, its Xft/DPI) changes the text scale while the
  program runs, from 1 to 1.5 and from 1.5 to 1: the toolbar's window takes the size of its
  unchanged layout at the new zoom, larger or smaller."""

import json
import os
import signal
import subprocess
import unittest

import harness
from harness import wait_until

setUpModule = harness.require_program

SCREEN = (1920, 1080)
ZOOM = 1.5
BUTTONS = "#bar > button"


class TextScale(harness.ProgramTest):
    zoom = ZOOM

    def launch(self, desktop, env):
        self.app = desktop.launch(env=env)
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)
        # Every click that reaches the page, as the index of the bar's button it fell on.
        self.app.eval("toolbar", """
            window.__e2eClicks = [];
            document.addEventListener('click', (e) => {
              const b = e.target.closest('button');
              window.__e2eClicks.push([...document.querySelectorAll(%s)].indexOf(b));
            }, true);
            return true;
        """ % json.dumps(BUTTONS))

    def overflow(self):
        """What of the toolbar's page lies outside its window or the screen, with the window's
        geometry and the page's zoom (empty when all shows)."""
        x, y, w, h = self.desktop.geometry(self.app.window("toolbar")["xid"])
        page = self.app.eval("toolbar", """
            const scale = await window.__VELLORIN_SHELL__.invoke('plugin:window|scale_factor', '{}');
            const parts = [...document.querySelectorAll('#grip, #bar, .panel')].filter((e) => e.getClientRects().length);
            return {scale, parts: parts.map((e) => {
              const r = e.getBoundingClientRect();
              return [e.id || e.className, r.left, r.top, r.right, r.bottom];
            })};
        """)
        out = []
        z = self.zoom
        for name, left, top, right, bottom in page["parts"]:
            # On the screen, in its pixels, with a pixel's rounding.
            box = (x + left * z, y + top * z, x + right * z, y + bottom * z)
            if left < 0 or top < 0 or right * z > w + 1 or bottom * z > h + 1:
                out.append("%s at %s beyond the %d x %d window" % (name, box, w, h))
            if box[0] < 0 or box[1] < 0 or box[2] > SCREEN[0] + 1 or box[3] > SCREEN[1] + 1:
                out.append("%s at %s off the screen" % (name, box))
        if page["scale"] != z:
            out.append("the page's scale is %s" % page["scale"])
        return out

    def page_size(self):
        """The toolbar's window in its page's pixels, rounded."""
        _, _, w, h = self.desktop.geometry(self.app.window("toolbar")["xid"])
        return (round(w / self.zoom), round(h / self.zoom))

    def still(self):
        """Whether the toolbar window keeps its place and size over two frames of its page and a
        round trip to the program after them: a new layout (a panel, the bar collapsed or back)
        moves and sizes the window through the program and the window manager, and a click
        aimed before that lands beside its button."""
        before = self.desktop.geometry(self.app.window("toolbar")["xid"])
        self.app.eval("toolbar", """
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            await window.__VELLORIN_SHELL__.invoke('plugin:window|scale_factor', '{}');
            return true;
        """)
        return self.desktop.geometry(self.app.window("toolbar")["xid"]) == before

    def assert_all_shows(self, after):
        self.assertTrue(wait_until(lambda: not self.overflow() and self.still(), timeout=20),
                        "after %s: %s" % (after, self.overflow()))

    def click(self, index, title):
        before = len(self.app.eval("toolbar", "return window.__e2eClicks"))
        harness.click_toolbar(self, "%s:nth-of-type(%d)" % (BUTTONS, index + 1))
        reached = lambda: self.app.eval("toolbar", "return window.__e2eClicks.slice(%d)" % before)
        self.assertTrue(wait_until(lambda: reached(), timeout=20), "the click on %r did not reach the page" % title)
        self.assertEqual(reached(), [index], "the click on %r reached another button" % title)

    def overlay_mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def stroke_lands_where_drawn(self):
        self.app.emit("vellorin://width", 12)
        self.app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: self.overlay_mode() == "draw", timeout=10))
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, overlay, 900, 500))
        self.desktop.xdotool("mousemove", 900, 500, "mousedown", 1)
        for x in (940, 980, 1020):
            self.desktop.xdotool("mousemove", x, 500)
        self.desktop.xdotool("mouseup", 1)
        # The opacity of the page's canvases there, the most opaque one's.
        ink = lambda x, y: self.app.eval("overlay", """
            return Math.max(...[...document.querySelectorAll('canvas')].map((c) => {
              const r = c.width / innerWidth;
              return c.getContext('2d').getImageData(Math.floor(%d * r), Math.floor(%d * r), 1, 1).data[3];
            }));
        """ % (x, y))
        self.assertTrue(wait_until(lambda: ink(960, 500) > 200, timeout=20), "no ink under the stroke's middle")
        self.assertEqual((ink(960, 530), ink(1100, 500)), (0, 0), "ink away from the stroke")
        self.app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: self.overlay_mode() == "pass", timeout=10))

    def use_every_button(self, orientation):
        titles = self.app.eval("toolbar", """
            return [...document.querySelectorAll(%s)].map((b) => b.getClientRects().length ? b.title : null);
        """ % json.dumps(BUTTONS))
        self.assertGreater(len([t for t in titles if t]), 10, titles)
        self.assertEqual(self.app.eval("toolbar", "return document.getElementById('bar').classList.contains('vertical')"),
                         orientation == "vertical")
        self.assert_all_shows("the start")
        last = {"collapse-btn": None, "shot-btn": None}
        for index, title in enumerate(titles):
            cls = self.app.eval("toolbar", "return document.querySelectorAll(%s)[%d].className"
                                % (json.dumps(BUTTONS), index))
            special = next((c for c in last if c in cls.split()), None)
            if special:
                last[special] = (index, title)
                continue
            if title is None:
                continue
            self.click(index, title)
            if "Magnifier" in title:
                self.click(index, title)  # the lens off again
            self.assert_all_shows("a click on %r" % title)
        collapsed = lambda: self.app.eval("toolbar", "return document.getElementById('bar').classList.contains('collapsed')")
        index, title = last["collapse-btn"]
        self.click(index, title)
        self.assertTrue(wait_until(collapsed, timeout=10), "the bar did not collapse")
        self.assertTrue(wait_until(self.still, timeout=20), "the collapsed toolbar does not settle")
        self.click(index, self.app.eval("toolbar", "return document.querySelector('.collapse-btn').title"))
        self.assertTrue(wait_until(lambda: not collapsed(), timeout=10), "the bar did not come back")
        self.assert_all_shows("the bar came back")
        # Last: the camera starts the selection, which the overlay takes the mouse for.
        index, title = last["shot-btn"]
        self.click(index, title)
        self.assertTrue(wait_until(lambda: self.overlay_mode() == "draw", timeout=20), "the selection did not start")

    def test_the_toolbar_grows_with_the_text_and_the_overlay_does_not(self):
        cases = [
            ("GDK_DPI_SCALE=1.5", {"GDK_DPI_SCALE": "1.5"}, None),
            ("Xft.dpi: 144", {}, "Xft.dpi: 144\n"),
        ]
        for name, env, resources in cases:
            with self.subTest(text_scale=name):
                self.desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
                if resources:
                    subprocess.run(["xrdb", "-merge"], input=resources.encode(), env=self.desktop.env(),
                                   check=True, timeout=20)
                self.launch(self.desktop, env)
                self.assertEqual(self.app.eval("overlay", "return [innerWidth, innerHeight]"), list(SCREEN))
                self.stroke_lands_where_drawn()
                self.use_every_button("vertical")
                # The next start finds the orientation in the stored settings.
                self.app.eval("toolbar", "localStorage.setItem('vellorin:settings', JSON.stringify({orientation: "
                              "'horizontal'})); return true")
                self.assertEqual(self.app.quit(), 0)
                self.launch(self.desktop, env)
                self.use_every_button("horizontal")
                self.doCleanups()


    def test_a_text_scale_changed_while_running_sizes_the_toolbar_and_leaves_the_overlay_one_to_one(self):
        for before, after in ((1.0, ZOOM), (ZOOM, 1.0)):
            with self.subTest(text_scale=(before, after)):
                self.desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
                conf = os.path.join(self.desktop.root, "xsettingsd.conf")

                def set_dpi(zoom):
                    with open(conf, "w") as f:
                        f.write("Xft/DPI %d\n" % round(96 * zoom * 1024))  # in 1024ths of a dot per inch
                set_dpi(before)
                daemon = self.desktop._spawn(["xsettingsd", "-c", conf], "xsettingsd")
                # The daemon holds the settings' selection before the program starts.
                self.assertTrue(wait_until(lambda: "Took ownership" in self.daemon_log(), timeout=20),
                                "xsettingsd did not start: %s" % self.daemon_log())
                self.zoom = before
                self.launch(self.desktop, {})
                scale = lambda: self.app.eval("toolbar", "return await window.__VELLORIN_SHELL__.invoke("
                                              "'plugin:window|scale_factor', '{}')")
                self.assertTrue(wait_until(lambda: scale() == before, timeout=20), "the start's scale is %s" % scale())
                self.assert_all_shows("the start")
                size = self.page_size()
                # The desktop's text scale changes: the daemon reads its settings again.
                set_dpi(after)
                os.kill(daemon.pid, signal.SIGHUP)
                self.assertTrue(wait_until(lambda: scale() == after, timeout=20),
                                "the program's scale is %s after the change to %s" % (scale(), after))
                self.zoom = after
                self.assert_all_shows("the change to %s" % after)
                self.assertEqual(self.page_size(), size, "the toolbar's window in its page's pixels")
                self.assertEqual(self.app.eval("overlay", "return [innerWidth, innerHeight]"), list(SCREEN))
                self.stroke_lands_where_drawn()
                self.use_every_button("vertical")
                self.doCleanups()

    def daemon_log(self):
        with open(os.path.join(self.desktop.root, "xsettingsd.log"), errors="replace") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
