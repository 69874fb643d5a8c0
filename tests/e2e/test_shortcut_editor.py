"""The shortcut editor of the real program, used as a user does: the settings button, the
menu's shortcuts entry and the row of the drawing-mode toggle are clicked with the real
pointer and the new combination is pressed on the keyboard. From then on the new combination
toggles drawing mode wherever the focus is, the old one no longer does, and the tray menu shows
the new accelerator text; Delete on the clear-all row unregisters it and takes its text away."""

import json
import subprocess
import unittest

import harness
from harness import Lines, launch_loaded, open_desktop, wait_until
from test_tray_shortcuts import LISTEN, TrayItem, registered_item, start_watcher

setUpModule = harness.require_program

SETTINGS = "document.querySelector('#bar > button:last-of-type')"
KEYS_ENTRY = "document.querySelector('#menu > .menu-cmd:not(.update-btn):not(.quit-btn)')"
# The row of app.toggleDraw, the 19th command of the registry.
TOGGLE_ROW = "document.querySelectorAll('.keys-panel .keys-row')[18]"
TOGGLE = TOGGLE_ROW + ".querySelector('.keys-accel')"
CLEAR_ROW = "document.querySelectorAll('.keys-panel .keys-row')[19]"
CLEAR = CLEAR_ROW + ".querySelector('.keys-accel')"
LIST = "document.querySelector('.keys-panel .keys-list')"

POINT = """
    const el = %s;
    if (!el || !el.checkVisibility()) return null;
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2, r.right, r.bottom];
"""


class EditorTest(harness.ProgramTest):
    """The program on a desktop with a tray host; the editor reached with the real pointer."""

    def setUp(self):
        self.desktop = open_desktop(self, window_manager=True)
        watcher = start_watcher(self, self.desktop)
        self.app = launch_loaded(self, self.desktop)
        self.item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))
        self.app.eval("toolbar", LISTEN)

    def seen(self):
        return [name for name, _ in self.app.eval("toolbar", "return window.__seen")]

    def click(self, element, button="1"):
        """Clicks the middle of a shown element of the toolbar page (a script expression) with
        the real pointer, once the toolbar window has grown to hold it and takes the mouse there
        (its input shape follows what the page has drawn: until the page's first frame is on
        the window, a press there goes to what lies below)."""
        xid = self.app.window("toolbar")["xid"]

        def point():
            p = self.app.eval("toolbar", POINT % element)
            if not p:
                return None
            x, y, w, h = self.desktop.geometry(xid)
            if w < p[2] or h < p[3]:
                return None
            at = (x + int(p[0]), y + int(p[1]))
            return at if self.desktop.takes_mouse(xid, at) else None
        where = wait_until(point)
        self.assertIsNotNone(where, "%s is not shown in the toolbar window" % element)
        self.desktop.xdotool("mousemove", *where, "click", button)

    def scroll_to(self, element, scroller):
        """Turns the mouse wheel over `scroller` until `element` lies wholly inside it."""
        where = ("const e = %s.getBoundingClientRect(), s = %s.getBoundingClientRect();"
                 " return e.top < s.top ? 'above' : e.bottom > s.bottom ? 'below' : 'inside'" % (element, scroller))

        def scrolled():
            at = self.app.eval("toolbar", where)
            if at == "inside":
                return True
            self.click(scroller, "4" if at == "above" else "5")  # one notch up or down
            return False
        self.assertTrue(wait_until(scrolled), "%s does not scroll into view" % element)

    def tray_shortcut(self, label):
        entries = {props.get("label"): props.get("shortcut") for _, props in self.item.menu()}
        return entries.get(label)

    def toggle_shortcut(self):
        return self.tray_shortcut("Toggle drawing mode")

    def open_row(self, row, button):
        """Opens the editor from the settings menu and clicks a row's button: its capture runs."""
        self.click(SETTINGS)
        self.click(KEYS_ENTRY)
        self.scroll_to(row, LIST)  # the list is taller than it may be
        self.click(button)
        capturing = "return %s.classList.contains('capturing')" % button
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", capturing)), "the row does not capture")
        # The capture takes the keyboard: the click alone does not give it to the toolbar.
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["focused"]), "the capture has no keyboard")


