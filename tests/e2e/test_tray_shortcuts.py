"""System-wide shortcuts and the tray of the real program on a virtual desktop.

The shortcuts are key grabs on the X server: xdotool presses them as a keyboard would. The
tray host is a stand-in StatusNotifierWatcher on the desktop's session bus (below): it
records the item that registers, and the test then reads and drives the item and its D-Bus
menu as a tray host does (Activate for a left click, the menu's "clicked" event for a choice).
"""

import ctypes
import functools
import json
import os
import shutil
import subprocess
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import harness  # noqa: E402
from harness import Lines, launch_loaded, open_desktop  # noqa: E402

WATCHER = r"""
from gi.repository import Gio, GLib

XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
 <signal name="StatusNotifierHostRegistered"/>
</interface></node>'''
items = []
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

def call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        items.append(service)
        print("registered", sender, service, flush=True)
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)

def prop(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)

bus.register_object("/StatusNotifierWatcher", info, call, prop, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: print("lost", flush=True))
GLib.MainLoop().run()
"""

XEMBED_TRAY = r"""
# A minimal XEmbed system tray: takes the tray selection, announces itself and docks every
# icon that asks, side by side; prints "ready" and then "docked <window id>" for each icon.
import ctypes, sys
c_long, c_ulong, c_int, c_uint, c_void_p = ctypes.c_long, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("data", c_long * 5)]

class XEvent(ctypes.Union):
    _fields_ = [("type", c_int), ("xclient", ClientMessage), ("pad", c_long * 24)]

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = c_ulong
x.XDefaultRootWindow.argtypes = [c_void_p]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
x.XCreateSimpleWindow.restype = c_ulong
x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]
x.XMapWindow.argtypes = [c_void_p, c_ulong]
x.XSetSelectionOwner.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong]
x.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, ctypes.POINTER(XEvent)]
x.XNextEvent.argtypes = [c_void_p, ctypes.POINTER(XEvent)]
x.XReparentWindow.argtypes = [c_void_p, c_ulong, c_ulong, c_int, c_int]
x.XResizeWindow.argtypes = [c_void_p, c_ulong, c_uint, c_uint]
x.XFlush.argtypes = [c_void_p]
x.XSync.argtypes = [c_void_p, c_int]

ERROR_HANDLER = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)
ignore_errors = ERROR_HANDLER(lambda d, e: 0)  # an icon window that went away meanwhile
x.XSetErrorHandler(ignore_errors)
dpy = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(dpy)
atom = lambda name: x.XInternAtom(dpy, name.encode(), 0)
tray = x.XCreateSimpleWindow(dpy, root, 400, 0, 240, 32, 0, 0, 0x808080)
x.XMapWindow(dpy, tray)
selection = atom("_NET_SYSTEM_TRAY_S0")
x.XSetSelectionOwner(dpy, selection, tray, 0)

def send(target, window, message_type, data, mask=0):
    ev = XEvent()
    ev.xclient.type = 33
    ev.xclient.window = window
    ev.xclient.message_type = message_type
    ev.xclient.format = 32
    for i, v in enumerate(data):
        ev.xclient.data[i] = v
    x.XSendEvent(dpy, target, 0, mask, ctypes.byref(ev))

send(root, root, atom("MANAGER"), [0, selection, tray, 0, 0], 1 << 17)  # StructureNotifyMask
x.XSync(dpy, 0)
print("ready", tray, flush=True)
opcode, xembed = atom("_NET_SYSTEM_TRAY_OPCODE"), atom("_XEMBED")
docked = 0
ev = XEvent()
while True:
    x.XNextEvent(dpy, ctypes.byref(ev))
    if ev.type == 33 and ev.xclient.message_type == opcode and ev.xclient.data[1] == 0:
        icon = ev.xclient.data[2] & 0xFFFFFFFF
        x.XReparentWindow(dpy, icon, tray, 4 + 28 * docked, 4)
        x.XResizeWindow(dpy, icon, 24, 24)
        x.XMapWindow(dpy, icon)
        send(icon, icon, xembed, [0, 0, 0, tray, 0])  # XEMBED_EMBEDDED_NOTIFY
        x.XSync(dpy, 0)
        docked += 1
        print("docked", icon, flush=True)
"""

