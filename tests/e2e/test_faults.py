"""The real program under faults and floods: its web process killed again and again, hostile
payloads from a page, the instance socket flooded with idle clients, a holder of the instance
name that never answers."""

import json
import os
import resource
import signal
import socket
import subprocess
import threading
import time
import unittest
import uuid

import harness
from harness import wait_until

PAGES = ("overlay", "toolbar")
RENEWAL_MS = 1500

setUpModule = harness.require_program


def web_processes(pid):
    """The pids of the web processes that the program `pid` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def mark_pages(app, mark):
    """Leaves `mark` in both pages: a page loaded anew has none."""
    for label in PAGES:
        app.eval(label, "window.e2eMark = %s; return true" % json.dumps(mark))


def pages_back(app, mark):
    """Both pages loaded anew since `mark_pages(app, mark)`, with the bridge in them."""
    probe = ("return window.e2eMark !== %s && typeof window.__VELLORIN_SHELL__ === 'object'"
             " && document.readyState === 'complete'") % json.dumps(mark)
    return all(app.eval(label, probe, timeout=5) for label in PAGES)


def kill_web_processes(app):
    pids = wait_until(lambda: web_processes(app.proc.pid), timeout=10)
    if not pids:
        raise AssertionError("the program has no web process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return pids


class WebProcessCrashes(harness.ProgramTest):
    """Each crash of the web process brings both pages back, until crashes come too fast."""

    def setUp(self):
        self.desktop = harness.open_desktop(self)

    def launch(self, **env):
        self.app = self.desktop.launch(env=env)
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)

    def crash_and_wait(self, n):
        mark = "before-crash-%d" % n
        mark_pages(self.app, mark)
        kill_web_processes(self.app)
        back = wait_until(lambda: pages_back(self.app, mark), timeout=30, interval=0.1, ignore=(harness.HarnessError,))
        self.assertTrue(back, "crash %d: the pages did not come back" % (n + 1))

    def test_rare_crashes_are_survived_every_time(self):
        # The budget renews after RENEWAL_MS here, as it does after a minute for users.
        self.launch(VELLORIN_TEST_CRASH_RENEWAL_MS=str(RENEWAL_MS))
        for n in range(5):
            crashed = time.monotonic()
            self.crash_and_wait(n)
            # Let the page run past the renewal period (a lower bound, not a wait for the machine).
            left = crashed + RENEWAL_MS / 1000 * 1.2 - time.monotonic()
            if left > 0:
                time.sleep(left)
        self.assertTrue(self.app.running())
        # The pages work: an event from the host reaches both.
        self.app.listen(PAGES, ["e2e://after-crashes"])
        self.app.emit("e2e://after-crashes", {"n": 5})
        for label in PAGES:
            self.assertTrue(wait_until(lambda label=label: self.app.heard(label, "e2e://after-crashes")))

    def test_quick_crashes_end_the_program_with_a_message(self):
        self.launch()
        for n in range(3):
            self.crash_and_wait(n)
        kill_web_processes(self.app)
        code = self.app.wait(30)
        self.assertNotEqual(code, 0)
        log = self.app.log()
        self.assertRegex(log, r"vellorin: the (overlay|toolbar) page cannot be brought back: "
                              r"its web process ended 4 times within 60 s")

    def test_deep_payloads_from_a_page_are_refused_and_the_engine_lives(self):
        self.launch()
        before = web_processes(self.app.proc.pid)
        answers = self.app.eval("overlay", """
            const shell = window.__VELLORIN_SHELL__;
            let deep = {};
            for (let i = 0; i < 300000; i++) deep = {a: deep};
            const attempt = async (call) => { try { await call(); return 'sent'; } catch (e) { return String(e); } };
            return [
              await attempt(() => shell.invoke('test_echo', {value: deep})),
              await attempt(() => shell.invoke('plugin:event|emit', {event: 'e2e://deep', payload: deep})),
              await attempt(() => shell.invoke('plugin:event|emit', '{"event":"e2e://deep","payload":' +
                                                                     '['.repeat(65) + ']'.repeat(65) + '}')),
              // Past the bridge, straight to the engine's channel.
              await attempt(() => window.webkit.messageHandlers.vellorinBridge.postMessage({cmd: 'test_echo', args: deep})),
              await attempt(() => shell.invoke('test_echo', {value: [[[[1]]]]})),
            ];
        """, timeout=30)
        self.assertEqual(answers[0], "invalid args `args` for command `test_echo`: "
                                     "the arguments are nested deeper than 64 levels")
        self.assertEqual(answers[1], "invalid args `args` for command `plugin:event|emit`: "
                                     "the arguments are nested deeper than 64 levels")
        self.assertEqual(answers[2], answers[1])
        self.assertIn("nested deeper than 64 levels", answers[3])
        self.assertEqual(answers[4], "sent")
        self.assertEqual(web_processes(self.app.proc.pid), before, "the web process was replaced")
        self.assertEqual(self.app.eval("overlay", "return window.e2eMark ?? 'same page'"), "same page")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