class ShortcutEditor(EditorTest):
    def test_a_combination_pressed_in_the_editor_replaces_the_system_wide_one(self):
        app, d = self.app, self.desktop
        self.assertEqual(self.toggle_shortcut(), [["Control", "Shift", "d"]])
        self.click(SETTINGS)
        self.click(KEYS_ENTRY)
        self.assertEqual(app.eval("toolbar", "return %s.querySelector('.keys-label').textContent" % TOGGLE_ROW),
                         "Toggle drawing modesystem")
        self.open_row(TOGGLE_ROW, TOGGLE)

        # The capture has the keyboard: the keys reach the page.
        d.xdotool("key", "alt+shift+d")
        text = "return %s.textContent" % TOGGLE
        self.assertTrue(wait_until(lambda: app.eval("toolbar", text) == "Alt+Shift+D"), app.eval("toolbar", text))
        self.assertEqual(app.eval("toolbar", "return localStorage.getItem('vellorin:keys')"),
                         '{"app.toggleDraw":"alt+shift+KeyD"}')
        self.assertTrue(wait_until(lambda: self.toggle_shortcut() == [["Alt", "Shift", "d"]]), self.toggle_shortcut())
        self.assertEqual(self.seen(), [])

        # The old combination is free again. The clear-all shortcut, pressed last, marks the end:
        # the host sends the events in the order of the presses.
        d.xdotool("key", "ctrl+shift+d", "alt+shift+d", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: "vellorin://clear-all" in self.seen()), self.seen())
        self.assertEqual(self.seen(), ["vellorin://toggle-draw", "vellorin://clear-all"])
        # And once more, from the overlay, which takes the focus in drawing mode.
        d.xdotool("key", "alt+shift+d")
        self.assertTrue(wait_until(lambda: len(self.seen()) == 3), self.seen())
        self.assertEqual(self.seen()[2], "vellorin://toggle-draw")

        # Delete leaves the clear-all command unbound: unregistered, no accelerator text.
        self.assertEqual(self.tray_shortcut("Clear all drawings"), [["Control", "Shift", "x"]])
        self.open_row(CLEAR_ROW, CLEAR)
        d.xdotool("key", "Delete")
        self.assertTrue(wait_until(lambda: self.tray_shortcut("Clear all drawings") is None),
                        self.tray_shortcut("Clear all drawings"))
        self.assertEqual(app.eval("toolbar", "return %s.textContent" % CLEAR), "—")
        d.xdotool("key", "ctrl+shift+x", "alt+shift+d")
        self.assertTrue(wait_until(lambda: len(self.seen()) == 4), self.seen())
        self.assertEqual(self.seen()[3], "vellorin://toggle-draw")


# The row of tool.pen, the first command of the registry.
PEN_ROW = "document.querySelectorAll('.keys-panel .keys-row')[0]"
PEN = PEN_ROW + ".querySelector('.keys-accel')"
# The row of tool.line, the fifth.
LINE_ROW = "document.querySelectorAll('.keys-panel .keys-row')[4]"
LINE = LINE_ROW + ".querySelector('.keys-accel')"
NOTE = "document.querySelector('.keys-panel .keys-note')"
STORED = "return localStorage.getItem('vellorin:keys')"
# Records the keys that reach the toolbar's page.
KEYS = "window.e2eKeys = []; window.addEventListener('keydown', (e) => window.e2eKeys.push(e.key)); return true"


