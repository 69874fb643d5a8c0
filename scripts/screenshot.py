#!/usr/bin/python3
"""Makes the README's picture of the toolbar over a desktop from the real program.

    scripts/screenshot.py [--exe build/vellorin] [--out docs/toolbar.png]

On a virtual X server of its own (tests/e2e/harness.py: Xvfb, openbox, xcompmgr, a private
session bus and home) it opens a desktop background and a text window, starts the program (with
a single-instance name of its own), switches drawing on with the toolbar's pen, draws a loop and
an arrow with the mouse, and saves the part of the screen around the toolbar as a PNG file.
Needs what the end-to-end tests need (scripts/bootstrap.sh) and a built program.
"""

import argparse
import ctypes
import os
import struct
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

SCREEN = (1280, 800)
# The width of the part of the screen saved: the toolbar (at the left, centred on the height)
# and most of the text window beside it.
CROP_WIDTH = 720

# The desktop: a background that stays below everything and a text window, drawn by GTK.
DESKTOP = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk

css = Gtk.CssProvider()
css.load_from_data(b"""
  .backdrop { background-image: linear-gradient(160deg, #2d5f7c, #1c3446 60%, #3d2f52); }
  .doc, .doc text { background-color: #fbfaf6; color: #2b2b2b; font: 15px "DejaVu Sans"; }
  .doc { padding: 18px 22px; }
""")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)

width, height = int(sys.argv[1]), int(sys.argv[2])
backdrop = Gtk.Window()
backdrop.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
backdrop.get_style_context().add_class("backdrop")
backdrop.move(0, 0)
backdrop.set_default_size(width, height)
backdrop.show_all()

doc = Gtk.Window(title="notes.txt")
doc.move(190, 150)
doc.set_default_size(560, 380)
view = Gtk.TextView(editable=False, cursor_visible=False, wrap_mode=Gtk.WrapMode.WORD)
view.get_style_context().add_class("doc")
view.get_buffer().set_text(
    "Release checklist\n\n"
    "1. Build the program and its pages\n"
    "2. Run every test under each window manager\n"
    "3. Check the toolbar on a second monitor\n"
    "4. Write down what changed since 1.0.1\n\n"
    "Questions for Thursday:\n"
    "  - who signs the packages?\n"
    "  - do we keep the old icons?\n")
doc.add(view)
doc.show_all()
print("ready", flush=True)
Gtk.main()
'''


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def grab(display, x, y, w, h):
    """The screen's pixels in the rectangle as rows of RGB bytes (a 24-bit screen, 32 bits a
    pixel, least significant byte first)."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise SystemExit("cannot open display " + display)
    try:
        image = xlib.XGetImage(dpy, xlib.XDefaultRootWindow(dpy), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise SystemExit("cannot read the screen")
        im = image.contents
        if im.bits_per_pixel != 32 or im.byte_order != 0:
            raise SystemExit("a 24-bit screen in 32-bit pixels is needed")
        raw = ctypes.string_at(im.data, im.bytes_per_line * h)
        stride = im.bytes_per_line
        xlib.XDestroyImage(image)
    finally:
        xlib.XCloseDisplay(dpy)
    rows = []
    for row in range(h):
        line = raw[row * stride:row * stride + w * 4]
        rgb = bytearray(w * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    return rows


def write_png(path, rows, w):
    """An 8-bit RGB PNG, each row filtered by its left neighbour (small for flat areas)."""
    data = bytearray()
    for row in rows:
        data.append(1)  # filter "Sub"
        sub = bytearray(row)
        for i in range(len(row) - 1, 2, -1):
            sub[i] = (row[i] - row[i - 3]) & 0xFF
        data += sub

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, len(rows), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(data), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "vellorin"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "toolbar.png"))
    options = parser.parse_args()
    if not os.access(options.exe, os.X_OK):
        raise SystemExit("no program at %s: build it first (scripts/run.sh or cmake --build build)" % options.exe)

    with harness.Desktop(size="%dx%dx24" % SCREEN, window_manager="openbox") as desktop:
        scenery = subprocess.Popen(["/usr/bin/python3", "-c", DESKTOP, str(SCREEN[0]), str(SCREEN[1])],
                                   env=desktop.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            if scenery.stdout.readline().strip() != b"ready":
                raise SystemExit("the desktop's windows did not open")
            app = desktop.launch(exe=options.exe)
            try:
                harness.wait_for_pages(app)
                draw(desktop, app)
                x, y, _, h = desktop.geometry(app.window("toolbar")["xid"])
                crop = (max(0, x - 40), max(0, y - 16), CROP_WIDTH, min(SCREEN[1], y + h + 16) - max(0, y - 16))
                rows = grab(desktop.display, *crop)
            finally:
                app.close()
        finally:
            harness._kill_group(scenery)
    os.makedirs(os.path.dirname(os.path.abspath(options.out)), exist_ok=True)
    write_png(options.out, rows, crop[2])
    print("screenshot: %s (%dx%d)" % (options.out, crop[2], crop[3]))


def on_screen(desktop, app, selector):
    """The screen point at the middle of an element of the toolbar page."""
    g = desktop.geometry(app.window("toolbar")["xid"])
    r = app.eval("toolbar", "const b = document.querySelector(%r).getBoundingClientRect();"
                            " return [b.left + b.width / 2, b.top + b.height / 2]" % selector)
    return int(g[0] + r[0]), int(g[1] + r[1])


def drag(desktop, points):
    desktop.xdotool("mousemove", *points[0])
    desktop.xdotool("mousedown", 1)
    for p in points[1:]:
        desktop.xdotool("mousemove", *p)
    desktop.xdotool("mouseup", 1)


def draw(desktop, app):
    import math
    # The pen group's button switches drawing on and chooses the pen.
    desktop.xdotool("mousemove", *on_screen(desktop, app, "#bar > button:nth-of-type(4)"))
    desktop.xdotool("click", 1)
    harness.wait_until(lambda: app.eval("overlay", "return !document.body.classList.contains('pass')"), timeout=10)
    # A loop around the first line of the text window, then an arrow pointing at it.
    cx, cy, rx, ry = 278, 197, 94, 22
    drag(desktop, [(int(cx + rx * math.cos(a / 24 * 2 * math.pi + 0.3)), int(cy + ry * math.sin(a / 24 * 2 * math.pi + 0.3)))
                   for a in range(27)])
    desktop.xdotool("key", "ctrl+shift+a")
    time.sleep(0.5)
    drag(desktop, [(560, 330), (520, 290), (480, 250), (470, 236)])
    desktop.xdotool("mousemove", 700, 560)
    # Painted: give the compositor its frames.
    time.sleep(1.0)


if __name__ == "__main__":
    main()
