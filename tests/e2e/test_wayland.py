"""The program in a Wayland session, under a nested compositor that the test starts.

weston runs on the virtual X server (its X11 backend: the X server's pointer and keyboard are
its input) with XWayland; the program runs through XWayland as it does in a user's Wayland
session, beside a native Wayland window of the test's own (GTK on its Wayland backend). The
program says on standard error, in one line, what does not work there. No compositor turns an
X window's input shape into its input region, so in "pass" mode the overlay is unmapped: a real
click over the native window reaches it. In "draw" mode (from the toolbar's pen, a real click,
or the tray) the overlay is mapped again and takes the presses, with the drawings it had; the
system-wide shortcut, pressed while the overlay has the keyboard, returns to "pass".
"""

import os
import re
import shutil
import subprocess
import time
import unittest
import uuid

from harness import Lines, ProgramTest, open_desktop, require_program, wait_for_pages, wait_takes_mouse, wait_until
from test_tray_shortcuts import TrayItem, registered_item, start_watcher

setUpModule = require_program

WESTON_INI = """[core]
xwayland=true
idle-time=0
[shell]
panel-position=none
background-color=0xff202020
locking=false
[output]
name=X1
mode=1024x768
"""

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

# The middle of the toolbar's first tool button (the pen), in the toolbar window.
PEN = """
const r = document.querySelector('.group-btn').getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""


class Weston:
    """weston with XWayland on a Desktop's X server: its Wayland socket, the XWayland display and
    where its output window lies on the X server."""

    def __init__(self, test, desktop):
        if not (shutil.which("weston") and shutil.which("Xwayland")):
            test.skipTest("weston and Xwayland are not installed (scripts/bootstrap.sh installs them)")
        self.socket = "vellorin-wl-" + uuid.uuid4().hex[:8]
        ini = os.path.join(desktop.root, "weston.ini")
        with open(ini, "w") as f:
            f.write(WESTON_INI)
        self.log_path = os.path.join(desktop.root, "weston.log")
        desktop._spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--config=" + ini,
                        "--socket=" + self.socket, "--log=" + self.log_path], "weston-out")
        self.display = None
        self.output = None

        def started():
            text = self.log()
            listening = re.search(r"xserver listening on display (:\d+)", text)
            output = re.search(r"x11 output \d+x\d+, window id (\d+)", text)
            if listening and output:
                self.display = listening.group(1)
                self.output = int(output.group(1))
                return True
            return False
        if not wait_until(started, timeout=30):
            raise AssertionError("weston did not start:\n" + self.log())
        self.origin = desktop.geometry(self.output)[:2]

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""


class WaylandSession(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="1280x1024x24", compositor=False)
        self.weston = Weston(self, self.desktop)
        self.wayland_env = {"WAYLAND_DISPLAY": self.weston.socket, "XDG_SESSION_TYPE": "wayland"}

        # The native window first, maximized: wherever the program's windows are not, it is.
        env = self.desktop.env()
        env.pop("DISPLAY")
        env.update(self.wayland_env, GDK_BACKEND="wayland")
        here = os.path.dirname(os.path.abspath(__file__))
        native = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "wayland_window.py")], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(lambda: (native.kill(), native.wait(), native.stdin.close(), native.stdout.close()))
        self.native = Lines(native)
        if not self.native.next("window", timeout=20):
            self.fail("the native Wayland window did not show")
        self.enter_output()

        watcher = start_watcher(self, self.desktop)
        self.app = self.desktop.launch(env=dict(self.wayland_env, DISPLAY=self.weston.display))
        self.addCleanup(self.app.close)
        wait_for_pages(self.app)
        self.item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))

    def enter_output(self):
        """Takes the X pointer out of weston's output window and back in. weston's X11 backend
        learns where the pointer is only when it enters that window, and after that moves its
        own pointer by the X pointer's moves; the X server starts with its pointer inside the
        window, so without this weston's pointer stays off by wherever its own started."""
        ox, oy, width, height = self.desktop.geometry(self.weston.output)
        # The desktop (1280 x 1024) is larger than the output (1024 x 768), at its top left. The
        # X server hands weston the leave and the enter in this order.
        self.desktop.xdotool("mousemove", ox + width + 20, oy + height + 20)
        self.desktop.xdotool("mousemove", ox + width // 2, oy + height // 2)

    def click(self, x, y):
        """A real click at a point of weston's output, through the X server weston reads."""
        ox, oy = self.weston.origin
        self.desktop.xdotool("mousemove", ox + x, oy + y, "click", "1")

    def x_map_state(self, label):
        """The map state of a window of the program as XWayland has it."""
        env = self.desktop.env()
        env["DISPLAY"] = self.weston.display
        out = subprocess.run(["xwininfo", "-id", str(self.app.window(label)["xid"])], env=env,
                             capture_output=True, timeout=20).stdout.decode(errors="replace")
        for line in out.splitlines():
            if "Map State:" in line:
                return line.split(":", 1)[1].strip()
        return None

    def wait_overlay(self, shown):
        """Until the overlay is mapped (or unmapped) on the X server weston shows."""
        def done():
            return (self.app.window("overlay").get("visible") is shown
                    and self.x_map_state("overlay") == ("IsViewable" if shown else "IsUnMapped"))
        self.assertTrue(wait_until(done, timeout=15), "the overlay is not %s" % ("shown" if shown else "unmapped"))

    def drop_native_lines(self):
        """Forgets what the native window said so far."""
        while self.native.next(None, timeout=0.05) is not None:
            pass

    def click_reaches_native(self, x, y, what):
        """One click at (x, y) reaches the native window, once the compositor gives it the
        pointer there: it lets go of a surface that was just unmapped a moment later, and only
        then does a move reach the native window. The pointer is moved there (a little, again and
        again) until the native window says so; a press it reports before that came from earlier
        (a press in "draw" mode went to it)."""
        ox, oy = self.weston.origin
        for i in range(80):
            self.desktop.xdotool("mousemove", ox + x + (i % 2), oy + y)
            line = self.native.next(None, timeout=0.25)
            if line is not None:
                break
        self.assertIsNotNone(line, "%s: the native window does not get the pointer" % what)
        self.assertEqual(line[0], "pointer", "%s: the native window had a press before it got the pointer" % what)
        self.desktop.xdotool("mousemove", ox + x, oy + y, "click", "1")
        self.assertIsNotNone(self.native.next("press", timeout=20), "%s: the click did not reach the native window"
                             % what)

    def takes_the_pointer(self, label, x, y):
        """Until the page of window `label` sees the pointer move at (x, y) of weston's output:
        the compositor gives the input to a window only once it shows the window's latest
        frame, which comes late on a loaded machine even when XWayland already has the input
        shape."""
        self.app.eval(label, "window.e2eMoves ??= 0; window.e2eCounting ??= addEventListener('pointermove',"
                             " () => window.e2eMoves++) || true; window.e2eMoves = 0; return true")
        ox, oy = self.weston.origin
        for i in range(60):
            self.desktop.xdotool("mousemove", ox + x + (i % 2), oy + y)
            if self.app.eval(label, "return window.e2eMoves") > 0:
                return True
            time.sleep(0.25)
        return False

    def overlay_takes_the_pointer(self):
        return self.takes_the_pointer("overlay", 400, 300)

    def test_the_warning_and_clicks_through_to_a_native_window_in_pass_mode(self):
        # One line, and only that one: the Wayland compositor composites, so there is no word
        # of a missing compositing manager.
        lines = [line for line in self.app.log().splitlines() if line.startswith("vellorin:")]
        self.assertEqual(len(lines), 1, self.app.log())
        self.assertIn("Wayland", lines[0])
        for what in ("XWayland", "native Wayland windows", "drawing mode", "shortcuts", "lens", "screenshots"):
            self.assertIn(what, lines[0])

        # The start in "pass": the overlay never comes on the screen.
        self.assertTrue(self.app.eval("overlay", IN_PASS))
        self.wait_overlay(False)

        # "draw" from the toolbar's pen, a real click: the overlay comes and takes the presses;
        # a stroke is drawn.
        toolbar = self.app.window("toolbar")
        pen = self.app.eval("toolbar", PEN)
        at = (toolbar["x"] + pen[0], toolbar["y"] + pen[1])
        self.assertTrue(wait_takes_mouse(self.weston.display, toolbar["xid"], *at), "the pen does not take the mouse")
        self.assertTrue(self.takes_the_pointer("toolbar", *at), "the toolbar does not get the pointer")
        self.click(*at)
        self.assertTrue(wait_until(lambda: not self.app.eval("overlay", IN_PASS)), "the toolbar's pen did nothing")
        self.wait_overlay(True)
        self.assertTrue(self.overlay_takes_the_pointer(), "the overlay in draw mode does not get the pointer")
        self.drop_native_lines()
        ox, oy = self.weston.origin
        d = self.desktop
        d.xdotool("mousemove", ox + 500, oy + 400)
        d.xdotool("mousedown", "1")
        for x in range(520, 760, 20):
            d.xdotool("mousemove", ox + x, oy + 420)
        d.xdotool("mouseup", "1")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", INK) > 0), "the stroke was not drawn")
        ink = self.app.eval("overlay", INK)

        # Back to "pass" with the system-wide shortcut, pressed while the overlay has the
        # keyboard: unmapped again, and the click reaches the native window.
        self.desktop.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", IN_PASS)), "the shortcut did not reach the program")
        self.wait_overlay(False)
        self.click_reaches_native(700, 500, "back in pass mode by the shortcut")

        # "draw" from the tray's left click: the overlay is back with the drawing it had; and
        # "pass" again, where one click reaches the native window: twenty times.
        for n in range(1, 21):
            self.item.activate()
            self.assertTrue(wait_until(lambda: not self.app.eval("overlay", IN_PASS)), "%d: no draw mode" % n)
            self.wait_overlay(True)
            self.assertEqual(self.app.eval("overlay", INK), ink)
            self.drop_native_lines()
            self.item.activate()
            self.assertTrue(wait_until(lambda: self.app.eval("overlay", IN_PASS)), "%d: no pass mode" % n)
            self.wait_overlay(False)
            self.click_reaches_native(300 + 10 * n, 600, "pass mode %d of 20" % n)
        self.assertTrue(self.app.window("toolbar").get("visible"))
        self.assertEqual([line for line in self.app.log().splitlines() if line.startswith("vellorin:")], lines)


if __name__ == "__main__":
    unittest.main()
