"""Without a compositing manager the transparent pixels of a window show black, and the overlay,
which covers the screen, would turn all of it black. The real program on a desktop where
nothing composites (the window manager of the matrix without its compositor): it says so once,
in one line; the overlay stays hidden and the screen shows what it showed, also inside the
toolbar's window beside the strip; the toolbar and the shortcuts work. Once a compositing
manager starts, the overlay is shown, transparent and click-through, below the toolbar; when it
stops, the overlay is hidden again. Where the user looks, the toolbar says so for as long as none
runs, and a notification service on the session bus (a stand-in of the test's own) is sent one
notification, which is withdrawn when one starts."""

import json
import subprocess
import unittest

import harness
from harness import Lines, XClient, about_windows, launch_loaded, open_backdrop, open_desktop, wait_until

SCREEN = (1280, 1024)
DESKTOP_COLOUR = harness.BACKDROP_COLOUR
NOTE = "no compositing manager is running"

NOTICE_TEXT = "No compositing manager is running: drawing waits until one starts"
TOOLBAR_NOTICE = ("const t = document.getElementById('toast');"
                  " return t && t.classList.contains('lasting') ? t.textContent : null")

# A notification service: prints each notification it is sent ("notify" and its arguments as one
# JSON word) and each one closed ("close" and its id).
NOTIFICATIONS = r"""
import json
from gi.repository import Gio, GLib

XML = '<node><interface name="org.freedesktop.Notifications">' \
      '<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>' \
      '<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>' \
      '<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>' \
      '<arg type="u" direction="out"/></method>' \
      '<method name="CloseNotification"><arg type="u" direction="in"/></method>' \
      '<method name="GetCapabilities"><arg type="as" direction="out"/></method>' \
      '</interface></node>'
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

def call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        word = json.dumps([app, replaces, summary, body], separators=(",", ":")).replace(" ", "\\u0020")
        print("notify", word, flush=True)
        invocation.return_value(GLib.Variant("(u)", (7,)))
    elif method == "CloseNotification":
        print("close", params.unpack()[0], flush=True)
        invocation.return_value(None)
    else:
        invocation.return_value(GLib.Variant("(as)", (["body"],)))

bus.register_object("/org/freedesktop/Notifications", info, call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: print("lost", flush=True))
GLib.MainLoop().run()
"""

STRIP = """
    const b = document.getElementById('bar').getBoundingClientRect();
    return [b.left, b.top, b.width, b.height];
"""


