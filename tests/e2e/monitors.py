"""Real RandR monitors for the program's tests.

GDK lists as monitors what RandR reports of real outputs; the monitors that Xvfb can be given
are not among them. `MonitorDesktop` is a harness Desktop whose X server is Xorg with the dummy
video driver, started on a configuration of its own in the desktop's folder (nothing of the
machine's own X configuration is read or changed): its outputs DUMMY0, DUMMY1, ... are real
RandR outputs, which `set_monitors` plugs in and out, gives a resolution and a place, and makes
primary, through xrandr, while the program runs. xrandr returns once the server has the new
layout; the program hears of it by itself, so a test waits on what the program then shows.

A layout is a list of `Monitor`s, one per output in order; outputs beyond it are unplugged.
The screen starts at the monitors' top-left corner: xrandr moves a layout that leaves room
left of or above all monitors so that it does not, so a layout starts at x = 0 and y = 0.

Standard library only; /usr/bin/python3.
"""

import collections
import os
import subprocess
import time

import harness

Monitor = collections.namedtuple("Monitor", "width height x y primary")

# The largest screen a layout may span, and what the dummy driver is given to hold it.
MAX_WIDTH, MAX_HEIGHT = 7680, 4320
OUTPUTS = 4

_CONFIG = """
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam %(video_ram)d
EndSection
Section "Monitor"
  Identifier "any"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "any"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual %(width)d %(height)d
  EndSubSection
EndSection
"""


def modeline(width, height):
    """A mode's timings at about 60 Hz: what the dummy driver needs to take the size."""
    htotal, vtotal = width + 160, height + 40
    clock = htotal * vtotal * 60 / 1e6
    return ["%.2f" % clock, str(width), str(width + 48), str(width + 80), str(htotal),
            str(height), str(height + 3), str(height + 8), str(vtotal), "-hsync", "+vsync"]


class MonitorDesktop(harness.Desktop):
    """A Desktop on Xorg's dummy driver with the monitors of `layout` (a list of Monitor)."""

    def __init__(self, layout, **options):
        super().__init__(**options)
        self._layout = list(layout)
        self._modes = set()
        self._added = set()

    def start(self):
        super().start()
        # Some window managers (mutter) set the monitors of their own stored or preferred
        # layout when they start: the test's layout is given again after them.
        if self.window_manager:
            self.set_monitors(self._layout)

    def _start_x(self):
        conf = os.path.join(self.root, "xorg.conf")
        with open(conf, "w") as f:
            f.write(_CONFIG % {"video_ram": MAX_WIDTH * MAX_HEIGHT * 4 // 1024, "width": MAX_WIDTH,
                               "height": MAX_HEIGHT})
        empty = os.path.join(self.root, "xorg.conf.d")
        os.makedirs(empty, exist_ok=True)
        read_fd, write_fd = os.pipe()
        log = open(os.path.join(self.root, "xorg.out"), "wb")
        # -sharevts and -novtswitch: several servers of the tests may run at once, none of them
        # taking a console of its own.
        proc = subprocess.Popen(["Xorg", "-displayfd", str(write_fd), "-config", conf, "-configdir", empty,
                                 "-logfile", os.path.join(self.root, "xorg.log"), "-nolisten", "tcp", "-noreset",
                                 "-sharevts", "-novtswitch", "+extension", "Composite"],
                                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        log.close()
        os.close(write_fd)
        self._procs.append(proc)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise harness.HarnessError("Xorg did not start:\n" + self._xorg_output())
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_fd)
        if not number.strip():
            raise harness.HarnessError("Xorg did not name its display:\n" + self._xorg_output())
        self.display = ":" + number.decode().strip()
        self.set_monitors(self._layout)

    def _xorg_output(self):
        try:
            with open(os.path.join(self.root, "xorg.out"), "rb") as f:
                return f.read().decode(errors="replace")[-3000:]
        except OSError:
            return ""

    def set_monitors(self, layout):
        """Plugs in the outputs of `layout` with their sizes, places and primary role, in one
        call of xrandr, and unplugs the others; returns once the server has the new layout."""
        if len(layout) > OUTPUTS:
            raise harness.HarnessError("at most %d monitors" % OUTPUTS)
        if layout and (min(m.x for m in layout) != 0 or min(m.y for m in layout) != 0):
            raise harness.HarnessError("a layout starts at x = 0 and y = 0: %s" % (layout,))
        argv = ["xrandr"]
        for i in range(OUTPUTS):
            output = "DUMMY%d" % i
            argv += ["--output", output]
            if i >= len(layout):
                argv += ["--off"]
                continue
            m = layout[i]
            mode = "e2e-%dx%d" % (m.width, m.height)
            if mode not in self._modes:
                self.run(["xrandr", "--newmode", mode] + modeline(m.width, m.height))
                self._modes.add(mode)
            if (output, mode) not in self._added:
                self.run(["xrandr", "--addmode", output, mode])
                self._added.add((output, mode))
            argv += ["--mode", mode, "--pos", "%dx%d" % (m.x, m.y)]
            if m.primary:
                argv += ["--primary"]
        if not any(m.primary for m in layout):
            argv += ["--noprimary"]
        self.run(argv)
        self._layout = list(layout)
        got = self.monitors()
        want = sorted((m.x, m.y, m.width, m.height, m.primary) for m in layout)
        if sorted(got) != want:
            raise harness.HarnessError("xrandr gave the monitors %s, not %s" % (got, want))

    def monitors(self):
        """The server's monitors as (x, y, width, height, primary)."""
        out = self.run(["xrandr", "--listmonitors"])
        found = []
        for line in out.splitlines()[1:]:
            # " 0: +*DUMMY0 1920/508x1080/286+1920+0  DUMMY0"
            parts = line.split()
            if len(parts) < 3:
                continue
            geometry = parts[2]
            size, x, y = geometry.split("+")
            w, h = (int(v.split("/")[0]) for v in size.split("x"))
            found.append((int(x), int(y), w, h, "*" in parts[1]))
        return found

    def primary(self):
        """(x, y, width, height) of the primary monitor of the layout last set."""
        for m in self._layout:
            if m.primary:
                return (m.x, m.y, m.width, m.height)
        return None
