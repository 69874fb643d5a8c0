#!/usr/bin/env python3
"""The program's memory over long mixed use: does it keep rising, and by how much an hour?

    python3 bench/memory/run.py [--minutes 60] [--interval 30] [--warm-up 10] [--csv FILE]
    scripts/bench.sh --memory [--minutes 60]

Starts the program from build/ (or VELLORIN_EXE) on a private 1920 × 1080 desktop with openbox,
xcompmgr and a tray host, beside another program's window in one colour, and uses it as a person
does, round after round, until the time is up: every drawing tool by its shortcut with strokes
of the real pointer, a text typed on the keyboard, undo and redo, new worksheets switched between
and deleted again from their panel, the boards, the lens opened from its button and moved about,
a screenshot dragged out and saved through the dialog, the shortcut editor changing the
drawing-mode toggle and back, a language chosen from the settings menu (the pages reload and the
tray host reads the translated menu), the two themes, the toolbar dragged by its grip, every
drawing cleared with the system-wide shortcut. Everything goes through the X server as real
pointer and key input (xdotool, XTest); the test hook reads what the pages show, to wait for
each step's end before the next. It acts twice, each time counted in the report: it turns a
board off that a step which did not come to its end left on, and it chooses the axis tool when
its shortcut (Ctrl+Shift+U) did not reach the page (as in builds whose text editor kept the focus
once closed: the window's input method then took that key after the first text).

Every `--interval` seconds it reads /proc/PID/smaps_rollup of the host and of the web process:
private memory (clean + dirty) and PSS, with the host's threads and descriptors, and the host's
private memory by kind from /proc/PID/smaps (the main heap, the C library's heaps of the other
threads, other anonymous memory, files). It prints the curve and, over the samples after the
warm-up, the least-squares slope in MB an hour. Nothing
asserts; a step that does not come to its end is counted and reported, and the round goes on
from a known state (no step is given again). `--wrap` runs the host under a tool (heaptrack,
valgrind): the host is then the wrapped process of that name.
"""

import argparse
import ctypes
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import threading
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from harness import Desktop, HarnessError, Lines, wait_until  # noqa: E402