def near(colour, wanted, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


@about_windows
class WithoutCompositingManager(harness.ProgramTest):
    def setUp(self):
        wm = harness.WINDOW_MANAGERS[harness.window_manager_name()]
        if wm.argv_without_compositor is None:
            self.skipTest("%s always composites" % harness.window_manager_name())
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True, compositor=False)
        self.presses = open_backdrop(self, self.desktop, SCREEN)
        self.screen = XClient(self.desktop.display)
        self.addCleanup(self.screen.close)

    def notes(self):
        return [line for line in self.app.log().splitlines() if NOTE in line]

    def shows_desktop(self, point):
        return wait_until(lambda: near(self.screen.pixel(*point), DESKTOP_COLOUR))

    def test_the_overlay_waits_hidden_for_a_compositing_manager_and_the_toolbar_works(self):
        d = self.desktop
        self.app = app = launch_loaded(self, d)
        overlay, toolbar = app.window("overlay"), app.window("toolbar")
        self.assertTrue(wait_until(lambda: app.window("toolbar")["visible"], timeout=20))
        self.assertEqual(len(self.notes()), 1, app.log())
        self.assertTrue(self.notes()[0].startswith("vellorin: "), self.notes())
        self.assertNotEqual(d.map_state(overlay["xid"]), "IsViewable")
        self.assertEqual(d.map_state(toolbar["xid"]), "IsViewable")
        # The toolbar says so (no notification service runs here).
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) == NOTICE_TEXT),
                        app.eval("toolbar", TOOLBAR_NOTICE))

        # No black: far from the toolbar, and inside its window around the strip, the screen shows
        # what lies beneath; the strip itself shows.
        tx, ty, tw, th = d.geometry(toolbar["xid"])
        bx, by, bw, bh = app.eval("toolbar", STRIP)
        shown = lambda colour: not near(colour, DESKTOP_COLOUR) and not near(colour, (0, 0, 0), 30)  # noqa: E731
        for on_bar in ((tx + int(bx + bw / 2), ty + int(by + 3)), (tx + int(bx + bw / 2), ty + int(by + bh - 3))):
            self.assertTrue(wait_until(lambda: shown(self.screen.pixel(*on_bar))), (on_bar, self.screen.pixel(*on_bar)))
        far = (SCREEN[0] - 100, SCREEN[1] // 2)
        for point in (far, (tx + 2, ty + 2), (tx + tw - 3, ty + th - 3), (tx + int(bx + bw) + 4, ty + th // 2)):
            self.assertTrue(near(self.screen.pixel(*point), DESKTOP_COLOUR), (point, self.screen.pixel(*point)))

        # The toolbar works: a tool chosen on the bar reaches the overlay page, and the panel that
        # a click opens shows; the shortcut switches drawing mode.
        app.listen(["overlay"], ["vellorin://tool"])
        button = app.eval("toolbar", """
            const r = document.querySelector('#bar > button:nth-of-type(5)').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        """)
        at = (tx + int(button[0]), ty + int(button[1]))
        self.assertTrue(harness.wait_takes_mouse(d.display, app.window("toolbar")["xid"], *at))
        d.xdotool("mousemove", *at, "click", 1)
        self.assertTrue(wait_until(lambda: app.heard("overlay", "vellorin://tool") == ["eraser"]),
                        app.heard("overlay", "vellorin://tool"))
        in_pass = "return document.body.classList.contains('pass')"
        self.assertFalse(app.eval("overlay", in_pass))
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)), "the shortcut did not reach the overlay")
        self.assertTrue(self.shows_desktop(far))

        # A compositing manager starts: the overlay is shown, lets the screen show through and the
        # mouse pass, with the toolbar above it; the note is not repeated.
        compositor = d.start_compositor()
        self.assertTrue(wait_until(lambda: d.map_state(overlay["xid"]) == "IsViewable", timeout=15))
        self.assertEqual(d.geometry(overlay["xid"]), (0, 0) + SCREEN)
        self.assertTrue(self.shows_desktop(far), self.screen.pixel(*far))
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) is None), "the notice stays")
        def toolbar_above():
            stacking = d.shown_stacking()
            return overlay["xid"] in stacking and stacking.index(toolbar["xid"]) > stacking.index(overlay["xid"])
        self.assertTrue(wait_until(toolbar_above), d.shown_stacking())
        # Lifted over the toolbar (its own raise, a pager's restack), the overlay has the toolbar
        # put above it again.
        lifts = {"a raise": lambda: d.xdotool("windowraise", overlay["xid"]),
                 "a pager's restack": lambda: self.screen.net_restack_above(overlay["xid"])}
        for name, lift in lifts.items():
            lift()
            self.assertTrue(wait_until(toolbar_above, timeout=5), (name, d.shown_stacking()))
        # The window manager copies the overlay's input shape to the frame it puts around it (the
        # outermost of the overlay's windows: what it does not cover, the mouse passes).
        def passes_at(point):
            frame = d.ancestry(overlay["xid"])[-1]
            x, y = d.geometry(frame)[:2]
            return not any(rx <= point[0] - x < rx + rw and ry <= point[1] - y < ry + rh
                           for rx, ry, rw, rh in self.screen.input_shape(frame))
        self.assertTrue(wait_until(lambda: passes_at(far)), "the overlay's frame takes the mouse")
        d.xdotool("mousemove", *far, "click", 1)
        press = self.presses.next("press", timeout=5)
        self.assertEqual(press and (int(press[1]), int(press[2])), far, "the click did not pass the overlay")
        self.assertEqual(len(self.notes()), 1, app.log())

        # It stops again: the overlay is hidden and the note says why.
        harness._kill_group(compositor)
        self.assertTrue(wait_until(lambda: d.map_state(overlay["xid"]) != "IsViewable", timeout=15))
        self.assertTrue(wait_until(lambda: len(self.notes()) == 2), app.log())
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) == NOTICE_TEXT))
        self.assertTrue(self.shows_desktop(far), self.screen.pixel(*far))
        self.assertTrue(self.shows_desktop((tx + 2, ty + 2)), self.screen.pixel(tx + 2, ty + 2))

    def test_the_desktop_is_sent_one_notification_withdrawn_when_a_compositing_manager_starts(self):
        d = self.desktop
        service = subprocess.Popen(["/usr/bin/python3", "-c", NOTIFICATIONS], env=d.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (service.kill(), service.wait(), service.stdout.close()))
        lines = Lines(service)
        self.assertIsNotNone(lines.next("ready"), "the notification service did not start")
        self.app = app = launch_loaded(self, d)

        sent = lines.next("notify", timeout=20)
        self.assertIsNotNone(sent, "no notification: %s" % app.log())
        self.assertEqual(json.loads(sent[1]), ["Vellorin", 0, "Vellorin cannot draw yet", NOTICE_TEXT])
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) == NOTICE_TEXT))
        # The page loaded anew (as after a change of language) asks again: still one.
        app.eval("toolbar", "setTimeout(() => location.reload(), 0); return true")
        harness.wait_for_pages(app)
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) == NOTICE_TEXT,
                                   ignore=(harness.HarnessError,)))
        # The answer comes after the host has carried out the page's request, and sent anything.
        self.assertEqual(app.invoke("toolbar", "compositing"), {"ok": True, "value": False})
        self.assertIsNone(lines.next("notify", timeout=2), "a second notification")

        # One starts: the notice goes, on the desktop and in the toolbar.
        d.start_compositor()
        closed = lines.next("close", timeout=20)
        self.assertEqual(closed and closed[1:], ["7"], "the notification was not withdrawn")
        self.assertTrue(wait_until(lambda: app.eval("toolbar", TOOLBAR_NOTICE) is None), "the notice stays")
        self.assertEqual(len(self.notes()), 1, app.log())


if __name__ == "__main__":
    unittest.main()
