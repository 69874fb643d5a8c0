"""System-wide shortcuts and the tray of the real program on a virtual desktop.

The shortcuts are key grabs on the X server: xdotool presses them as a keyboard would. The
tray host is a stand-in StatusNotifierWatcher on the desktop's session bus (below): it
records the item that registers, and the test then reads and drives the item and its D-Bus
menu as a tray host does (Activate for a left click, the menu's "clicked" event for a choice).
"""

import ctypes
import functools
import json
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
    """Gives the toolbar page the time to finish its own start, which registers its bindings and
    sends its tray texts, and ends with showing the toolbar; so that a test's own calls come
    after the page's and are not replaced by them."""
    wait_until(lambda: app.window("toolbar")["visible"], timeout=timeout)
    time.sleep(0.2)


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

        # A combination nobody registered, and the same key without Shift, do nothing.
        d.xdotool("key", "ctrl+alt+d", "ctrl+d")
        time.sleep(0.5)
        self.assertEqual(len(seen(app)), 5)

    def test_a_held_combination_acts_once_until_it_is_released(self):
        d = self.desktop
        app = self.launch()
        d.xdotool("keydown", "ctrl+shift+d")
        time.sleep(1.5)  # well past the keyboard's auto-repeat delay
        d.xdotool("keyup", "d")
        d.xdotool("keyup", "ctrl+shift")
        self.assertTrue(wait_until(lambda: len(seen(app)) >= 1))
        time.sleep(0.3)
        self.assertEqual(seen(app), ["vellorin://toggle-draw"])
        d.xdotool("key", "ctrl+shift+d")
        self.assertTrue(wait_until(lambda: len(seen(app)) == 2), seen(app))

    def test_new_bindings_from_the_page_replace_the_defaults(self):
        d = self.desktop
        app = self.launch()
        settle(app)
        bindings = [{"id": "app.toggleDraw", "accel": "alt+F9", "label": "Alt+F9"},
                    {"id": "app.clearAll", "accel": "ctrl++KeyA", "label": "x"}]
        self.assertEqual(app.invoke("toolbar", "set_global_shortcuts", {"bindings": bindings}),
                         {"ok": True, "value": ["app.clearAll"]})
        d.xdotool("key", "ctrl+shift+d", "ctrl+shift+x")
        time.sleep(0.5)
        self.assertEqual(seen(app), [])
        d.xdotool("key", "alt+F9")
        self.assertTrue(wait_until(lambda: seen(app) == ["vellorin://toggle-draw"]), seen(app))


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
        time.sleep(0.5)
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
        time.sleep(0.5)
        self.assertEqual(d.viewable_windows() - before, set())
        # Drawing mode now covers the tray; back to pass mode, so that the next click reaches it.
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
