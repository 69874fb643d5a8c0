"""The interface language across both pages and the tray: the installer's language is taken
over at the first start, and the tray menu is sent in it."""

import json
import os
import time
import unittest

from harness import Desktop
from test_tray_shortcuts import TrayItem, registered_item, start_watcher

# The German texts of the tray items, as the toolbar page translates them.
GERMAN = ["Zeichenmodus umschalten", "Werkzeugleiste ein-/ausblenden", "Alle Zeichnungen löschen", "Beenden"]


def setUpModule():
    if not os.environ.get("VELLORIN_EXE"):
        raise unittest.SkipTest("VELLORIN_EXE is not set")


def wait_until(predicate, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # a page that is reloading answers nothing for a moment
            value = None
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class InstallerLanguage(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.desktop.start()
        self.addCleanup(self.desktop.close)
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
        app.eval("toolbar", "location.reload(); return true")
        time.sleep(1.0)
        self.assertEqual(wait_until(lambda: self.stored_lang(app)), "de")


if __name__ == "__main__":
    unittest.main()
