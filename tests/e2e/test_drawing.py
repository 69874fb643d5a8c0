"""Drawing in the real program, read back from the screen: a stroke shows on the desktop in its
colour while the rest of the overlay stays transparent; undo takes the stroke off the screen
and redo brings it back, and a committed stroke stays on the screen while the next is drawn,
although the stroke in progress and the committed shapes live on two
canvases of the page. A pixel the page makes transparent again has to show the desktop again:
the web views' paths that paint the page on the CPU alone (no accelerated compositing, or no
shared-buffer renderer) keep showing the ink there. The screen is read from the root window,
where the compositing manager puts its picture.

The previews that stay on the screen between presses (a triangle's first corners, the axis
tool's centre mark and its faint pair) leave the screen as a full repaint of the same state
paints it: nothing of them is blended by the engine from a second canvas, and the screen
equals the one that a fresh repaint of everything gives."""

import ctypes
import os
import subprocess
import sys
import time
import unittest

from harness import Lines, ProgramTest, launch_loaded, open_desktop, require_program, wait_until

setUpModule = require_program

DESKTOP = (0x33, 0x66, 0x99)  # the window beneath
INK = (0xFF, 0x3B, 0x30)  # the pen's default colour


class _XImage(ctypes.Structure):
    # The leading members of Xlib's XImage, up to what a reader of its pixels needs.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Pixels of the root window through Xlib."""

    Z_PIXMAP = 2

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def pixel(self, px, py):
        image = self.x.XGetImage(self.dpy, self.root, px, py, 1, 1, 0xFFFFFFFF, self.Z_PIXMAP)
        if not image:
            return None
        try:
            v = self.x.XGetPixel(image, 0, 0)
        finally:
            self.x.XDestroyImage(image)
        return ((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)

    def region(self, px, py, width, height):
        """The bytes of a rectangle of the screen, row after row, as the server gives them."""
        image = self.x.XGetImage(self.dpy, self.root, px, py, width, height, 0xFFFFFFFF, self.Z_PIXMAP)
        if not image:
            return None
        try:
            info = ctypes.cast(image, ctypes.POINTER(_XImage)).contents
            return ctypes.string_at(info.data, info.bytes_per_line * info.height)
        finally:
            self.x.XDestroyImage(image)

    def settled(self, px, py, width, height, timeout=20):
        """The rectangle once two readings half a second apart are the same."""
        last = self.region(px, py, width, height)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.region(px, py, width, height)
            if now == last:
                return now
            last = now
        raise AssertionError("the screen does not settle")


def differing_pixels(a, b):
    """How many 4-byte pixels differ between two readings of one rectangle."""
    return sum(1 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])


def near(a, b, tolerance=8):
    return a is not None and all(abs(p - q) <= tolerance for p, q in zip(a, b))


STROKE = """
const canvas = document.getElementById('canvas');
const fire = (type, x, y) => canvas.dispatchEvent(
  new PointerEvent(type, {clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true}));
fire('pointerdown', 300, 300);
for (let x = 310; x <= 700; x += 10) fire('pointermove', x, 300);
fire('pointerup', 700, 300);
return true;
"""


# One pointer event of a second stroke, along y = 450.
NEXT_STROKE = """
document.getElementById('canvas').dispatchEvent(
  new PointerEvent('%s', {clientX: %d, clientY: 450, button: 0, pointerId: 1, bubbles: true}));
return true;
"""


