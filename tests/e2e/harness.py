"""Drives the real program on a private virtual desktop.

A `Desktop` is an X server (Xvfb on a free display), a compositing manager, an optional
window manager, a private session bus and temporary HOME and XDG folders. Which window manager
a desktop runs is the environment's VELLORIN_WM (see WINDOW_MANAGERS; openbox when unset), so
that the tests about windows run once per window manager (`window_tests`).
`Desktop.launch()` starts the program given by VELLORIN_EXE on it with the test hook on and
a single-instance name of its own (or the display's name behind a prefix of the test's own),
and returns an `App` that evaluates script in a window's
page, sends events and reports window state through the hook. `XClient` sends client
messages as a window manager or a pager does and reads what the screen shows; `BUS` imports a
page's own bus module. `about_windows` marks the tests that `window_tests` gathers.

For the test files: `wait_until` polls, `wait_for_pages` waits for both pages, `children` lists
a process's children, `open_desktop` and `launch_loaded` start a desktop or a run that end with
the test, `Lines` reads a helper process's output, `require_program` (as a module's
setUpModule) skips without VELLORIN_EXE, and `ProgramTest` / `SharedProgram` are test cases
that show the program's output when a test fails.

Standard library only; /usr/bin/python3.
"""

import base64
import ctypes
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import uuid


class HarnessError(RuntimeError):
    pass


