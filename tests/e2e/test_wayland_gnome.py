"""The program in GNOME's Wayland session, under a nested mutter that the test starts.

mutter runs nested on the virtual X server (the X server's pointer and keyboard are its seat)
with XWayland; the program runs through XWayland as it does in a user's GNOME session, beside a
native Wayland window of the test's own (GTK on its Wayland backend). mutter takes the input shape
of an X window it does not manage when the window is mapped, so the overlay stays on the screen in
"pass" mode with its drawings, unmapped and mapped again at each change of its input shape: the
ink shows over the native window, a real click on the ink reaches that window, and the lens
shows; in "draw" mode (from the toolbar's pen or the tray) the overlay takes the presses and
draws, and the system-wide shortcut, pressed while the overlay has the keyboard, returns to
"pass". What the screen shows is read from mutter's own window on the X server."""

import glob
import os
import re
import shutil
import subprocess
import time
import unittest
import uuid

from harness import Lines, ProgramTest, XClient, open_desktop, require_program, wait_for_pages, wait_until
from test_tray_shortcuts import TrayItem, registered_item, start_watcher
from test_wayland import INK, IN_PASS, PEN

setUpModule = require_program

OUTPUT = (1024, 768)
NATIVE = (51, 102, 153)  # the native window's colour (wayland_window.py)


