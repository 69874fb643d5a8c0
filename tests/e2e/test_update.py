"""The update check in the real program: started against a local HTTPS server with a test CA
(the test hook lets the environment name a server on this machine), it finds the newer
version, the toolbar page hears vellorin://update and shows it in the update entry as text,
update_info answers the record, the settings button carries the dot, a real click on it opens
the menu, and a real click on the entry starts xdg-open (a stub first on PATH) with exactly the
download address, leaving no zombie behind. Quitting while a check waits
for the server ends the program with 0 all the same."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "fixtures", "update_server.py")

setUpModule = harness.require_program

wait_until = harness.wait_until
ENTRY = "document.querySelector('#menu .update-btn')"


def read(path):
    """The file's text, or None while it does not exist."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def zombie_children(pid):
    """Children of `pid` that have ended and were not reaped."""
    return [child for child, _, state in harness.children(pid) if state == "Z"]


class UpdateCheck(harness.ProgramTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vellorin-update-")
        self.server = subprocess.Popen([sys.executable, SERVER, self.root, "--hold"], stdout=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop_server)
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("PORT "), line)
        self.host = "127.0.0.1:%d" % int(line.split()[1])

        # The stub handler writes its arguments, one per line, then ends at once.
        self.stub_dir = os.path.join(self.root, "bin")
        os.makedirs(self.stub_dir)
        self.opened = os.path.join(self.root, "opened")
        stub = os.path.join(self.stub_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > %s.tmp\nmv %s.tmp %s\n"
                    % (self.opened, self.opened, self.opened))
        os.chmod(stub, 0o755)

        self.desktop = harness.open_desktop(self)
        self.app = self.desktop.launch(env={
            "VELLORIN_TEST_UPDATE_HOST": self.host,
            "VELLORIN_TEST_UPDATE_CA": os.path.join(self.root, "ca.pem"),
            "NO_PROXY": "127.0.0.1", "no_proxy": "127.0.0.1",
            "PATH": self.stub_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        })
        self.addCleanup(self.app.close)
        harness.wait_for_pages(self.app)

    def stop_server(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()
        subprocess.run(["rm", "-rf", self.root])

    def entry(self):
        return self.app.eval("toolbar", "const e = %s; return e && {hidden: e.hidden, text: e.textContent,"
                                        " html: e.innerHTML, classes: e.className}" % ENTRY)

    def click_on(self, element):
        """Clicks the toolbar's element with the real pointer, once the window has the size the
        page laid out (it grows when a panel opens) and takes the mouse there (the window takes
        it only where its page's frame is on the screen, a moment after the page is ready)."""
        xid = self.app.window("toolbar")["xid"]
        where = ("const r = %s.getBoundingClientRect();"
                 " const right = Math.max(...[...document.querySelectorAll('#grip, #bar, .panel:not([hidden])')]"
                 ".map((e) => e.getBoundingClientRect().right));"
                 " return [r.left + r.width / 2, r.top + r.height / 2, Math.round(right + 12)]" % element)

        def point():
            g = self.desktop.geometry(xid)
            x, y, width = self.app.eval("toolbar", where)
            return (int(g[0] + x), int(g[1] + y)) if abs(g[2] - width) <= 1 else None
        found = wait_until(point)
        self.assertIsNotNone(found, (self.desktop.geometry(xid), self.app.eval("toolbar", where)))
        self.assertTrue(harness.wait_takes_mouse(self.desktop.display, xid, *found), "%s does not take the mouse" % element)
        self.desktop.xdotool("mousemove", *found)
        self.desktop.xdotool("click", 1)

    def test_a_newer_version_reaches_the_page_and_its_entry_opens_the_download(self):
        download = "https://%s/download/vellorin-1.1.0.exe" % self.host

        # The check has started and waits for the server: nothing is known yet.
        self.app.listen(["toolbar"], ["vellorin://update"])
        self.assertEqual(self.app.invoke("toolbar", "update_info"), {"ok": True, "value": None})
        self.assertEqual(self.app.invoke("toolbar", "open_download"), {"ok": False, "error": "no update"})
        self.assertEqual(self.entry(), {"hidden": True, "text": "", "html": "", "classes": "menu-cmd update-btn"})

        with open(os.path.join(self.root, "release"), "w"):
            pass
        heard = wait_until(lambda: self.app.heard("toolbar", "vellorin://update"), timeout=20)
        self.assertEqual(heard, [{"version": "1.1.0", "url": download}])
        self.assertEqual(self.app.invoke("toolbar", "update_info"),
                         {"ok": True, "value": {"version": "1.1.0", "url": download}})
        shown = wait_until(lambda: (lambda e: e if not e["hidden"] else None)(self.entry()))
        self.assertEqual(shown["text"], "↑  New version 1.1.0 — download")

        # The dot on the settings button; a real click opens the menu, one on the entry opens
        # the download.
        settings = "document.querySelector('#bar > button:last-of-type')"
        self.assertIn("has-update", self.app.eval("toolbar", "return %s.className" % settings))
        self.click_on(settings)
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", "return !document.getElementById('menu').hidden")))
        self.click_on(ENTRY)
        opened = wait_until(lambda: read(self.opened), timeout=20)
        self.assertEqual(opened, download + "\n")
        self.assertEqual(wait_until(lambda: not zombie_children(self.app.proc.pid), timeout=20), True,
                         "xdg-open was not reaped")

    def test_quitting_while_a_check_waits_for_the_server_ends_with_zero(self):
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.root, "asked")), timeout=20))
        self.assertEqual(self.app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