EVENTS = ("vellorin://toggle-draw", "vellorin://clear-all")
LISTEN = ("window.__seen = []; for (const name of %s) window.__VELLORIN_SHELL__.addListener(name, "
          "(p) => window.__seen.push([name, p])); return true") % json.dumps(list(EVENTS))
DEFAULTS = [{"id": "app.toggleDraw", "accel": "ctrl+shift+KeyD", "label": "Ctrl+Shift+D"},
            {"id": "app.clearAll", "accel": "ctrl+shift+KeyX", "label": "Ctrl+Shift+X"}]


class KeyHolder:
    """Another X client that holds a key combination, as another program would."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def grab(self, keysym, mods):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(keysym.encode()))
        self.x.XGrabKey(self.dpy, code, mods, self.x.XDefaultRootWindow(self.dpy), 0, 1, 1)
        self.x.XSync(self.dpy, 0)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


class TrayItem:
    """The program's StatusNotifierItem and its D-Bus menu, seen from the tray host."""

    def __init__(self, bus_address, service):
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
        self.service = service
        self.menu_path = self.prop("Menu")

    def _call(self, path, iface, method, args, reply_type=None):
        return self.bus.call_sync(self.service, path, iface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def prop(self, name):
        v = self._call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
        return v.unpack()[0]

    def activate(self):
        self._call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))

    def context_menu(self):
        self._call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", GLib.Variant("(ii)", (10, 10)))

    def menu(self):
        """[(id, properties)] of the menu's entries, in order."""
        revision, layout = self._call(self.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                      GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return [(child[0], child[1]) for child in layout[2]]

    def click(self, item_id):
        self._call(self.menu_path, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


def settle(app, timeout=3.0):
    """Waits until the toolbar page has finished its own start, which registers its bindings and
    sends its tray texts, and ends with showing the toolbar, and the host has done what it asked:
    an answer to a command of the page comes after those. So a test's own calls come after the
    page's and are not replaced by them."""
    wait_until(lambda: app.window("toolbar")["visible"], timeout=timeout)
    wait_until(lambda: app.eval("toolbar", "return document.body.dataset.started === '1'"), timeout=timeout)
    assert app.invoke("toolbar", "test_echo", {"value": 1}) == {"ok": True, "value": 1}


def seen(app):
    return [name for name, _ in app.eval("toolbar", "return window.__seen")]


wait_until = functools.partial(harness.wait_until, timeout=5.0)


class Shortcuts(unittest.TestCase):
    def setUp(self):
        self.desktop = open_desktop(self)

    def launch(self):
        app = launch_loaded(self, self.desktop)
        app.eval("toolbar", LISTEN)
        return app

    def test_the_default_shortcuts_reach_the_pages_also_with_num_lock_and_caps_lock(self):
        d = self.desktop
        app = self.launch()
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://toggle-draw"]), seen(app))
        d.xdotool("key", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: len(seen(app)) == 2), seen(app))
        self.assertEqual(seen(app)[1], "vellorin://clear-all")

        for lock in ("Num_Lock", "Caps_Lock"):
            d.xdotool("key", lock)
            name = lock.split("_")[0]
            self.assertIn("%s Lock: on" % name, " ".join(d.run(["xset", "q"]).split()))
            before = len(seen(app))
            d.xdotool("key", "ctrl+shift+d")
            self.assertTrue(wait_until(lambda: len(seen(app)) == before + 1), (lock, seen(app)))
        d.xdotool("key", "ctrl+shift+d", "Num_Lock", "Caps_Lock")  # both locks on together, then off
        self.assertTrue(wait_until(lambda: len(seen(app)) == 5), seen(app))
        self.assertEqual(set(seen(app)[2:]), {"vellorin://toggle-draw"})

        # A combination nobody registered, and the same key without Shift, do nothing: the
        # registered one after them is the next the page hears.
        d.xdotool("key", "ctrl+alt+d", "ctrl+d", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: len(seen(app)) >= 6), seen(app))
        self.assertEqual(seen(app)[5:], ["vellorin://clear-all"])

    def test_a_held_combination_acts_once_until_it_is_released(self):
        d = self.desktop
        app = self.launch()
        d.xdotool("keydown", "ctrl+shift+d")
        time.sleep(1.5)  # well past the keyboard's auto-repeat delay
        d.xdotool("keyup", "d")
        d.xdotool("keyup", "ctrl+shift")
        self.assertTrue(wait_until(lambda: len(seen(app)) >= 1))
        # Another combination after the release is the next the page hears: the held one acted
        # once.
        d.xdotool("key", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: len(seen(app)) >= 2), seen(app))
        self.assertEqual(seen(app), ["vellorin://toggle-draw", "vellorin://clear-all"])

    def test_new_bindings_from_the_page_replace_the_defaults(self):
        d = self.desktop
        app = self.launch()
        settle(app)
        bindings = [{"id": "app.toggleDraw", "accel": "alt+F9", "label": "Alt+F9"},
                    {"id": "app.clearAll", "accel": "ctrl++KeyA", "label": "x"}]
        self.assertEqual(app.invoke("toolbar", "set_global_shortcuts", {"bindings": bindings}),
                         {"ok": True, "value": ["app.clearAll"]})
        # The old combinations do nothing: the new one after them is the first the page hears.
        d.xdotool("key", "ctrl+shift+d", "ctrl+shift+x", "alt+F9")
        self.assertTrue(wait_until(lambda: seen(app)), seen(app))
        self.assertEqual(seen(app), ["vellorin://toggle-draw"])