class KeysAsTheEngineNamesThem(EditorTest):
    """The logo key, AltGr on a German layout and a system-wide combination, pressed on the
    keyboard while the editor captures: a modifier alone is never stored, the logo key is stored
    as `meta` and registered with it, AltGr is refused with a note, and a system-wide combination
    is captured (and shown as taken) without running its action. A drawing made before stays."""

    def setUp(self):
        super().setUp()
        self.app.listen(["toolbar"], ["vellorin://pages"])
        self.app.eval("toolbar", KEYS)
        d = self.desktop
        d.xdotool("key", "ctrl+shift+d")
        drawing = "return !document.body.classList.contains('pass')"
        # The page is in "draw" mode a moment before its window takes the mouse.
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", drawing) and self.desktop.takes_mouse(overlay, (700, 500)),
                                   timeout=10))
        d.xdotool("mousemove", 700, 500, "mousedown", 1)
        for x in range(720, 901, 30):
            d.xdotool("mousemove", x, 520)
        d.xdotool("mouseup", 1)
        # Leaving "draw" mode drops a stroke still being drawn: the toggle comes once it is in.
        self.assertTrue(wait_until(lambda: self.shape_count() == 1, timeout=10), "the stroke was not drawn")
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: not self.app.eval("overlay", drawing), timeout=10))
        self.assertEqual(self.shape_count(), 1)
        self.app.eval("toolbar", "window.__seen.length = 0; return true")  # the two toggles above

    def shape_count(self):
        before = len(self.app.heard("toolbar", "vellorin://pages"))
        self.app.emit("vellorin://pages-sync")
        pages = wait_until(lambda: self.app.heard("toolbar", "vellorin://pages")[before:] or None)
        return pages[-1]["pages"][0]["count"]

    def text(self, element):
        return self.app.eval("toolbar", "return %s.textContent" % element)

    def capturing(self, button):
        return self.app.eval("toolbar", "return %s.classList.contains('capturing')" % button)

    def end_capture(self, button):
        self.desktop.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.capturing(button)), "Escape did not end the capture")

    def registered(self):
        """The accelerator texts of the tray's two items: what the host registered."""
        return self.toggle_shortcut(), self.tray_shortcut("Clear all drawings")

    def test_the_logo_key_alone_is_no_binding_and_with_alt_k_it_is_stored_and_registered_as_meta(self):
        app, d = self.app, self.desktop
        defaults = ([["Control", "Shift", "d"]], [["Control", "Shift", "x"]])
        self.assertEqual(self.registered(), defaults)
        self.open_row(PEN_ROW, PEN)
        d.xdotool("key", "super")
        d.xdotool("keydown", "super", "sleep", "0.3", "keyup", "super")
        self.end_capture(PEN)  # the keys come in order: the logo key's were taken before it
        self.assertIsNone(app.eval("toolbar", STORED))
        self.assertEqual(self.text(PEN), "Ctrl+Shift+P")
        self.assertTrue(wait_until(lambda: self.registered() == defaults), self.registered())

        self.open_row(TOGGLE_ROW, TOGGLE)
        d.xdotool("key", "super+alt+k")
        self.assertTrue(wait_until(lambda: self.text(TOGGLE) == "Alt+Win+K"), self.text(TOGGLE))
        self.assertEqual(app.eval("toolbar", STORED), '{"app.toggleDraw":"alt+meta+KeyK"}')
        self.assertTrue(wait_until(lambda: self.registered() == ([["Alt", "Super", "k"]], defaults[1])),
                        self.registered())
        # Registered with the logo key: Alt+K alone is left to whoever has the focus (here the
        # toolbar's page), the whole combination toggles.
        d.xdotool("key", "alt+k")
        self.assertTrue(wait_until(lambda: "k" in app.eval("toolbar", "return window.e2eKeys")), "Alt+K was taken")
        self.assertEqual(self.seen(), [])
        d.xdotool("key", "super+alt+k")
        self.assertTrue(wait_until(lambda: self.seen() == ["vellorin://toggle-draw"]), self.seen())
        self.assertEqual(self.shape_count(), 1)

        # A binding of the page's own with the logo key matches its press.
        self.app.listen(["toolbar"], ["vellorin://status"])
        self.open_row(LINE_ROW, LINE)
        d.xdotool("key", "super+l")
        self.assertTrue(wait_until(lambda: self.text(LINE) == "Win+L"), self.text(LINE))
        d.xdotool("key", "super+l")
        tool = lambda: [s["tool"] for s in app.heard("toolbar", "vellorin://status")][-1:]
        self.assertTrue(wait_until(lambda: tool() == ["line"]), tool())

    def test_a_system_wide_combination_is_captured_and_runs_nothing(self):
        app, d = self.app, self.desktop
        self.open_row(PEN_ROW, PEN)
        # The host holds no system-wide binding while the capture runs.
        self.assertTrue(wait_until(lambda: self.registered() == (None, None)), self.registered())
        d.xdotool("key", "ctrl+shift+x")
        taken = 'Ctrl+Shift+X is already used by "Clear all drawings".'
        self.assertTrue(wait_until(lambda: self.text(NOTE) == taken), self.text(NOTE))
        self.assertTrue(self.capturing(PEN), "the capture ended (the panel closed)")
        self.assertIsNone(app.eval("toolbar", STORED))
        self.assertEqual(self.seen(), [])
        self.assertEqual(self.shape_count(), 1)
        # Once the capture is over the combinations are the host's again.
        self.end_capture(PEN)
        defaults = ([["Control", "Shift", "d"]], [["Control", "Shift", "x"]])
        self.assertTrue(wait_until(lambda: self.registered() == defaults), self.registered())
        d.xdotool("key", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: self.seen() == ["vellorin://clear-all"]), self.seen())
        self.assertTrue(wait_until(lambda: self.shape_count() == 0, timeout=10))

    def test_altgr_on_a_german_layout_is_refused_with_its_note(self):
        app, d = self.app, self.desktop
        d.run(["setxkbmap", "-layout", "de"])
        self.addCleanup(lambda: d.run(["setxkbmap", "-layout", "us"], check=False))
        self.open_row(PEN_ROW, PEN)
        d.xdotool("key", "ISO_Level3_Shift+q")  # AltGr+Q: "@"
        note = "AltGr cannot be part of a shortcut; use Ctrl, Alt, Shift or Win."
        self.assertTrue(wait_until(lambda: self.text(NOTE) == note), self.text(NOTE))
        self.assertTrue(self.capturing(PEN))
        self.assertIsNone(app.eval("toolbar", STORED))
        # AltGr let go, the capture goes on: Ctrl+Shift+Q is taken.
        d.xdotool("key", "ctrl+shift+q")
        self.assertTrue(wait_until(lambda: self.text(PEN) == "Ctrl+Shift+Q"), self.text(PEN))
        self.assertEqual(app.eval("toolbar", STORED), '{"tool.pen":"ctrl+shift+KeyQ"}')
        defaults = ([["Control", "Shift", "d"]], [["Control", "Shift", "x"]])
        self.assertTrue(wait_until(lambda: self.registered() == defaults), self.registered())
        self.assertEqual(self.seen(), [])
        self.assertEqual(self.shape_count(), 1)


