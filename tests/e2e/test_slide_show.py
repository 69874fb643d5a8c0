"""A slide show under the overlay, on a real desktop under each window manager: a full-screen
program that has the keyboard (mupdf on a PDF of the test's own, three pages of flat colours, and
a full-screen window of the test's own), started before the program, after it and while drawing.

Whatever happens, the ink and the toolbar stay on the screen above the show, and the keyboard
stays with the show: the next Page Down turns its page (the own window's read from the screen by
its colour, mupdf's from its window's title) right
after the program starts over it, after a stroke with drawing switched off by the shortcut, by
Escape and by the toolbar's arrow button, after a click on the toolbar's pen (which lands on the
toolbar), after a saved screenshot and after the lens; and after the show was activated (as
Alt+Tab does) while drawing."""

import json
import os
import re
import subprocess
import tempfile
import unittest

import harness
from harness import Lines, ProgramTest, XClient, click_toolbar, launch_loaded, open_desktop, wait_until

setUpModule = harness.require_program

SCREEN = (1280, 800)
# The show's pages, far from the ink's colour and from one another.
PAGES = [(40, 90, 200), (40, 170, 80), (230, 200, 30)]
INK = (0xFF, 0x3B, 0x30)  # the pen's default colour
# Where the show's page is read: inside mupdf's page (fitted to the screen's height, centred), away
# from the toolbar, the strokes and the lens.
PROBE = (SCREEN[0] - 200, SCREEN[1] - 60)