class HeldElsewhere(unittest.TestCase):
    def test_a_combination_another_program_holds_fails_and_start_up_completes(self):
        d = open_desktop(self)
        watcher = start_watcher(self, d)
        holder = KeyHolder(d.display)
        self.addCleanup(holder.close)
        holder.grab("d", 0x4 | 0x1)  # Control, Shift

        app = launch_loaded(self, d)
        self.assertTrue(app.window("overlay")["visible"])
        settle(app)
        app.eval("toolbar", LISTEN)
        self.assertEqual(app.invoke("toolbar", "set_global_shortcuts", {"bindings": DEFAULTS}),
                         {"ok": True, "value": ["app.toggleDraw"]})
        d.xdotool("key", "ctrl+shift+x")
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://clear-all"]), seen(app))

        # The tray item of the refused action shows no accelerator text.
        item = TrayItem(d.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))
        shortcuts = {props.get("label"): props.get("shortcut") for _, props in item.menu()}
        self.assertIsNone(shortcuts["Toggle drawing mode"])
        self.assertEqual(shortcuts["Clear all drawings"], [["Control", "Shift", "x"]])


def start_watcher(test, desktop):
    proc = subprocess.Popen(["/usr/bin/python3", "-c", WATCHER], env=desktop.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    test.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
    lines = Lines(proc)
    test.assertIsNotNone(lines.next("ready"), "the tray host did not start")
    return lines


def registered_item(lines):
    registered = lines.next("registered", timeout=15)
    if registered is None:
        raise AssertionError("no tray item registered")
    sender, service = registered[1], registered[2]
    return sender if service.startswith("/") else service


class Tray(unittest.TestCase):
    def setUp(self):
        self.desktop = open_desktop(self)
        watcher = start_watcher(self, self.desktop)
        self.app = launch_loaded(self, self.desktop)
        self.app.eval("toolbar", LISTEN)
        self.item = TrayItem(self.desktop.env()["DBUS_SESSION_BUS_ADDRESS"], registered_item(watcher))

    def test_the_item_and_its_menu(self):
        item = self.item
        self.assertEqual(item.prop("Id"), "vellorin")
        self.assertEqual(item.prop("Status"), "Active")
        self.assertEqual(item.prop("ToolTip")[2], "Vellorin")
        self.assertFalse(item.prop("ItemIsMenu"))
        (width, height, pixels), = item.prop("IconPixmap")
        self.assertEqual(len(pixels), width * height * 4)
        self.assertGreater(width, 0)

        entries = [(props.get("type"), props.get("label"), props.get("shortcut")) for _, props in item.menu()]
        self.assertEqual(entries, [
            (None, "Toggle drawing mode", [["Control", "Shift", "d"]]),
            (None, "Show/hide toolbar", None),
            (None, "Clear all drawings", [["Control", "Shift", "x"]]),
            ("separator", None, None),
            (None, "Quit", None),
        ])

    def test_the_menu_follows_new_texts_and_bindings(self):
        app, item = self.app, self.item
        settle(app)
        labels = {"toggle": "Zeichen_modus", "toolbar": "B", "clear": "C", "quit": "D"}
        self.assertEqual(app.invoke("toolbar", "set_menu_labels", {"labels": labels}), {"ok": True, "value": None})
        self.assertEqual(app.invoke("toolbar", "set_global_shortcuts", {"bindings": []}), {"ok": True, "value": []})
        entries = [(props.get("label"), props.get("shortcut")) for _, props in item.menu()]
        # "_" is doubled so that the tray host shows it instead of making a mnemonic.
        self.assertEqual(entries, [("Zeichen__modus", None), ("B", None), ("C", None), (None, None), ("D", None)])

    def test_a_left_click_toggles_drawing_mode_and_opens_no_menu(self):
        before = self.desktop.viewable_windows()
        self.item.activate()
        self.assertTrue(wait_until(lambda: seen(self.app) == ["vellorin://toggle-draw"]), seen(self.app))
        # A menu would be on its way to the X server by the end of the click's handling: after a
        # later command's answer it is there.
        self.assertEqual(self.app.invoke("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
        self.assertEqual(self.desktop.viewable_windows() - before, set())

        # A host that draws no menus of its own asks the item to open it: the menu appears.
        self.item.context_menu()
        self.assertTrue(wait_until(lambda: self.desktop.viewable_windows() - before != set()))
        self.assertEqual(seen(self.app), ["vellorin://toggle-draw"])
        self.desktop.xdotool("key", "Escape")

    def test_menu_choices(self):
        ids = {props.get("label"): i for i, props in self.item.menu()}
        self.item.click(ids["Toggle drawing mode"])
        self.item.click(ids["Clear all drawings"])
        self.assertTrue(wait_until(lambda: seen(self.app) == list(EVENTS)), seen(self.app))

        settle(self.app)
        shown = self.app.window("toolbar")["visible"]
        self.item.click(ids["Show/hide toolbar"])
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"] != shown))
        self.item.click(ids["Show/hide toolbar"])
        self.assertTrue(wait_until(lambda: self.app.window("toolbar")["visible"] == shown))

        try:
            self.item.click(ids["Quit"])
        except GLib.Error:
            pass  # the process may end before the answer is read
        self.assertEqual(self.app.wait(10), 0)


PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class XfcePanel:
    """xfce4-panel as the desktop's tray host: one panel in the screen's top-left corner that
    holds only its status tray. The tray is the StatusNotifierWatcher, and it draws an item's
    D-Bus menu itself (a menu of its own process, opened by a right click on the icon)."""

    def __init__(self, test, desktop):
        self.desktop = desktop
        # The program's windows, which no window manager manages either: no menus of the panel.
        self.program_windows = set()
        folder = os.path.join(desktop.root, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        desktop._spawn(["xfce4-panel", "--disable-wm-check"], "xfce4-panel")
        self.screen = harness.XClient(desktop.display)
        test.addCleanup(self.screen.close)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            desktop.env()["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        test.addCleanup(self.bus.close_sync, None)
        # A program that starts before the tray takes the watcher's name finds no watcher and
        # shows its icon in the XEmbed tray instead: on a busy machine the panel comes up late.
        if not harness.wait_until(self.watcher_up, timeout=60):
            raise AssertionError("the panel's tray did not take the watcher's name")

    def watcher_up(self):
        v = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)), GLib.VariantType("(b)"),
                               Gio.DBusCallFlags.NONE, 5000, None)
        return v.unpack()[0]

    def items(self):
        """The items registered with the panel's watcher ("bus name/path")."""
        try:
            v = self.bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return []  # the panel is not up yet
        return list(v.unpack()[0])

    def window(self):
        ids = self.desktop.xdotool("search", "--onlyvisible", "--class", "xfce4-panel", check=False).split()
        return int(ids[0]) if ids else None

    def wait_for_item(self):
        """The item's bus name, once the panel shows its icon; then the icon's centre is known."""
        registered = harness.wait_until(self.items, timeout=30)
        self.service = registered[0].split("/", 1)[0] if registered else None
        if not self.service:
            raise AssertionError("no item registered with the panel")
        # The panel is as long as its content: it grows when the icon comes.
        def icon_shown():
            xid = self.window()
            return xid is not None and self.desktop.geometry(xid)[2] >= 24 and self.desktop.geometry(xid)
        geometry = harness.wait_until(icon_shown, timeout=15)
        if not geometry:
            raise AssertionError("the panel shows no icon")
        x, y, w, h = geometry
        self.icon = (x + w // 2, y + h // 2)
        return self.service

    def _menu_windows(self):
        """The popups of a menu's size on the screen."""
        return [(x, y, w, h) for xid, x, y, w, h, popup in self.screen.viewable_children()
                if popup and xid not in self.program_windows and x >= 0 and y >= 0 and w > 40 and h > 40]

    def open_menu(self):
        """Right-clicks the icon; the menu the panel opens, once it is drawn (DrawnMenu)."""
        if not harness.wait_until(lambda: not self._menu_windows(), timeout=10):
            raise AssertionError("a menu is open already: %r" % self._menu_windows())
        self.desktop.xdotool("mousemove", *self.icon, "click", 3)
        shown = harness.wait_until(self._menu_windows, timeout=10)
        if len(shown or []) != 1:
            raise AssertionError("the panel opened no menu: %r" % (shown,))
        # The panel may give the popup its final size after mapping it: the picture is read
        # once two readings of the window, where it is then, agree.
        last = None
        def drawn():
            nonlocal last
            now = self._menu_windows()
            if len(now) != 1:
                return False
            try:
                picture = self.screen.region(*now[0])
            except (IndexError, harness.HarnessError):
                return False  # not wholly on the screen yet: the panel is still placing it
            previous, last = last, (now[0], picture)
            return previous == last
        if not harness.wait_until(drawn, timeout=5, interval=0.2):
            raise AssertionError("the menu did not settle: %r" % (self._menu_windows(),))
        return DrawnMenu(last[1])

    def close_menu(self):
        self.desktop.xdotool("key", "Escape")
        if not harness.wait_until(lambda: not self._menu_windows(), timeout=10):
            raise AssertionError("the menu stays open")

    def choose(self, keys):
        """Opens the menu and chooses an entry with the keyboard, as a user may."""
        self.open_menu()
        self.desktop.xdotool("key", *keys, "Return")


class DrawnMenu:
    """A menu as the screen shows it: its entries are the bands of rows that hold text, and an
    entry shows a shortcut text when it has ink to the right of where its label ends."""

    def __init__(self, rows):
        self.rows = rows
        self.width = len(rows[0])
        counts = {}
        for row in rows:
            for c in row:
                counts[c] = counts.get(c, 0) + 1
        self.background = max(counts, key=counts.get)

    def ink(self, x, y):
        return max(abs(a - b) for a, b in zip(self.rows[y][x], self.background)) > 60

    def entries(self, width):
        """(top, bottom) of each entry with text, as its first `width` columns show it; the
        separator (a line of a pixel or two) is none."""
        bands, start = [], None
        for y in range(len(self.rows) + 1):
            inked = y < len(self.rows) and any(self.ink(x, y) for x in range(4, min(width, self.width) - 4))
            if inked and start is None:
                start = y
            elif not inked and start is not None:
                if y - start >= 4:
                    bands.append((start, y))
                start = None
        return bands

    def last_ink(self, band, right_margin=4):
        """The rightmost column with ink in an entry (the menu's frame left out)."""
        top, bottom = band
        for x in range(self.width - right_margin - 1, -1, -1):
            if any(self.ink(x, y) for y in range(top, bottom)):
                return x
        return -1

    def shortcut(self, band, label_end):
        """The ink of an entry right of `label_end` as rows of booleans, cut to its bounding box;
        None when there is none."""
        top, bottom = band
        columns = [x for x in range(label_end + 6, self.width - 4)
                   if any(self.ink(x, y) for y in range(top, bottom))]
        if not columns:
            return None
        return tuple(tuple(self.ink(x, y) for x in range(columns[0], columns[-1] + 1)) for y in range(top, bottom))


@unittest.skipUnless(shutil.which("xfce4-panel"), "xfce4-panel is not installed")
class XfcePanelTray(unittest.TestCase):
    """The real tray host of the Xfce desktop, which keeps an item's shortcut text for as long as
    the item's id stays the same: every change of the shortcuts must reach the menu it draws."""

    def test_the_drawn_menu_carries_each_new_set_of_shortcut_texts_and_its_entries_act(self):
        d = open_desktop(self, window_manager="openbox")
        panel = XfcePanel(self, d)
        app = launch_loaded(self, d)
        panel.program_windows = {app.window(label)["xid"] for label in ("overlay", "toolbar")}
        app.eval("toolbar", LISTEN)
        settle(app)
        item = TrayItem(d.env()["DBUS_SESSION_BUS_ADDRESS"], panel.wait_for_item())

        def register(bindings):
            ids_before = {i for i, _ in item.menu()}
            self.assertEqual(app.invoke("toolbar", "set_global_shortcuts", {"bindings": bindings}),
                             {"ok": True, "value": []})
            # The layout the panel fetches: new ids for every entry, the new shortcuts in it.
            entries = item.menu()
            self.assertFalse(ids_before & {i for i, _ in entries})
            return [props.get("shortcut") for _, props in entries]

        def menu_after_change(previous):
            """The menu once the panel has taken the change. It fetches the layout by itself and
            rebuilds its menu, and a menu opened meanwhile may show a state between the two (once
            an entry more and no room for shortcut texts): taken is when two menus opened one
            after the other look the same and differ from the one before the change."""
            readings = []
            def changed():
                readings.append(panel.open_menu())
                panel.close_menu()
                return (len(readings) >= 2 and readings[-1].rows != previous.rows
                        and readings[-1].rows == readings[-2].rows)
            harness.wait_until(changed, timeout=15, interval=0.3)
            return readings[-1]

        defaults = panel.open_menu()  # the page's own registration: Ctrl+Shift+D, Ctrl+Shift+X
        panel.close_menu()

        self.assertEqual(register([]), [None] * 5)
        none = menu_after_change(defaults)
        self.assertLess(none.width, defaults.width, "the menu still makes room for shortcut texts")
        bands = none.entries(none.width)
        self.assertEqual(len(bands), 4, bands)  # toggle, toolbar, clear, quit
        self.assertEqual(defaults.entries(none.width), bands)
        label_ends = [none.last_ink(b) for b in bands]
        self.assertEqual([defaults.shortcut(b, end) is not None for b, end in zip(bands, label_ends)],
                         [True, False, True, False])

        other = [{"id": "app.toggleDraw", "accel": "alt+shift+KeyK", "label": "Alt+Shift+K"}]
        self.assertEqual(register(other), [[["Alt", "Shift", "k"]], None, None, None, None])
        changed = menu_after_change(none)
        self.assertEqual(changed.entries(none.width), bands)
        shown = [changed.shortcut(b, end) for b, end in zip(bands, label_ends)]
        self.assertEqual([s is not None for s in shown], [True, False, False, False])
        self.assertNotEqual(shown[0], defaults.shortcut(bands[0], label_ends[0]))

        self.assertEqual(register(DEFAULTS), [[["Control", "Shift", "d"]], None, [["Control", "Shift", "x"]], None, None])
        back = menu_after_change(changed)
        self.assertEqual(back.rows, defaults.rows)

        # A left click on the icon toggles drawing mode and opens no menu.
        in_pass = "return document.body.classList.contains('pass')"
        d.xdotool("mousemove", *panel.icon, "click", 1)
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://toggle-draw"]), seen(app))
        self.assertTrue(wait_until(lambda: not app.eval("overlay", in_pass)), "the click did not start drawing")
        time.sleep(0.5)
        self.assertEqual(panel._menu_windows(), [])
        app.emit("vellorin://toggle-draw")  # back to "pass" (the icon's own click: the test below)
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)))
        app.eval("toolbar", "window.__seen.length = 0; return true")

        # The entries of the menu drawn under the new ids act.
        panel.choose(["Down"])
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://toggle-draw"]), seen(app))
        # Back to pass mode, so that the choices below start from there.
        self.assertTrue(wait_until(lambda: not app.eval("overlay", in_pass)), "the choice did not start drawing")
        app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)))
        panel.choose(["Down"] * 3)
        self.assertTrue(wait_until(lambda: seen(app)[-1:] == ["vellorin://clear-all"]), seen(app))
        shown_before = app.window("toolbar")["visible"]
        panel.choose(["Down"] * 2)
        self.assertTrue(wait_until(lambda: app.window("toolbar")["visible"] != shown_before))
        panel.choose(["Up"])
        self.assertEqual(app.wait(10), 0)


    def test_the_icon_switches_drawing_off_again_and_its_clicks_leave_no_ink(self):
        # Drawing mode takes the mouse everywhere but in the room the panel reserves: the clicks
        # on the icon go to the panel, and the drawings still show over it. Under openbox and
        # under Xfce's own window manager (which makes the overlay the monitor's fullscreen window).
        for wm in ("openbox", "xfwm4"):
            with self.subTest(window_manager=wm):
                self.icon_switches_drawing_off_again(wm)

    def icon_switches_drawing_off_again(self, wm):
        d = open_desktop(self, window_manager=wm)
        panel = XfcePanel(self, d)
        app = launch_loaded(self, d)
        app.eval("toolbar", LISTEN)
        settle(app)
        panel.wait_for_item()
        in_pass = "return document.body.classList.contains('pass')"
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)))
        app.eval("overlay", "window.e2ePresses = []; addEventListener('pointerdown', "
                            "(e) => e2ePresses.push([e.clientX, e.clientY]), true); return true")
        overlay = app.window("overlay")["xid"]
        panel.program_windows = {overlay, app.window("toolbar")["xid"]}
        screen = harness.XClient(d.display)
        self.addCleanup(screen.close)

        d.xdotool("mousemove", *panel.icon, "click", 1)
        self.assertTrue(wait_until(lambda: not app.eval("overlay", in_pass)), "the click did not start drawing")
        # Once the overlay takes the mouse (away from the panel), the icon is still the panel's.
        self.assertTrue(wait_until(lambda: screen.takes_mouse_at(overlay, 600, 500), timeout=10))
        self.assertFalse(screen.takes_mouse_at(overlay, *panel.icon), "the overlay takes the clicks on the icon")
        # A right click opens the panel's menu of the icon, also while drawing. (Under xfwm4 the
        # test finds no menu that the panel opens, drawing or not: it looks under openbox only.)
        if wm == "openbox":
            panel.open_menu()
            panel.close_menu()
        self.assertFalse(app.eval("overlay", in_pass))
        d.xdotool("mousemove", *panel.icon, "click", 1)
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)), "the second click did not stop drawing")
        self.assertEqual(seen(app), ["vellorin://toggle-draw"] * 2)
        self.assertEqual(app.eval("overlay", "return e2ePresses"), [])
        x, y = panel.icon
        ink = app.eval("overlay", """
            const d = document.getElementById('canvas').getContext('2d').getImageData(%d, %d, 21, 21).data;
            let n = 0;
            for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
            return n;
        """ % (x - 10, y - 10))
        self.assertEqual(ink, 0, "the clicks left ink at the icon")
        # What is drawn over the panel shows there: a stroke through the icon.
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: not app.eval("overlay", in_pass)))
        app.eval("overlay", """
            const canvas = document.getElementById('canvas');
            const fire = (type, x) => canvas.dispatchEvent(
              new PointerEvent(type, {clientX: x, clientY: %d, button: 0, pointerId: 1, bubbles: true}));
            fire('pointerdown', 2);
            for (let x = 12; x <= 400; x += 10) fire('pointermove', x);
            fire('pointerup', 400);
            return true;
        """ % y)
        red = lambda: screen.pixel(x, y)[0] > 200 and max(screen.pixel(x, y)[1:]) < 100  # noqa: E731
        self.assertTrue(wait_until(red), "the stroke does not show over the icon: %s" % (screen.pixel(x, y),))