def _wait_for(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise HarnessError("timed out waiting for " + what)


def wait_until(predicate, timeout=10, interval=0.05, ignore=()):
    """Polls `predicate` until it returns something true, and returns that; once `timeout` has
    passed, whatever one last call returns. While polling, an exception of a type in `ignore`
    counts as a false answer (a page that is reloading answers nothing for a moment); the last
    call lets it through."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except ignore:
            value = None
        if value:
            return value
        time.sleep(interval)
    return predicate()


def about_windows(item):
    """Marks a test case class, or one test method, as a test about windows: placement, showing
    and hiding, stacking and focus, click-through, dragging, transparency. Those run once under
    each window manager of WINDOW_MANAGERS (window_tests), the others under openbox only."""
    item.about_windows = True
    return item


def window_tests(loader):
    """A suite of the tests marked with `about_windows` in this folder's test modules: a marked
    class with all its tests, else the marked tests of a class."""
    import glob
    import importlib
    suite = unittest.TestSuite()
    folder = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(folder, "test_*.py"))):
        module = importlib.import_module(os.path.splitext(os.path.basename(path))[0])
        for name in dir(module):
            case = getattr(module, name)
            if not (isinstance(case, type) and issubclass(case, unittest.TestCase)):
                continue
            if case.__module__ != module.__name__:
                continue  # imported from elsewhere
            names = loader.getTestCaseNames(case)
            if not getattr(case, "about_windows", False):
                names = [n for n in names if getattr(getattr(case, n), "about_windows", False)]
            if names:
                suite.addTests(case(n) for n in names)
    return suite


def require_program():
    """Skips the tests of a module when VELLORIN_EXE is not set (use as its setUpModule)."""
    if not os.environ.get("VELLORIN_EXE"):
        raise unittest.SkipTest("VELLORIN_EXE is not set")


def children(pid):
    """The processes whose parent is `pid`, as (pid, name, state) from /proc: the name as the
    kernel keeps it (cut to 15 characters), the state a letter ("Z": ended and not reaped)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append((int(entry), stat[stat.find("(") + 1:stat.rfind(")")], fields[0]))
    return found


def wait_for_pages(app, timeout=20):
    """Until both pages of the program have loaded with the shell's bridge in them."""
    probe = "return location.protocol === 'vellorin:' && typeof window.__VELLORIN_SHELL__ === 'object'"
    for label in ("overlay", "toolbar"):
        deadline = time.monotonic() + timeout
        while not app.eval(label, probe):
            if time.monotonic() > deadline:
                raise AssertionError("the %s page did not load; the program logged:\n%s" % (label, app.log()))
            time.sleep(0.05)


class Lines:
    """The output lines of a helper process, read on a thread of their own."""

    def __init__(self, proc):
        self._q = queue.Queue()
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in iter(stream.readline, b""):
            self._q.put(line.decode().split())

    def next(self, word, timeout=10):
        """The next line that starts with `word` (the lines before it are dropped), or with None
        the next line; None when none comes within `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                parts = self._q.get(timeout=left)
            except queue.Empty:
                return None
            if parts and (word is None or parts[0] == word):
                return parts


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def _kill_group(proc, grace=3.0):
    """Ends a process started in a session of its own, and everything it started."""
    if proc is None:
        return
    if proc.poll() is not None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass


# Script that binds `bus` to the page's own bus module (the chunk the page preloads, whose
# exports keep their names): the module instance the page itself uses.
BUS = """
const busLink = [...document.querySelectorAll('link[rel="modulepreload"]')].find((l) => l.href.includes('/bus-'));
if (!busLink) throw new Error('the page preloads no bus module');
const bus = await import(busLink.href);
"""


# ---- sending client messages as a window manager or a pager does (Xlib through ctypes) ----

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _XImageHead(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XClient:
    CLIENT_MESSAGE = 33
    _ignore_errors = None
    SUBSTRUCTURE_NOTIFY = 1 << 19
    SUBSTRUCTURE_REDIRECT = 1 << 20

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(_XEvent)]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def _send(self, target, window, message_type, data, mask):
        ev = _XEvent()
        ev.xclient.type = self.CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = message_type
        ev.xclient.format = 32
        for i, v in enumerate(data):
            ev.xclient.data[i] = v
        self.x.XSendEvent(self.dpy, target, 0, mask, ctypes.byref(ev))
        self.x.XSync(self.dpy, 0)

    def pixel(self, x, y):
        """(red, green, blue) of the screen at (x, y), as it is shown: what the compositing
        manager put together (a 24-bit screen)."""
        image = self.x.XGetImage(self.dpy, self.x.XDefaultRootWindow(self.dpy), x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            raise HarnessError("cannot read the screen at %d, %d" % (x, y))
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def region(self, x, y, width, height):
        """The screen's pixels in a rectangle as it is shown, rows from the top, each a list of
        (red, green, blue)."""
        image = self.x.XGetImage(self.dpy, self.x.XDefaultRootWindow(self.dpy), x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise HarnessError("cannot read the screen at %d, %d (%d x %d)" % (x, y, width, height))
        try:
            fields = ctypes.cast(image, ctypes.POINTER(_XImageHead)).contents
            if fields.bits_per_pixel != 32:
                raise HarnessError("a %d-bit screen image" % fields.bits_per_pixel)
            data = ctypes.string_at(fields.data, fields.bytes_per_line * height)
        finally:
            self.x.XDestroyImage(image)
        rows = []
        for r in range(height):
            line = data[r * fields.bytes_per_line:r * fields.bytes_per_line + width * 4]
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * 4, 4)])
        return rows

    def window_manager_takes_a_window(self, timeout):
        """Maps a window of its own and waits up to `timeout` seconds until a window manager has
        taken it in (given it WM_STATE); then destroys it, and waits until the window manager no
        longer has it as the active window. Whether it was taken in."""
        x = self.x
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                         ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        root = x.XDefaultRootWindow(self.dpy)

        def first_value(window, name):
            kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.c_void_p()
            if x.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1, 0, 0, ctypes.byref(kind),
                                    ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                                    ctypes.byref(data)) != 0:
                return None
            try:
                if kind.value == 0 or count.value == 0 or size.value != 32:
                    return None if kind.value == 0 else 0
                return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            finally:
                if data:
                    x.XFree(data)

        win = x.XCreateSimpleWindow(self.dpy, root, 0, 0, 1, 1, 0, 0, 0)
        # Never to be focused (the input hint off, no WM_TAKE_FOCUS): a window manager that
        # focused it would name it as the active window after it is gone.
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        hints = (ctypes.c_long * 9)(1, 0, 0, 0, 0, 0, 0, 0, 0)  # InputHint, input False
        x.XChangeProperty(self.dpy, win, self.atom("WM_HINTS"), self.atom("WM_HINTS"), 32, 0, hints, 9)
        x.XMapWindow(self.dpy, win)
        x.XSync(self.dpy, 0)
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if first_value(win, "WM_STATE") is not None:
                    return True
                time.sleep(0.02)
            return False
        finally:
            x.XDestroyWindow(self.dpy, win)
            x.XSync(self.dpy, 0)
            deadline = time.monotonic() + timeout
            while first_value(root, "_NET_ACTIVE_WINDOW") == win and time.monotonic() < deadline:
                time.sleep(0.02)

    def viewable_children(self):
        """The root window's children that are viewable, bottom to top, as (id, x, y, width,
        height, override_redirect): one round trip each, without starting a tool."""
        x = self.x
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        if XClient._ignore_errors is None:
            # A window that goes away between the listing and the question is no error here.
            XClient._ignore_errors = _X_ERROR_HANDLER(lambda display, event: 0)
            x.XSetErrorHandler(XClient._ignore_errors)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.dpy, x.XDefaultRootWindow(self.dpy), ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(kids), ctypes.byref(count)):
            raise HarnessError("cannot list the root window's children")
        ids = [kids[i] for i in range(count.value)]
        if kids:
            x.XFree(kids)
        found = []
        for xid in ids:
            attrs = _XWindowAttributes()
            if x.XGetWindowAttributes(self.dpy, xid, ctypes.byref(attrs)) and attrs.map_state == 2:
                found.append((xid, attrs.x, attrs.y, attrs.width, attrs.height, bool(attrs.override_redirect)))
        return found

    def pointer_child(self):
        """The root window's child that the pointer lies in, 0 for none."""
        x = self.x
        x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)]
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        x.XQueryPointer(self.dpy, x.XDefaultRootWindow(self.dpy), ctypes.byref(root), ctypes.byref(child),
                        ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return child.value

    def top_level_of(self, xid):
        """The root window's child that holds window `xid` (a window manager's frame round it, or
        the window itself); 0 for none."""
        x = self.x
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [ctypes.c_void_p]
        if XClient._ignore_errors is None:
            XClient._ignore_errors = _X_ERROR_HANDLER(lambda display, event: 0)
            x.XSetErrorHandler(XClient._ignore_errors)
        root = x.XDefaultRootWindow(self.dpy)
        current = int(xid)
        for _ in range(32):
            top, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not x.XQueryTree(self.dpy, current, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(kids),
                                ctypes.byref(count)):
                return 0
            if kids:
                x.XFree(kids)
            if parent.value == root:
                return current
            current = parent.value
        return 0

    def input_shape(self, xid):
        """The rectangles (x, y, width, height, in the window's pixels) where a window takes the
        mouse, as its X input shape says."""
        ext = ctypes.CDLL("libXext.so.6")
        ext.XShapeGetRectangles.restype = ctypes.POINTER(_XRectangle)
        ext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = ext.XShapeGetRectangles(self.dpy, xid, 2, ctypes.byref(count), ctypes.byref(ordering))  # ShapeInput
        found = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            self.x.XFree(rects)
        return found

    def takes_mouse_at(self, xid, x, y):
        """Whether a press at (x, y) of the screen can reach window `xid`: the point lies inside
        the input shape of the window and of each of its parents (a window manager's frame copies
        the window's shape a moment after it changes)."""
        x11 = self.x
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        if XClient._ignore_errors is None:
            XClient._ignore_errors = _X_ERROR_HANDLER(lambda display, event: 0)
            x11.XSetErrorHandler(XClient._ignore_errors)
        root = x11.XDefaultRootWindow(self.dpy)
        current = int(xid)
        while current and current != root:
            ox, oy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            if not x11.XTranslateCoordinates(self.dpy, current, root, 0, 0, ctypes.byref(ox), ctypes.byref(oy),
                                             ctypes.byref(child)):
                return False
            if not any(rx <= x - ox.value < rx + rw and ry <= y - oy.value < ry + rh
                       for rx, ry, rw, rh in self.input_shape(current)):
                return False
            top, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not x11.XQueryTree(self.dpy, current, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(kids),
                                  ctypes.byref(count)):
                return False
            if kids:
                x11.XFree(kids)
            current = parent.value
        return True

    def pixels(self, x, y, w, h):
        """Rows of (red, green, blue) of the screen's rectangle at (x, y), read in one go."""
        image = self.x.XGetImage(self.dpy, self.x.XDefaultRootWindow(self.dpy), x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            raise HarnessError("cannot read the screen at %d, %d, %d x %d" % (x, y, w, h))
        try:
            rows = []
            for j in range(h):
                row = []
                for i in range(w):
                    value = self.x.XGetPixel(image, i, j)
                    row.append(((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF))
                rows.append(row)
            return rows
        finally:
            self.x.XDestroyImage(image)

    def delete_window(self, xid):
        """WM_DELETE_WINDOW, as a window manager asks a client to close a window."""
        self._send(xid, xid, self.atom("WM_PROTOCOLS"), [self.atom("WM_DELETE_WINDOW"), 0], 0)

    def net_close_window(self, xid):
        """_NET_CLOSE_WINDOW to the window manager, as a pager or task bar asks for it."""
        root = self.x.XDefaultRootWindow(self.dpy)
        self._send(root, xid, self.atom("_NET_CLOSE_WINDOW"), [0, 2],
                   self.SUBSTRUCTURE_NOTIFY | self.SUBSTRUCTURE_REDIRECT)

    def net_restack_above(self, xid):
        """_NET_RESTACK_WINDOW to the window manager: `xid` on top of its layer, as a pager asks."""
        root = self.x.XDefaultRootWindow(self.dpy)
        self._send(root, xid, self.atom("_NET_RESTACK_WINDOW"), [2, 0, 0],  # pager, no sibling, Above
                   self.SUBSTRUCTURE_NOTIFY | self.SUBSTRUCTURE_REDIRECT)


class WindowManager:
    """How a window manager is started, and what it does that tests must know: whether it
    composites itself (else xcompmgr runs beside it), and whether it keeps every window inside
    the screen (then a window cannot be moved partly off it, not even by a pager).
    `argv_without_compositor` starts one that composites without its compositor (None: it
    always composites)."""

    def __init__(self, argv, composites, keeps_windows_on_screen, argv_without_compositor=None):
        self.argv = argv
        self.composites = composites
        self.keeps_windows_on_screen = keeps_windows_on_screen
        self.argv_without_compositor = argv if not composites else argv_without_compositor


# The window managers of the desktops the program is tested on.
WINDOW_MANAGERS = {
    "openbox": WindowManager(["openbox", "--sm-disable"], False, False),
    "xfwm4": WindowManager(["xfwm4", "--compositor=on", "--vblank=off", "--sm-client-disable"], True, False,
                           ["xfwm4", "--compositor=off", "--sm-client-disable"]),
    "mutter": WindowManager(["mutter", "--x11", "--replace", "--sm-disable"], True, True),
    "metacity": WindowManager(["metacity", "--replace", "--sm-disable", "--composite"], True, True,
                              ["metacity", "--replace", "--sm-disable", "--no-composite"]),
    "kwin": WindowManager(["kwin_x11", "--replace"], True, True, ["env", "KWIN_COMPOSE=N", "kwin_x11", "--replace"]),
}


def window_manager_name():
    """The window manager that desktops with one run: VELLORIN_WM, openbox when unset."""
    name = os.environ.get("VELLORIN_WM") or "openbox"
    if name not in WINDOW_MANAGERS:
        raise HarnessError("VELLORIN_WM names no known window manager: %r (known: %s)"
                           % (name, ", ".join(WINDOW_MANAGERS)))
    return name


def dialogs_go_above_unmanaged():
    """Whether the window manager lets a window it manages (a dialog) lie above the program's
    unmanaged windows (the overlay, the toolbar) when the program puts it there: a compositing
    metacity raises every unmanaged window above its topmost managed one again whenever the
    stacking changes (seen in its stacking traces: each restack of the program's windows below
    the dialog is answered by one above it). There the program's windows that the dialog would
    lie beneath leave the screen while it is shown (assert_uncovered checks under every window
    manager that none covers it)."""
    return window_manager_name() != "metacity"


def assert_uncovered(test, desktop, xid, ours, timeout=10):
    """No shown window of `ours` lies over any part of window `xid` (it lies below it, or
    elsewhere, or is not on the screen)."""
    def rectangle(w):
        x, y, width, height = desktop.geometry(w)
        return x, y, x + width, y + height

    def uncovered():
        stack = desktop.shown_stacking()
        if xid not in stack:
            return False
        x0, y0, x1, y1 = rectangle(xid)
        for w in ours:
            if w in stack and stack.index(w) > stack.index(xid):
                a0, b0, a1, b1 = rectangle(w)
                if a0 < x1 and x0 < a1 and b0 < y1 and y0 < b1:
                    return False
        return True
    test.assertTrue(wait_until(uncovered, timeout=timeout), "window %#x at %s is covered by one of %s: stacked %s"
                    % (xid, rectangle(xid), ["%#x at %s" % (w, rectangle(w)) for w in ours], desktop.shown_stacking()))


class Desktop:
    """A private X desktop with its own session bus and home folder. `window_manager`: False
    for none, True for the one VELLORIN_WM names, or a name of WINDOW_MANAGERS. Without
    `compositor` nothing composites (a window manager that composites runs without it; one that
    cannot is an error): `start_compositor` starts xcompmgr later."""

    def __init__(self, size="1280x1024x24", window_manager=False, compositor=True):
        self.size = size
        if window_manager is True:
            window_manager = window_manager_name()
        elif window_manager and window_manager not in WINDOW_MANAGERS:
            raise HarnessError("no such window manager: %r" % window_manager)
        self.window_manager = window_manager or None
        self.compositor = compositor
        self.keeps_windows_on_screen = bool(window_manager) and WINDOW_MANAGERS[window_manager].keeps_windows_on_screen
        self.root = None
        self.display = None
        self._procs = []
        self._env = None

    # ---- life cycle ----

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self.root = tempfile.mkdtemp(prefix="vellorin-e2e-")
        for sub in ("home", "data", "config", "cache", "runtime"):
            os.makedirs(os.path.join(self.root, sub), mode=0o700)
        try:
            self._start_x()
            self._start_bus()
            wm = WINDOW_MANAGERS.get(self.window_manager)
            if self.compositor and not (wm and wm.composites):
                self._spawn(["xcompmgr"], "xcompmgr")
            if wm:
                argv = wm.argv if self.compositor else wm.argv_without_compositor
                if argv is None:
                    raise HarnessError("%s cannot run without compositing" % self.window_manager)
                self._spawn(argv, self.window_manager)
                _wait_for(self._wm_running, 30, what="the window manager " + self.window_manager)
                # A window manager announces itself before it takes windows in, and one mapped in
                # between may never be (under load openbox left a window mapped right after it
                # had announced itself unmapped, the window's program waiting for it): started
                # once a window of the desktop's own has been taken in (each given two seconds).
                _wait_for(self._wm_takes_windows, 60, what="the window manager %s to take windows in"
                          % self.window_manager)
        except Exception:
            self.close()
            raise

    def close(self):
        for proc in reversed(self._procs):
            _kill_group(proc, grace=1.0)
        self._procs = []
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def kill_x_server(self, sig=signal.SIGKILL):
        """Ends the X server with `sig` (at once, as when it crashes, unless told otherwise): what
        runs on the desktop loses its display."""
        os.kill(self._procs[0].pid, sig)
        self._procs[0].wait(20)

    def start_compositor(self):
        """Starts xcompmgr (a desktop made without a compositor); its process."""
        return self._spawn(["xcompmgr"], "xcompmgr")

    def _spawn(self, argv, name, **kw):
        log = open(os.path.join(self.root, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, **kw)
        log.close()
        self._procs.append(proc)
        return proc

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "wb")
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
                                 "+extension", "Composite", "-noreset"],
                                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        log.close()
        os.close(write_fd)
        self._procs.append(proc)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or proc.poll() is not None:
                os.close(read_fd)
                raise HarnessError("the X server did not start")
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise HarnessError("the X server did not name its display")
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        address = "unix:path=" + os.path.join(self.root, "runtime", "bus")
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                                 "--print-address=1"], env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self._procs.append(proc)
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not line:
            raise HarnessError("the session bus did not start")
        self._bus = line

    def _wm_takes_windows(self):
        screen = XClient(self.display)
        try:
            return screen.window_manager_takes_a_window(2)
        finally:
            screen.close()

    def _wm_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    # ---- environment ----

    def _base_env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "VELLORIN_"))}
        env.update({
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "XDG_SESSION_TYPE": "x11",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": env.get("LANG", "C.UTF-8"),
        })
        env.pop("DISPLAY", None)
        return env

    def env(self):
        env = self._base_env()
        if self.display:
            env["DISPLAY"] = self.display
        if getattr(self, "_bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self._bus
        return env

    def run(self, argv, check=True, timeout=20):
        """Runs a tool (xdotool, xprop, xwininfo) on this desktop; its standard output."""
        res = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and res.returncode != 0:
            raise HarnessError("%s failed: %s" % (" ".join(argv), res.stderr.decode(errors="replace")))
        return res.stdout.decode(errors="replace")

    # ---- X helpers ----

    def xdotool(self, *args, check=True):
        return self.run(["xdotool"] + [str(a) for a in args], check=check)

    def xprop(self, xid, *props):
        return self.run(["xprop", "-id", str(xid)] + list(props), check=False)

    def geometry(self, xid):
        """(x, y, width, height) of a window as the X server has it, root coordinates."""
        out = self.run(["xwininfo", "-id", str(xid)])
        info = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                info[key.strip()] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
                int(info["Height"]))

    def map_state(self, xid):
        # Not checked: while the window manager lets go of a window being hidden, its frame may
        # be gone before xwininfo has read the window's parents (then None, as for no window).
        out = self.run(["xwininfo", "-id", str(xid)], check=False)
        for line in out.splitlines():
            if "Map State:" in line:
                return line.split(":", 1)[1].strip()
        return None

    def ancestry(self, xid):
        """The window and its parents up to (not including) the root window."""
        chain = []
        current = int(xid)
        root = int(self.run(["xwininfo", "-root"]).split("Window id:")[1].split()[0], 16)
        while current and current != root and len(chain) < 16:
            chain.append(current)
            out = self.run(["xwininfo", "-tree", "-id", str(current)])
            parent = out.split("Parent window id:")[1].split()[0]
            current = int(parent, 16)
        return chain

    def takes_mouse(self, xid, point):
        """Whether a window takes the mouse at a point of the screen (XClient.takes_mouse_at). A
        window whose input shape follows its page, or that is click-through until a mode is
        switched on, takes the mouse a moment after its page has changed."""
        screen = XClient(self.display)
        try:
            return screen.takes_mouse_at(xid, *point)
        finally:
            screen.close()

    def window_under_pointer(self, x, y):
        """The pointer moved to (x, y): the root window's child that it lies in (a window
        manager's frame, or a window no window manager manages), as the X server has it, input
        shapes included; 0 for none."""
        self.xdotool("mousemove", x, y)
        screen = XClient(self.display)
        try:
            return screen.pointer_child()
        finally:
            screen.close()

    def stacking(self):
        """The managed windows from bottom to top, as the window manager stacks them."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        if "#" not in out:
            return []
        return [int(v.strip().rstrip(","), 16) for v in out.split("#", 1)[1].split()]

    def managed(self):
        """The windows the window manager manages, in the order they were mapped."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
        if "#" not in out:
            return []
        return [int(v.strip().rstrip(","), 16) for v in out.split("#", 1)[1].split()]

    def shown_stacking(self):
        """The shown windows from bottom to top as the X server stacks them: those the window
        manager manages where it stacks their frames, and those it does not manage (the program's
        overlay and toolbar, menus) where they lie themselves."""
        screen = XClient(self.display)
        try:
            children = [c[0] for c in screen.viewable_children()]
            # (_NET_CLIENT_LIST too: xfwm4 writes the stacking list only once it restacks a window.)
            frames = {screen.top_level_of(w): w for w in set(self.stacking()) | set(self.managed())}
        finally:
            screen.close()
        return [frames.get(c, c) for c in children]

    def active_window(self):
        """The window the window manager holds active, or 0."""
        out = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        if "#" not in out:
            return 0
        return int(out.split("#", 1)[1].split()[0].rstrip(","), 16)

    def viewable_windows(self):
        """The ids (as xwininfo writes them) of the root window's children that are viewable."""
        out = self.run(["xwininfo", "-root", "-children"])
        ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
        return {i for i in ids if self.map_state(i) == "IsViewable"}

    # ---- the program ----

    def launch(self, *args, env=None, exe=None, wait=True, timeout=30, instance_prefix=None):
        """Starts the program. With `instance_prefix` it runs without VELLORIN_INSTANCE_NAME,
        under the single-instance name it takes from its display, with the prefix put before it
        (VELLORIN_TEST_INSTANCE_PREFIX): a prefix of the test's own keeps it from every copy
        started elsewhere."""
        exe = exe or os.environ.get("VELLORIN_EXE")
        if not exe:
            raise HarnessError("VELLORIN_EXE is not set")
        app = App(self, exe, list(args), env or {}, instance_prefix)
        if wait:
            try:
                app.wait_ready(timeout)
            except Exception:
                app.close()
                raise
        return app


