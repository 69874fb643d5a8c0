"""The toolbar window under a window manager: close requests, a second start and the tray's
toolbar item bring it back where it was; it stays above the overlay, also when the overlay is
activated, and is never activated by a raise; the grip's drag, and the host's frame, free-room
and centring commands on the real window. Run under each window manager (window_group)."""

import json
import math
import os
import subprocess
import time
import unittest

import harness
from harness import XClient, wait_until
from test_tray_shortcuts import TrayItem, registered_item, start_watcher

SCREEN = (1280, 1024)
ACL_DRAG = "Command plugin:window|start_dragging not allowed by ACL"


setUpModule = harness.require_program


def round_half_away(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


class ToolbarHelpers:
    """What the tests do with the toolbar of `self.app` on `self.desktop`."""

    def focus(self, label):
        """Gives one of the program's windows the keyboard as the program does itself (no window
        manager hands it to them), and waits until it has it."""
        self.desktop.xdotool("windowfocus", "--sync", self.app.window(label)["xid"], check=False)
        self.assertTrue(wait_until(lambda: self.app.window(label)["focused"]), "the %s has no keyboard" % label)

    def call(self, window, command, args=None):
        """invokeCommand from the page's bus: {ok, value} or {ok, error}. Objects keep their key order."""
        answer = self.app.bus(window, """
            try { return {ok: true, text: JSON.stringify(await bus.invokeCommand(%s, %s)) ?? null}; }
            catch (e) { return {ok: false, error: e}; }
        """ % (json.dumps(command), json.dumps(args if args is not None else {})))
        if answer["ok"]:
            return {"ok": True, "value": json.loads(answer["text"]) if answer["text"] is not None else None}
        return answer

    def geometry(self, label):
        return self.desktop.geometry(self.app.window(label)["xid"])

    def wait_geometry(self, label, expected, timeout=10):
        """Until the X server has the window at `expected` (x, y, w, h; None matches anything)."""
        def matches():
            try:
                g = self.geometry(label)
            except harness.HarnessError:
                return False  # the window manager was just restacking or reframing it
            return all(e is None or e == v for e, v in zip(expected, g))
        if not wait_until(matches, timeout=timeout):
            self.fail("%s is at %s, not %s" % (label, self.geometry(label), expected))
        return self.geometry(label)

    def show_toolbar(self):
        self.assertEqual(self.call("toolbar", "show_toolbar"), {"ok": True, "value": None})
        xid = self.app.window("toolbar")["xid"]
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"]
                                   and self.desktop.map_state(xid) == "IsViewable", timeout=20),
                        "the toolbar was not shown")
        # Until the host has heard where the window manager put it.
        place = self.wait_geometry("toolbar", (None, None, None, None))
        wait_until(lambda: (lambda i: (i["x"], i["y"]) == place[:2])(self.app.window("toolbar")))
        return self.app.window("toolbar")

    def show_toolbar_again(self, place):
        """Until the hidden toolbar is shown again (by whatever the test did) and is back at
        `place` (x, y, width, height), as the X server and the host have it. A window manager may
        map it elsewhere for a moment before the host moves it back."""
        xid = self.app.window("toolbar")["xid"]
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"]
                                   and self.desktop.map_state(xid) == "IsViewable", timeout=20), "not shown again")
        self.wait_geometry("toolbar", place)
        self.assertEqual(self.place(), place)

    def move_toolbar(self, x, y):
        self.desktop.xdotool("windowmove", self.app.window("toolbar")["xid"], x, y)
        g = self.wait_geometry("toolbar", (x, y, None, None))
        wait_until(lambda: (lambda i: (i["x"], i["y"]) == (x, y))(self.app.window("toolbar")))
        return g

    def is_on_top(self):
        stacking = self.desktop.shown_stacking()
        toolbar, overlay = self.app.window("toolbar")["xid"], self.app.window("overlay")["xid"]
        return toolbar in stacking and overlay in stacking and stacking.index(toolbar) > stacking.index(overlay)

    def place(self):
        """Where the toolbar is and how large, as the X server has it once the host has heard
        the same (x, y, width, height)."""
        g = self.geometry("toolbar")
        self.assertTrue(wait_until(lambda: (lambda i: (i["x"], i["y"], i["width"], i["height"]))(
            self.app.window("toolbar")) == g), "the host has %s, the X server %s" % (self.app.window("toolbar"), g))
        return g

    def hidden(self):
        xid = self.app.window("toolbar")["xid"]
        return not self.app.window("toolbar")["visible"] and self.desktop.map_state(xid) != "IsViewable"