class XEmbedTray(unittest.TestCase):
    def test_left_click_toggles_right_click_opens_the_menu_and_quit_ends_the_program(self):
        d = open_desktop(self)
        tray = subprocess.Popen(["/usr/bin/python3", "-c", XEMBED_TRAY], env=d.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (tray.kill(), tray.wait(), tray.stdout.close()))
        lines = Lines(tray)
        self.assertIsNotNone(lines.next("ready"), "the tray did not start")
        app = launch_loaded(self, d)
        app.eval("toolbar", LISTEN)
        docked = lines.next("docked")
        self.assertIsNotNone(docked, "no icon docked in the tray")
        icon = int(docked[1])
        self.assertTrue(wait_until(lambda: d.map_state(icon) == "IsViewable"))
        x, y, w, h = d.geometry(icon)

        before = d.viewable_windows()
        d.xdotool("mousemove", x + w // 2, y + h // 2, "click", 1)
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://toggle-draw"]), seen(app))
        # A menu would be on its way to the X server by the end of the click's handling: after a
        # later command's answer it is there.
        self.assertEqual(app.invoke("toolbar", "test_echo", {"value": 1}), {"ok": True, "value": 1})
        self.assertEqual(d.viewable_windows() - before, set())
        # Drawing mode now covers this tray (it reserves no room along an edge); back to pass
        # mode, so that the next click reaches it.
        in_pass = "return document.body.classList.contains('pass')"
        self.assertTrue(wait_until(lambda: not app.eval("overlay", in_pass)), "the click did not start drawing")
        app.emit("vellorin://toggle-draw")
        self.assertTrue(wait_until(lambda: app.eval("overlay", in_pass)))

        d.xdotool("click", 3)
        self.assertTrue(wait_until(lambda: d.viewable_windows() - before != set()), "no menu opened")
        self.assertEqual(seen(app), ["vellorin://toggle-draw"] * 2)
        d.xdotool("key", "Up", "Return")  # the last item: quit
        self.assertEqual(app.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