class DrawingOnTheScreen(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="1280x1024x24")
        # A window of one colour under where the stroke goes, shown before the program starts
        # (so that, without a window manager, it stays below the overlay).
        here = os.path.dirname(os.path.abspath(__file__))
        beneath = subprocess.Popen([sys.executable, os.path.join(here, "paint_window.py"), "100", "150", "800", "400",
                                    "%02x%02x%02x" % DESKTOP], env=self.desktop.env(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (beneath.kill(), beneath.wait(), beneath.stdin.close(), beneath.stdout.close()))
        if not Lines(beneath).next("window", timeout=20):
            self.fail("the window beneath did not show")
        self.app = launch_loaded(self, self.desktop)
        self.screen = Screen(self.desktop.display)
        self.addCleanup(self.screen.close)

    def _start_drawing(self):
        # The start-up ends in "pass", where a press draws nothing: drawing is switched on as the
        # toolbar's pen does, with a wide pen.
        self.app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", "return !document.body.classList.contains('pass')")))
        self.app.emit("vellorin://width", 12)

    def _draw_the_stroke(self, on):
        self._start_drawing()
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", STROKE)))
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*on), INK)),
                        "the stroke does not show: %s" % (self.screen.pixel(*on),))

    def test_a_stroke_shows_on_the_desktop_and_undo_and_redo_take_it_off_and_back(self):
        on, off = (500, 300), (500, 420)
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*on), DESKTOP)),
                        "the overlay does not let the desktop show: %s" % (self.screen.pixel(*on),))
        self._draw_the_stroke(on)
        self.assertTrue(near(self.screen.pixel(*off), DESKTOP), self.screen.pixel(*off))

        self.app.emit("vellorin://undo")
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*on), DESKTOP)),
                        "the undone stroke stays on the screen: %s" % (self.screen.pixel(*on),))
        self.app.emit("vellorin://redo")
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*on), INK)),
                        "the redone stroke does not show: %s" % (self.screen.pixel(*on),))

    def test_a_committed_stroke_stays_on_the_screen_while_the_next_is_drawn(self):
        on = (500, 300)
        self._draw_the_stroke(on)
        self.app.eval("overlay", NEXT_STROKE % ("pointerdown", 300))
        for x in range(310, 700, 20):
            self.app.eval("overlay", NEXT_STROKE % ("pointermove", x))
            # The move is on the screen before the first stroke is looked at.
            self.assertTrue(wait_until(lambda: near(self.screen.pixel(x - 5, 450), INK)),
                            "the stroke being drawn does not show at %d: %s" % (x, self.screen.pixel(x - 5, 450)))
            self.assertTrue(near(self.screen.pixel(*on), INK),
                            "the committed stroke went off the screen: %s" % (self.screen.pixel(*on),))
        self.app.eval("overlay", NEXT_STROKE % ("pointerup", 700))

    def test_after_a_still_while_the_next_stroke_keeps_the_first_and_undo_takes_both_off(self):
        # The host lets go of its copy of the engine's frame after two seconds without one, and
        # makes a new one at the next frame: what it then takes must still be what the page shows.
        on, second = (500, 300), (500, 450)
        self._draw_the_stroke(on)
        time.sleep(3)
        self.app.eval("overlay", NEXT_STROKE % ("pointerdown", 300))
        for x in range(310, 710, 10):
            self.app.eval("overlay", NEXT_STROKE % ("pointermove", x))
        self.app.eval("overlay", NEXT_STROKE % ("pointerup", 700))
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*second), INK)),
                        "the second stroke does not show: %s" % (self.screen.pixel(*second),))
        self.assertTrue(near(self.screen.pixel(*on), INK),
                        "the first stroke went off the screen: %s" % (self.screen.pixel(*on),))
        time.sleep(3)
        self.app.emit("vellorin://undo")
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*second), DESKTOP)),
                        "the undone stroke stays on the screen: %s" % (self.screen.pixel(*second),))
        self.assertTrue(near(self.screen.pixel(*on), INK),
                        "the first stroke went off the screen: %s" % (self.screen.pixel(*on),))
        time.sleep(3)
        self.app.emit("vellorin://undo")
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(*on), DESKTOP)),
                        "the first undone stroke stays on the screen: %s" % (self.screen.pixel(*on),))

    def test_erased_undone_and_faded_ink_leaves_the_screen_while_the_pen_moves(self):
        # Real pointer input. The window takes from each of the engine's frames only the pixels
        # the engine redrew: a change that it left out would stay on the screen, and the small
        # redraws of the pen moving elsewhere would not take it off.
        self._start_drawing()
        xdo = self.desktop.xdotool
        # A command sent through the test hook can overtake a release the page has not been
        # handed yet (the ink of the stroke in progress is on the screen already): each release
        # is waited for before the next command, as a hand would take longer to reach the keys.
        self.app.eval("overlay", "window.e2eUps = 0; addEventListener('pointerup', () => e2eUps++, true); return true")
        ups = [0]

        def pen_down(x, y):
            xdo("mousemove", x, y)
            xdo("mousedown", 1)

        def pen_up():
            xdo("mouseup", 1)
            ups[0] += 1
            self.assertTrue(wait_until(lambda: self.app.eval("overlay", "return e2eUps") >= ups[0]),
                            "the page was not handed the release")

        def stroke(y, x0=300, x1=700):
            pen_down(x0, y)
            for x in range(x0 + 20, x1 + 1, 20):
                xdo("mousemove", x, y)
            pen_up()
            self.assertTrue(wait_until(lambda: near(self.screen.pixel(500, y), INK)),
                            "the stroke along y = %d does not show: %s" % (y, self.screen.pixel(500, y)))

        def shows(point, colour, what):
            self.assertTrue(wait_until(lambda: near(self.screen.pixel(*point), colour)),
                            "%s: %s" % (what, self.screen.pixel(*point)))

        def send(event, payload=None):
            # The event reaches the page as script and the pointer as input, two ways that do
            # not keep their order between them: a round trip through the page's script has
            # the event handled before the next press (the eraser chosen, say).
            self.app.emit(event, payload)
            self.app.eval("overlay", "return true")

        # An erase: the eraser passes through the stroke and goes on moving beyond it.
        stroke(220)
        send("vellorin://tool", "eraser")
        pen_down(500, 180)
        for y in range(190, 300, 10):
            xdo("mousemove", 500, y)
        shows((500, 220), DESKTOP, "the erased stroke stays on the screen")
        for x in range(510, 640, 10):
            xdo("mousemove", x, 300)
            self.assertTrue(near(self.screen.pixel(500, 220), DESKTOP), "the erased stroke came back")
        pen_up()

        # An undo, with the next stroke being drawn right after it.
        send("vellorin://tool", "pen")
        stroke(300)
        send("vellorin://undo")
        pen_down(300, 360)
        for x in range(320, 701, 20):
            xdo("mousemove", x, 360)
        shows((500, 360), INK, "the stroke after the undo does not show")
        shows((500, 300), DESKTOP, "the undone stroke stays on the screen")
        pen_up()
        self.assertTrue(near(self.screen.pixel(500, 300), DESKTOP), "the undone stroke came back")
        self.assertTrue(near(self.screen.pixel(500, 360), INK), "the stroke after the undo went off the screen")

        # A fade: a stroke with a life of 1.5 s fades out while the pen draws the next one.
        send("vellorin://fade", 1500)
        stroke(420)
        pen_down(300, 500)
        x, gone = 300, False
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not gone:
            x = 300 + (x - 280) % 400
            xdo("mousemove", x, 500 + (x // 20) % 2 * 4)
            gone = near(self.screen.pixel(500, 420), DESKTOP)
        self.assertTrue(gone, "the faded stroke stays on the screen: %s" % (self.screen.pixel(500, 420),))
        pen_up()
        # The fading stroke is gone from the page too, and what it left on the screen with it.
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(500, 420), DESKTOP), timeout=3))
        self.assertTrue(near(self.screen.pixel(500, 360), INK), "a stroke that does not fade went off the screen")

    def test_quick_strokes_of_real_input_start_where_pressed_and_a_lone_move_reaches_the_page(self):
        # Strokes of real input sent as fast as the X server takes them: the engine merges the
        # moves that come while the page is busy and holds later events behind a move without a
        # button. Each stroke must still start at its own press, keep its own moves, and a move
        # on its own must still reach the page.
        self._start_drawing()
        self.app.eval("overlay", """
window.e2eDowns = []; window.e2eUps = 0; window.e2eHovers = [];
addEventListener('pointerdown', (e) => e2eDowns.push([e.clientX, e.clientY]), true);
addEventListener('pointerup', () => e2eUps++, true);
addEventListener('pointermove', (e) => { if (e.buttons === 0) e2eHovers.push([e.clientX, e.clientY]); }, true);
return true""")
        presses = [(250 + i * 80, 480) for i in range(6)]
        words = []
        for x, y in presses:
            words += ["mousemove", x, y, "mousedown", 1, "mousemove", x + 20, y, "mousemove", x + 40, y,
                      "mouseup", 1]
        self.desktop.xdotool(*words)
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", "return e2eUps") >= len(presses)),
                        "the strokes' releases did not all come: %s" % self.app.eval("overlay", "return e2eUps"))
        self.assertEqual([tuple(p) for p in self.app.eval("overlay", "return e2eDowns")], presses)
        for x, y in presses:
            for at in ((x, y), (x + 30, y)):
                self.assertTrue(wait_until(lambda: near(self.screen.pixel(*at), INK)),
                                "the stroke from %s does not show at %s: %s" % ((x, y), at, self.screen.pixel(*at)))

        self.desktop.xdotool("mousemove", 900, 700)
        self.assertTrue(wait_until(lambda: [900, 700] in self.app.eval("overlay", "return e2eHovers")),
                        "a move on its own did not reach the page: %s" % self.app.eval("overlay", "return e2eHovers"))