@harness.about_windows
class ToolbarWindow(ToolbarHelpers, harness.ProgramTest):
    """A fresh run of the program per test, on one desktop with a window manager."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(size="%dx%dx24" % SCREEN, window_manager=True)
        cls.desktop.start()
        try:
            cls.x = XClient(cls.desktop.display)
        except Exception:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls.desktop.close()

    def setUp(self):
        self.app = self.desktop.launch()
        self.addCleanup(self.app.close)

    # ---- close requests and second starts ----

    def test_a_close_request_hides_the_toolbar_and_the_program_keeps_running(self):
        self.show_toolbar()
        place = self.move_toolbar(300, 200)
        # (No task bar or pager asks for it: no window manager manages the toolbar.)
        for ask in (self.x.delete_window,):
            with self.subTest(request=ask.__name__):
                xid = self.show_toolbar()["xid"]
                ask(xid)
                self.assertTrue(wait_until(lambda: not self.app.window("toolbar")["visible"]
                                           and self.desktop.map_state(xid) != "IsViewable"),
                                "the toolbar is still shown")
                self.assertTrue(self.app.running())
                overlay = self.app.window("overlay")
                self.assertTrue(overlay["visible"])
                self.assertEqual(self.desktop.map_state(overlay["xid"]), "IsViewable")
        # Hidden, not gone: it comes back where it was.
        self.show_toolbar()
        self.assertEqual(self.geometry("toolbar"), place)

    def test_after_a_new_size_and_a_close_request_the_toolbar_comes_back_where_it_was(self):
        # The page sets the toolbar's size on every layout; a window manager that maps the window
        # again places it anew unless it is told where (openbox in the corner, xfwm4 centred).
        def second_start():
            done = subprocess.run([os.environ["VELLORIN_EXE"]], env=dict(
                self.desktop.env(), VELLORIN_INSTANCE_NAME=self.app.instance_name), cwd=self.desktop.root,
                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

        def command():
            self.assertEqual(self.call("toolbar", "show_toolbar"), {"ok": True, "value": None})

        cases = [
            # (the frame, the close request, how it is shown again)
            ({"width": 60, "height": 400, "dx": 0, "dy": 0}, self.x.delete_window, command),
            ({"width": 72, "height": 330, "dx": 24, "dy": -16}, self.x.delete_window, command),
            ({"width": 56, "height": 480, "dx": 0, "dy": 0}, self.x.delete_window, second_start),
        ]
        self.show_toolbar()
        self.move_toolbar(300, 200)
        for frame, close, show in cases:
            with self.subTest(frame=frame, close=close.__name__, show=show.__name__):
                frame = dict(frame, stripX=0, stripY=0, stripW=frame["width"], stripH=frame["height"])
                before = self.geometry("toolbar")
                self.assertEqual(self.call("toolbar", "set_toolbar_frame", frame), {"ok": True, "value": None})
                place = self.wait_geometry("toolbar", (before[0] + frame["dx"], before[1] + frame["dy"],
                                                       frame["width"], frame["height"]))
                self.place()
                close(self.app.window("toolbar")["xid"])
                self.assertTrue(wait_until(self.hidden), "the close request did not hide the toolbar")
                show()
                self.show_toolbar_again(place)

    def test_an_activated_overlay_leaves_the_toolbar_above_it_and_inactive(self):
        # As the program does when drawing mode gives the overlay the keyboard focus.
        toolbar = self.show_toolbar()
        place = self.place()
        overlay = self.app.window("overlay")
        for active in (None, "toolbar"):
            with self.subTest(active_before=active or "none of ours"):
                if active:
                    self.focus(active)
                self.focus("overlay")
                self.assertTrue(wait_until(self.is_on_top, timeout=3), "the toolbar lies below the overlay: %s"
                                % self.desktop.shown_stacking())
                # Raising never activates the toolbar, and it does not move.
                self.assertEqual(self.call("toolbar", "raise_toolbar_now"), {"ok": True, "value": None})
                self.assertTrue(wait_until(self.is_on_top, timeout=3), self.desktop.shown_stacking())
                self.assertTrue(self.app.window("overlay")["focused"])
                self.assertFalse(self.app.window("toolbar")["focused"])
                self.assertEqual(self.geometry("toolbar"), place)
        # Neither lies in a task bar or a pager: no window manager manages them.
        listed = self.desktop.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
        for xid in (toolbar["xid"], overlay["xid"]):
            self.assertNotIn("%#x" % xid, listed)

    def test_the_toolbar_goes_back_above_an_overlay_lifted_over_it(self):
        # The overlay's own raise, as a window manager handles it once it has taken in a newly
        # mapped overlay, and a pager's restack: each puts the overlay on top of its layer. The
        # toolbar goes back above it without taking the focus from it.
        self.show_toolbar()
        overlay = self.app.window("overlay")
        self.focus("overlay")
        self.assertTrue(wait_until(self.is_on_top), self.desktop.shown_stacking())
        lifts = {"a raise": lambda: self.desktop.xdotool("windowraise", overlay["xid"]),
                 "a pager's restack": lambda: self.x.net_restack_above(overlay["xid"])}
        for name, lift in lifts.items():
            with self.subTest(lifted_by=name):
                for _ in range(3):
                    lift()
                    self.assertTrue(wait_until(self.is_on_top, timeout=5), "the toolbar stays below the overlay: %s"
                                    % self.desktop.shown_stacking())
                self.assertTrue(self.app.window("overlay")["focused"])
                self.assertFalse(self.app.window("toolbar")["focused"])

    def test_a_second_start_shows_focuses_and_raises_the_toolbar(self):
        def hidden():
            xid = self.show_toolbar()["xid"]
            self.x.delete_window(xid)
            self.assertTrue(wait_until(lambda: self.desktop.map_state(xid) != "IsViewable"))

        def shown_while_the_overlay_has_the_focus():
            self.show_toolbar()
            self.focus("overlay")

        for arrange in (hidden, shown_while_the_overlay_has_the_focus):
            with self.subTest(before=arrange.__name__):
                arrange()
                second = subprocess.run([os.environ["VELLORIN_EXE"]], env=dict(
                    self.desktop.env(), VELLORIN_INSTANCE_NAME=self.app.instance_name), cwd=self.desktop.root,
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
                xid = self.app.window("toolbar")["xid"]
                self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"]
                                           and self.desktop.map_state(xid) == "IsViewable"), "not shown")
                focus = lambda: self.desktop.xdotool("getwindowfocus", "-f", check=False).strip()
                self.assertTrue(wait_until(lambda: self.app.window("toolbar")["focused"] and focus() == str(xid)),
                                "not focused: the keyboard is with %s" % focus())
                self.assertTrue(wait_until(self.is_on_top), "not above the overlay: %s" % self.desktop.shown_stacking())
                self.assertTrue(self.app.running())

    # ---- dragging ----

    def test_dragging_the_grip_moves_the_toolbar_and_its_page_hears_the_move(self):
        toolbar = self.show_toolbar()
        x0, y0 = self.move_toolbar(200, 150)[:2]
        self.app.listen(["toolbar", "overlay"], ["shell://window-moved"])
        grip = self.app.eval("toolbar", """
            window.e2ePress = null;
            document.addEventListener('mousedown', (e) => { window.e2ePress = [e.target.id, e.button]; });
            const r = document.getElementById('grip').getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2, r.width, r.height];
        """)
        self.assertGreater(grip[2] * grip[3], 0, "the grip has no area")
        sx, sy = x0 + int(grip[0]), y0 + int(grip[1])
        dx, dy = 230, 170
        d = self.desktop
        # The press comes once the grip is on the screen: the window takes the mouse only where
        # its page has drawn something (under mutter the first frame came after the move here).
        self.assertTrue(harness.wait_takes_mouse(d.display, toolbar["xid"], sx, sy), "the grip does not take the mouse")
        d.xdotool("mousemove", sx, sy)
        d.xdotool("mousedown", 1)
        try:
            self.assertEqual(wait_until(lambda: self.app.eval("toolbar", "return window.e2ePress")), ["grip", 0])
            # The page asked for the drag when it saw the press; an answer to a later call of
            # the same page means the host has taken that request.
            self.assertEqual(self.call("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
            for step in range(1, 11):
                d.xdotool("mousemove", sx + dx * step // 10, sy + dy * step // 10)

            def arrived():
                if self.geometry("toolbar")[:2] == (x0 + dx, y0 + dy):
                    return True
                # The window manager may have taken over the drag after the last motion.
                d.xdotool("mousemove", sx + dx + 1, sy + dy)
                d.xdotool("mousemove", sx + dx, sy + dy)
                return False
            self.assertTrue(wait_until(arrived, interval=0.2), "the toolbar is at %s" % (self.geometry("toolbar"),))
        finally:
            d.xdotool("mouseup", 1)
        moved = {"x": x0 + dx, "y": y0 + dy}
        self.assertTrue(wait_until(lambda: moved in self.app.heard("toolbar", "shell://window-moved")),
                        self.app.heard("toolbar", "shell://window-moved"))
        info = self.app.window("toolbar")
        self.assertEqual((info["x"], info["y"], info["width"], info["height"]),
                         (x0 + dx, y0 + dy, toolbar["width"], toolbar["height"]))
        # The move goes to the moved window's page only.
        self.assertEqual(self.app.heard("overlay", "shell://window-moved"), [])

    def test_the_overlay_page_may_not_drag_its_window(self):
        self.show_toolbar()
        before = {label: self.geometry(label) for label in ("overlay", "toolbar")}
        d = self.desktop
        d.xdotool("mousemove", 900, 700)
        d.xdotool("mousedown", 1)
        try:
            for label in ("overlay", "toolbar"):
                with self.subTest(label=label):
                    self.assertEqual(self.call("overlay", "plugin:window|start_dragging", {"label": label}),
                                     {"ok": False, "error": ACL_DRAG})
            for step in range(1, 6):
                d.xdotool("mousemove", 900 - 40 * step, 700 - 30 * step)
            # Any drag would have been asked for before this answer.
            self.assertEqual(self.call("overlay", "test_echo", {"value": 1})["value"], 1)
        finally:
            d.xdotool("mouseup", 1)
        for label in ("overlay", "toolbar"):
            self.assertEqual(self.geometry(label), before[label], label)

    # ---- the host's toolbar commands ----

    def test_a_frame_resizes_the_window_and_tells_the_overlay_where_the_strip_lies(self):
        self.show_toolbar()
        self.assertEqual(self.app.window("toolbar")["scale"], 1)
        self.assertEqual(self.app.window("overlay")["scale"], 1)
        # The overlay away from the screen's corner, so that the strip is converted, not copied
        # (where the window manager lets the overlay move partly off the screen).
        overlay = self.app.window("overlay")
        d = self.desktop
        if not d.keeps_windows_on_screen:
            d.xdotool("windowmove", overlay["xid"], 8, 12)
            self.wait_geometry("overlay", (8, 12, None, None))
        ox, oy = self.geometry("overlay")[:2]
        self.assertTrue(wait_until(lambda: (lambda i: (i["x"], i["y"]) == (ox, oy))(self.app.window("overlay"))))
        x0, y0 = self.move_toolbar(300, 200)[:2]
        self.app.listen(["overlay"], ["vellorin://toolbar-rect"])

        frames = [
            # moved by (40, -20.5): the new position is rounded, halves away from zero
            ({"width": 72, "height": 301, "dx": 40, "dy": -20.5, "stripX": 4, "stripY": 6.5, "stripW": 64,
              "stripH": 288.25}, (x0 + 40, round_half_away(y0 - 20.5))),
            # no move at all, only a new size
            ({"width": 56, "height": 420, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0, "stripW": 56, "stripH": 420},
             (x0 + 40, round_half_away(y0 - 20.5))),
        ]
        for frame, (nx, ny) in frames:
            with self.subTest(frame=frame):
                self.assertEqual(self.call("toolbar", "set_toolbar_frame", frame), {"ok": True, "value": None})
                self.wait_geometry("toolbar", (nx, ny, frame["width"], frame["height"]))
                self.assertTrue(wait_until(lambda: (lambda i: (i["x"], i["y"], i["width"], i["height"]))(
                    self.app.window("toolbar")) == (nx, ny, frame["width"], frame["height"])))
                expected = {"x": frame["stripX"] + nx - ox, "y": frame["stripY"] + ny - oy,
                            "w": frame["stripW"], "h": frame["stripH"]}
                rects = wait_until(lambda: (lambda h: h if expected in h else None)(
                    self.app.heard("overlay", "vellorin://toolbar-rect")))
                self.assertTrue(rects, self.app.heard("overlay", "vellorin://toolbar-rect"))
                self.assertEqual([list(r) for r in rects if r == expected][0], ["x", "y", "w", "h"])
                self.assertTrue(self.is_on_top(), self.desktop.shown_stacking())

    def test_toolbar_space_is_the_free_room_on_the_screen(self):
        self.show_toolbar()
        root = self.desktop.run(["xwininfo", "-root"])
        sw = int(root.split("Width:")[1].split()[0])
        sh = int(root.split("Height:")[1].split()[0])
        self.assertEqual((sw, sh), SCREEN)
        w, h = self.geometry("toolbar")[2:]
        for x, y in [(0, 0), (300, 200), (sw - w, sh - h), (-20, -30)]:
            with self.subTest(position=(x, y)):
                if x < 0 and self.desktop.keeps_windows_on_screen:
                    self.skipTest("%s keeps windows on the screen" % self.desktop.window_manager)
                gx, gy, gw, gh = self.move_toolbar(x, y)
                answer = self.call("toolbar", "toolbar_space")
                self.assertTrue(answer["ok"], answer)
                self.assertEqual(answer["value"], {"left": max(0, gx), "right": max(0, sw - gx - gw),
                                                   "top": max(0, gy), "bottom": max(0, sh - gy - gh)})
                self.assertEqual(list(answer["value"]), ["left", "right", "top", "bottom"])

    def test_centring_puts_the_toolbar_halfway_down_the_screen(self):
        self.show_toolbar()
        for height in (560, 301, SCREEN[1] + 76):
            with self.subTest(height=height):
                frame = {"width": 56, "height": height, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0, "stripW": 56,
                         "stripH": height}
                self.assertTrue(self.call("toolbar", "set_toolbar_frame", frame)["ok"])
                # Asked for more than the screen: as tall as the screen.
                shown = min(height, SCREEN[1])
                self.wait_geometry("toolbar", (None, None, 56, shown))
                # (As tall as the screen, it can be nowhere else under a window manager that
                # keeps windows on the screen.)
                self.move_toolbar(300, 5 if shown < SCREEN[1] else 0)
                x = self.geometry("toolbar")[0]
                self.assertEqual(self.call("toolbar", "center_toolbar_vertically"), {"ok": True, "value": None})
                self.wait_geometry("toolbar", (x, (SCREEN[1] - shown) // 2, 56, shown))

    def test_a_frame_larger_than_the_screen_is_held_to_the_screen(self):
        # Each such window held the X server for half a minute (4 GiB of pixels), or ended the
        # program on a bare X server. Physical pixels: at scale 2 the logical size is halved.
        for scale in (1, 2):
            if scale == 1:
                app = self.app
            else:
                app = self.desktop.launch(env={"GDK_SCALE": "2"})
                self.addCleanup(app.close)
                self.app = app
            self.show_toolbar()
            self.assertEqual(app.window("toolbar")["scale"], scale)
            for size in (1e308, 2 ** 32, 32767):
                with self.subTest(scale=scale, size=size):
                    frame = {"width": size, "height": size, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0,
                             "stripW": 56, "stripH": 300}
                    self.assertEqual(self.call("toolbar", "set_toolbar_frame", frame), {"ok": True, "value": None})
                    self.wait_geometry("toolbar", (None, None) + SCREEN)
                    # The host goes on answering at once (a bound for a frozen host, not a speed).
                    started = time.monotonic()
                    self.assertEqual(app.eval("toolbar", "return 1", timeout=10), 1)
                    self.assertLess(time.monotonic() - started, 5)
                    info = app.window("toolbar")
                    self.assertEqual((info["width"], info["height"]), SCREEN)
                    small = dict(frame, width=56, height=300)
                    self.assertEqual(self.call("toolbar", "set_toolbar_frame", small), {"ok": True, "value": None})
                    self.wait_geometry("toolbar", (None, None, 56 * scale, 300 * scale))
            self.assertTrue(app.running())


@harness.about_windows
class ToolbarFromTheTray(ToolbarHelpers, harness.ProgramTest):
    """The tray's toolbar item on a desktop whose tray host is a stand-in StatusNotifierWatcher."""

    def setUp(self):
        self.desktop = harness.open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        watcher = start_watcher(self, self.desktop)
        self.app = harness.launch_loaded(self, self.desktop)
        self.item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))

    def test_the_toolbar_item_hides_the_toolbar_and_shows_it_where_it_was(self):
        item = {props.get("label"): i for i, props in self.item.menu()}["Show/hide toolbar"]
        self.show_toolbar()
        self.move_toolbar(420, 96)
        frame = {"width": 64, "height": 380, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0, "stripW": 64, "stripH": 380}
        self.assertEqual(self.call("toolbar", "set_toolbar_frame", frame), {"ok": True, "value": None})
        place = self.wait_geometry("toolbar", (420, 96, 64, 380))
        self.place()
        for _ in range(2):
            self.item.click(item)
            self.assertTrue(wait_until(self.hidden), "the toolbar item did not hide the toolbar")
            self.item.click(item)
            self.show_toolbar_again(place)
            self.assertTrue(wait_until(self.is_on_top), self.desktop.shown_stacking())


if __name__ == "__main__":
    unittest.main()