def open_desktop(test, **options):
    """A started Desktop (made with `options`) that is closed in `test`'s clean-up."""
    desktop = Desktop(**options)
    desktop.start()
    test.addCleanup(desktop.close)
    return desktop


BACKDROP_COLOUR = (40, 160, 90)

# A plain window in a colour over nearly all of the screen (one as large as the screen some
# window managers lift above every other window), that prints "ready" once shown and then
# "press <x> <y>" (root coordinates) for each button press it gets.
_BACKDROP = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk

r, g, b, width, height = (int(v) for v in sys.argv[1:6])
css = Gtk.CssProvider()
css.load_from_data(b"window { background: rgb(%d, %d, %d); }" % (r, g, b))
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
w = Gtk.Window(title="backdrop")
w.set_decorated(False)
w.set_default_size(width - 40, height - 40)
w.move(20, 20)
w.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
w.connect("button-press-event", lambda _w, e: print("press", int(e.x_root), int(e.y_root), flush=True))
w.connect("map-event", lambda *a: GLib.timeout_add(300, lambda: print("ready", flush=True) and False) and False)
w.show_all()
Gtk.main()
"""


def open_backdrop(test, desktop, screen, colour=BACKDROP_COLOUR):
    """A window in `colour` from (20, 20) to 20 pixels short of the `screen` size's far edges,
    below everything the program shows, closed in `test`'s clean-up; the Lines of its output
    (`next("press")`: where it was clicked)."""
    argv = ["/usr/bin/python3", "-c", _BACKDROP] + [str(v) for v in tuple(colour) + tuple(screen)]
    proc = subprocess.Popen(argv, env=desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    test.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
    lines = Lines(proc)
    if lines.next("ready", timeout=20) is None:
        raise HarnessError("the backdrop window did not appear")
    return lines


def wait_takes_mouse(display, xid, x, y, timeout=20):
    """Until a press at (x, y) of the screen reaches window `xid` (XClient.takes_mouse_at): the
    toolbar's window takes the mouse only where its page shows something, once that is drawn."""
    screen = XClient(display)
    try:
        return wait_until(lambda: screen.takes_mouse_at(xid, x, y), timeout=timeout)
    finally:
        screen.close()