class Mutter:
    """mutter nested on a Desktop's X server, with XWayland: its Wayland socket, the XWayland
    display and the authority file it asks for, and where mutter's window lies on the X server."""

    def __init__(self, test, desktop):
        if not (shutil.which("mutter") and shutil.which("Xwayland")):
            test.skipTest("mutter and Xwayland are not installed (scripts/bootstrap.sh installs them)")
        self.desktop = desktop
        self.socket = "vellorin-wl-" + uuid.uuid4().hex[:8]
        self.log_path = os.path.join(desktop.root, "mutter.log")
        env = desktop.env()
        w, h = OUTPUT
        env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % (w, h)
        # A bus of its own: mutter owns its names there, not on the program's session bus.
        log = open(self.log_path, "wb")
        proc = subprocess.Popen(["dbus-run-session", "--", "mutter", "--nested", "--wayland",
                                 "--wayland-display=" + self.socket], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        desktop._procs.append(proc)
        self.display = None
        self.output = None

        def started():
            listening = re.search(r"Using public X11 display (:\d+)", self.log())
            auth = glob.glob(os.path.join(desktop.env()["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
            if not (listening and auth and os.path.exists(os.path.join(desktop.env()["XDG_RUNTIME_DIR"],
                                                                       self.socket))):
                return False
            self.display, self.xauthority = listening.group(1), auth[0]
            self.output = self.find_output()
            return self.output is not None
        if not wait_until(started, timeout=40):
            raise AssertionError("mutter did not start:\n" + self.log())
        self.origin = desktop.geometry(self.output)[:2]

    def find_output(self):
        for line in self.desktop.run(["xwininfo", "-root", "-children"], check=False).splitlines():
            line = line.strip()
            if line.startswith("0x") and '"mutter"' in line:
                return int(line.split()[0], 16)
        return None

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def x_env(self):
        """What an X client of XWayland needs."""
        return {"DISPLAY": self.display, "XAUTHORITY": self.xauthority}


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class GnomeWaylandSession(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="1280x1024x24", compositor=False)
        self.mutter = Mutter(self, self.desktop)
        self.wayland_env = {"WAYLAND_DISPLAY": self.mutter.socket, "XDG_SESSION_TYPE": "wayland",
                            "XDG_CURRENT_DESKTOP": "GNOME"}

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
            self.fail("the native Wayland window did not show:\n" + self.mutter.log())

        watcher = start_watcher(self, self.desktop)
        self.app = self.desktop.launch(env=dict(self.wayland_env, **self.mutter.x_env()))
        self.addCleanup(self.app.close)
        wait_for_pages(self.app)
        self.item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))
        self.screen = XClient(self.desktop.display)
        self.addCleanup(self.screen.close)

    def at(self, x, y):
        ox, oy = self.mutter.origin
        return ox + x, oy + y

    def x_map_state(self, label):
        env = self.desktop.env()
        env.update(self.mutter.x_env())
        out = subprocess.run(["xwininfo", "-id", str(self.app.window(label)["xid"])], env=env,
                             capture_output=True, timeout=20).stdout.decode(errors="replace")
        for line in out.splitlines():
            if "Map State:" in line:
                return line.split(":", 1)[1].strip()
        return None

    def shown(self, x, y):
        """The colour mutter shows at (x, y) of its output."""
        return self.screen.pixel(*self.at(x, y))

    def wait_native_shown(self):
        """Until the native window shows its colour where the strokes go."""
        def drawn():
            return all(near(self.shown(x, y), NATIVE) for x, y in ((540, 380), (700, 480), (452, 324), (600, 600)))
        self.assertTrue(wait_until(drawn, timeout=20), "the native window does not show: %r" % (self.shown(600, 600),))

    def changed(self, points):
        """Until every point shows something other than what it showed before the ink (true), or
        false."""
        return wait_until(lambda: all(not near(self.shown(*p), self.before[p]) for p in points), timeout=20)

    def stroke(self, y):
        """A real stroke along y from x = 500 to 740 of the output; the points it covers."""
        d = self.desktop
        d.xdotool("mousemove", *self.at(500, y))
        d.xdotool("mousedown", "1")
        for x in range(520, 760, 20):
            d.xdotool("mousemove", *self.at(x, y))
        d.xdotool("mouseup", "1")
        return [(x, y) for x in (540, 620, 700)]

    def drop_native_lines(self):
        while self.native.next(None, timeout=0.05) is not None:
            pass

    def click_reaches_native(self, x, y, what):
        """One click at (x, y) reaches the native window once the compositor gives it the pointer
        there (after a map, with the next frame shown): the pointer is moved there, a little,
        until the native window says it has it; a press it reported before came from earlier."""
        for i in range(80):
            self.desktop.xdotool("mousemove", *self.at(x + (i % 2), y))
            line = self.native.next(None, timeout=0.25)
            if line is not None:
                break
        self.assertIsNotNone(line, "%s: the native window does not get the pointer" % what)
        self.assertEqual(line[0], "pointer", "%s: the native window had a press before it got the pointer" % what)
        self.desktop.xdotool("mousemove", *self.at(x, y), "click", "1")
        got = self.native.next("press", timeout=20)
        self.assertIsNotNone(got, "%s: the click did not reach the native window" % what)

    def takes_the_pointer(self, label, x, y):
        """Until the page of window `label` sees the pointer move at (x, y) of the output: the
        compositor gives the input to a window once it shows the window's latest frame."""
        self.app.eval(label, "window.e2eMoves ??= 0; window.e2eCounting ??= addEventListener('pointermove',"
                             " () => window.e2eMoves++) || true; window.e2eMoves = 0; return true")
        for i in range(60):
            self.desktop.xdotool("mousemove", *self.at(x + (i % 2), y))
            if self.app.eval(label, "return window.e2eMoves") > 0:
                return True
            time.sleep(0.25)
        return False

    def wait_mode(self, passing, what):
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", IN_PASS) is passing), what)
        self.assertTrue(wait_until(lambda: self.x_map_state("overlay") == "IsViewable", timeout=15),
                        "%s: the overlay is not on the screen: %s" % (what, self.x_map_state("overlay")))

    def test_ink_shows_in_pass_mode_and_clicks_on_it_reach_a_native_window(self):
        # One line, without a word of drawing mode: the overlay lets clicks through here.
        lines = [line for line in self.app.log().splitlines() if line.startswith("vellorin:")]
        self.assertEqual(len(lines), 1, self.app.log())
        for what in ("XWayland", "shortcuts", "lens", "screenshots"):
            self.assertIn(what, lines[0])
        self.assertNotIn("drawing mode", lines[0])

        # The start in "pass": the overlay is on the screen and a click goes through it.
        self.wait_mode(True, "the start")
        # What the native window shows where the strokes go, before there is any ink.
        self.wait_native_shown()
        self.before = {(x, y): self.shown(x, y) for y in range(380, 500, 20) for x in (540, 620, 700)}
        lens = (452, 324)  # inside the lens, which opens about the screen's centre; no ink there
        self.before[lens] = self.shown(*lens)
        self.click_reaches_native(620, 420, "at the start")

        # "draw" from the toolbar's pen, a real click, and a stroke.
        toolbar = self.app.window("toolbar")
        pen = self.app.eval("toolbar", PEN)
        at = (toolbar["x"] + pen[0], toolbar["y"] + pen[1])
        self.assertTrue(self.takes_the_pointer("toolbar", *at), "the toolbar does not get the pointer")
        self.desktop.xdotool("click", "1")
        self.wait_mode(False, "the toolbar's pen")
        ink = 0
        points = []
        for n in range(6):
            self.assertTrue(self.takes_the_pointer("overlay", 400, 300), "%d: the overlay does not take the pointer" % n)
            self.drop_native_lines()
            points = self.stroke(380 + 20 * n)
            self.assertTrue(wait_until(lambda: self.app.eval("overlay", INK) > ink), "%d: the stroke was not drawn" % n)
            ink = self.app.eval("overlay", INK)
            self.assertIsNone(self.native.next("press", timeout=0.3), "%d: a press in draw mode reached the native"
                              " window" % n)

            # "pass" (from the tray, the first time by the system-wide shortcut pressed while the
            # overlay has the keyboard): the overlay stays, its ink shows over the native window,
            # and a click on the ink reaches that window.
            if n == 0:
                self.desktop.xdotool("key", "ctrl+shift+d")
            else:
                self.item.activate()
            self.wait_mode(True, "%d: pass mode" % n)
            self.assertTrue(self.changed(points), "%d: the ink does not show in pass mode: %r"
                            % (n, [self.shown(*p) for p in points]))
            self.assertEqual(self.app.eval("overlay", INK), ink)
            self.click_reaches_native(*points[1], "%d: a click on the ink" % n)
            if n < 5:
                self.item.activate()
                self.wait_mode(False, "%d: draw mode from the tray" % n)

        # The lens shows in "pass" mode, and goes.
        self.app.emit("vellorin://magnify")
        self.assertTrue(self.changed([lens]), "the lens does not show in pass mode")
        self.assertTrue(self.app.eval("overlay", IN_PASS))
        self.app.emit("vellorin://magnify")
        self.assertTrue(wait_until(lambda: near(self.shown(*lens), self.before[lens]), timeout=20), "the lens stays")
        self.assertEqual([line for line in self.app.log().splitlines() if line.startswith("vellorin:")], lines)


if __name__ == "__main__":
    unittest.main()
