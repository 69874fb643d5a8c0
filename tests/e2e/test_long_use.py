"""The host under long use: its private memory stays where it was over tens of thousands of events
to the pages and of pointer moves of a grip drag (each move an event to the toolbar's page and the
strip's new place to both pages). A leak of a few kB per event grows it by hundreds of MB."""

import ctypes
import time
import unittest

import harness
from harness import wait_until

PAGES = ("overlay", "toolbar")
EVENTS = 50000
MOVES = 20000
# What the host may grow by in all: its heap settling, not a leak. Leaking each event's payload
# (two pages, 1 kB each) would add some 125 MB over the events alone.
GROWTH_KB = 12 * 1024

setUpModule = harness.require_program


def private_kb(pid):
    """The memory that the process `pid` alone holds (clean and dirty private pages), in kB."""
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


class Pointer:
    """The pointer and its first button, moved and pressed through the XTest extension: as quick
    as the X server takes it, where one xdotool process per move would take milliseconds."""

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
            raise harness.HarnessError("cannot open display " + display)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x.XSync(self.dpy, 0)

    def button(self, down):
        self.t.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x.XSync(self.dpy, 0)


# Sends `count` events of 1 kB to every page, as a page does, 64 calls in flight at a time.
EMIT = """
const shell = window.__VELLORIN_SHELL__;
const call = JSON.stringify({event: 'e2e://load', payload: 'x'.repeat(1000)});
for (let sent = 0; sent < %d;) {
  const calls = [];
  for (let i = 0; i < 64 && sent < %d; i++, sent++) calls.push(shell.invoke('plugin:event|emit', call));
  await Promise.all(calls);
}
return true;
"""


class LongUse(harness.ProgramTest):
    """No window manager: the toolbar's drag is then GDK's own, one window move per pointer move."""

    def setUp(self):
        self.desktop = harness.open_desktop(self)
        self.app = harness.launch_loaded(self, self.desktop)

    def count(self, label, name):
        return self.app.eval(label, "return window.e2eCount[%r]" % name)

    def send_events(self, count, total):
        self.assertTrue(self.app.eval("toolbar", EMIT % (count, count), timeout=300))
        for label in PAGES:
            self.assertTrue(wait_until(lambda label=label: self.count(label, "e2e://load") == total, timeout=60),
                            "%s heard %d of %d events" % (label, self.count(label, "e2e://load"), total))

    def drag_grip(self, pointer, moves):
        toolbar = self.app.window("toolbar")
        grip = self.app.eval("toolbar", """
            const r = document.getElementById('grip').getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2];
        """)
        sx, sy = toolbar["x"] + int(grip[0]), toolbar["y"] + int(grip[1])
        pointer.move(sx, sy)
        pointer.button(True)
        try:
            # An answer to a later call of the page means the host has taken its drag request.
            self.assertTrue(wait_until(lambda: self.app.eval("toolbar", "return window.e2ePressed")))
            self.assertEqual(self.app.invoke("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
            for i in range(moves):
                # Back and forth over 200 pixels, within the screen.
                k = i % 400
                step = k if k < 200 else 400 - k
                pointer.move(sx + 20 + step, sy + 10 + step // 2)
                time.sleep(0.0005)
        finally:
            pointer.button(False)

    def test_memory_stays_put_over_many_events_and_a_long_grip_drag(self):
        pid = self.app.proc.pid
        for label in PAGES:
            self.app.bus(label, """
                window.e2eCount = {'e2e://load': 0, 'shell://window-moved': 0};
                bus.listenEvent('e2e://load', () => window.e2eCount['e2e://load']++);
                return true;
            """)
        self.app.eval("toolbar", """
            window.e2ePressed = false;
            document.addEventListener('mousedown', () => { window.e2ePressed = true; });
            import(%r).then(({getCurrentWindow}) =>
              getCurrentWindow().onMoved(() => window.e2eCount['shell://window-moved']++));
            return true;
        """ % self.window_module())
        self.app.listen(PAGES, ["e2e://registered"])  # every listener above is in place

        # The heap settles first.
        self.send_events(5000, 5000)
        before = private_kb(pid)

        self.send_events(EVENTS, EVENTS + 5000)
        after_events = private_kb(pid)
        self.assertLess(after_events - before, GROWTH_KB,
                        "%d events of 1 kB: %d kB -> %d kB" % (EVENTS, before, after_events))

        pointer = Pointer(self.desktop.display)
        self.addCleanup(pointer.close)
        self.drag_grip(pointer, MOVES)
        # Until the events of the last moves have come through: the count stays put a moment.
        counts = []

        def settled():
            counts.append(self.count("toolbar", "shell://window-moved"))
            return len(counts) > 2 and counts[-1] == counts[-3]
        wait_until(settled, timeout=10, interval=0.25)
        moved = counts[-1]
        self.assertGreater(moved, 1000, "the drag moved the toolbar %d times" % moved)
        after_drag = private_kb(pid)
        self.assertLess(after_drag - before, GROWTH_KB,
                        "%d moves (%d heard): %d kB -> %d kB" % (MOVES, moved, before, after_drag))
        self.assertTrue(self.app.running())

    def window_module(self):
        """The address of the shell's window module as the toolbar page imports it."""
        return self.app.eval("toolbar", """
            const chunk = [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => l.href)
              .concat(performance.getEntriesByType('resource').map((r) => r.name))
              .find((href) => href.includes('/assets/window-'));
            if (!chunk) throw new Error('the page has loaded no window module');
            return chunk;
        """)


if __name__ == "__main__":
    unittest.main()
