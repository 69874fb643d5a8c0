"""The interface language across both pages and the tray: the installer's language is taken
over at the first start, and the tray menu is sent in it."""

import functools
import json
import os
import unittest

import harness
from test_tray_shortcuts import TrayItem, registered_item, start_watcher

# The German texts of the tray items, as the toolbar page translates them.
GERMAN = ["Zeichenmodus umschalten", "Werkzeugleiste ein-/ausblenden", "Alle Zeichnungen löschen", "Beenden"]


setUpModule = harness.require_program

# A page that is reloading answers nothing for a moment.
wait_until = functools.partial(harness.wait_until, timeout=20.0, interval=0.1, ignore=(Exception,))


class InstallerLanguage(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.open_desktop(self)
        config = os.path.join(self.desktop.root, "config", "vellorin")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "installer-language"), "w") as f:
            f.write("1031\n")
        self.watcher = start_watcher(self, self.desktop)

    def stored_lang(self, app):
        text = app.eval("toolbar", "return localStorage.getItem('vellorin:settings')")
        return json.loads(text).get("lang") if text else None

    def test_first_start_takes_the_installers_language_into_pages_and_tray(self):
        app = self.desktop.launch()
        self.addCleanup(app.close)
        item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(self.watcher))

        self.assertEqual(wait_until(lambda: self.stored_lang(app)), "de")
        labels = wait_until(lambda: (lambda l: l if l == GERMAN else None)(
            [props.get("label") for _, props in item.menu() if props.get("type") != "separator"]))
        self.assertEqual(labels, GERMAN)

        # Once a language is stored the file is not read again: a new value there changes nothing.
        with open(os.path.join(self.desktop.root, "config", "vellorin", "installer-language"), "w") as f:
            f.write("1036\n")
        app.eval("toolbar", "window.e2eBefore = true; location.reload(); return true")
        # Once the reloaded page has done its start-up, which reads the file when no language is
        # stored, the stored one is still there.
        started = "return !window.e2eBefore && document.body?.dataset.started === '1'"
        self.assertTrue(wait_until(lambda: app.eval("toolbar", started)))
        self.assertEqual(self.stored_lang(app), "de")


if __name__ == "__main__":
    unittest.main()