# A window of another program that takes typed text: a GTK entry that prints "window <id>" once
# shown and then "text <JSON of the text>" at each change.
TEXT_WINDOW = r"""
import json
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk

w = Gtk.Window(title="typing")
w.set_default_size(320, 60)
w.move(420, 320)
entry = Gtk.Entry()
w.add(entry)
entry.connect("changed", lambda e: print("text", json.dumps(e.get_text()), flush=True))
w.connect("map-event", lambda *a: GLib.timeout_add(300, lambda: print("window", w.get_window().get_xid(), flush=True) and False) and False)
w.show_all()
Gtk.main()
"""


class StoredBindings(harness.ProgramTest):
    """A stored binding that the editor would never have written (a plain key for clearing
    every drawing, as by hand or from another version): the program uses the default instead,
    says so on its standard error, and the key stays with the program that has the focus."""

    def setUp(self):
        self.desktop = open_desktop(self, window_manager=True)
        first = launch_loaded(self, self.desktop)
        first.eval("toolbar", "localStorage.setItem('vellorin:keys', JSON.stringify({'app.clearAll': 'KeyB'}));"
                              " return true")
        self.assertEqual(first.quit(), 0)
        self.app = launch_loaded(self, self.desktop)
        started = "return document.body.dataset.started === '1'"
        self.assertTrue(wait_until(lambda: self.app.eval("toolbar", started), timeout=20), "the toolbar did not start")
        # The toolbar's registration went to the host before it marked its start; a command of
        # the page after it is answered once the host has handled it.
        self.assertTrue(self.app.invoke("toolbar", "toolbar_space")["ok"])
        self.app.eval("toolbar", LISTEN)
        self.app.listen(["toolbar"], ["vellorin://pages"])

    def shape_count(self):
        before = len(self.app.heard("toolbar", "vellorin://pages"))
        self.app.emit("vellorin://pages-sync")
        pages = wait_until(lambda: self.app.heard("toolbar", "vellorin://pages")[before:] or None)
        return pages[-1]["pages"][0]["count"]

    def seen(self):
        return [name for name, _ in self.app.eval("toolbar", "return window.__seen")]

    def draw_a_stroke(self):
        d = self.desktop
        d.xdotool("key", "ctrl+shift+d")
        drawing = "return !document.body.classList.contains('pass')"
        overlay = self.app.window("overlay")["xid"]
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", drawing) and d.takes_mouse(overlay, (700, 500)),
                                   timeout=10))
        d.xdotool("mousemove", 700, 500, "mousedown", 1)
        for x in range(720, 901, 30):
            d.xdotool("mousemove", x, 520)
        d.xdotool("mouseup", 1)
        self.assertTrue(wait_until(lambda: self.shape_count() == 1, timeout=10), "the stroke was not drawn")
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: not self.app.eval("overlay", drawing), timeout=10))

    def test_a_plain_key_stored_for_clearing_is_not_taken_from_the_desktop(self):
        d = self.desktop
        self.assertIn('the stored shortcut "KeyB" of app.clearAll is not used (a system-wide shortcut must include'
                      ' Ctrl, Alt or Win); its default ctrl+shift+KeyX is used', self.app.log())
        self.draw_a_stroke()
        self.app.eval("toolbar", "window.__seen.length = 0; return true")  # the two toggles above

        proc = subprocess.Popen(["/usr/bin/python3", "-c", TEXT_WINDOW], env=d.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        lines = Lines(proc)
        shown = lines.next("window", timeout=20)
        self.assertIsNotNone(shown, "the text window did not appear")
        d.xdotool("windowactivate", "--sync", shown[1])
        d.xdotool("type", "--delay", "60", "bob")
        texts = []
        while True:
            line = lines.next("text", timeout=10)
            if line is None:
                break
            texts.append(json.loads(line[1]))
            if texts[-1] == "bob":
                break
        self.assertEqual(texts[-1:], ["bob"], "what the window got: %s" % texts)
        self.assertEqual(self.seen(), [])
        self.assertEqual(self.shape_count(), 1)

        # The default in force clears.
        d.xdotool("key", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: self.seen() == ["vellorin://clear-all"]), self.seen())
        self.assertTrue(wait_until(lambda: self.shape_count() == 0, timeout=10))


if __name__ == "__main__":
    unittest.main()
