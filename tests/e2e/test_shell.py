"""The shell of the real program: windows, page serving, bridge, events, storage, second start
and the command line's options, one instance per display, an install under a prefix."""

import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

import harness
from harness import wait_until

ORIGIN = "vellorin://localhost"
SCREEN = (1280, 1024)
PAGES = {"overlay": "index.html", "toolbar": "toolbar.html"}
TITLES = {"overlay": "Vellorin Overlay", "toolbar": "Vellorin"}


setUpModule = harness.require_program


class RunningProgram(harness.SharedProgram):
    """One run of the program under a window manager, shared by the read-only checks."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}

    def eval(self, window, script):
        return self.app.eval(window, script)

    # ---- windows ----

    @harness.about_windows
    def test_windows_carry_their_definitions(self):
        for label in ("overlay", "toolbar"):
            with self.subTest(window=label):
                info = self.app.window(label)
                xid = info["xid"]
                self.assertIsInstance(xid, int)
                self.assertEqual(info["title"], TITLES[label])
                self.assertIn('"%s"' % TITLES[label], self.desktop.xprop(xid, "_NET_WM_NAME"))
                # No frame: the Motif hints switch the decorations off (flags 2, decorations 0).
                hints = self.desktop.xprop(xid, "_MOTIF_WM_HINTS")
                self.assertRegex(hints, r"=\s*0x2, 0x\d+, 0x0")
                self.assertTrue(info["alwaysOnTop"])

        # No window manager manages either (the program keeps them above every other window
        # itself), so no task bar or pager lists them.
        screen = harness.XClient(self.desktop.display)
        try:
            unmanaged = {xid for xid, _x, _y, _w, _h, popup in screen.viewable_children() if popup}
        finally:
            screen.close()
        listed = self.desktop.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
        for label in ("overlay", "toolbar"):
            info = self.app.window(label)
            if info["visible"]:
                self.assertIn(info["xid"], unmanaged, label)
                self.assertNotIn("%#x" % info["xid"], listed, label)

    @harness.about_windows
    def test_user_cannot_resize_either_window(self):
        for label in ("overlay", "toolbar"):
            with self.subTest(window=label):
                info = self.app.window(label)
                if not info["visible"]:
                    continue  # the size hints go out when a window is first shown
                hints = self.desktop.xprop(info["xid"], "WM_NORMAL_HINTS")
                low = hints.split("program specified minimum size:")[1].split("\n")[0].strip()
                high = hints.split("program specified maximum size:")[1].split("\n")[0].strip()
                self.assertEqual(low, high)

    @harness.about_windows
    def test_overlay_geometry_reported_as_the_x_server_has_it(self):
        info = wait_until(lambda: (lambda i: i if i["visible"] else None)(self.app.window("overlay")))
        self.assertTrue(info, "the overlay was never shown")
        x, y, w, h = self.desktop.geometry(info["xid"])
        self.assertEqual((info["x"], info["y"], info["width"], info["height"]), (x, y, w, h))
        self.assertEqual((x, y, w, h), (0, 0) + SCREEN)
        self.assertEqual(self.desktop.map_state(info["xid"]), "IsViewable")

    @harness.about_windows
    def test_overlay_lets_the_pointer_through(self):
        info = self.app.window("overlay")
        # A point well away from the toolbar.
        under = self.desktop.window_under_pointer(SCREEN[0] - 50, SCREEN[1] - 50)
        # Neither the overlay nor the window manager's frame around it takes the pointer.
        self.assertNotIn(under, self.desktop.ancestry(info["xid"]))

    # ---- pages ----

    def test_pages_are_served_and_their_modules_run(self):
        for label, page in PAGES.items():
            with self.subTest(window=label):
                value = self.eval(label, """
                    const entry = document.querySelector('script[type="module"][src]');
                    let imported = null;
                    if (entry) imported = Object.keys(await import(entry.src)).length >= 0;
                    const shell = window.__VELLORIN_SHELL__;
                    return {href: location.href, origin: location.origin, imported,
                            label: shell.label, frozen: Object.isFrozen(shell)};
                """)
                self.assertEqual(value["href"], "%s/%s" % (ORIGIN, page))
                self.assertTrue(value["imported"], "the page's module could not be loaded")
                self.assertEqual(value["label"], label)
                self.assertTrue(value["frozen"])

    def test_missing_files_fall_back_to_the_overlay_page(self):
        value = self.eval("overlay", """
            const out = {};
            for (const path of ['missing.js', 'assets/', 'INDEX.HTML']) {
              const r = await fetch(path);
              out[path] = [r.status, (await r.text()).trimStart().slice(0, 2),
                           r.headers.get('access-control-allow-origin')];
            }
            return out;
        """)
        for path, (status, start, allow) in value.items():
            with self.subTest(path=path):
                self.assertEqual(status, 200)
                self.assertEqual(start, "<!")
                self.assertEqual(allow, ORIGIN)

    def test_navigation_away_and_new_windows_are_refused(self):
        value = self.eval("toolbar", """
            const opened = window.open('https://example.invalid/');
            for (const target of ['https://example.invalid/', 'file:///etc/passwd', 'data:text/html,x']) {
              const a = document.createElement('a');
              a.href = target;
              document.body.appendChild(a);
              a.click();
              a.remove();
            }
            await new Promise((r) => setTimeout(r, 400));
            return {href: location.href, opened: opened === null};
        """)
        self.assertEqual(value["href"], "%s/toolbar.html" % ORIGIN)
        self.assertTrue(value["opened"])
        self.assertTrue(self.app.running())

    def test_the_pages_reach_no_other_origin(self):
        # A server of the test's own on the loopback: nothing of a page reaches it.
        requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "text/javascript" if self.path.endswith(".js") else "text/plain")
                self.end_headers()
                self.wfile.write(b"window.e2eRemote = true;")

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.addCleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        remote = "http://127.0.0.1:%d" % server.server_address[1]
        for label in PAGES:
            with self.subTest(page=label):
                value = self.eval(label, """
                    const remote = %s;
                    const load = (tag, attrs) => new Promise((resolve) => {
                      const e = Object.assign(document.createElement(tag), attrs);
                      e.onload = () => resolve('loaded');
                      e.onerror = () => resolve('refused');
                      document.head.appendChild(e);
                      setTimeout(() => resolve('no answer'), 5000);
                    });
                    const out = {};
                    try { await fetch(remote + '/'); out.fetch = 'fetched'; } catch (e) { out.fetch = 'refused'; }
                    out.script = await load('script', {src: remote + '/x.js'});
                    out.style = await load('link', {rel: 'stylesheet', href: remote + '/x.css'});
                    out.image = await load('img', {src: remote + '/x.png'});
                    try { out.eval = eval('1 + 1'); } catch (e) { out.eval = e.name; }
                    try { out.fn = new Function('return 2')(); } catch (e) { out.fn = e.name; }
                    out.ran = window.e2eRemote === true;
                    // The page's own origin still serves it.
                    out.own = (await fetch('index.html')).status;
                    return out;
                """ % json.dumps(remote))
                self.assertEqual(value, {"fetch": "refused", "script": "refused", "style": "refused",
                                         "image": "refused", "eval": "EvalError", "fn": "EvalError", "ran": False,
                                         "own": 200})
        self.assertEqual(requests, [])

    def test_only_the_top_frame_of_a_page_is_served(self):
        # A frame of the page's own origin (no address of its own) posting to the bridge's
        # channel, directly or through the top frame's channel function, is refused as a page
        # from elsewhere is; so is the top frame past the bridge's script.
        value = self.eval("overlay", """
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const inner = frame.contentWindow.webkit.messageHandlers.vellorinBridge;
            const outer = window.webkit.messageHandlers.vellorinBridge;
            const answer = async (send) => {
              try { const r = await send(); return r && r.ok ? 'served' : r && r.error; } catch (e) { return String(e); }
            };
            const echo = {cmd: 'test_echo', args: '{"value":1}'};
            const out = {
              frame: await answer(() => inner.postMessage(echo)),
              frameEmit: await answer(() => inner.postMessage({cmd: 'plugin:event|emit', args: '{"event":"e2e://x"}'})),
              through: await answer(() => Object.getPrototypeOf(outer).postMessage.call(inner, echo)),
              top: await answer(() => outer.postMessage(echo)),
              bridge: await window.__VELLORIN_SHELL__.invoke('test_echo', '{"value":1}'),
              sameOrigin: frame.contentWindow.origin === window.origin,
            };
            frame.remove();
            return out;
        """)
        self.assertEqual(value, {"frame": "Command test_echo not allowed by ACL",
                                 "frameEmit": "Command plugin:event|emit not allowed by ACL",
                                 "through": "Command test_echo not allowed by ACL",
                                 "top": "Command test_echo not allowed by ACL",
                                 "bridge": 1, "sameOrigin": True})

    # ---- bridge ----

    def test_command_answers_and_refusals(self):
        cases = [
            ("overlay", "no_such_command", {"ok": False, "error": "command no_such_command not found"}),
            ("overlay", "plugin:window|start_dragging",
             {"ok": False, "error": "Command plugin:window|start_dragging not allowed by ACL"}),
            ("toolbar", "plugin:window|set_position",
             {"ok": False, "error": "Command plugin:window|set_position not allowed by ACL"}),
            ("toolbar", "plugin:dialog|save",
             {"ok": False, "error": "Command plugin:dialog|save not allowed by ACL"}),
            ("overlay", "plugin:window|scale_factor", {"ok": True, "value": 1}),
            ("toolbar", "plugin:window|start_dragging", {"ok": True, "value": None}),
        ]
        for window, command, expected in cases:
            with self.subTest(window=window, command=command):
                self.assertEqual(self.app.invoke(window, command), expected)

    def test_events_reach_the_pages_in_order(self):
        for label in PAGES:
            self.eval(label, """
                window.heard = [];
                const shell = window.__VELLORIN_SHELL__;
                for (const name of ['e2e://host', 'e2e://page', 'e2e://only']) {
                  await shell.invoke('plugin:event|listen',
                                     JSON.stringify({event: name, target: {kind: 'Any'}, handler: 1}));
                  shell.addListener(name, (payload) => window.heard.push([name, payload]));
                }
                return true;
            """)
        # From the host, with text that is not valid UTF-8.
        self.app.emit("e2e://host", raw_payload=b'{"text":"a\xffb"}')
        for n in range(20):
            self.app.emit("e2e://host", n)
        # From one page to all, and to one window only.
        self.eval("overlay", """
            const shell = window.__VELLORIN_SHELL__;
            await shell.invoke('plugin:event|emit', JSON.stringify({event: 'e2e://page', payload: {from: 'overlay'}}));
            await shell.invoke('plugin:event|emit_to', JSON.stringify(
                {event: 'e2e://only', target: {kind: 'Window', label: 'toolbar'}, payload: 7}));
            return true;
        """)
        expected_host = [["e2e://host", {"text": "a\ufffdb"}]] + [["e2e://host", n] for n in range(20)]
        for label in PAGES:
            with self.subTest(window=label):
                heard = wait_until(lambda: (lambda h: h if len(h) >= 21 + (2 if label == "toolbar" else 1) else None)(
                    self.eval(label, "return window.heard")), timeout=5)
                self.assertEqual([h for h in heard if h[0] == "e2e://host"], expected_host)
                self.assertIn(["e2e://page", {"from": "overlay"}], heard)
                self.assertEqual(["e2e://only", 7] in heard, label == "toolbar")

    def test_bad_event_names_are_refused(self):
        answer = self.app.invoke("overlay", "plugin:event|emit", {"event": "not a name!", "payload": 1})
        self.assertFalse(answer["ok"])
        self.assertIn("invalid args `event`", answer["error"])

    def test_deeply_nested_arguments_are_refused_not_fatal(self):
        value = self.eval("overlay", """
            const shell = window.__VELLORIN_SHELL__;
            const call = async (depth) => {
              const payload = '['.repeat(depth) + ']'.repeat(depth);
              try {
                return {ok: true, value: await shell.invoke('plugin:event|emit',
                                                            '{"event":"e2e://deep","payload":' + payload + '}')};
              } catch (e) {
                return {ok: false, error: e};
              }
            };
            return [await call(200000), await call(63)];
        """)
        self.assertEqual(value[0], {"ok": False, "error": "invalid args `args` for command `plugin:event|emit`: "
                                                          "the arguments are nested deeper than 64 levels"})
        self.assertEqual(value[1], {"ok": True, "value": None})
        self.assertTrue(self.app.running())


@harness.about_windows
class WindowActions(unittest.TestCase):
    """What the window manager does with the windows: drags, moves, close requests."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(size="%dx%dx24" % SCREEN, window_manager=True)
        cls.desktop.start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.app = self.desktop.launch()

    def tearDown(self):
        self.app.close()

    def show_toolbar(self):
        if not self.app.window("toolbar")["visible"]:
            self.assertTrue(self.app.invoke("toolbar", "show_toolbar")["ok"])
        info = wait_until(lambda: (lambda i: i if i["visible"] else None)(self.app.window("toolbar")))
        self.assertTrue(info, "the toolbar was not shown")
        # Wait for the window manager to have placed it.
        wait_until(lambda: self.desktop.map_state(info["xid"]) == "IsViewable")
        return self.app.window("toolbar")

    def record_moves(self):
        for label in PAGES:
            self.app.eval(label, """
                window.moves = [];
                const shell = window.__VELLORIN_SHELL__;
                await shell.invoke('plugin:event|listen', JSON.stringify(
                    {event: 'shell://window-moved', target: {kind: 'Window', label: shell.label}, handler: 1}));
                shell.addListener('shell://window-moved', (p) => window.moves.push(p));
                return true;
            """)

    def moves(self, label):
        return self.app.eval(label, "return window.moves")

    def test_moves_reach_the_moved_window_only(self):
        toolbar = self.show_toolbar()
        self.record_moves()
        self.desktop.xdotool("windowmove", toolbar["xid"], 300, 200)
        self.assertTrue(wait_until(lambda: {"x": 300, "y": 200} in self.moves("toolbar")), self.moves("toolbar"))
        info = self.app.window("toolbar")
        self.assertEqual((info["x"], info["y"]), (300, 200))
        self.assertEqual(self.desktop.geometry(info["xid"])[:2], (300, 200))
        self.assertEqual(self.moves("overlay"), [])

    def test_a_drag_region_moves_its_window_with_the_pointer(self):
        toolbar = self.show_toolbar()
        self.record_moves()
        # A drag region of our own in the top-left corner of the toolbar page. It shows: the
        # toolbar's window takes the mouse only where its page shows something.
        self.app.eval("toolbar", """
            const grip = document.createElement('div');
            grip.setAttribute('data-vellorin-drag-region', '');
            grip.style.cssText = 'position:fixed;left:0;top:0;width:30px;height:30px;z-index:2147483647;'
                + 'background:#c03030;';
            document.body.appendChild(grip);
            window.e2ePressed = false;
            grip.addEventListener('mousedown', () => { window.e2ePressed = true; });
            return true;
        """)
        # Where the window is on the X server now (a window manager may still have been placing
        # it when it was shown), and the press once it reaches the window there: the input shapes
        # of the window and of a frame round it have the drag region.
        x0, y0 = self.desktop.geometry(toolbar["xid"])[:2]
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, toolbar["xid"], x0 + 10, y0 + 10),
                        "the drag region does not take the mouse")
        self.desktop.xdotool("mousemove", x0 + 10, y0 + 10)
        self.desktop.xdotool("mousedown", 1)
        # The press goes through the page to the host, which then starts the move: once the
        # page has seen the press, the answer to a later call of the page means the host has
        # taken the drag request (a busy machine may take seconds for either).
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", "return window.e2ePressed"), timeout=20))
        self.assertEqual(self.app.invoke("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
        for step in range(1, 11):
            self.desktop.xdotool("mousemove", x0 + 10 + 15 * step, y0 + 10 + 8 * step)
            time.sleep(0.05)
        # On a busy machine the move may start late: nudge the pointer at its end point until the
        # window has followed it there.
        tx, ty = x0 + 160, y0 + 90
        for nudge in range(100):
            info = self.app.window("toolbar")
            if abs(info["x"] - x0 - 150) <= 3 and abs(info["y"] - y0 - 80) <= 3:
                break
            self.desktop.xdotool("mousemove", tx + (nudge % 2), ty)
            self.desktop.xdotool("mousemove", tx, ty)
            time.sleep(0.05)
        self.desktop.xdotool("mouseup", 1)
        moved = wait_until(lambda: (lambda i: i if (i["x"], i["y"]) != (x0, y0) else None)(self.app.window("toolbar")))
        self.assertTrue(moved, "the toolbar did not move")
        self.assertAlmostEqual(moved["x"] - x0, 150, delta=3)
        self.assertAlmostEqual(moved["y"] - y0, 80, delta=3)
        self.assertTrue(wait_until(lambda: {"x": moved["x"], "y": moved["y"]} in self.moves("toolbar")))

    def test_dropped_files_go_to_the_window_not_the_page(self):
        toolbar = self.show_toolbar()
        self.app.eval("toolbar", """
            window.dropSeen = [];
            for (const type of ['dragenter', 'dragover', 'drop'])
              window.addEventListener(type, (e) => window.dropSeen.push(type), true);
            return true;
        """)
        path = os.path.join(self.desktop.root, "dropped.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
                                   "900", "300", path], env=self.desktop.env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            ready = source.stdout.readline().split()
            self.assertEqual(ready[:1], ["ready"])
            sx, sy = 950, 350
            # The drag starts once the source window takes the mouse, and goes to the middle of the
            # toolbar's window, where it takes the mouse too (a drop goes to the window under the
            # pointer, as its input shape says).
            x, y, w, h = self.desktop.geometry(toolbar["xid"])
            tx, ty = x + w // 2, y + h // 2
            self.assertTrue(harness.wait_takes_mouse(self.desktop.display, int(ready[1]), sx, sy))
            self.assertTrue(harness.wait_takes_mouse(self.desktop.display, toolbar["xid"], tx, ty))
            self.desktop.xdotool("mousemove", sx, sy)
            self.desktop.xdotool("mousedown", 1)
            for step in range(1, 21):
                self.desktop.xdotool("mousemove", sx + (tx - sx) * step // 20, sy + (ty - sy) * step // 20)
                time.sleep(0.03)
            # Released once the window has answered that it takes the drop there: a release
            # before the answer drops nothing (the source cancels the drag), however long a busy
            # machine takes over it.
            lines = []
            while True:
                line = source.stdout.readline().strip()
                if not line or line == "accepted":
                    break
                lines.append(line)
            self.assertEqual(line, "accepted", "the window did not take the drag; the source said %s" % lines)
            self.desktop.xdotool("mouseup", 1)
            while len(lines) < 2:
                line = source.stdout.readline().strip()
                if not line:
                    break
                if line != "accepted":
                    lines.append(line)
        finally:
            source.kill()
            source.wait()
            source.stdout.close()
        # The window took the drop and asked for the files; the page saw nothing of it and
        # stayed where it was.
        self.assertEqual(lines, ["data-get", "end ok"])
        self.assertEqual(self.app.eval("toolbar", "return window.dropSeen"), [])
        self.assertEqual(self.app.window("toolbar")["uri"], "%s/toolbar.html" % ORIGIN)

    def test_close_requests_reach_the_program(self):
        # The program refuses to close the overlay and hides the toolbar instead. No window
        # manager manages either, so the request comes as another program sends it; each is sent
        # once, to the shown toolbar.
        screen = harness.XClient(self.desktop.display)
        self.addCleanup(screen.close)

        def close_toolbar(n):
            toolbar = self.show_toolbar()
            screen.delete_window(toolbar["xid"])
            self.assertTrue(wait_until(lambda: not self.app.window("toolbar")["visible"], timeout=20),
                            "close request %d did not hide the toolbar" % n)

        for n in range(1, 21):
            close_toolbar(n)

        overlay = self.app.window("overlay")
        screen.delete_window(overlay["xid"])
        # Alt+F4 while the overlay has the keyboard (as in drawing mode) closes nothing either.
        self.desktop.xdotool("windowfocus", "--sync", overlay["xid"], check=False)
        self.assertTrue(wait_until(lambda: self.app.window("overlay")["focused"]))
        self.desktop.xdotool("key", "alt+F4")
        # The requests are handled in the order they come: once a later one to the toolbar is
        # done, the overlay's were handled before it.
        close_toolbar(21)
        self.assertTrue(self.app.window("overlay")["visible"])
        self.assertEqual(self.desktop.map_state(overlay["xid"]), "IsViewable")
        self.assertTrue(self.app.running())

    def test_the_toolbar_has_a_task_bar_button_while_it_is_shown(self):
        screen = harness.XClient(self.desktop.display)
        self.addCleanup(screen.close)

        def buttons():
            """The program's windows that a task bar lists: managed ones (in the window manager's
            client list) of its titles, not left out of task bars."""
            listed = re.findall(r"0x[0-9a-f]+", self.desktop.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False))
            out = []
            for xid in map(lambda x: int(x, 16), listed):
                name = re.search(r'"(.*)"', self.desktop.xprop(xid, "_NET_WM_NAME"))
                if name and name.group(1) in TITLES.values() and \
                        "SKIP_TASKBAR" not in self.desktop.xprop(xid, "_NET_WM_STATE"):
                    out.append((xid, name.group(1)))
            return out

        def minimised(xid):
            # (mutter keeps a minimised window mapped, in the "Normal" state, and hidden.)
            return "Iconic" in self.desktop.xprop(xid, "WM_STATE") or \
                "_NET_WM_STATE_HIDDEN" in self.desktop.xprop(xid, "_NET_WM_STATE")

        toolbar = self.show_toolbar()
        self.assertTrue(wait_until(lambda: len(buttons()) == 1, timeout=20), buttons())
        (entry, title), = buttons()
        self.assertEqual(title, TITLES["toolbar"])  # the overlay has none
        self.assertTrue(wait_until(lambda: minimised(entry), timeout=20), self.desktop.xprop(entry, "WM_STATE"))

        # Chosen there (a task bar asks the window manager to activate it): the window manager
        # takes it out of its minimised state, the program minimises it again; the toolbar stays
        # shown.
        watch = subprocess.Popen(["xev", "-id", str(entry), "-event", "property"], env=self.desktop.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (watch.kill(), watch.wait(), watch.stdout.close()))
        events = harness.Lines(watch)

        def changed(names, timeout):
            """Whether xev reports a change of one of the window's properties `names`."""
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                parts = events.next("atom", timeout=deadline - time.monotonic())
                if parts and len(parts) > 2 and parts[2].strip("(),") in names:
                    return True
            return False
        # xev reads the window's events once it reports a property of the test's own set on it.
        for _ in range(40):
            self.desktop.run(["xprop", "-id", str(entry), "-f", "VELLORIN_TEST_MARK", "8s", "-set",
                              "VELLORIN_TEST_MARK", "1"])
            if changed({"VELLORIN_TEST_MARK"}, 0.5):
                break
        else:
            self.fail("xev reported no change of the window's properties")
        self.desktop.xdotool("windowactivate", entry, check=False)
        self.assertTrue(changed({"WM_STATE", "_NET_WM_STATE"}, 20), "the window manager did not take the button up")
        self.assertTrue(wait_until(lambda: minimised(entry), timeout=20),
                        "the button's window was not minimised again: %s" % self.desktop.xprop(entry, "WM_STATE",
                                                                                                "_NET_WM_STATE"))
        self.assertTrue(self.app.window("toolbar")["visible"])
        self.assertEqual(self.desktop.map_state(toolbar["xid"]), "IsViewable")

        # Closed there (a task bar asks the window manager to close it): the toolbar hides and its
        # button goes with it; shown again, it has it again.
        screen.net_close_window(entry)
        self.assertTrue(wait_until(lambda: not self.app.window("toolbar")["visible"], timeout=20),
                        "closing the task bar's button did not hide the toolbar")
        self.assertTrue(wait_until(lambda: buttons() == [], timeout=20), buttons())
        self.show_toolbar()
        self.assertTrue(wait_until(lambda: len(buttons()) == 1, timeout=20), buttons())


class StorageAndStarts(unittest.TestCase):
    """Runs that start and end the program."""

    def setUp(self):
        self.desktop = harness.Desktop(size="%dx%dx24" % SCREEN)
        self.desktop.start()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.close()
        self.desktop.close()

    def launch(self, *args, **kw):
        app = self.desktop.launch(*args, **kw)
        self.apps.append(app)
        return app

    def test_local_storage_is_shared_and_survives_a_restart(self):
        app = self.launch()
        app.eval("toolbar", "localStorage.setItem('vellorin:e2e', JSON.stringify({n: 1, text: 'ğüş'})); return 1")
        self.assertEqual(json.loads(app.eval("overlay", "return localStorage.getItem('vellorin:e2e')")),
                         {"n": 1, "text": "ğüş"})
        self.assertEqual(app.quit(), 0)

        again = self.launch()
        self.assertEqual(json.loads(again.eval("overlay", "return localStorage.getItem('vellorin:e2e')")),
                         {"n": 1, "text": "ğüş"})
        self.assertTrue(os.path.isdir(os.path.join(self.desktop.root, "data", "vellorin")))

    def test_second_start_hands_over_and_ends_with_zero(self):
        first = self.launch()
        name = first.instance_name
        started = time.monotonic()
        second = subprocess.run([os.environ["VELLORIN_EXE"], "from-test", "x y"], env=dict(
            self.desktop.env(), VELLORIN_INSTANCE_NAME=name), cwd=self.desktop.root, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertLess(time.monotonic() - started, 10)
        # The running instance brings its toolbar forward.
        self.assertTrue(wait_until(lambda: first.window("toolbar")["visible"], timeout=10))
        self.assertTrue(first.running())

    def test_options_answer_at_once_without_a_display_or_the_running_instance(self):
        first = self.launch()
        screen = harness.XClient(self.desktop.display)
        try:
            screen.delete_window(first.window("toolbar")["xid"])
        finally:
            screen.close()
        self.assertTrue(wait_until(lambda: not first.window("toolbar")["visible"], timeout=10))

        build = os.path.dirname(os.path.abspath(os.environ["VELLORIN_EXE"]))
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            version = [line.split("=", 1)[1].strip() for line in f if line.startswith("CMAKE_PROJECT_VERSION:")][0]
        cases = [
            # (arguments, exit code, standard output starts with, standard error starts with)
            (["--help"], 0, "Usage: vellorin [--help | --version]\n", ""),
            (["-h", "more"], 0, "Usage: vellorin", ""),
            (["--version"], 0, "vellorin %s\n" % version, ""),
            (["a-file", "--version"], 0, "vellorin %s\n" % version, ""),
            (["--bogus"], 2, "", "vellorin: unknown option --bogus\n\nUsage: vellorin"),
            (["-x", "--help"], 2, "", "vellorin: unknown option -x\n"),
            (["--help=no"], 2, "", "vellorin: unknown option --help=no\n"),
        ]
        # No display, and the running instance's name: a start that went on would hand over to
        # it (and bring its toolbar back) or stop for want of a display.
        env = dict(self.desktop.env(), VELLORIN_INSTANCE_NAME=first.instance_name)
        env.pop("DISPLAY", None)
        for args, code, out, err in cases:
            with self.subTest(args=args):
                done = subprocess.run([os.environ["VELLORIN_EXE"]] + args, env=env, cwd=self.desktop.root,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(done.returncode, code, done.stderr.decode(errors="replace"))
                self.assertTrue(done.stdout.decode().startswith(out), done.stdout.decode())
                self.assertTrue(done.stderr.decode().startswith(err), done.stderr.decode())
                if not out:
                    self.assertEqual(done.stdout, b"")
                if not err:
                    self.assertEqual(done.stderr, b"")
        self.assertFalse(first.window("toolbar")["visible"])
        self.assertTrue(first.running())

    @staticmethod
    def answers(hook):
        """Whether the program behind a test hook's socket has its toolbar page up."""
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(10)
                s.connect(hook)
                f = s.makefile("rwb")
                script = "return typeof window.__VELLORIN_SHELL__ === 'object' && document.readyState === 'complete'"
                f.write(json.dumps({"op": "eval", "window": "toolbar", "script": script}).encode() + b"\n")
                f.flush()
                answer = json.loads(f.readline() or b"{}")
                f.close()
                return answer.get("ok") and answer.get("value") is True
        except (OSError, ValueError):
            return False

    def test_simultaneous_starts_make_one_primary(self):
        name = "vellorin-e2e-race-%d" % os.getpid()
        procs = [subprocess.Popen([os.environ["VELLORIN_EXE"]], env=dict(
            self.desktop.env(), VELLORIN_INSTANCE_NAME=name, VELLORIN_TEST_HOOK=os.path.join(
                self.desktop.root, "runtime", "race-%d.sock" % i)), cwd=self.desktop.root,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True) for i in range(4)]
        try:
            # Three hand over and end; on a busy machine that can take a while.
            wait_until(lambda: sum(p.poll() is not None for p in procs) >= 3, timeout=40)
            # The one left stays: it is the running instance, whose pages have loaded.
            left = [i for i, p in enumerate(procs) if p.poll() is None]
            self.assertEqual(len(left), 1, [p.returncode for p in procs])
            hook = os.path.join(self.desktop.root, "runtime", "race-%d.sock" % left[0])
            self.assertTrue(wait_until(lambda: os.path.exists(hook), timeout=30))
            self.assertTrue(wait_until(lambda: self.answers(hook), timeout=30))
            alive = [p for p in procs if p.poll() is None]
            ended = [p.returncode for p in procs if p.poll() is not None]
            self.assertEqual(len(alive), 1)
            self.assertEqual(ended, [0, 0, 0])
        finally:
            for p in procs:
                harness._kill_group(p)

    def test_quit_ends_the_process_with_zero(self):
        app = self.launch()
        self.assertEqual(app.quit(), 0)



class OneInstancePerDisplay(unittest.TestCase):
    """Without VELLORIN_INSTANCE_NAME the program is one instance per user and X display: a
    start on a second display runs there, a start on a display that has one hands over to that
    one, however DISPLAY writes it. The names carry a prefix of this test's own (a test-hook
    variable), so no other copy on the machine is met."""

    def setUp(self):
        self.prefix = "vellorin-e2e-display-%s-" % uuid.uuid4().hex[:12]
        self.desktops = []
        for _ in range(2):
            desktop = harness.Desktop(size="%dx%dx24" % SCREEN)
            desktop.start()
            self.addCleanup(desktop.close)
            self.desktops.append(desktop)

    def start_again(self, desktop, display):
        """A second start on `desktop` with DISPLAY written as `display`; its exit code, or None
        when it did not end (it then runs as an instance of its own, and is ended)."""
        env = dict(desktop.env(), DISPLAY=display, VELLORIN_TEST_INSTANCE_PREFIX=self.prefix,
                   VELLORIN_TEST_HOOK=os.path.join(desktop.root, "runtime", "again-%s.sock" % uuid.uuid4().hex[:8]))
        proc = subprocess.Popen([os.environ["VELLORIN_EXE"], "again"], env=env, cwd=desktop.root,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            return proc.wait(30)
        except subprocess.TimeoutExpired:
            return None
        finally:
            harness._kill_group(proc)

    def hide_toolbar(self, app):
        screen = harness.XClient(app.desktop.display)
        try:
            screen.delete_window(app.window("toolbar")["xid"])
        finally:
            screen.close()
        self.assertTrue(wait_until(lambda: not app.window("toolbar")["visible"], timeout=10))

    def test_each_display_gets_its_own_instance(self):
        apps = []
        for desktop in self.desktops:
            # The second of these would end at once if it handed over to the first.
            app = desktop.launch(instance_prefix=self.prefix)
            self.addCleanup(app.close)
            apps.append(app)
        first, second = apps
        self.assertTrue(first.running() and second.running())
        self.assertTrue(first.window("toolbar")["visible"] and second.window("toolbar")["visible"])

        # A start on a display goes to that display's instance only, whichever way DISPLAY
        # names it.
        number = self.desktops[1].display.lstrip(":")
        for display in ("unix:%s.0" % number, ":%s.0" % number):
            with self.subTest(display=display):
                self.hide_toolbar(second)
                self.hide_toolbar(first)
                self.assertEqual(self.start_again(self.desktops[1], display), 0)
                self.assertTrue(wait_until(lambda: second.window("toolbar")["visible"], timeout=10))
                time.sleep(0.5)
                self.assertFalse(first.window("toolbar")["visible"])
        self.assertTrue(first.running() and second.running())



class InstalledUnderAPrefix(unittest.TestCase):
    """`cmake --install` under a prefix of its own (one with a space in it) puts the program, its
    page extension, the desktop entry, the metainfo and the icons there; the entry passes the
    desktop's checks and starts the installed program by its full path, which finds its
    extension."""

    def test_the_installed_program_has_its_files_and_its_entry_starts_it(self):
        build = os.path.dirname(os.path.abspath(os.environ["VELLORIN_EXE"]))
        prefix = tempfile.mkdtemp(prefix="vellorin e2e install ")
        self.addCleanup(shutil.rmtree, prefix, True)
        # Every install rule is of the one component; installed as that, the install keeps its
        # list of files apart and leaves the tree's install_manifest.txt to the user's install.
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "Unspecified"],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        files = {os.path.relpath(os.path.join(d, f), prefix) for d, _, names in os.walk(prefix) for f in names}
        self.assertLessEqual({"bin/vellorin", "share/applications/vellorin.desktop",
                              "share/metainfo/com.quorlet.vellorin.metainfo.xml",
                              "share/icons/hicolor/32x32/apps/vellorin.png",
                              "share/icons/hicolor/128x128/apps/vellorin.png",
                              "share/icons/hicolor/256x256/apps/vellorin.png",
                              "share/icons/hicolor/scalable/apps/vellorin.svg"}, files)
        self.assertTrue([f for f in files if f.startswith("lib") and f.endswith("/vellorin/web-process/libvellorin-page.so")],
                        sorted(files))

        entry = os.path.join(prefix, "share", "applications", "vellorin.desktop")
        metainfo = os.path.join(prefix, "share", "metainfo", "com.quorlet.vellorin.metainfo.xml")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, timeout=60)
        said = (done.stdout + done.stderr).decode(errors="replace")
        self.assertEqual(done.returncode, 0, said)
        self.assertNotIn("error", said)
        # No error and no warning, but for the homepage that AppStream 1.0 asks for (0.16, Debian
        # 12's, does not): the program has none to name. That one warning alone exits with 3.
        done = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, timeout=60)
        said = (done.stdout + done.stderr).decode(errors="replace")
        found = re.findall(r"^([EW]): \S+ ([\w-]+)", said, re.M)
        self.assertEqual([f for f in found if f != ("W", "url-homepage-missing")], [], said)
        self.assertIn(done.returncode, (0, 3) if found else (0,), said)
        # The entry as the desktop reads it: its Exec is the installed program's full path
        # (quoted, as the space needs), whatever PATH holds.
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        info = Gio.DesktopAppInfo.new_from_filename(entry)
        self.assertIsNotNone(info, "GLib does not read the desktop entry")
        ok, argv = GLib.shell_parse_argv(info.get_commandline())
        self.assertTrue(ok)
        self.assertEqual(argv, [os.path.join(prefix, "bin", "vellorin")])
        self.assertEqual(info.get_string("Icon"), "vellorin")

        with harness.Desktop(size="%dx%dx24" % SCREEN) as desktop:
            app = desktop.launch(exe=argv[0])
            self.addCleanup(app.close)
            # A bytes answer comes beside its reply where the extension is loaded; without it the
            # page would fetch it from a one-time address.
            got = app.eval("overlay", """
                let fetched = 0;
                const fetchFirst = window.fetch;
                window.fetch = (what, ...rest) => {
                  if (String(what).includes('/.answer/')) fetched++;
                  return fetchFirst.call(window, what, ...rest);
                };
                const frame = await window.__VELLORIN_SHELL__.invoke('capture_region',
                    JSON.stringify({x: 0, y: 0, w: 4, h: 4}));
                return {fetched, length: frame.length};""")
            self.assertEqual(got, {"fetched": 0, "length": 16 + 4 * 4 * 4})


if __name__ == "__main__":
    unittest.main()
