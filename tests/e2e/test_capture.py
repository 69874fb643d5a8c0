"""Screen and window capture and the screenshot save in the real program, under a window manager
and a compositing manager: another program's window painted in one colour lies under the
overlay, and the overlay shows an opaque drawing over part of it. The window capture sees the
other program's colour only, the screen capture sees both, and a screenshot saved through the
real save dialog (typed into as a user does) decodes to the screen's pixels."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import harness
from harness import wait_until

SCREEN = (1280, 1024)
HELPER = (300, 200, 400, 300)  # where the other program's window asks to be
BLUE = (0x33, 0x66, 0xCC)
RED = (0xFF, 0x00, 0x00)


setUpModule = harness.require_program


def decode_frame(data):
    """(x, y, w, h, pixels) of a capture frame; pixels a list of rows of (r, g, b, a)."""
    x, y, w, h = struct.unpack("<iiii", bytes(data[:16]))
    body = bytes(data[16:])
    assert len(body) == 4 * w * h, (len(body), w, h)
    rows = [[tuple(body[(j * w + i) * 4:(j * w + i) * 4 + 4]) for i in range(w)] for j in range(h)]
    return x, y, w, h, rows


def decode_png(data):
    """(w, h, rows of (r, g, b, a)) of an 8-bit RGBA PNG file, not interlaced."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, w = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert (depth, colour, interlace) == (8, 6, 0), (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 4 * w
    rows, prev = [], bytearray(stride)
    for j in range(h):
        kind = raw[j * (stride + 1)]
        line = bytearray(raw[j * (stride + 1) + 1:(j + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        prev = line
    return w, h, rows


class WithHelper(harness.SharedProgram):
    """The program and the other program's window (at `helper_box`), on a desktop of
    `desktop_options`."""

    helper_box = HELPER

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            harness.wait_for_pages(cls.app)
            here = os.path.dirname(os.path.abspath(__file__))
            cls.helper = subprocess.Popen(
                [sys.executable, os.path.join(here, "paint_window.py")] + [str(v) for v in cls.helper_box] + ["3366cc"],
                env=cls.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
            line = harness.Lines(cls.helper).next("window", timeout=20)
            if line is None:
                raise harness.HarnessError("the helper window did not appear")
            cls.helper_xid = int(line[1])
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        helper = getattr(cls, "helper", None)
        if helper is not None:
            helper.kill()
            helper.wait()
        super().tearDownClass()

    # ---- helpers ----

    def invoke(self, command, args, window="overlay"):
        """The command's answer from a page: bytes as a list, or {"error": text}."""
        return self.app.eval(window, """
            try {
              const v = await window.__VELLORIN_SHELL__.invoke(%s, %s);
              return v instanceof Uint8Array ? {bytes: Array.from(v)} : {value: v};
            } catch (e) { return {error: String(e)}; }
        """ % (json.dumps(command), json.dumps(json.dumps(args))))

    def frame(self, command, x, y, w, h):
        answer = self.invoke(command, {"x": x, "y": y, "w": w, "h": h})
        self.assertIn("bytes", answer, answer)
        return decode_frame(answer["bytes"])

    def helper_client_area(self):
        """(x, y, w, h) of the helper's own window on the screen, once mapped where it stays: kwin
        maps a window in the screen's corner first and moves it where it asked to be just after."""
        last = []

        def settled():
            if self.desktop.map_state(self.helper_xid) != "IsViewable":
                return None
            g = self.desktop.geometry(self.helper_xid)
            if g[:2] == (0, 0) and self.helper_box[:2] != (0, 0):
                return None
            same = bool(last) and last[-1] == g
            last.append(g)
            return g if same else None
        return wait_until(settled, timeout=20, interval=0.1)

    def draw_on_overlay(self, x, y, w, h):
        """An opaque red block in the overlay page, at screen position (x, y)."""
        self.app.eval("overlay", """
            let block = document.getElementById('e2e-block');
            if (!block) {
              block = document.createElement('div');
              block.id = 'e2e-block';
              document.body.appendChild(block);
            }
            Object.assign(block.style, {position: 'fixed', left: '%dpx', top: '%dpx', width: '%dpx', height: '%dpx',
                                        background: 'rgb(255, 0, 0)', zIndex: 2147483647, pointerEvents: 'none'});
            return true;
        """ % (x, y, w, h))

    def new_window(self, known):
        """The top-most window that the window manager stacks and that is not in `known`."""
        def found():
            new = [w for w in self.desktop.stacking() if w not in known]
            return new[-1] if new else None
        return wait_until(found, timeout=30)

    def open_save_dialog(self, area, folder):
        """Takes a screenshot and starts saving `area` of it from the toolbar page, with the dialog
        starting in `folder`; the dialog's window. The outcome arrives in the page's e2eSaved."""
        self.assertEqual(self.invoke("begin_screenshot", {}, window="toolbar"), {"value": None})
        known = set(self.desktop.stacking()) | {self.helper_xid}
        known |= {self.app.window(label)["xid"] for label in ("overlay", "toolbar")}
        self.app.eval("toolbar", """
            window.e2eSaved = null;
            window.__VELLORIN_SHELL__.invoke('save_screenshot', %s)
              .then((v) => { window.e2eSaved = {value: v}; }, (e) => { window.e2eSaved = {error: String(e)}; });
            return true;
        """ % json.dumps(json.dumps({"x": area[0], "y": area[1], "w": area[2], "h": area[3], "dir": folder})))
        dialog_xid = self.new_window(known)
        self.assertTrue(dialog_xid, "the save dialog did not open")
        self.addCleanup(self.close_dialog, dialog_xid)
        return dialog_xid

    def type_into(self, xid, *keys):
        """Activates the window as a click would, then presses the keys: a name with a dot is
        typed as text, anything else pressed as one key."""
        self.desktop.xdotool("windowactivate", "--sync", xid)
        for k in keys:
            if "." in k:
                self.desktop.xdotool("type", "--delay", "30", k)
            else:
                self.desktop.xdotool("key", "--clearmodifiers", k)

    def saved(self):
        return wait_until(lambda: self.app.eval("toolbar", "return window.e2eSaved"), timeout=30)

    def close_dialog(self, xid):
        """Cancels a save dialog that a failed test left open, so that it hides nothing."""
        if self.app.eval("toolbar", "return window.e2eSaved") is None:
            self.desktop.xdotool("windowactivate", "--sync", xid, check=False)
            self.desktop.xdotool("key", "Escape", check=False)
            wait_until(lambda: self.app.eval("toolbar", "return window.e2eSaved"), timeout=10)

    def colours(self, rows):
        return {p for row in rows for p in row}



class Capture(WithHelper):
    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}

    def test_the_window_capture_sees_the_window_under_the_drawing_and_the_screen_capture_sees_both(self):
        hx, hy, hw, hh = self.helper_client_area()
        # A lens of 40 x 40 in the middle of the helper's window; the drawing covers its left half.
        lx, ly = hx + hw // 2 - 20, hy + hh // 2 - 20
        self.draw_on_overlay(lx, ly, 20, 40)

        def screen_shows_the_drawing():
            _, _, _, _, rows = self.frame("capture_region", lx, ly, 40, 40)
            return self.colours(rows) == {RED + (255,), BLUE + (255,)} and rows
        rows = wait_until(screen_shows_the_drawing, timeout=20)
        self.assertTrue(rows, "the screen capture shows the drawing and the window beside it")
        self.assertEqual(rows[0][0], RED + (255,))
        self.assertEqual(rows[39][39], BLUE + (255,))

        x, y, w, h, rows = self.frame("capture_window_region", lx, ly, 40, 40)
        self.assertEqual((x, y, w, h), (lx, ly, 40, 40))
        self.assertEqual(self.colours(rows), {BLUE + (255,)})

        # A lens reaching past the window's edge answers only the part inside the window's frame.
        fx, fy, fw, fh = self.desktop.geometry(self.desktop.ancestry(self.helper_xid)[-1])
        x, y, w, h, rows = self.frame("capture_window_region", fx + fw - 30, ly, 40, 20)
        self.assertEqual((x, y, w, h), (fx + fw - 30, ly, 30, 20))
        self.assertEqual(rows[0][0], BLUE + (255,))

        # Outside every other program's window: nothing under the lens.
        self.assertEqual(self.invoke("capture_window_region", {"x": 2, "y": SCREEN[1] - 10, "w": 4, "h": 4}),
                         {"error": "no window under the lens"})

    def test_the_active_window_is_named_unless_it_is_ours(self):
        self.desktop.xdotool("windowactivate", "--sync", self.helper_xid, check=False)
        self.assertTrue(wait_until(lambda: self.invoke("foreground_window", {})["value"] == self.helper_xid))
        # The overlay with the keyboard, as drawing mode gives it (no window manager hands it the
        # keyboard: it takes it).
        overlay = self.app.window("overlay")["xid"]
        self.desktop.xdotool("windowfocus", "--sync", overlay, check=False)
        self.assertTrue(wait_until(lambda: self.app.window("overlay")["focused"]))
        self.assertTrue(wait_until(lambda: self.invoke("foreground_window", {}) == {"value": 0}))
        self.desktop.xdotool("mousemove", 123, 45)
        self.assertTrue(wait_until(lambda: self.invoke("cursor_position", {})["value"] == [123, 45]))

    def test_a_screenshot_saved_through_the_dialog_is_the_screen_as_it_was(self):
        hx, hy, hw, hh = self.helper_client_area()
        self.draw_on_overlay(hx + 10, hy + 10, 30, 30)
        area = (hx, hy, 60, 50)
        wait_until(lambda: self.colours(self.frame("capture_region", *area)[4]) == {RED + (255,), BLUE + (255,)},
                   timeout=20)
        _, _, _, _, screen = self.frame("capture_region", *area)

        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        dialog_xid = self.open_save_dialog(area, folder)
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: (lambda s: dialog_xid in s and s.index(dialog_xid) > s.index(overlay))(
            self.desktop.shown_stacking())), "the overlay is above the dialog: %s" % self.desktop.shown_stacking())
        self.assertFalse(self.app.window("overlay")["alwaysOnTop"])
        self.type_into(dialog_xid, "ctrl+a", "e2e-shot.png", "Return")

        path = os.path.join(folder, "e2e-shot.png")
        self.assertEqual(self.saved(), {"value": {"path": path, "dir": folder}})
        with open(path, "rb") as f:
            w, h, rows = decode_png(f.read())
        self.assertEqual((w, h), area[2:])
        self.assertEqual(rows, [list(r) for r in screen])
        self.assertEqual(sorted(os.listdir(folder)), ["e2e-shot.png"])

        # Afterwards the overlay is always-on-top again.
        self.assertTrue(wait_until(lambda: self.app.window("overlay")["alwaysOnTop"]))
        # The picture was taken by the save: a second one has none.
        self.assertEqual(self.invoke("save_screenshot", {"x": 0, "y": 0, "w": 1, "h": 1}, window="toolbar"),
                         {"error": "no pending screenshot"})

    def test_the_dialog_asks_before_it_replaces_a_file(self):
        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        path = os.path.join(folder, "older.png")
        with open(path, "wb") as f:
            f.write(b"an older file")
        dialog_xid = self.open_save_dialog((0, 0, 10, 10), folder)
        known = set(self.desktop.stacking())
        self.type_into(dialog_xid, "ctrl+a", "older.png", "Return")
        question = self.new_window(known)
        self.assertTrue(question, "no question before replacing the file")
        # The user declines, then cancels the dialog: nothing saved, the file as it was.
        self.type_into(question, "Escape")
        self.type_into(dialog_xid, "Escape")
        self.assertEqual(self.saved(), {"value": None})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"an older file")
        self.assertEqual(os.listdir(folder), ["older.png"])