def near(colour, want, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def write_pdf(path, colours, width=800, height=600):
    """A PDF of one page in each colour, each page filled with it."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count %d >>"
               % (" ".join("%d 0 R" % (3 + 2 * i) for i in range(len(colours))), len(colours))]
    for i, (r, g, b) in enumerate(colours):
        content = "%.4f %.4f %.4f rg 0 0 %d %d re f" % (r / 255, g / 255, b / 255, width, height)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>"
                       % (width, height, 4 + 2 * i))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (number, body)).encode()
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    out += "".join("%010d 00000 n \n" % o for o in offsets).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(out)


# A full-screen window of the test's own, a page in each colour given: Page Down and Page Up turn
# them. It prints "ready <xid>" once shown.
OWN_SHOW = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk

from_editor = sys.argv[1:2] == ["--from-editor"]
colours = [tuple(int(c) for c in arg.split(",")) for arg in sys.argv[1 + from_editor:]]
page = 0
css = Gtk.CssProvider()
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)

def paint():
    css.load_from_data(b"window { background: rgb(%d, %d, %d); }" % colours[page])

def on_key(_w, e):
    global page
    name = Gdk.keyval_name(e.keyval)
    if name in ("Page_Down", "Next"):
        page = min(page + 1, len(colours) - 1)
    elif name in ("Page_Up", "Prior"):
        page = max(page - 1, 0)
    else:
        return False
    paint()
    return True

paint()
w = Gtk.Window(title="own show")
w.connect("key-press-event", on_key)
w.connect("map-event", lambda *a: GLib.timeout_add(300, lambda: print("ready", w.get_window().get_xid(), flush=True)
                                                   and False) and False)
w.connect("destroy", Gtk.main_quit)
w.fullscreen()
if from_editor:
    # An editor's window that opens the show on F5 (as slide programs do), a window of the same
    # program. It prints "editor <xid>" once shown.
    e = Gtk.Window(title="own editor")
    e.set_default_size(500, 300)
    e.connect("key-press-event", lambda _w, ev: Gdk.keyval_name(ev.keyval) == "F5" and (w.show_all() or True))
    e.connect("map-event", lambda *a: GLib.timeout_add(300, lambda: print("editor", e.get_window().get_xid(),
                                                                          flush=True) and False) and False)
    e.connect("destroy", Gtk.main_quit)
    e.show_all()
else:
    w.show_all()
Gtk.main()
"""


def process_state(proc):
    """Whether a process still runs, and if so its state, the CPU time it has had and what it
    waits in."""
    if proc.poll() is not None:
        return "ended with %s" % proc.returncode
    try:
        with open("/proc/%d/stat" % proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open("/proc/%d/wchan" % proc.pid) as f:
            waits = f.read().strip() or "-"
    except OSError as e:
        return "still runs (%s)" % e
    ticks = os.sysconf("SC_CLK_TCK")
    return "still runs: state %s, %.2f s of CPU, waiting in %s" % (
        fields[0], (int(fields[11]) + int(fields[12])) / ticks, waits)


@harness.about_windows
class SlideShow(ProgramTest):
    def setUp(self):
        self.desktop = open_desktop(self, size="%dx%dx24" % SCREEN, window_manager=True)
        self.screen = XClient(self.desktop.display)
        self.addCleanup(self.screen.close)
        self.pdf = os.path.join(self.desktop.root, "slides.pdf")
        write_pdf(self.pdf, PAGES)
        self.app = None
        self.strokes = []  # the rows of the strokes drawn so far

    # ---- the show ----

    def start_mupdf(self):
        """mupdf on the PDF, switched to full screen; its window."""
        d = self.desktop
        log = open(os.path.join(d.root, "mupdf.log"), "wb")
        self.addCleanup(log.close)
        proc = subprocess.Popen(["mupdf", self.pdf], env=d.env(), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        found = lambda: d.xdotool("search", "--onlyvisible", "--class", "mupdf", check=False).split()
        # mupdf maps its window within a second here, also beside a CPU-heavy job on the same two
        # cores; once, on a machine at a load of 90, it had mapped none (and the window manager
        # had framed none) after 30 s.
        xid = wait_until(found, timeout=60)
        if not xid:
            # Say whether mupdf still ran and was starved or waited, what it printed and which
            # windows the desktop had.
            log.flush()
            with open(log.name, "rb") as f:
                printed = f.read().decode(errors="replace")
            self.fail("mupdf's window did not appear (mupdf %s; it printed %r; the visible windows: %s)"
                      % (process_state(proc), printed,
                         d.xdotool("search", "--onlyvisible", "--name", "", check=False).split()))
        xid = int(xid[-1])
        # Its own key for full screen, given as the user gives it: with the window active.
        self.activate(xid)
        d.xdotool("key", "f")
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in d.xprop(xid, "_NET_WM_STATE"), timeout=20),
                        "mupdf did not go full screen")
        self.show = xid
        self.show_is_mupdf = True
        self.assertTrue(wait_until(lambda: self.page() == 0 and self.screen_page() == 0, timeout=20),
                        "the show's first page is not on the screen")
        return proc

    def start_own_show(self, from_editor=False):
        """The test's own full-screen window; with `from_editor`, opened by F5 from the editor's
        window of the same program, clicked into first."""
        proc = subprocess.Popen(["/usr/bin/python3", "-c", OWN_SHOW] + ["--from-editor"] * from_editor
                                + ["%d,%d,%d" % c for c in PAGES],
                                env=self.desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        lines = Lines(proc)
        if from_editor:
            editor = lines.next("editor", timeout=30)
            self.assertIsNotNone(editor, "the editor's window did not appear")
            self.editor = int(editor[1])
            # A click into it, as the user gives it the keyboard (mutter keeps a window that the
            # editor opens after an activation by a pager's request below the editor, also
            # without the program: 3 of 3 runs).
            x, y, width, height = self.desktop.geometry(self.editor)
            self.desktop.xdotool("mousemove", x + width // 2, y + height // 2, "click", 1)
            self.assertTrue(wait_until(lambda: self.desktop.active_window() == self.editor, timeout=20),
                            "a click on the editor's window did not activate it")
            self.desktop.xdotool("key", "F5")
        ready = lines.next("ready", timeout=30)
        self.assertIsNotNone(ready, "the full-screen window did not appear")
        self.show = int(ready[1])
        self.show_is_mupdf = False
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == self.show, timeout=20),
                        "the full-screen window was not activated when it came")
        self.assertEqual(wait_until(lambda: self.page() == 0, timeout=20) and self.page(), 0,
                         "the full-screen window's first page is not on the screen")
        return proc, lines

    def activate(self, xid):
        """The window made active as Alt+Tab or a click on it does (the window manager's own
        activation)."""
        self.desktop.xdotool("windowactivate", "--sync", xid, check=False)
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == xid, timeout=20),
                        "the window manager did not activate %#x" % xid)

    def screen_page(self):
        """The show's page on the screen, by its colour; None for none of them."""
        colour = self.screen.pixel(*PROBE)
        return next((i for i, c in enumerate(PAGES) if near(colour, c, 8)), None)

    def page(self):
        """The show's page: the test's own window's read from the screen; mupdf's from the title
        it gives its window ("slides.pdf - 2/3 ..."), as mutter puts what mupdf draws on the
        screen only with its next change (without the program too: 3 of 4 runs on a busy
        machine)."""
        if not self.show_is_mupdf:
            return self.screen_page()
        found = re.search(r"(\d+)/%d" % len(PAGES), self.desktop.xprop(self.show, "WM_NAME"))
        return int(found.group(1)) - 1 if found else None

    def focus(self):
        return self.desktop.xdotool("getwindowfocus", "-f", check=False).strip()

    def show_has_keyboard(self):
        focus = self.focus()
        return focus.isdigit() and self.show in self.desktop.ancestry(int(focus))

    def assert_page_turns(self, after):
        """Page Down (Page Up on the last page) turns the show's page."""
        now = wait_until(lambda: self.page() is not None, timeout=10) and self.page()
        self.assertIsNotNone(now, "%s: the show's page is not on the screen: %s" % (after, self.screen.pixel(*PROBE)))
        key, want = ("Next", now + 1) if now + 1 < len(PAGES) else ("Prior", now - 1)
        # The keyboard is back with the show (the page's mode changes a moment before the host
        # has given it back).
        self.assertTrue(wait_until(self.show_has_keyboard, timeout=10),
                        "%s: the keyboard is with %s, not with the show %#x (the overlay %#x, the toolbar %#x)"
                        % (after, self.focus(), self.show, self.xid("overlay"), self.xid("toolbar")))
        self.desktop.xdotool("key", key)
        self.assertTrue(wait_until(lambda: self.page() == want, timeout=10),
                        "%s: %s did not reach the show (page %s, %s at the probe; the keyboard is with %s, the show is "
                        "%#x, the overlay %#x, the toolbar %#x)"
                        % (after, key, self.page(), self.screen.pixel(*PROBE), self.focus(), self.show,
                           self.xid("overlay"), self.xid("toolbar")))

    # ---- the program ----

    def launch(self):
        self.app = launch_loaded(self, self.desktop)
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=20))

    def xid(self, label):
        return self.app.window(label)["xid"]

    def mode(self):
        return self.app.eval("overlay", "return document.body.classList.contains('pass') ? 'pass' : 'draw'")

    def toolbar_box(self, selector="#bar"):
        tb = self.app.window("toolbar")
        r = self.app.eval("toolbar", """
            const r = document.querySelector(%s).getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        """ % json.dumps(selector))
        return (int(tb["x"] + r[0]), int(tb["y"] + r[1]), int(r[2]), int(r[3]))

    def assert_above(self, after):
        """The toolbar's bar and every stroke so far are on the screen over the show."""
        x, y, w, h = self.toolbar_box()
        page = PAGES[self.screen_page() or 0]

        def toolbar_shows():
            rows = self.screen.pixels(x, y, w, h)
            covered = sum(1 for row in rows for p in row if near(p, page, 8))
            return covered < w * h // 2
        self.assertTrue(wait_until(toolbar_shows, timeout=10), "%s: the show covers the toolbar" % after)
        for row in self.strokes:
            self.assertTrue(wait_until(lambda: near(self.screen.pixel(450, row), INK), timeout=10),
                            "%s: the stroke at %d is not on the screen: %s" % (after, row, self.screen.pixel(450, row)))

    def drawing_on(self):
        self.desktop.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20))
        overlay = self.xid("overlay")
        self.assertTrue(wait_until(lambda: self.desktop.takes_mouse(overlay, (300, 300)), timeout=20))
        self.assertTrue(wait_until(lambda: self.focus().isdigit() and overlay in self.desktop.ancestry(int(self.focus())),
                                   timeout=20), "drawing mode did not take the keyboard")

    def stroke(self):
        """A stroke with the real pointer, 60 px below the last one, in "draw" mode."""
        row = 200 + 60 * len(self.strokes)
        d = self.desktop
        d.xdotool("mousemove", 300, row, "mousedown", 1)
        for x in range(340, 601, 40):
            d.xdotool("mousemove", x, row)
        d.xdotool("mouseup", 1)
        self.strokes.append(row)
        self.assertTrue(wait_until(lambda: near(self.screen.pixel(450, row), INK), timeout=20), "the stroke did not show")

    def drawing_off(self, how):
        if how == "arrow":
            click_toolbar(self, "#bar .cursor-btn")
        else:
            self.desktop.xdotool("key", how)
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=20), "%s did not end drawing" % how)
        self.desktop.xdotool("mousemove", PROBE[0], PROBE[1] - 100)

    def lens_on_screen(self):
        return self.app.eval("toolbar", "return document.querySelector('#bar button[title^=\"Magnifier\"]')"
                                        ".classList.contains('active')")

    # ---- the tests ----

    def test_a_show_started_before_the_program(self):
        self.start_mupdf()
        self.launch()
        self.assert_page_turns("the program's start over the show")
        self.assert_above("the program's start over the show")

        for how in ("ctrl+shift+d", "Escape", "arrow"):
            with self.subTest(off=how):
                self.drawing_on()
                if how == "ctrl+shift+d":
                    # The window manager's own Alt+F4 while drawing closes nothing: the show that
                    # had the keyboard is not its active window any more (the next Page Down
                    # reaches it).
                    self.desktop.xdotool("key", "alt+F4")
                self.stroke()
                self.drawing_off(how)
                self.assert_above("drawing off by " + how)
                self.assert_page_turns("drawing off by " + how)

        # The pen: the click lands on the toolbar (drawing goes on), a stroke, drawing off.
        click_toolbar(self, '#bar button[title^="Pen"]')
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20), "the click on the pen missed the toolbar")
        self.stroke()
        self.drawing_off("Escape")
        self.assert_above("the pen")
        self.assert_page_turns("the pen")

        # A screenshot saved through the dialog.
        folder = tempfile.mkdtemp(prefix="shots-", dir=self.desktop.root)
        path = os.path.join(folder, "show.png")
        known = set(self.desktop.stacking()) | {self.show, self.xid("overlay"), self.xid("toolbar")}
        click_toolbar(self, ".shot-btn")
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20), "the camera button did nothing")
        d = self.desktop
        d.xdotool("mousemove", 700, 150, "mousedown", 1)
        for x, y in ((750, 200), (800, 250), (820, 270)):
            d.xdotool("mousemove", x, y)
        d.xdotool("mouseup", 1)
        dialog = wait_until(lambda: ([w for w in d.stacking() if w not in known] or [None])[-1], timeout=30)
        self.assertTrue(dialog, "the save dialog did not open")
        self.assertTrue(wait_until(lambda: d.active_window() == dialog, timeout=20), "the dialog has no keyboard")
        d.xdotool("key", "--clearmodifiers", "ctrl+a")
        d.xdotool("type", "--delay", "30", path)
        d.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=30), "no file written")
        self.assertTrue(wait_until(lambda: self.mode() == "pass", timeout=20))
        d.xdotool("mousemove", PROBE[0], PROBE[1] - 100)
        self.assert_above("a saved screenshot")
        self.assert_page_turns("a saved screenshot")

        # The lens, from its button.
        click_toolbar(self, '#bar button[title^="Magnifier"]')
        self.assertTrue(wait_until(self.lens_on_screen, timeout=20), "the lens did not open")
        d.xdotool("mousemove", PROBE[0], PROBE[1] - 100)
        self.assert_page_turns("the lens")
        click_toolbar(self, '#bar button[title^="Magnifier"]')
        self.assertTrue(wait_until(lambda: not self.lens_on_screen(), timeout=20), "the lens did not close")
        d.xdotool("mousemove", PROBE[0], PROBE[1] - 100)
        self.assert_above("the lens")
        self.assert_page_turns("the lens closed")

    def test_a_show_started_after_the_program_and_while_drawing(self):
        self.launch()
        own, _ = self.start_own_show()
        self.assert_above("a show started after the program")
        self.assert_page_turns("a show started after the program")
        # A click on the pen lands on the toolbar, not on the show.
        click_toolbar(self, '#bar button[title^="Pen"]')
        self.assertTrue(wait_until(lambda: self.mode() == "draw", timeout=20), "the click on the pen missed the toolbar")
        self.stroke()
        # The show activated while drawing, as Alt+Tab does.
        self.activate(self.show)
        self.assert_above("the show activated while drawing")
        self.drawing_off("ctrl+shift+d")
        self.assert_page_turns("the show activated while drawing")

        # Another show, started while drawing.
        own.kill()
        own.wait()
        self.drawing_on()
        self.stroke()
        self.start_mupdf()
        self.assert_above("a show started while drawing")
        self.assertEqual(self.mode(), "draw")
        self.drawing_off("ctrl+shift+d")
        self.assert_above("a show started while drawing, drawing off")
        self.assert_page_turns("a show started while drawing")

    def test_a_show_opened_from_another_programs_window_while_the_program_runs(self):
        self.launch()
        self.start_own_show(from_editor=True)
        # Where it opens without the program too: above the editor's window, with the keyboard
        # (start_own_show waits for it to be the active window).
        def above_editor():
            stack = self.desktop.shown_stacking()
            return self.editor in stack and self.show in stack and stack.index(self.show) > stack.index(self.editor)
        self.assertTrue(wait_until(above_editor, timeout=20), "the show opened below the editor: stacked %s (show %#x, "
                        "editor %#x)" % (self.desktop.shown_stacking(), self.show, self.editor))
        self.assert_above("a show opened from its editor")
        self.assert_page_turns("a show opened from its editor")
        self.drawing_on()
        self.stroke()
        self.drawing_off("Escape")
        self.assert_above("a show opened from its editor, after a stroke")
        self.assert_page_turns("a show opened from its editor, after a stroke")


if __name__ == "__main__":
    unittest.main()
