"""Real desktop panels on a test desktop: xfce4-panel and tint2, each a strip along the top or the
bottom edge that reserves its room with a strut (_NET_WM_STRUT_PARTIAL), as users run them.

`start_panel(desktop, kind, edge)` starts one on a started `harness.Desktop` (it ends with the
desktop) and returns a `Panel` once the window manager has taken its strut out of the work area
(or, for a window manager that does not publish a work area, once the strut is set).

Standard library only; /usr/bin/python3.
"""

import ctypes
import os

import harness

# How tall each panel is: an odd height, so that an answer off by a panel cannot pass for another.
XFCE_PANEL_SIZE = 27
TINT2_SIZE = 31

_XFCE_CHANNEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=%(snap)d;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%(size)d"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.2"/>
        <value type="double" value="0.4"/>
        <value type="double" value="0.2"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
"""

_TINT2RC = """# a plain strip in one colour
rounded = 0
border_width = 0
background_color = #336633 100
border_color = #000000 0
panel_background_id = 1
panel_items = :
panel_size = 100%% %(size)d
panel_margin = 0 0
panel_padding = 0 0 0
panel_dock = 0
panel_position = %(edge)s center horizontal
panel_layer = top
panel_monitor = all
autohide = 0
strut_policy = follow_size
panel_window_name = tint2
wm_menu = 0
"""


class Panel:
    """A running panel: its kind, edge, height, the window that reserves its room (`xid`)."""

    def __init__(self, desktop, kind, edge, size, xid, proc):
        self._desktop = desktop
        self.kind = kind
        self.edge = edge
        self.size = size
        self.xid = xid
        self._proc = proc

    def stop(self, timeout=20):
        """Ends the panel, until the window manager has let go of its window."""
        harness._kill_group(self._proc, grace=1.0)
        if not harness.wait_until(lambda: self.xid not in _struts(self._desktop), timeout=timeout, interval=0.2):
            raise harness.HarnessError("the window manager still has the %s's window" % self.kind)

    def __repr__(self):
        return "%s at the %s (%d px)" % (self.kind, self.edge, self.size)


def _struts(desktop):
    """{window id: the 12 values of _NET_WM_STRUT_PARTIAL} of the root window's clients that set one."""
    out = {}
    listing = desktop.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
    ids = [int(v.strip().rstrip(","), 16) for v in listing.split("#", 1)[1].split()] if "#" in listing else []
    for xid in ids:
        text = desktop.xprop(xid, "_NET_WM_STRUT_PARTIAL")
        if "=" in text:
            values = [int(v.strip()) for v in text.split("=", 1)[1].split(",")]
            if len(values) == 12:
                out[xid] = values
    return out


def work_area(desktop):
    """(x, y, w, h) of the first desktop's work area as the window manager publishes it, or None."""
    text = desktop.run(["xprop", "-root", "_NET_WORKAREA"], check=False)
    if "=" not in text:
        return None
    values = [int(v.strip()) for v in text.split("=", 1)[1].split(",")[:4]]
    return tuple(values) if len(values) == 4 else None


def _compositing(desktop):
    """Whether a compositing manager holds the screen's selection."""
    client = harness.XClient(desktop.display)
    try:
        client.x.XGetSelectionOwner.restype = ctypes.c_ulong
        client.x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        return client.x.XGetSelectionOwner(client.dpy, client.atom("_NET_WM_CM_S0")) != 0
    finally:
        client.close()


def start_panel(desktop, kind, edge, timeout=60):
    """Starts the panel `kind` ("xfce4-panel" or "tint2") along `edge` ("top" or "bottom")."""
    if edge not in ("top", "bottom"):
        raise harness.HarnessError("a panel goes along the top or the bottom edge, not %r" % edge)
    # A panel that sees a compositing manager come up starts over (tint2 leaves a window of its
    # first start over its strip, which takes the pointer): it starts once there is one.
    if desktop.compositor and not harness.wait_until(lambda: _compositing(desktop), timeout=timeout, interval=0.1):
        raise harness.HarnessError("no compositing manager came up")
    if kind == "xfce4-panel":
        size = XFCE_PANEL_SIZE
        folder = os.path.join(desktop.env()["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        # 6: the top left corner, 8: the bottom left one; with the full length, the whole edge.
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(_XFCE_CHANNEL % {"snap": 6 if edge == "top" else 8, "size": size})
        proc = desktop._spawn(["xfce4-panel", "--disable-wm-check"], "xfce4-panel")
    elif kind == "tint2":
        size = TINT2_SIZE
        path = os.path.join(desktop.root, "tint2rc-" + edge)
        with open(path, "w") as f:
            f.write(_TINT2RC % {"edge": edge, "size": size})
        proc = desktop._spawn(["tint2", "-c", path], "tint2")
    else:
        raise harness.HarnessError("no such panel: %r" % kind)

    width, height = (int(v) for v in desktop.size.split("x")[:2])
    index = 2 if edge == "top" else 3  # the strut's top or bottom value

    def reserved():
        for xid, values in _struts(desktop).items():
            if values[index] == size:
                return xid
        return None
    xid = harness.wait_until(reserved, timeout=timeout, interval=0.2)
    if not xid:
        with open(os.path.join(desktop.root, kind + ".log"), errors="replace") as f:
            said = f.read()[-2000:]
        raise harness.HarnessError("%s reserved no %d px along the %s edge (%s; struts: %s); it said: %s"
                                   % (kind, size, edge, "running" if proc.poll() is None else "ended: %s" % proc.returncode,
                                      _struts(desktop), said))

    def area_shrunk():
        area = work_area(desktop)
        if area is None:
            return True
        expected = (0, size, width, height - size) if edge == "top" else (0, 0, width, height - size)
        return area == expected
    if not harness.wait_until(area_shrunk, timeout=timeout, interval=0.2):
        raise harness.HarnessError("the work area does not leave out the %s's strut: %s" % (kind, work_area(desktop)))
    return Panel(desktop, kind, edge, size, xid, proc)
