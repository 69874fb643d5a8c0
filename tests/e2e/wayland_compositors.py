"""Wayland compositors nested on a Desktop's X server, for the tests of the program on the Wayland
window system: sway (wlroots) and KWin, each on its X11 backend (the X server's pointer and
keyboard are its input, so xdotool is its seat), with a native Wayland window of the test's own
(wayland_window.py) beside the program.

A compositor that refuses to run as root (KWin; sway is kept alike) runs as the unprivileged
user `nobody`, with a runtime folder of its own; kwin_wayland runs as a copy without the file
capability that Debian's binary carries (a process with one may not be traced, and as root or
not it would keep privileges the test does not want). The program, run as the test's user, finds
the compositor's socket by its full path in WAYLAND_DISPLAY."""

import os
import pwd
import re
import shutil
import subprocess
import tempfile

from harness import HarnessError, Lines, wait_until

SWAY_CONFIG = """xwayland disable
default_border none
focus_follows_mouse no
"""

OUTPUT = (1024, 768)


class NestedCompositor:
    """One compositor on `desktop`'s X server: `socket` (a full path for WAYLAND_DISPLAY), its
    output window on the X server (`output`) and where that lies (`origin`). It runs no
    XWayland: the program's windows are its own native ones."""

    name = None
    window_title = None  # a pattern of its output window's name

    def __init__(self, test, desktop):
        self.test = test
        self.desktop = desktop
        self.user = pwd.getpwnam("nobody")
        self.root = tempfile.mkdtemp(prefix="vellorin-wl-")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "runtime")
        self.home = os.path.join(self.root, "home")
        for d in (self.runtime, self.home):
            os.makedirs(d, mode=0o700)
            os.chown(d, self.user.pw_uid, self.user.pw_gid)
        test.addCleanup(shutil.rmtree, self.root, True)
        self.log_path = os.path.join(self.root, "compositor.log")
        self.socket_name = "wayland-vellorin"
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": desktop.display, "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        env.update(self.extra_env())
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(self.argv(), env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                     user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[], cwd=self.home,
                                     start_new_session=True)
        log.close()
        test.addCleanup(self.stop)
        if not wait_until(lambda: self.find_socket() is not None and self.find_output() is not None, timeout=40):
            raise HarnessError("%s did not start:\n%s\n%s" % (self.name, self.log(),
                                                               self.desktop.run(["xwininfo", "-root", "-children"])))
        self.socket = self.find_socket()
        self.output = self.find_output()
        self.origin = desktop.geometry(self.output)[:2]

    def argv(self):
        raise NotImplementedError

    def extra_env(self):
        return {}

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait(5)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def find_socket(self):
        """The compositor's socket in its runtime folder (sway names its own)."""
        for name in sorted(os.listdir(self.runtime)):
            if re.fullmatch(r"wayland-[^.]+", name):
                return os.path.join(self.runtime, name)
        return None

    def find_output(self):
        out = self.desktop.run(["xwininfo", "-root", "-children"], check=False)
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("0x") and re.search(self.window_title, line):
                return int(line.split()[0], 16)
        return None

    def client_env(self):
        """What a Wayland client of this compositor needs, over the Desktop's environment (whose
        X display is none of the session's)."""
        return {"WAYLAND_DISPLAY": self.socket, "XDG_SESSION_TYPE": "wayland", "DISPLAY": "", "GDK_BACKEND": "wayland"}

    def enter_output(self):
        """Takes the X pointer out of the output window and back in: a compositor learns where
        the pointer is when it enters its window."""
        ox, oy = self.origin
        w, h = OUTPUT
        self.desktop.xdotool("mousemove", ox + w + 20, oy + h + 20)
        self.desktop.xdotool("mousemove", ox + w // 2, oy + h // 2)

    def at(self, x, y):
        """A point of the output on the X server."""
        return self.origin[0] + x, self.origin[1] + y


class Sway(NestedCompositor):
    name = "sway"
    window_title = r'\(has no name\).*1024x768'  # wlroots names no window

    def argv(self):
        config = os.path.join(self.root, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        os.chmod(config, 0o644)
        return ["sway", "--config", config]

    def extra_env(self):
        # The virtual X server has no GL: wlroots draws with pixman.
        return {"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman", "WLR_X11_OUTPUTS": "1"}

    def __init__(self, test, desktop):
        if not shutil.which("sway"):
            test.skipTest("sway is not installed (scripts/bootstrap.sh installs it)")
        super().__init__(test, desktop)


class KWin(NestedCompositor):
    name = "kwin"
    window_title = r'"KDE Wayland Compositor'

    def __init__(self, test, desktop):
        self.binary = shutil.which("kwin_wayland")
        if not self.binary:
            test.skipTest("kwin_wayland is not installed (scripts/bootstrap.sh installs kwin-wayland)")
        super().__init__(test, desktop)

    def argv(self):
        # A plain copy carries no file capability.
        copy = os.path.join(self.root, "kwin_wayland")
        shutil.copy(self.binary, copy)
        os.chmod(copy, 0o755)
        w, h = OUTPUT
        return ["dbus-run-session", "--", copy, "--x11-display", self.desktop.display, "--socket", self.socket_name,
                "--width", str(w), "--height", str(h), "--no-lockscreen", "--no-global-shortcuts"]

    def extra_env(self):
        return {"KWIN_COMPOSE": "Q"}  # drawn by the CPU: the virtual X server has no GL


COMPOSITORS = {"sway": Sway, "kwin": KWin}


class NativeWindow:
    """The test's own native Wayland window (wayland_window.py), maximized: its lines tell when it
    shows, gets the pointer, a press, a key, full-screen."""

    def __init__(self, test, desktop, compositor):
        env = desktop.env()
        env.pop("DISPLAY", None)
        env.update(compositor.client_env(), GDK_BACKEND="wayland")
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "wayland_window.py"), "--keys"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        test.addCleanup(self.close)
        self.lines = Lines(self.proc)
        if not self.lines.next("window", timeout=30):
            raise HarnessError("the native Wayland window did not show on %s:\n%s" % (compositor.name, compositor.log()))

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()

    def fullscreen(self):
        self.proc.stdin.write(b"fullscreen\n")
        self.proc.stdin.flush()

    def drop_lines(self):
        while self.lines.next(None, timeout=0.05) is not None:
            pass

    def next_press(self, timeout=20):
        return self.lines.next("press", timeout=timeout)

    def wait_fullscreen(self, timeout=20):
        return self.lines.next("fullscreen", timeout=timeout) is not None