SCREEN = (1920, 1080)
CENTRE = (SCREEN[0] // 2, SCREEN[1] // 2)
HELPER_BOX = (CENTRE[0] - 370, CENTRE[1] - 150, 400, 300)
# Tools and the key of their shortcut (Ctrl+Shift+key); the text tool has a step of its own.
TOOLS = [("pen", "p"), ("highlighter", "h"), ("line", "l"), ("arrow", "a"), ("rect", "r"), ("ellipse", "o"),
         ("triangle", "g"), ("axis", "u"), ("eraser", "e")]
LANGUAGES = ["de", "fr", "ru", "en"]  # in the order of the menu's list: en de es fr it pt ru tr
LANGUAGE_INDEX = {"en": 0, "de": 1, "es": 2, "fr": 3, "it": 4, "pt": 5, "ru": 6, "tr": 7}

# Elements of the toolbar page, as script expressions that do not depend on the language.
SETTINGS = "document.querySelector('#bar > button:last-of-type')"
KEYS_ENTRY = "document.querySelector('#menu > .menu-cmd:not(.update-btn):not(.quit-btn)')"
LANGUAGE_BUTTON = "document.querySelector('#menu > .row:nth-of-type(1) .seg button')"
THEME_BUTTON = "document.querySelectorAll('#menu > .row:nth-of-type(3) .seg button')[%d]"
OPEN_CHOICE = "document.querySelectorAll('.panel:not([hidden]) .choices button')[%d]"
MAGNIFIER = "document.querySelector('.shot-btn').previousElementSibling"
CAMERA = "document.querySelector('.shot-btn')"
PAGES = "document.querySelector('.pages-btn')"
PAGE_ADD = "document.querySelector('.panel:not([hidden]) > .menu-cmd')"
PAGE_DEL = "document.querySelector('.panel:not([hidden]) .page-row:not(.active) .page-del')"
BOARD = "document.querySelector('.pages-btn').previousElementSibling"
GRIP = "document.getElementById('grip')"
TOGGLE_ACCEL = "document.querySelectorAll('.keys-panel .keys-row')[18].querySelector('.keys-accel')"
OPEN_PANEL_BOX = """
    const p = document.querySelector('.panel:not([hidden])');
    if (!p) return null;
    const r = p.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height, window.screenX, window.screenY];
"""
KEYS_LIST = "document.querySelector('.keys-panel .keys-list')"

POINT = """
    const el = %s;
    if (!el || !el.checkVisibility()) return null;
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2, r.right, r.bottom];
"""

# The overlay keeps the latest status it sent; installed again after a reload of the page.
STATUS = """
if (!window.e2eMemStatus) {
  window.e2eMemStatus = {};
  bus.listenEvent('vellorin://status', (p) => { window.e2eMemStatus = p; });
}
return window.e2eMemStatus;
"""


# ---- memory ----

def rollup(pid):
    """{field: kB} of /proc/PID/smaps_rollup, or None once the process is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            lines = f.read().splitlines()[1:]
    except OSError:
        return None
    out = {}
    for line in lines:
        parts = line.split()
        if len(parts) >= 2 and parts[1].isdigit():
            out[parts[0].rstrip(":")] = int(parts[1])
    return out


# The C library's heaps of threads other than the main one: each one a reservation of 64 MB at an
# address that is a multiple of 64 MB, the part in use writable and the rest not.
THREAD_HEAP = 64 << 20


def by_kind(pid):
    """The private memory (MB) of pid's mappings by kind: the main heap, the threads' heaps (and
    how many there are), blocks of 4 MB and more mapped by themselves and mostly written (screen
    pictures), other anonymous memory, files; or None once the process is gone."""
    maps = []
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                parts = line.split()
                if not parts[0].endswith(":"):
                    start, end = (int(v, 16) for v in parts[0].split("-"))
                    maps.append([start, end, parts[1], parts[5] if len(parts) > 5 else "", 0])
                elif parts[0] in ("Private_Clean:", "Private_Dirty:"):
                    maps[-1][4] += int(parts[1])
    except (OSError, IndexError, ValueError):
        return None
    kinds = {"heap": 0, "thread_heaps": 0, "thread_heap_count": 0, "blocks": 0, "other_anon": 0, "files": 0}
    for i, (start, end, perm, path, private) in enumerate(maps):
        if path == "[heap]":
            kinds["heap"] += private
        elif path and not path.startswith("["):
            kinds["files"] += private
        elif path:
            kinds["other_anon"] += private
        elif start % THREAD_HEAP == 0 and "w" in perm and (
                end - start == THREAD_HEAP
                or (i + 1 < len(maps) and maps[i + 1][0] == end and maps[i + 1][2].startswith("---")
                    and not maps[i + 1][3] and maps[i + 1][1] - start == THREAD_HEAP)):
            kinds["thread_heaps"] += private
            kinds["thread_heap_count"] += 1
        elif end - start >= 4 << 20 and "w" in perm and private * 1024 * 2 >= end - start:
            kinds["blocks"] += private
        else:
            kinds["other_anon"] += private
    return {k: v if k == "thread_heap_count" else v / 1024 for k, v in kinds.items()}


def threads_and_fds(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            threads = next(int(l.split()[1]) for l in f if l.startswith("Threads:"))
        return threads, len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, StopIteration):
        return None, None


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def exe_name(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return ""


def below(pid):
    """Every process under pid (not pid itself)."""
    found = []
    todo = [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, _, _ in harness.children(p)]
        found.extend(kids)
        todo.extend(kids)
    return found


def slope_mb_per_hour(points):
    """Least-squares slope of [(seconds, MB)] in MB an hour; None for fewer than 3 points."""
    if len(points) < 3:
        return None
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((t - mx) ** 2 for t, _ in points)
    if sxx == 0:
        return None
    return sum((t - mx) * (v - my) for t, v in points) / sxx * 3600


class Sampler(threading.Thread):
    """Reads the host's and the web process's memory every `interval` seconds."""

    def __init__(self, host, web, interval, start, actions):
        super().__init__(daemon=True)
        self.host, self.web, self.interval, self.start_time, self.actions = host, web, interval, start, actions
        self.samples = []
        self.stop = threading.Event()

    def sample(self):
        h, w = rollup(self.host), rollup(self.web())
        if h is None:
            return
        threads, fds = threads_and_fds(self.host)
        kinds = by_kind(self.host) or {}
        mb = lambda r, *keys: None if r is None else sum(r.get(k, 0) for k in keys) / 1024
        self.samples.append({
            **{"host_" + k: v for k, v in kinds.items()},
            "t": time.monotonic() - self.start_time,
            "host_private": mb(h, "Private_Clean", "Private_Dirty"),
            "host_pss": mb(h, "Pss"),
            "host_anon": mb(h, "Anonymous"),
            "web_private": mb(w, "Private_Clean", "Private_Dirty"),
            "web_pss": mb(w, "Pss"),
            "threads": threads,
            "fds": fds,
            "actions": self.actions(),
        })

    def run(self):
        while not self.stop.is_set():
            self.sample()
            self.stop.wait(self.interval)


# ---- the pointer, quicker than one xdotool per move ----

class Pointer:
    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise HarnessError("cannot open display " + display)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.x.XSync(self.dpy, 0)

    def button(self, down):
        self.t.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x.XSync(self.dpy, 0)

    def drag(self, points, pace=1 / 60):
        self.move(*points[0])
        time.sleep(0.03)
        self.button(True)
        try:
            for p in points[1:]:
                time.sleep(pace)
                self.move(*p)
            time.sleep(0.03)
        finally:
            self.button(False)


class StepFailed(Exception):
    pass


# ---- the user ----

class User:
    """Drives the program on `desktop` as a person does; each step waits for its end."""

    def __init__(self, desktop, app, tray, folder, rng):
        self.d, self.app, self.tray, self.folder, self.rng = desktop, app, tray, folder, rng
        self.pointer = Pointer(desktop.display)
        self.actions = 0
        self.shots = 0
        self.lang_turn = 0
        self.failures = {}
        self.done = {}

    def close(self):
        self.pointer.close()

    # -- reading the pages --

    def expect(self, predicate, what, timeout=20):
        if not wait_until(predicate, timeout=timeout, interval=0.1, ignore=(HarnessError,)):
            raise StepFailed(what)

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def status(self):
        return self.app.bus("overlay", STATUS)

    def toolbar_started(self):
        return self.app.eval("toolbar", "return document.body.dataset.started === '1'"
                                        " && typeof window.__VELLORIN_SHELL__ === 'object'", timeout=5)

    # -- input --

    def key(self, *keys):
        self.d.xdotool("key", "--clearmodifiers", *keys)
        self.actions += len(keys)

    def click(self, element, button="1"):
        """Clicks the middle of a shown element of the toolbar page with the real pointer, once the
        toolbar window holds it and takes the mouse there."""
        xid = self.app.window("toolbar")["xid"]

        def point():
            p = self.app.eval("toolbar", POINT % element)
            if not p:
                return None
            x, y, w, h = self.d.geometry(xid)
            if w < p[2] or h < p[3]:
                return None
            at = (x + int(p[0]), y + int(p[1]))
            return at if self.d.takes_mouse(xid, at) else None
        where = wait_until(point, timeout=20, interval=0.1, ignore=(HarnessError,))
        if not where:
            raise StepFailed("not shown in the toolbar: " + element)
        self.d.xdotool("mousemove", *where, "click", button)
        self.actions += 1
        time.sleep(0.25)  # a hand's pace between clicks
        return where

    def hover(self, element):
        """Moves the real pointer onto a toolbar element (its hover panel opens)."""
        tb = self.app.window("toolbar")
        # A hand takes its time from the canvas to the bar; one moved at once, while the overlay
        # still holds the pointer from the release, enters nothing.
        time.sleep(0.3)
        p = wait_until(lambda: self.app.eval("toolbar", POINT % element), timeout=20, ignore=(HarnessError,))
        if not p:
            raise StepFailed("not shown in the toolbar: " + element)
        at = (tb["x"] + int(p[0]), tb["y"] + int(p[1]))
        self.d.xdotool("mousemove", at[0] - 3, at[1])
        self.d.xdotool("mousemove", *at)
        self.actions += 1
        # Until its panel is open and laid out where it stays (the same place twice in a row).
        boxes = []

        def placed():
            boxes.append(self.app.eval("toolbar", OPEN_PANEL_BOX))
            return boxes[-1] is not None and len(boxes) > 1 and boxes[-1] == boxes[-2]
        self.expect(placed, "the panel of " + element)

    def away(self):
        """The pointer off the toolbar, over the desktop's far corner."""
        self.d.xdotool("mousemove", SCREEN[0] - 30, SCREEN[1] - 30)

    def stroke(self, x, y, length=200, wobble=30):
        points = [(x, y)]
        for i in range(1, 16):
            points.append((x + length * i / 15, y + self.rng.uniform(-wobble, wobble)))
        self.pointer.drag(points)
        self.actions += 1

    def somewhere(self):
        """A point for a stroke of 200 px to the right: on the screen's lower part, clear of the
        toolbar (a stroke across it would press its buttons)."""
        tb = self.app.window("toolbar")
        left, right = 80, SCREEN[0] - 300
        if tb["x"] + tb["width"] / 2 < SCREEN[0] / 2:
            left = max(left, tb["x"] + tb["width"] + 60)
        else:
            right = min(right, tb["x"] - 300)
        return (self.rng.randint(left, right), self.rng.randint(SCREEN[1] // 2, SCREEN[1] - 120))

    # -- states --

    def draw_mode(self, on):
        if (self.mode() == "draw") != on:
            self.key("ctrl+shift+d")
            self.expect(lambda: self.mode() == ("draw" if on else "pass"), "drawing mode " + ("on" if on else "off"))

    def close_panels(self):
        """Ends with every panel of the toolbar closed (Escape where one is open)."""
        if self.app.eval("toolbar", "return [...document.querySelectorAll('.panel, #menu')].some((p) => !p.hidden)"):
            self.away()
            self.d.xdotool("key", "Escape")
            if not wait_until(lambda: self.app.eval("toolbar", "return [...document.querySelectorAll('.panel, #menu')]"
                                                               ".every((p) => p.hidden)"), timeout=3):
                # A click panel stays open until its button is clicked again.
                if self.app.eval("toolbar", "return !document.getElementById('menu').hidden"
                                            " || !document.querySelector('.keys-panel').hidden"):
                    self.click(SETTINGS)
                    if not self.app.eval("toolbar", "return document.getElementById('menu').hidden"):
                        self.click(SETTINGS)

    def recover(self):
        """Back to a known state after a step that did not come to its end."""
        try:
            self.d.xdotool("key", "Escape", check=False)
            self.pointer.button(False)
            if self.status().get("board", "off") != "off":
                # Through the hook: a board left on would keep the next steps from their tools.
                self.app.emit("vellorin://board", "off")
            self.close_panels()
            self.draw_mode(False)
        except Exception:
            pass

    # -- the steps --

    def tools(self):
        self.draw_mode(True)
        self.status()
        for tool, key in TOOLS:
            self.key("ctrl+shift+" + key)
            if tool == "axis" and not wait_until(lambda: self.status().get("tool") == tool, timeout=3):
                # The input method took Ctrl+Shift+U as the start of a character code (as it
                # did after the first text while a closed editor kept the focus), and takes the
                # next Escape to end that. Counted; the Escape given to it, and the tool chosen
                # as the toolbar chooses it.
                self.failures.setdefault("axis by its shortcut", []).append("Ctrl+Shift+U did not reach the page")
                self.key("Escape")
                self.app.emit("vellorin://tool", "axis")
            self.expect(lambda tool=tool: self.status().get("tool") == tool, "the tool " + tool)
            for _ in range(2):
                if tool == "triangle":  # a click for each corner
                    x, y = self.somewhere()
                    for cx, cy in ((x, y), (x + 160, y + 20), (x + 60, y - 120)):
                        self.pointer.drag([(cx, cy)])
                    self.actions += 3
                else:
                    self.stroke(*self.somewhere())
        self.key("ctrl+shift+p")

    def text(self):
        self.draw_mode(True)
        self.key("ctrl+shift+t")
        self.expect(lambda: self.status().get("tool") == "text", "the text tool")
        x, y = self.somewhere()
        self.d.xdotool("mousemove", x, y, "click", "1")
        editor = "const el = document.getElementById('textinput'); return !el.hidden && document.activeElement === el"
        self.expect(lambda: self.app.eval("overlay", editor), "the text editor")
        self.d.xdotool("type", "--delay", "15", "Long use %d" % self.actions)
        self.key("Return")
        self.d.xdotool("type", "--delay", "15", "second line, 2 + 2 = 4")
        self.key("Escape")
        self.expect(lambda: self.app.eval("overlay", "return document.getElementById('textinput').hidden"),
                    "the text committed")
        self.key("ctrl+shift+p")

    def undo_redo(self):
        self.draw_mode(True)
        self.stroke(*self.somewhere())
        self.key("ctrl+z", "ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+z")

    def pages_count(self):
        return len(self.app.eval("toolbar", "return [...document.querySelectorAll('.page-row')]") or [])

    def worksheets(self):
        self.draw_mode(True)
        self.key("ctrl+shift+n")
        self.stroke(*self.somewhere())
        self.key("ctrl+shift+n")
        self.stroke(*self.somewhere())
        self.key("ctrl+shift+Prior", "ctrl+shift+Next", "ctrl+shift+1")
        self.stroke(*self.somewhere())
        self.draw_mode(False)
        # A new one from the panel, then every worksheet but the first deleted there (a click on
        # × arms it, a second one deletes).
        self.hover(PAGES)
        self.click(PAGE_ADD)
        rows = lambda: self.app.eval("toolbar", "return document.querySelectorAll('.panel:not([hidden]) .page-row').length")
        self.expect(lambda: rows() == 4, "four worksheets in the panel")
        for left in (3, 2, 1):
            self.click(PAGE_DEL)
            self.click(PAGE_DEL.replace(".page-del", ".page-del.confirm"))
            self.expect(lambda left=left: rows() == left, "%d worksheets left" % left)
        self.close_panels()

    def board(self):
        # A board switches drawing on; the strokes go onto it.
        for choice in (1, 0, 2, 0):  # white, off, black, off
            self.hover(BOARD)
            self.click(OPEN_CHOICE % choice)
            want = ("off", "white", "black")[choice]
            self.expect(lambda want=want: self.status().get("board") == want, "the board " + want)
            if choice:
                self.stroke(*self.somewhere())
        self.draw_mode(False)
        self.away()

    def lens(self):
        self.draw_mode(False)
        self.click(MAGNIFIER)
        self.expect(lambda: self.status().get("magnifying") is True, "the lens open")
        for _ in range(12):
            self.pointer.move(self.rng.randint(300, SCREEN[0] - 300), self.rng.randint(300, SCREEN[1] - 300))
            time.sleep(0.25)
        self.actions += 12
        self.click(MAGNIFIER)
        self.expect(lambda: self.status().get("magnifying") is False, "the lens closed")
        self.away()

    def screenshot(self):
        self.draw_mode(False)
        known = set(self.d.stacking()) | {self.app.window(label)["xid"] for label in ("overlay", "toolbar")}
        self.click(CAMERA)
        self.expect(lambda: self.mode() == "draw", "the selection started")
        # A rectangle beside the toolbar's bar (the toolbar gives way to it, its bar cannot).
        tb = self.app.window("toolbar")
        w, h = self.rng.randint(150, 600), self.rng.randint(100, 300)
        if tb["x"] + tb["width"] / 2 < SCREEN[0] / 2:
            x = self.rng.randint(tb["x"] + tb["width"] + 200, SCREEN[0] - 100 - w)
        else:
            x = self.rng.randint(100, max(100, tb["x"] - 200 - w))
        y = self.rng.randint(500, 700)

        def toolbar_off():
            tb = self.app.window("toolbar")
            return (tb["x"] >= x + w or tb["x"] + tb["width"] <= x or tb["y"] >= y + h
                    or tb["y"] + tb["height"] <= y)
        self.expect(toolbar_off, "the toolbar off the rectangle")
        self.pointer.drag([(x, y), (x + w // 3, y + h // 3), (x + 2 * w // 3, y + 2 * h // 3), (x + w, y + h)])
        found = lambda: [v for v in self.d.stacking() if v not in known]
        dialog = wait_until(found, timeout=30)
        if not dialog:
            raise StepFailed("the save dialog did not open")
        self.shots += 1
        path = os.path.join(self.folder, "shot-%d.png" % self.shots)
        self.d.xdotool("windowactivate", "--sync", dialog[-1])
        self.key("ctrl+a")
        self.d.xdotool("type", "--delay", "10", path)
        self.key("Return")
        self.expect(lambda: os.path.exists(path), "the screenshot saved", timeout=30)
        self.expect(lambda: self.mode() == "pass", "back in pass mode")
        os.unlink(path)

    def shortcut_editor(self):
        self.draw_mode(False)
        for combo, text in (("alt+shift+d", "Alt+Shift+D"), ("ctrl+shift+d", "Ctrl+Shift+D")):
            self.click(SETTINGS)
            self.click(KEYS_ENTRY)
            self.scroll_to(TOGGLE_ACCEL, KEYS_LIST)
            self.click(TOGGLE_ACCEL)
            capturing = "return %s.classList.contains('capturing')" % TOGGLE_ACCEL
            self.expect(lambda: self.app.eval("toolbar", capturing), "the row capturing")
            self.key(combo)
            self.expect(lambda text=text: self.app.eval("toolbar", "return %s.textContent" % TOGGLE_ACCEL) == text,
                        "the new combination " + text)
            self.close_panels()
        # The toggle answers to its combination again.
        self.draw_mode(True)
        self.draw_mode(False)

    def scroll_to(self, element, scroller):
        where = ("const e = %s.getBoundingClientRect(), s = %s.getBoundingClientRect();"
                 " return e.top < s.top ? 'above' : e.bottom > s.bottom ? 'below' : 'inside'" % (element, scroller))
        for _ in range(40):
            at = self.app.eval("toolbar", where)
            if at == "inside":
                return
            self.click(scroller, "4" if at == "above" else "5")
            time.sleep(0.05)
        raise StepFailed("the editor's row does not scroll into view")

    def stored_lang(self):
        text = self.app.eval("toolbar", "return localStorage.getItem('vellorin:settings')")
        return json.loads(text).get("lang") if text else None

    def language(self):
        self.draw_mode(False)
        code = LANGUAGES[self.lang_turn % len(LANGUAGES)]
        self.lang_turn += 1
        before = self.tray.menu() if self.tray else None
        self.click(SETTINGS)
        self.click(LANGUAGE_BUTTON)
        self.click(OPEN_CHOICE % LANGUAGE_INDEX[code])
        self.expect(lambda: self.stored_lang() == code and self.toolbar_started()
                    and self.app.eval("toolbar", "return document.documentElement.lang") == code,
                    "the toolbar in " + code, timeout=30)
        if self.tray:
            # As a tray host does: the menu read again once it has changed.
            self.expect(lambda: self.tray.menu() != before, "the tray menu translated")
        self.close_panels()

    def theme(self):
        self.draw_mode(False)
        self.click(SETTINGS)
        for i in (1, 0):  # light, dark
            self.click(THEME_BUTTON % i)
            self.expect(lambda i=i: self.app.eval("toolbar", "return %s.classList.contains('active')" % (THEME_BUTTON % i)),
                        "the theme chosen")
        self.click(SETTINGS)
        self.close_panels()

    def drag_toolbar(self):
        self.draw_mode(False)
        tb = self.app.window("toolbar")
        p = self.app.eval("toolbar", POINT % GRIP)
        if not p:
            raise StepFailed("no grip")
        sx, sy = tb["x"] + int(p[0]), tb["y"] + int(p[1])
        dx, dy = self.rng.choice([(-300, 150), (250, 200), (-150, 300)])
        there = [(sx + dx * i / 30, sy + dy * i / 30) for i in range(31)]
        self.pointer.drag(there)
        self.expect(lambda: abs(self.app.window("toolbar")["x"] - tb["x"]) > 50, "the toolbar moved")
        tb2 = self.app.window("toolbar")
        bx, by = tb2["x"] + int(p[0]), tb2["y"] + int(p[1])
        self.pointer.drag([(bx - dx * i / 30, by - dy * i / 30) for i in range(31)])
        self.actions += 60
        self.away()

    def clear(self):
        self.key("ctrl+shift+x")
        self.expect(lambda: self.app.eval("overlay", "return true"), "the overlay answering")

    STEPS = ["tools", "text", "undo_redo", "worksheets", "board", "lens", "screenshot", "shortcut_editor",
             "language", "theme", "drag_toolbar", "tools", "text", "clear"]

    def round(self):
        for name in self.STEPS:
            try:
                getattr(self, name)()
                self.done[name] = self.done.get(name, 0) + 1
            except (StepFailed, HarnessError, subprocess.TimeoutExpired) as e:
                self.failures.setdefault(name, []).append(str(e).splitlines()[0][:160])
                print("  %s did not come to its end: %s" % (name, self.failures[name][-1]), flush=True)
                self.recover()
            if not self.app.running():
                raise HarnessError("the program ended:\n" + self.app.log()[-3000:])


# ---- the run ----

def start_tray(desktop):
    from test_tray_shortcuts import WATCHER
    proc = subprocess.Popen(["/usr/bin/python3", "-c", WATCHER], env=desktop.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    lines = Lines(proc)
    if lines.next("ready") is None:
        raise HarnessError("the tray host did not start")
    return proc, lines


def find_host(top, wrapped):
    """The program's own process: `top`, or under a wrapper the process whose executable is the
    program's."""
    if not wrapped:
        return top
    name = os.path.basename(os.path.realpath(os.environ.get("VELLORIN_EXE_REAL", "")))
    # A wrapper that ends in exec (env, a shell) is the program itself by now.
    found = wait_until(lambda: [p for p in [top] + below(top) if exe_name(p) == name], timeout=30)
    if not found:
        raise HarnessError("no %s process under the wrapper" % name)
    return found[0]


def web_process(host):
    for p in below(host):
        if comm(p).startswith("WebKitWebProces"):
            return p
    return -1


def print_report(samples, warm_up_s, user, minutes):
    print()
    print("| minute | host private MB | host PSS MB | web private MB | web PSS MB | threads | fds | actions |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    fmt = lambda v: "—" if v is None else "%.1f" % v
    for s in samples:
        print("| %.1f | %s | %s | %s | %s | %s | %s | %d |" % (
            s["t"] / 60, fmt(s["host_private"]), fmt(s["host_pss"]), fmt(s["web_private"]), fmt(s["web_pss"]),
            s["threads"], s["fds"], s["actions"]))
    print()
    print("the host's private memory by kind, every 5 minutes (MB; thread heaps: the C library's heaps of")
    print("threads other than the main one, and how many; blocks: mappings of 4 MB and more, mostly written,")
    print("such as a screen's picture):")
    print()
    print("| minute | main heap | thread heaps | blocks | other anonymous | files |")
    print("|---:|---:|---:|---:|---:|---:|")
    next_minute = 0
    for s in samples:
        if s["t"] / 60 >= next_minute and "host_heap" in s:
            print("| %.1f | %.1f | %.1f (%d) | %.1f | %.1f | %.1f |" % (
                s["t"] / 60, s["host_heap"], s["host_thread_heaps"], s["host_thread_heap_count"], s["host_blocks"],
                s["host_other_anon"], s["host_files"]))
            next_minute = int(s["t"] / 60 // 5 + 1) * 5
    after = [s for s in samples if s["t"] >= warm_up_s]
    print()
    print("slopes over %d samples after the first %.0f minutes (least squares, MB an hour):"
          % (len(after), warm_up_s / 60))
    for key, label in (("host_private", "host private"), ("host_pss", "host PSS"), ("host_anon", "host anonymous"),
                       ("host_heap", "  main heap"), ("host_thread_heaps", "  thread heaps"),
                       ("host_blocks", "  blocks"), ("host_other_anon", "  other anon"), ("web_private", "web private"), ("web_pss", "web PSS")):
        pts = [(s["t"], s[key]) for s in after if s[key] is not None]
        slope = slope_mb_per_hour(pts)
        halves = ""
        if len(pts) >= 6:
            mid = len(pts) // 2
            a, b = slope_mb_per_hour(pts[:mid]), slope_mb_per_hour(pts[mid:])
            halves = " (first half %+.1f, second half %+.1f)" % (a, b)
        print("  %-15s %s%s" % (label, "—" if slope is None else "%+.1f" % slope, halves))
    print()
    print("%d actions in %.0f minutes; steps done: %s" % (
        user.actions, minutes, ", ".join("%s %d" % kv for kv in sorted(user.done.items()))))
    if user.failures:
        print("steps that did not come to their end:")
        for name, errors in sorted(user.failures.items()):
            print("  %s: %d (%s)" % (name, len(errors), "; ".join(sorted(set(errors))[:3])))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=60.0, help="how long the use goes on (default 60)")
    parser.add_argument("--interval", type=float, default=30.0, help="seconds between samples (default 30)")
    parser.add_argument("--warm-up", type=float, default=10.0, help="minutes left out of the slope (default 10)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--csv", help="also write the samples to this file as they come")
    parser.add_argument("--wrap", help="a command put before the program, e.g. 'heaptrack -o /tmp/ht'")
    parser.add_argument("--log", help="write the program's output to this file once it has ended")
    parser.add_argument("--no-tray", action="store_true", help="without the tray host")
    args = parser.parse_args()

    exe = os.path.abspath(os.environ.get("VELLORIN_EXE") or os.path.join(ROOT, "build", "vellorin"))
    if not os.access(exe, os.X_OK):
        sys.exit("no program at %s (build it, or set VELLORIN_EXE)" % exe)
    launch_exe = exe
    wrapper_dir = None
    if args.wrap:
        wrapper_dir = tempfile.mkdtemp(prefix="vellorin-mem-")
        launch_exe = os.path.join(wrapper_dir, "wrapped")
        with open(launch_exe, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (args.wrap, exe))
        os.chmod(launch_exe, 0o755)
        os.environ["VELLORIN_EXE_REAL"] = exe

    # Ended from outside: the desktop and the program go with it (the clean-ups run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    rng = random.Random(args.seed)
    with Desktop(size="%dx%dx24" % SCREEN, window_manager="openbox") as desktop:
        tray_proc = None
        tray = None
        if not args.no_tray:
            tray_proc, tray_lines = start_tray(desktop)
        helper = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "e2e", "paint_window.py")]
                                  + [str(v) for v in HELPER_BOX] + ["3366cc"], env=desktop.env(),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        if Lines(helper).next("window", timeout=20) is None:
            raise HarnessError("the helper window did not appear")
        app = desktop.launch(exe=launch_exe, timeout=120 if args.wrap else 30)
        sampler = None
        user = None
        try:
            harness.wait_for_pages(app, timeout=120 if args.wrap else 20)
            if tray_proc is not None:
                from test_tray_shortcuts import TrayItem, registered_item
                tray = TrayItem(desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(tray_lines))
            host = find_host(app.proc.pid, bool(args.wrap))
            folder = tempfile.mkdtemp(prefix="shots-", dir=desktop.root)
            user = User(desktop, app, tray, folder, rng)
            start = time.monotonic()
            web = {"pid": web_process(host)}

            def web_pid():
                if rollup(web["pid"]) is None:
                    web["pid"] = web_process(host)
                return web["pid"]
            sampler = Sampler(host, web_pid, args.interval, start, lambda: user.actions)
            sampler.start()
            print("host %d, web process %d; %s minutes of use, a sample every %.0f s"
                  % (host, web_pid(), args.minutes, args.interval), flush=True)
            deadline = start + args.minutes * 60
            rounds = 0
            csv = open(args.csv, "w") if args.csv else None
            written = 0
            while time.monotonic() < deadline:
                user.round()
                rounds += 1
                if csv:
                    for s in sampler.samples[written:]:
                        csv.write("%.1f,%s,%s,%s,%s,%s,%s,%d,%s,%s,%s,%s,%s,%s\n" % (
                            s["t"], s["host_private"], s["host_pss"], s["web_private"], s["web_pss"], s["threads"],
                            s["fds"], s["actions"], s.get("host_heap"), s.get("host_thread_heaps"),
                            s.get("host_thread_heap_count"), s.get("host_blocks"), s.get("host_other_anon"),
                            s.get("host_files")))
                    written = len(sampler.samples)
                    csv.flush()
                last = sampler.samples[-1] if sampler.samples else None
                if last:
                    print("round %d, %.1f min: host %.1f MB private, web %.1f MB private, %d actions, %d failed steps"
                          % (rounds, last["t"] / 60, last["host_private"], last["web_private"] or 0, user.actions,
                             sum(len(v) for v in user.failures.values())), flush=True)
            # The last figures once the program has been left alone a moment.
            time.sleep(min(args.interval, 10))
            sampler.stop.set()
            sampler.join()
            sampler.sample()
            print_report(sampler.samples, args.warm_up * 60, user, args.minutes)
        except Exception:
            traceback.print_exc()
            if sampler is not None and sampler.samples and user is not None:
                sampler.stop.set()
                print_report(sampler.samples, args.warm_up * 60, user, args.minutes)
            print("--- program output ---\n" + app.log()[-3000:])
            raise
        finally:
            if user is not None:
                user.close()
            # The program ends the way the user ends it, so that a wrapper or a leak checker
            # writes what it gathered.
            app.quit(timeout=120)
            if args.log:
                with open(args.log, "w") as f:
                    f.write(app.log())
            app.close()
            helper.kill()
            helper.wait()
            if tray_proc is not None:
                tray_proc.kill()
                tray_proc.wait()


if __name__ == "__main__":
    main()
