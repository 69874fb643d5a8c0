"""The shortcut editor of the real program, used as a user does: the settings button, the
menu's shortcuts entry and the row of the drawing-mode toggle are clicked with the real
pointer and the new combination is pressed on the keyboard. From then on the new combination
toggles drawing mode wherever the focus is, the old one no longer does, and the tray menu shows
the new accelerator text; Delete on the clear-all row unregisters it and takes its text away."""

import unittest

import harness
from harness import launch_loaded, open_desktop, wait_until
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


class ShortcutEditor(harness.ProgramTest):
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
        the real pointer, once the toolbar window has grown to hold it."""
        xid = self.app.window("toolbar")["xid"]

        def point():
            p = self.app.eval("toolbar", POINT % element)
            if not p:
                return None
            x, y, w, h = self.desktop.geometry(xid)
            return (int(x + p[0]), int(y + p[1])) if w >= p[2] and h >= p[3] else None
        where = wait_until(point)
        self.assertIsNotNone(where, "%s is not shown in the toolbar window" % element)
        self.desktop.xdotool("mousemove", *where, "click", button)

    def scroll_to(self, element, scroller):
        """Turns the mouse wheel over `scroller` until `element` lies wholly inside it."""
        inside = ("const e = %s.getBoundingClientRect(), s = %s.getBoundingClientRect();"
                  " return e.top >= s.top && e.bottom <= s.bottom" % (element, scroller))

        def scrolled():
            if self.app.eval("toolbar", inside):
                return True
            self.click(scroller, "5")  # one notch down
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

    def test_a_combination_pressed_in_the_editor_replaces_the_system_wide_one(self):
        app, d = self.app, self.desktop
        self.assertEqual(self.toggle_shortcut(), [["Control", "Shift", "d"]])
        self.click(SETTINGS)
        self.click(KEYS_ENTRY)
        self.assertEqual(app.eval("toolbar", "return %s.querySelector('.keys-label').textContent" % TOGGLE_ROW),
                         "Toggle drawing modesystem")
        self.open_row(TOGGLE_ROW, TOGGLE)

        # The toolbar window has the keyboard focus after the click: the keys reach the page.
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


if __name__ == "__main__":
    unittest.main()
