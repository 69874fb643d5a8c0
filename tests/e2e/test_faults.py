"""The real program under faults and floods: its web process killed again and again, hostile
payloads from a page, the instance socket flooded with idle clients, a holder of the instance
name that never answers, too little address space to start in, the X server gone."""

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
    return [child for child, name, _ in harness.children(pid) if name.startswith("WebKitWebProces")]


def starting_web_processes(pid):
    """The web processes of the program `pid`, read straight from its threads' lists of
    children: quicker than web_processes, so that one is found the moment it appears."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                kids = f.read().split()
        except OSError:
            continue
        for kid in kids:
            try:
                with open("/proc/%s/comm" % kid) as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.append(int(kid))
            except OSError:
                pass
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

    def test_a_web_process_killed_as_it_starts_ends_the_program_with_a_message(self):
        # As the system's out-of-memory killer may do during the start: each web process killed
        # the moment it appears, before it could tell the engine who it is.
        self.app = self.desktop.launch(wait=False)
        self.addCleanup(self.app.close)
        killed = 0
        deadline = time.monotonic() + 60
        while self.app.running() and time.monotonic() < deadline:
            for pid in starting_web_processes(self.app.proc.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed += 1
                except ProcessLookupError:
                    pass
        code = self.app.wait(30)
        self.assertGreater(killed, 0)
        self.assertEqual(code, 1, "ended by signal %d" % -code if code < 0 else code)
        lines = self.app.log().strip().splitlines()
        # Killed before it spoke, or (when the kills came late) the fourth quick crash.
        self.assertRegex(lines[-1], r"^vellorin: the pages cannot be brought back: a web process ended as it started$"
                                    r"|^vellorin: the (overlay|toolbar) page cannot be brought back: "
                                    r"its web process ended 4 times within 60 s$")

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


class InstanceSocket(harness.ProgramTest):
    """Whatever connects to the instance socket, the program answers and a real second start
    is handed over; a holder of the name that never answers is reported."""

    FLOOD = 2000

    def setUp(self):
        self.desktop = harness.open_desktop(self)
        # Room for the flood's descriptors in this process (the program inherits the limit).
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = self.FLOOD + 512
        if soft < want:
            if hard != resource.RLIM_INFINITY and hard < want:
                self.skipTest("the descriptor limit is below %d" % want)
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

    def second_start(self, name, *args):
        return subprocess.run([os.environ["VELLORIN_EXE"]] + list(args),
                              env=dict(self.desktop.env(), VELLORIN_INSTANCE_NAME=name), cwd=self.desktop.root,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_a_flood_of_idle_clients_leaves_the_program_responsive(self):
        self.app = self.desktop.launch()
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)
        clients = []
        self.addCleanup(lambda: [c.close() for c in clients])
        stop = threading.Event()

        def flood():
            # Each client connects and then says nothing; a full queue is tried again.
            deadline = time.monotonic() + 60
            while len(clients) < self.FLOOD and not stop.is_set() and time.monotonic() < deadline:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.setblocking(False)
                try:
                    s.connect("\0" + self.app.instance_name)
                except (BlockingIOError, ConnectionRefusedError, InterruptedError):
                    s.close()
                    time.sleep(0.0005)
                    continue
                clients.append(s)

        flooder = threading.Thread(target=flood, daemon=True)
        flooder.start()
        self.addCleanup(stop.set)
        slowest = 0.0
        second = None
        while flooder.is_alive():
            started = time.monotonic()
            self.assertEqual(self.app.eval("toolbar", "return 1", timeout=10), 1)
            slowest = max(slowest, time.monotonic() - started)
            if second is None and len(clients) >= self.FLOOD // 2:
                # A real start in the middle of the flood.
                second = self.second_start(self.app.instance_name, "in-a-flood")
            time.sleep(0.02)
        self.assertEqual(len(clients), self.FLOOD, "the flood did not get all its clients in")
        if second is None:
            second = self.second_start(self.app.instance_name, "after-a-flood")
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=10))
        # A loop that waited on one silent client would not answer before that client's idle limit
        # (3 s) ended it; a busy machine alone took up to 1.3 s here.
        self.assertLess(slowest, 2.5, "the test hook took %.2f s to answer during the flood" % slowest)
        self.assertTrue(self.app.running())

    def test_a_second_start_with_huge_arguments_is_handed_over(self):
        self.app = self.desktop.launch()
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)
        # Hidden, as a close request hides it.
        x = harness.XClient(self.desktop.display)
        self.addCleanup(x.close)
        x.delete_window(self.app.window("toolbar")["xid"])
        self.assertTrue(wait_until(lambda: not self.app.window("toolbar")["visible"]), "the toolbar is still shown")
        # 1.4 MB of arguments, more than the instance reads in one message (14 of 100 kB each).
        args = ["%02d=%s" % (i, "x" * 100000) for i in range(14)]
        second = self.second_start(self.app.instance_name, *args)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"], timeout=10),
                        "the toolbar was not shown")
        self.assertTrue(self.app.running())

    def test_a_holder_that_never_answers_is_reported(self):
        name = "vellorin-e2e-mute-" + uuid.uuid4().hex
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind("\0" + name)
        holder.listen(16)  # and never accepts
        started = time.monotonic()
        second = self.second_start(name, "to-a-mute-holder")
        took = time.monotonic() - started
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr.decode(errors="replace").strip().splitlines(),
                         ["vellorin: another instance holds the instance name %s and does not answer" % name])
        self.assertLess(took, 30)



def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


# A program built with the address sanitizer reserves terabytes of address space for its shadow
# memory before its own code runs, so no limit of it can be tried there.
@unittest.skipIf("ASAN_OPTIONS" in os.environ, "the program is built with the address sanitizer")
class AddressSpace(harness.ProgramTest):
    """Under a limit of the address space (ulimit -v) or of its writable part (ulimit -d) that
    the web engine cannot start in, the program says so in one line and ends with 1, before the
    engine aborts; 6 GiB of both is enough."""

    def setUp(self):
        self.desktop = harness.open_desktop(self)

    def test_too_little_is_said_and_six_gib_start(self):
        # The engine aborted below about 5.6 GiB of address space and 5.3 GiB of data.
        cases = [(resource.RLIMIT_AS, 4096, "address space limit (ulimit -v)"),
                 (resource.RLIMIT_AS, 5632, "address space limit (ulimit -v)"),
                 (resource.RLIMIT_DATA, 4096, "data size limit (ulimit -d)")]
        for which, mib, name in cases:
            with self.subTest(limit=name, mib=mib):
                limit = mib << 20
                run = subprocess.run([os.environ["VELLORIN_EXE"]],
                                     env=dict(self.desktop.env(), VELLORIN_INSTANCE_NAME="vellorin-e2e-" + uuid.uuid4().hex),
                                     cwd=self.desktop.root, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                     preexec_fn=lambda: resource.setrlimit(which, (limit, limit)))
                self.assertEqual(run.returncode, 1, "ended by signal %d" % -run.returncode if run.returncode < 0 else "")
                self.assertEqual(run.stderr.decode(errors="replace").splitlines(),
                                 ["vellorin: the %s of %d MiB is too small: the web engine needs at least 6144 MiB"
                                  % (name, mib)])
        # The program inherits the limits from this process as it starts.
        kept = [(which, resource.getrlimit(which)) for which in (resource.RLIMIT_AS, resource.RLIMIT_DATA)]
        try:
            for which, (soft, hard) in kept:
                resource.setrlimit(which, (6 << 30, hard))
            self.app = self.desktop.launch(wait=False)
        finally:
            for which, limits in kept:
                resource.setrlimit(which, limits)
        self.addCleanup(self.app.close)
        self.app.wait_ready()
        harness.wait_for_pages(self.app)
        self.assertEqual(self.app.quit(), 0)


class DisplayGoesAway(harness.ProgramTest):
    """When the X server ends, the program says that its display went away and ends with 1; the
    engine's processes end with it."""

    def test_the_display_going_away_is_said(self):
        for sig in (signal.SIGKILL, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                desktop = harness.open_desktop(self)
                self.app = desktop.launch()
                self.addCleanup(self.app.close)
                harness.wait_for_pages(self.app)
                desktop.kill_x_server(sig)
                self.assertEqual(self.app.wait(30), 1)
                # Before it, the program may have noticed its compositing manager going.
                self.assertEqual(self.app.log().strip().splitlines()[-1:],
                                 ["vellorin: the display %s went away" % desktop.display])
                self.assertTrue(wait_until(lambda: not group_alive(self.app.proc.pid), timeout=20),
                                "processes of the program are left")


if __name__ == "__main__":
    unittest.main()
