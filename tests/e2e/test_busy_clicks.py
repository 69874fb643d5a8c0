"""Clicks on the toolbar on a busy machine: each real click reaches the toolbar's page, also the
ones that come while the toolbar's window takes the layout that the click before gave it.

Fifty clicks, each given once, go in turn to the settings button, the arrow and the fade button,
five at a time, 20 ms to 200 ms apart: each opens or closes a panel, so the window grows or
shrinks under the next one. A CPU-heavy job (stress-ng, one worker for each processor this test
may run on, ending by itself) runs beside the test for its whole length, and after each click the
page's thread is held for a moment, as a loaded machine holds it, so that the engine's frame of a
new layout comes late whether or not the machine that runs the tests happens to be busy. A
window given a new size used to start with an empty picture until that frame came; its input
shape, which follows the picture, left the toolbar click-through there meanwhile, and a click in
that moment fell through to whatever lay below."""

import json
import os
import signal
import subprocess
import unittest

import harness
from harness import wait_until

SCREEN = (1280, 1024)
CLICKS = 50
# The settings button (its menu opens: the window grows), the arrow (back to "pass"; a press on
# it closes the menu: the window shrinks) and the fade button (its panel opens as the pointer
# comes to it: the window grows), in turn, five clicks at a time.
BUTTONS = ["#bar > button:last-of-type", "#bar > button:nth-of-type(2)", "#bar > button:nth-of-type(3)"]
CHUNK = 5

setUpModule = harness.require_program

# Every press, click and arrival of the pointer on the toolbar's page, in order, with the bar
# button it was on (its place among the bar's buttons, or -1).
RECORD = """
    window.e2eInput = [];
    const buttons = () => [...document.querySelectorAll('#bar > button')];
    for (const type of ['pointerover', 'pointerdown', 'click']) {
      addEventListener(type, (e) => {
        const b = e.target instanceof Element ? e.target.closest('#bar > button') : null;
        window.e2eInput.push([type, b ? buttons().indexOf(b) : -1]);
      }, true);
    }
    // After each click the page's thread is held for a moment, as a loaded machine holds it:
    // the engine's frame of the layout the click gave comes that much later.
    addEventListener('click', () => { const until = performance.now() + 150; while (performance.now() < until); });
    return true;
"""


@harness.about_windows
class ClicksOnABusyMachine(harness.ProgramTest):
    def setUp(self):
        if harness.window_manager_name() not in ("openbox", "kwin"):
            self.skipTest("the busy clicks run under openbox and kwin")
        self.desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        self.app = harness.launch_loaded(self, self.desktop)
        self.xid = self.app.window("toolbar")["xid"]
        workers = len(os.sched_getaffinity(0))
        self.busy = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--timeout", "300s", "--quiet"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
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

    def input_since(self, start):
        return self.app.eval("toolbar", "return window.e2eInput.slice(%d)" % start)

    def centre(self, selector):
        """The screen point at the centre of a bar button and its place among the bar's buttons."""
        x, y, _, _ = self.desktop.geometry(self.xid)
        r = self.app.eval("toolbar", """
            const b = document.querySelector(%s);
            const r = b.getBoundingClientRect();
            const all = [...document.querySelectorAll('#bar > button')];
            return [r.left + r.width / 2, r.top + r.height / 2, all.indexOf(b)];
        """ % json.dumps(selector))
        return (int(x + r[0]), int(y + r[1])), r[2]

    def test_every_click_reaches_the_page(self):
        self.app.eval("toolbar", RECORD)
        # The grip and bar stay where they are on the screen whatever opens beside them.
        buttons = [self.centre(selector) for selector in BUTTONS]
        clicks = [buttons[n % len(buttons)] for n in range(CLICKS)]
        reached = 0
        for first in range(0, CLICKS, CHUNK):
            chunk = clicks[first:first + CHUNK]
            for at, index in buttons:
                # The buttons are on the screen (the window takes the mouse only where its page
                # has drawn something) before the clicks.
                self.assertTrue(wait_until(lambda: self.desktop.takes_mouse(self.xid, at), timeout=30, interval=0.01),
                                "button %d does not take the mouse at %s" % (index, at))
            start = self.app.eval("toolbar", "return window.e2eInput.length")
            steps = []
            for n, (at, _) in enumerate(chunk):
                # From 20 ms to 200 ms from one click to the next.
                steps += ["sleep", "%.2f" % (0.02 * (1 + (first + n) % 10))] if n else []
                steps += ["mousemove", at[0], at[1], "click", 1]
            self.desktop.xdotool(*steps)
            want = [["click", index] for _, index in chunk]
            clicked = lambda: [e for e in self.input_since(start) if e[0] == "click"]
            got = wait_until(lambda: (lambda c: c if len(c) >= len(want) else None)(clicked()), timeout=30,
                             interval=0.02) or clicked()
            self.assertEqual(got, want, "of clicks %d to %d (%d reached the page before them) the page saw %s;"
                                        " the window takes the mouse at the buttons now: %s"
                             % (first + 1, first + len(chunk), reached, self.input_since(start),
                                [self.desktop.takes_mouse(self.xid, at) for at, _ in buttons]))
            reached += len(got)
        self.assertEqual(reached, CLICKS)


if __name__ == "__main__":
    unittest.main()