# The pixels of #canvas, the canvas over the committed picture, that are not transparent.
TOP_CANVAS_INK = """
const c = document.getElementById('canvas');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
return n;
"""

# Where the strokes and the previews are, away from the toolbar and the hint.
AREA = (200, 180, 640, 340)


class PreviewsOnTheScreen(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="1280x1024x24")
        here = os.path.dirname(os.path.abspath(__file__))
        beneath = subprocess.Popen([sys.executable, os.path.join(here, "paint_window.py"), "150", "150", "800", "400",
                                    "%02x%02x%02x" % DESKTOP], env=self.desktop.env(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (beneath.kill(), beneath.wait(), beneath.stdin.close(), beneath.stdout.close()))
        if not Lines(beneath).next("window", timeout=20):
            self.fail("the window beneath did not show")
        self.app = launch_loaded(self, self.desktop)
        self.screen = Screen(self.desktop.display)
        self.addCleanup(self.screen.close)
        self.app.listen(["overlay"], ["vellorin://status"])

    def _tool(self, name):
        self.app.emit("vellorin://tool", name)
        self.assertTrue(wait_until(lambda: any(s.get("tool") == name for s in self.app.heard("overlay", "vellorin://status"))),
                        "the overlay did not take the tool " + name)

    def _drag(self, points):
        d = self.desktop
        d.xdotool("mousemove", *points[0])
        d.xdotool("mousedown", "1")
        for p in points[1:]:
            d.xdotool("mousemove", *p)
        d.xdotool("mouseup", "1")

    def _ink(self):
        """Strokes of the pen and the highlighter under where the previews go."""
        self.app.emit("vellorin://toggle-draw")
        # Drawing mode in the page comes a round trip before the overlay's window takes the mouse.
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", "return !document.body.classList.contains('pass')")
                                   and self.desktop.takes_mouse(overlay, (260, 250))))
        self.app.emit("vellorin://width", 14)
        self._tool("pen")
        self._drag([(260, 250), (420, 262), (600, 240), (780, 270)])
        self._drag([(330, 420), (470, 300), (560, 430)])
        self._tool("highlighter")
        self._drag([(240, 330), (500, 345), (800, 320)])
        self.app.emit("vellorin://width", 5)

    def _assert_as_a_full_repaint(self, step, before):
        # On a busy machine the change may reach the screen later than two readings apart.
        self.assertTrue(wait_until(lambda: self.screen.region(*AREA) != before, timeout=20),
                        "%s: nothing new shows" % step)
        shown = self.screen.settled(*AREA)
        self.assertNotEqual(differing_pixels(shown, before), 0, "%s: nothing new shows" % step)
        self.assertEqual(self.app.eval("overlay", TOP_CANVAS_INK), 0,
                         "%s: the engine blends pixels from a second canvas over the picture" % step)
        # A fresh repaint of everything: sizing the canvases empties them.
        self.app.eval("overlay", "window.dispatchEvent(new Event('resize')); return true")
        again = self.screen.settled(*AREA)
        self.assertEqual(differing_pixels(shown, again), 0, "%s: a full repaint shows other pixels" % step)
        return shown

    def test_triangle_corners_and_the_axis_centre_leave_the_screen_as_a_full_repaint(self):
        d = self.desktop
        self._ink()
        self._tool("triangle")
        screen = self.screen.settled(*AREA)
        d.xdotool("mousemove", 420, 262, "click", "1")
        screen = self._assert_as_a_full_repaint("one corner", screen)
        d.xdotool("mousemove", 560, 400, "click", "1")
        screen = self._assert_as_a_full_repaint("two corners", screen)
        d.xdotool("mousemove", 640, 330)  # the outline follows the pointer
        screen = self._assert_as_a_full_repaint("two corners and the pointer", screen)
        d.xdotool("key", "Escape")
        self._tool("axis")
        screen = self.screen.settled(*AREA)
        d.xdotool("mousemove", 500, 300, "click", "1")  # sets the centre (and adds a pair of no length)
        screen = self._assert_as_a_full_repaint("the centre mark", screen)
        self._drag([(500, 300), (560, 330), (620, 360)])
        screen = self._assert_as_a_full_repaint("the centre mark after a pair", screen)
        d.xdotool("mousemove", 700, 250)  # the faint pair a press would start
        self._assert_as_a_full_repaint("the faint pair", screen)


if __name__ == "__main__":
    unittest.main()