def click_toolbar(test, selector):
    """A real click on the centre of a control of the toolbar page of `test.app` on
    `test.desktop`, once the toolbar's window takes the mouse there. The page's pixels are the
    screen's times the window's scale factor (the screen's scale and the text scale)."""
    tb = test.app.window("toolbar")
    box = test.app.eval("toolbar", """
        const r = document.querySelector(%s).getBoundingClientRect();
        const scale = await window.__VELLORIN_SHELL__.invoke('plugin:window|scale_factor', '{}');
        return [(r.left + r.width / 2) * scale, (r.top + r.height / 2) * scale];
    """ % json.dumps(selector))
    at = (int(tb["x"] + box[0]), int(tb["y"] + box[1]))
    test.assertTrue(wait_takes_mouse(test.desktop.display, tb["xid"], *at), "%s does not take the mouse" % selector)
    test.desktop.xdotool("mousemove", *at, "click", 1)


def launch_loaded(test, desktop):
    """A run of the program on `desktop`, ended in `test`'s clean-up, once both pages have loaded
    (wait_for_pages)."""
    app = desktop.launch()
    test.addCleanup(app.close)
    wait_for_pages(app)
    return app


class App:
    """One run of the program on a Desktop, reached through its test hook."""

    def __init__(self, desktop, exe, args, extra_env, instance_prefix=None):
        extra_env = dict(extra_env)
        self.desktop = desktop
        self.hook_path = os.path.join(desktop.root, "runtime", "hook-%s.sock" % uuid.uuid4().hex[:8])
        env = desktop.env()
        env["VELLORIN_TEST_HOOK"] = self.hook_path
        if instance_prefix is not None:
            # The name the program makes of its display, behind the test's own prefix.
            self.instance_name = None
            env["VELLORIN_TEST_INSTANCE_PREFIX"] = instance_prefix
        else:
            self.instance_name = extra_env.pop("VELLORIN_INSTANCE_NAME", None) or "vellorin-e2e-" + uuid.uuid4().hex
            env["VELLORIN_INSTANCE_NAME"] = self.instance_name
        env.update(extra_env)
        self.log_path = os.path.join(desktop.root, "app-%s.log" % uuid.uuid4().hex[:8])
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([exe] + args, env=env, cwd=desktop.root, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self._sock = None
        self._file = None

    # ---- life cycle ----

    def wait_ready(self, timeout=30, windows=("overlay", "toolbar")):
        """Waits until the hook answers, every named window's page has finished its start-up
        (the page marks its body `data-started`) and, when the toolbar is named, its page has
        shown it."""
        deadline = time.monotonic() + timeout

        def hook_up():
            if self.proc.poll() is not None:
                raise HarnessError("the program ended early (%s):\n%s" % (self.proc.returncode, self.log()))
            return os.path.exists(self.hook_path)

        try:
            _wait_for(hook_up, timeout, what="the test hook")
            for label in windows:
                def loaded(label=label):
                    try:
                        # The view's first document is an empty one without the bridge.
                        return self.eval(label, "return typeof window.__VELLORIN_SHELL__ === 'object'"
                                                " && document.readyState === 'complete'"
                                                " && document.body.dataset.started === '1'", timeout=5) is True
                    except HarnessError:
                        return False
                _wait_for(loaded, max(1.0, deadline - time.monotonic()), interval=0.1, what="the %s page" % label)
            if "toolbar" in windows:
                # The toolbar page sizes, centres and then shows its window as the last step of
                # its start-up: once shown, the window stays where the page put it.
                def shown():
                    try:
                        return self.window("toolbar").get("visible") is True
                    except HarnessError:
                        return False
                _wait_for(shown, max(1.0, deadline - time.monotonic()), interval=0.1,
                          what="the toolbar page's start-up to show the toolbar")
        except HarnessError as e:
            if "ended early" in str(e):
                raise
            states = "\n".join("%s page: %s" % (label, self._page_state(label)) for label in windows)
            raise HarnessError("%s\n%s\nthe program logged:\n%s" % (e, states, self.log())) from None

    def _page_state(self, label):
        """What a page that did not come up shows of itself, for the failure message."""
        script = ("return JSON.stringify({url: location.href, readyState: document.readyState,"
                  " shell: typeof window.__VELLORIN_SHELL__, scripts: [...document.scripts].map(s => s.src),"
                  " resources: performance.getEntriesByType('resource').map(r => [r.name, Math.round(r.duration)])})")
        try:
            return self.eval(label, script, timeout=3)
        except HarnessError as e:
            return "(no answer: %s)" % e

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=10):
        """Waits for the program to end; its exit code."""
        return self.proc.wait(timeout)

    def _disconnect(self):
        for thing in (self._file, self._sock):
            if thing is not None:
                try:
                    thing.close()
                except OSError:
                    pass
        self._sock = None
        self._file = None

    def close(self):
        self._disconnect()
        _kill_group(self.proc)
        # The log file goes with the desktop's folder, which is removed after the program ends
        # and before a failed test shows what it printed (ProgramTest.run): its text stays here.
        self._closed_log = self.log()

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return getattr(self, "_closed_log", "")

    # ---- the hook ----

    def _connect(self):
        if self._sock is None:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(10)
            s.connect(self.hook_path)
            self._sock = s
            self._file = s.makefile("rwb")
        return self._file

    def request(self, message, timeout=10):
        try:
            f = self._connect()
            self._sock.settimeout(timeout)
            f.write(json.dumps(message).encode() + b"\n")
            f.flush()
            line = f.readline()
        except (OSError, socket.timeout) as e:
            self._disconnect()
            raise HarnessError("test hook: %s" % e)
        if not line:
            self._disconnect()
            raise HarnessError("test hook closed")
        return json.loads(line)

    def eval(self, window, script, timeout=10):
        """Runs `script` as the body of an async function in the window's page; its value."""
        answer = self.request({"op": "eval", "window": window, "script": script}, timeout)
        if not answer.get("ok"):
            raise HarnessError("eval in %s failed: %s" % (window, answer.get("error")))
        return answer.get("value")

    def emit(self, event, payload=None, raw_payload=None):
        """Sends an event to every page, as the host does. `raw_payload` is bytes of JSON text."""
        data = raw_payload if raw_payload is not None else json.dumps(payload).encode()
        answer = self.request({"op": "emit", "event": event, "payload_b64": base64.b64encode(data).decode()})
        if not answer.get("ok"):
            raise HarnessError("emit failed: %s" % answer.get("error"))

    def window(self, label):
        """Position, size, visibility, focus, title and X11 id of a window."""
        answer = self.request({"op": "window", "label": label})
        if not answer.get("ok"):
            raise HarnessError("window %s: %s" % (label, answer.get("error")))
        return answer

    def invoke(self, window, command, args=None):
        """Calls a command from a page as the page does: {"ok": True, "value": ...} or {"ok": False, "error": ...}."""
        script = ("try { return {ok: true, value: await window.__VELLORIN_SHELL__.invoke(%s, %s)}; }"
                  " catch (e) { return {ok: false, error: e}; }") % (json.dumps(command), json.dumps(json.dumps(args or {})))
        return self.eval(window, script)

    def bus(self, window, script, timeout=10):
        """Like eval, with `bus` bound to the page's own bus module (see BUS)."""
        return self.eval(window, BUS + script, timeout)

    def listen(self, windows, names, timeout=20):
        """Registers a recording listener for each of `names` through the bus of each page and
        waits until they hear. The bus has no way to unregister: use names of your own."""
        ready = "e2e://ready-" + uuid.uuid4().hex[:8]
        for window in windows:
            self.bus(window, """
                window.e2eHeard ??= {};
                for (const name of %s) {
                  const list = (window.e2eHeard[name] = []);
                  bus.listenEvent(name, (payload) => list.push(JSON.stringify(payload)));
                }
                return true;
            """ % json.dumps(list(names) + [ready]))

        # The bus does not wait for the registration; the last one heard means all are in.
        def everyone_hears():
            self.emit(ready, True)
            return all(self.heard(window, ready) for window in windows)
        _wait_for(everyone_hears, timeout, interval=0.1, what="the pages' listeners")

    def heard(self, window, name):
        """The payloads of `name` that the page heard since `listen`, objects with their keys
        in the order sent."""
        texts = self.eval(window, "return window.e2eHeard[%s]" % json.dumps(name))
        return [json.loads(text) for text in texts]

    def quit(self, timeout=10):
        """Ends the program the way the user does (the quit command) and returns its exit code."""
        try:
            self.eval("toolbar", "window.__VELLORIN_SHELL__.invoke('quit_app', '{}').catch(() => {}); return true",
                      timeout=3)
        except HarnessError:
            pass  # the process may already be gone before the answer
        try:
            code = self.proc.wait(timeout)
            # The web engine's helpers end by themselves once the program is gone, and write
            # what they still hold (local storage) first: give them the time.
            deadline = time.monotonic() + timeout
            while _group_alive(self.proc.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            return code
        finally:
            self.close()


# ---- test cases ----

class ProgramTest(unittest.TestCase):
    """A test case that shows what the program (`self.app`) printed when a test fails."""

    def run(self, result=None):
        outcome = super().run(result)
        if result is not None and (result.failures or result.errors):
            last = (result.failures + result.errors)[-1]
            if last[0] is self and getattr(self, "app", None) is not None:
                print("\n--- program output ---\n" + self.app.log()[-4000:])
        return outcome


class SharedProgram(ProgramTest):
    """One run of the program (`cls.app`) on one desktop (`cls.desktop`, made with
    `desktop_options`), shared by the tests of a class."""

    desktop_options = {}
    program_env = {}

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(**cls.desktop_options)
        cls.desktop.start()
        try:
            cls.app = cls.desktop.launch(env=dict(cls.program_env))
        except Exception:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.desktop.close()