class FolderInAnotherEncoding(WithHelper):
    """A session whose file names are Latin-1 (G_FILENAME_ENCODING): a folder named so on disk is
    saved into, shown readably, and the next dialog starts in it again."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}
    program_env = {"G_FILENAME_ENCODING": "ISO-8859-1"}

    def test_a_folder_whose_name_is_no_utf8_is_kept_for_the_next_save(self):
        root = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        folder = os.fsencode(root) + b"/shots-\xe4"
        os.mkdir(folder)
        dialog_xid = self.open_save_dialog((0, 0, 10, 10), root)
        # Typed as the user reads it; the dialog writes it in the session's encoding.
        self.type_into(dialog_xid, "ctrl+a", root + "/shots-\u00e4/one.png", "Return")
        self.assertEqual(self.saved(), {"value": {"path": root + "/shots-\u00e4/one.png",
                                                  "dir": "file://" + root + "/shots-%E4"}})
        self.assertEqual(os.listdir(folder), [b"one.png"])

        # The folder as answered starts the next dialog: a bare name lands there.
        dialog_xid = self.open_save_dialog((0, 0, 10, 10), "file://" + root + "/shots-%E4")
        self.type_into(dialog_xid, "ctrl+a", "two.png", "Return")
        self.assertEqual(self.saved(), {"value": {"path": root + "/shots-\u00e4/two.png",
                                                  "dir": "file://" + root + "/shots-%E4"}})
        self.assertEqual(sorted(os.listdir(folder)), [b"one.png", b"two.png"])


@harness.about_windows
class VisibleEdges(WithHelper):
    """The window capture keeps to what is seen of a window: its own rectangle with the frame
    that the window manager draws round it (_NET_FRAME_EXTENTS), not the frame window, which under
    mutter and metacity reaches 10 to 30 px further out, invisible, to be grabbed for a resize."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}

    def test_a_capture_over_a_windows_edge_starts_at_its_visible_edge(self):
        hx, hy, hw, hh = self.helper_client_area()
        text = wait_until(lambda: (lambda t: "=" in t and t)(self.desktop.xprop(self.helper_xid, "_NET_FRAME_EXTENTS")),
                          timeout=10)
        self.assertTrue(text, "the window manager says nothing of its frame")
        left, right, top, bottom = (int(v) for v in text.split("=", 1)[1].split(","))
        seen = (hx - left, hy - top, hx + hw + right, hy + hh + bottom)
        cx, cy = hx + hw // 2, hy + hh // 2
        # A lens square over each edge, its centre just inside: the answer starts or ends
        # exactly at that edge.
        for edge, request, expected in (
                ("left", (seen[0] - 20, cy - 2, 40, 4), (seen[0], cy - 2, 20, 4)),
                ("right", (seen[2] - 21, cy - 2, 40, 4), (seen[2] - 21, cy - 2, 21, 4)),
                ("top", (cx - 2, seen[1] - 20, 4, 40), (cx - 2, seen[1], 4, 20)),
                ("bottom", (cx - 2, seen[3] - 21, 4, 40), (cx - 2, seen[3] - 21, 4, 21))):
            with self.subTest(edge=edge):
                x, y, w, h, rows = self.frame("capture_window_region", *request)
                self.assertEqual((x, y, w, h), expected)
                if edge in ("left", "right"):
                    # The window's side and its frame there, no band of the invisible border.
                    self.assertNotIn((0, 0, 0, 255), self.colours(rows))
                    self.assertIn(BLUE + (255,), self.colours(rows))
        # A centre over the frame window's invisible border is over no window.
        frame = self.desktop.geometry(self.desktop.ancestry(self.helper_xid)[-1])
        if frame[0] < seen[0] - 2:
            self.assertEqual(self.invoke("capture_window_region", {"x": seen[0] - 4, "y": cy - 2, "w": 4, "h": 4}),
                             {"error": "no window under the lens"})


