"""A window of another program for the capture tests: one plain colour, painted by the X
server itself (the window's background), at a given place and size.

    python3 paint_window.py X Y WIDTH HEIGHT RRGGBB

Prints "window <id>" once the window is mapped and stays until its standard input closes or
it is killed. Standard library only (Xlib through ctypes)."""

import ctypes
import sys


class _SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    colour = int(sys.argv[5], 16)
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_SizeHints)]
    xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    root = xlib.XDefaultRootWindow(dpy)
    window = xlib.XCreateSimpleWindow(dpy, root, x, y, width, height, 0, 0, colour)
    hints = _SizeHints()
    hints.flags = 1 | 2 | 4 | 8  # USPosition, USSize, PPosition, PSize
    hints.x, hints.y, hints.width, hints.height = x, y, width, height
    xlib.XSetWMNormalHints(dpy, window, ctypes.byref(hints))
    xlib.XStoreName(dpy, window, b"vellorin-e2e-paint")
    xlib.XMapRaised(dpy, window)
    xlib.XSync(dpy, 0)
    print("window %d" % window, flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
