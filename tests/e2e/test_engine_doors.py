"""The web engine's remote inspector stays shut: started with the engine's inspector variables in
its environment and the test hook off, as a user whose shell exports them starts it, the program
and its web processes listen on no port and no socket of the engine's and list no page. With
the test hook on the variables keep their effect, which shows what the checks would find."""

import os
import socket
import subprocess
import unittest
import urllib.error
import urllib.request

import harness
from harness import wait_until

setUpModule = harness.require_program

# The engine's variables that open the pages to another process.
VARIABLES = ("WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_PIPE")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def group_pids(pgid):
    """The processes of a process group: the program and the engine's processes it started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rfind(")") + 2:].split()[2]) == pgid:
            found.append(int(entry))
    return found


def socket_inodes(pid):
    inodes = set()
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return inodes
    for fd in fds:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def listening(pids):
    """What the processes listen on: ("tcp", "address:port" in hexadecimal as the kernel writes
    it) and ("unix", path, "@name" for an abstract one)."""
    inodes = set()
    for pid in pids:
        inodes |= socket_inodes(pid)
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    found.append(("tcp", fields[1]))
    with open("/proc/net/unix") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[3], 16) & 0x10000 and fields[6] in inodes:  # accepting connections
                found.append(("unix", fields[7] if len(fields) > 7 else ""))
    return found


def environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    except OSError:
        return {}


class InspectorDoors(harness.ProgramTest):
    def setUp(self):
        self.desktop = harness.open_desktop(self)

    def start(self, variable, hook):
        """The program started with `variable` naming a free loopback port, once its toolbar page
        has shown the toolbar (the page has run in a web process); the port."""
        port = free_port()
        env = {variable: "127.0.0.1:%d" % port}
        if not hook:
            env["VELLORIN_TEST_HOOK"] = ""
        self.app = self.desktop.launch(env=env, wait=False)
        self.addCleanup(self.app.close)
        if hook:
            self.app.wait_ready()
        else:
            shown = wait_until(lambda: not self.app.running() or self.toolbar_shown(), timeout=30, interval=0.2)
            self.assertTrue(self.app.running(), "the program ended:\n" + self.app.log())
            self.assertTrue(shown, "the toolbar was not shown")
        web = wait_until(lambda: [pid for pid, name, _ in harness.children(self.app.proc.pid)
                                  if name.startswith("WebKitWebProces")])
        self.assertTrue(web, "the program has no web process")
        return port, web

    def toolbar_shown(self):
        """Whether a window of the program named as the toolbar is shown (without the test hook,
        the toolbar page shows it as the last step of its start-up)."""
        shown = self.desktop.xdotool("search", "--onlyvisible", "--pid", self.app.proc.pid, check=False).split()
        return any(self.desktop.xprop(xid, "WM_NAME").strip() == 'WM_NAME(STRING) = "Vellorin"' for xid in shown)

    def page_list(self, port):
        """The engine's page of inspectable pages on `port`, or the error of asking for it."""
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as answer:
                return answer.read().decode(errors="replace")
        except (urllib.error.URLError, OSError) as e:
            return getattr(e, "reason", e)

    def test_without_the_hook_nothing_of_the_engine_listens_and_no_page_is_listed(self):
        for variable in VARIABLES:
            with self.subTest(variable=variable):
                port, web = self.start(variable, hook=False)
                pids = group_pids(self.app.proc.pid)
                self.assertEqual(listening(pids), [("unix", "@" + self.app.instance_name)],
                                 "processes %s" % pids)
                self.assertIsInstance(self.page_list(port), ConnectionRefusedError)
                for pid in web:
                    self.assertIsNone(environment(pid).get(variable.encode()), "web process %d" % pid)
                self.app.close()

    def test_with_the_hook_the_inspector_lists_the_pages(self):
        port, _ = self.start("WEBKIT_INSPECTOR_HTTP_SERVER", hook=True)
        self.assertIn(("tcp", "0100007F:%04X" % port), listening(group_pids(self.app.proc.pid)))
        listed = wait_until(lambda: "vellorin://localhost/toolbar.html" in str(self.page_list(port)))
        self.assertTrue(listed, self.page_list(port))


if __name__ == "__main__":
    unittest.main()