class LargeAnswers(WithHelper):
    """Frames as large as the lens's, several in flight at once, each answered whole and as its
    own; the bytes reach the page beside the reply, through the program's extension of the web
    process (no fetched answer address)."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True}
    helper_box = (100, 100, 900, 700)
    fetched = False

    def test_frames_in_flight_at_once_each_arrive_whole(self):
        hx, hy, hw, hh = self.helper_client_area()
        cx, cy = hx + hw // 2, hy + hh // 2
        # Sides of the lens's frames at its smallest, default and largest radius, and two more.
        sides = [258, 408, 620, 1, 37]
        requests = [{"x": cx - s // 2, "y": cy - s // 2, "w": s, "h": s} for s in sides]
        summary = self.app.eval("overlay", """
            let fetched = 0;
            const fetchFirst = window.fetch;
            window.fetch = (what, ...rest) => {
              if (String(what).includes('/.answer/')) fetched++;
              return fetchFirst.call(window, what, ...rest);
            };
            const requests = %s;
            const blue = %s;
            const frames = await Promise.all(requests.map(
              (r) => window.__VELLORIN_SHELL__.invoke('capture_window_region', JSON.stringify(r))));
            const out = frames.map((f) => {
              const head = new DataView(f.buffer, f.byteOffset, 16);
              let other = 0;
              for (let i = 16; i < f.length; i += 4) {
                if (f[i] !== blue[0] || f[i + 1] !== blue[1] || f[i + 2] !== blue[2] || f[i + 3] !== 255) other++;
              }
              return {length: f.length, head: [0, 4, 8, 12].map((k) => head.getInt32(k, true)), other};
            });
            window.fetch = fetchFirst;
            return {frames: out, fetched};
        """ % (json.dumps(requests), json.dumps(list(BLUE))), timeout=60)
        for side, r, frame in zip(sides, requests, summary["frames"]):
            self.assertEqual(frame["head"], [r["x"], r["y"], side, side], side)
            self.assertEqual(frame["length"], 16 + side * side * 4, side)
            self.assertEqual(frame["other"], 0, "frame of side %d: pixels that are not the window's" % side)
        self.assertEqual(summary["fetched"] > 0, self.fetched, summary)

        # The same bytes again one after the other; a page that writes into its frame changes
        # only its own copy.
        again = self.app.eval("overlay", """
            const r = %s;
            const a = await window.__VELLORIN_SHELL__.invoke('capture_window_region', JSON.stringify(r));
            a.fill(7);
            const b = await window.__VELLORIN_SHELL__.invoke('capture_window_region', JSON.stringify(r));
            return [a[20], b[16], b[17], b[18], b.length];
        """ % json.dumps(requests[1]))
        self.assertEqual(again, [7] + list(BLUE) + [16 + 408 * 408 * 4])

    def test_many_screen_frames_in_flight_each_get_their_own_answer(self):
        # The engine hands the page the answers' messages before their replies: all of them wait
        # for the page at once. (The frames lie right of the toolbar.)
        hx, hy, hw, hh = self.helper_client_area()
        requests = [{"x": hx + 200 + i, "y": hy + 5 + (7 * i) % 40, "w": 300 + i, "h": 200 + i % 9} for i in range(64)]
        summary = self.app.eval("overlay", """
            const requests = %s;
            const blue = %s;
            const settled = await Promise.allSettled(requests.map(
              (r) => window.__VELLORIN_SHELL__.invoke('capture_region', JSON.stringify(r))));
            return settled.map((s) => {
              if (s.status !== 'fulfilled') return {error: String(s.reason)};
              const f = s.value;
              const head = new DataView(f.buffer, f.byteOffset, 16);
              let other = 0;
              for (let i = 16; i < f.length; i += 4) {
                if (f[i] !== blue[0] || f[i + 1] !== blue[1] || f[i + 2] !== blue[2] || f[i + 3] !== 255) other++;
              }
              return {length: f.length, head: [0, 4, 8, 12].map((k) => head.getInt32(k, true)), other};
            });
        """ % (json.dumps(requests), json.dumps(list(BLUE))), timeout=120)
        failed = [(i, s) for i, s in enumerate(summary) if "error" in s]
        self.assertEqual(failed, [])
        for i, (r, frame) in enumerate(zip(requests, summary)):
            self.assertEqual(frame["head"], [r["x"], r["y"], r["w"], r["h"]], i)
            self.assertEqual(frame["length"], 16 + r["w"] * r["h"] * 4, i)
            self.assertEqual(frame["other"], 0, "frame %d: pixels that are not the window's" % i)


class LargeAnswersFetched(LargeAnswers):
    """The same where the web process has no extension of the program's: the page fetches each
    answer from its one-time address."""

    program_env = {"VELLORIN_TEST_NO_PAGE_EXTENSION": "1"}
    fetched = True


class WithoutCompositingManager(WithHelper):
    """Without a compositing manager a window's own content is not kept off-screen, and
    redirecting it would blank it on the screen for a moment on every lens frame: the window
    capture refuses, and the screen capture still answers."""

    desktop_options = {"size": "%dx%dx24" % SCREEN, "window_manager": True, "compositor": False}

    def test_the_window_capture_refuses_and_the_screen_capture_answers(self):
        hx, hy, hw, hh = self.helper_client_area()
        lens = {"x": hx + 10, "y": hy + 10, "w": 20, "h": 20}
        self.assertEqual(self.invoke("capture_window_region", lens), {"error": "window DC not available"})
        # (The overlay is not on the screen: without a compositing manager it stays hidden.)
        self.assertEqual(self.frame("capture_region", hx + 10, hy + 10, 20, 20)[:4], (hx + 10, hy + 10, 20, 20))


if __name__ == "__main__":
    unittest.main()
