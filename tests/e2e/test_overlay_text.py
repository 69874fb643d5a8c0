"""The text tool in the real overlay: keys typed on the keyboard go into the overlay's editor
element (the web engine's own editing, Enter making new lines), Escape commits the text, and the
lines are painted on the canvas one line box under the other, an empty line left empty, where
the editor showed them on the screen, underline included. Ctrl+Z while typing stays in the
editor and undoes no drawing. The drawings already committed stay on the screen while the editor
is open, its caret blinking and the text growing. Once a text is committed the tools' shortcuts
reach the overlay again, Ctrl+Shift+U too, which the window's input method would take."""

import functools
import json
import subprocess
import unittest

import harness

setUpModule = harness.require_program

wait_until = functools.partial(harness.wait_until, timeout=20.0, interval=0.05, ignore=(harness.HarnessError,))

# A press of the primary button on the overlay's canvas at (x, y), as the pointer gives it.
PRESS = """
const canvas = document.getElementById('canvas');
for (const type of ['pointerdown', 'pointerup']) {
  canvas.dispatchEvent(new PointerEvent(type, {clientX: %d, clientY: %d, button: 0, pointerId: 1,
                                               isPrimary: true, bubbles: true, cancelable: true}));
}
const el = document.getElementById('textinput');
return {hidden: el.hidden, focused: document.activeElement === el};
"""

EDITOR = """
const el = document.getElementById('textinput');
return {hidden: el.hidden, text: el.innerText, focused: document.activeElement === el};
"""

# Inked pixels (any alpha) per band of `step` CSS pixels from y0, over x0..x0+w, on the canvas or
# on the one under it that shows the committed shapes.
BANDS = """
const layers = ['underlay', 'canvas'].map((id) => document.getElementById(id).getContext('2d'));
const r = window.devicePixelRatio || 1;
const [x0, y0, w, step, n] = %s;
const out = [];
for (let i = 0; i < n; i++) {
  const d = layers.map((c) => c.getImageData(Math.round(x0 * r), Math.round((y0 + i * step) * r),
                                             Math.round(w * r), Math.round(step * r)).data);
  let inked = 0;
  for (let k = 3; k < d[0].length; k += 4) if (d[0][k] > 0 || d[1][k] > 0) inked++;
  out.push(inked);
}
return out;
"""


# What the screen shows in a rectangle (the compositor's picture of the root window): the box
# round the bright pixels and the two rows with the most of them, as JSON.
SCREEN_INK = r"""
import json, sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h = map(int, sys.argv[1:5])
pb = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
px, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
xs, ys, rows = [], [], []
for j in range(h):
    count = 0
    for i in range(w):
        k = j * stride + i * n
        if px[k] + px[k + 1] + px[k + 2] > 3 * 128:
            xs.append(i)
            ys.append(j)
            count += 1
    rows.append(count)
top = sorted(sorted(range(h), key=lambda j: -rows[j])[:2])
print(json.dumps(None if not xs else [min(xs), min(ys), max(xs), max(ys)] + top))
"""


# A stroke of the pen, pressed and moved on the overlay's canvas.
STROKE = """
const canvas = document.getElementById('canvas');
const fire = (type, x, y) => canvas.dispatchEvent(
  new PointerEvent(type, {clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true}));
fire('pointerdown', %d, %d);
for (let x = %d; x <= %d; x += 10) fire('pointermove', x, %d);
fire('pointerup', %d, %d);
return true;
"""

# Resolves once the page has run `n` animation frames.
FRAMES = """
await new Promise((done) => {
  let n = %d;
  const frame = () => (--n > 0 ? requestAnimationFrame(frame) : done());
  requestAnimationFrame(frame);
});
return true;
"""

INK = (0xFF, 0x3B, 0x30)  # the default colour of the pen and of the text


def near(a, b, tolerance=8):
    return a is not None and all(abs(p - q) <= tolerance for p, q in zip(a, b))


class TextTool(harness.ProgramTest):
    def setUp(self):
        self.desktop = harness.open_desktop(self, size="1280x800x24", window_manager=True)
        self.app = harness.launch_loaded(self, self.desktop)
        self.app.listen(["toolbar"], ["vellorin://pages"])
        self.app.emit("vellorin://tool", "text")
        self.xid = self.app.window("overlay")["xid"]

    def open_editor(self, x, y):
        """A press with the text tool opens the editor; the overlay window gets the keyboard."""
        state = self.app.eval("overlay", PRESS % (x, y))
        if state["hidden"]:
            # The overlay was in "pass" mode, where a press opens nothing: switch once.
            self.app.emit("vellorin://toggle-draw")
            state = wait_until(lambda: (lambda s: s if not s["hidden"] else None)(
                self.app.eval("overlay", PRESS % (x, y))))
        self.assertTrue(state["focused"], state)
        self.desktop.xdotool("windowfocus", "--sync", self.xid)

    def keys(self, *keys):
        self.desktop.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", 30, text)

    def shape_count(self):
        before = len(self.app.heard("toolbar", "vellorin://pages"))
        self.app.emit("vellorin://pages-sync")
        pages = wait_until(lambda: self.app.heard("toolbar", "vellorin://pages")[before:] or None)
        return pages[-1]["pages"][0]["count"]

    def test_typed_lines_are_committed_on_escape_and_painted_line_box_under_line_box(self):
        self.open_editor(300, 200)
        self.type("Hallo")
        self.keys("Return", "Return")
        self.type("Welt")
        self.keys("Return", "Return")
        editor = wait_until(lambda: (lambda e: e if e["text"].startswith("Hallo\n\nWelt") else None)(
            self.app.eval("overlay", EDITOR)))
        self.assertFalse(editor["hidden"])
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        self.assertEqual(self.app.eval("overlay", EDITOR)["text"], "")
        self.assertEqual(self.shape_count(), 1)
        # Line width 4: a 20 px font in line boxes of 25 px. Ink in the first and third boxes
        # only: the empty line stays empty and the trailing empty lines were dropped.
        bands = self.app.eval("overlay", BANDS % json.dumps([300, 200, 120, 25, 5]))
        self.assertTrue(bands[0] > 0 and bands[2] > 0, bands)
        self.assertEqual([bands[1], bands[3], bands[4]], [0, 0, 0], bands)

    def screen_ink(self, x, y, w, h, taller_than=0):
        """The ink box on the screen once two captures in a row agree (painting has settled) and
        the ink is taller than `taller_than` (all the lines are on the screen, not just the first)."""
        def settled():
            shots = [json.loads(self.desktop.run(["/usr/bin/python3", "-c", SCREEN_INK, str(x), str(y), str(w), str(h)]))
                     for _ in range(2)]
            if shots[0] is None or shots[0] != shots[1] or shots[0][3] - shots[0][1] <= taller_than:
                return None
            return shots[0]
        return wait_until(settled)

    def test_the_painted_text_lands_where_the_editor_showed_it(self):
        self.app.emit("vellorin://color", "#ffffff")
        self.app.emit("vellorin://width", 8)
        self.app.emit("vellorin://text-style", {"bold": False, "italic": False, "underline": True})
        self.open_editor(200, 150)
        self.app.eval("overlay", "document.getElementById('textinput').style.caretColor = 'transparent'; return 1")
        self.type("Hgxy")
        self.keys("Return")
        self.type("Aj")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["text"].startswith("Hgxy\nAj") or None)
        # Two lines of ink: taller than one line box. A busy engine may show the first line alone
        # for a while after the editor's text has both.
        line = self.app.eval("overlay", "return parseFloat(getComputedStyle(document.getElementById('textinput')).lineHeight)")
        in_editor = self.screen_ink(180, 130, 220, 140, taller_than=line)
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        on_canvas = self.screen_ink(180, 130, 220, 140, taller_than=line)
        # The ink box (x0, y0, x1, y1) within a pixel. The canvas draws the underline by its own
        # rule (0.12 of the size plus half its thickness below the baseline), the engine's CSS
        # from the font's own metrics: those rows may lie up to two pixels apart.
        self.assertGreater(in_editor[2], in_editor[0] + 40, in_editor)
        for a, b in zip(in_editor[:4], on_canvas[:4]):
            self.assertLessEqual(abs(a - b), 1, (in_editor, on_canvas))
        for a, b in zip(in_editor[4:], on_canvas[4:]):
            self.assertLessEqual(abs(a - b), 2, (in_editor, on_canvas))

    def test_committed_ink_stays_on_the_screen_while_text_is_typed(self):
        screen = harness.XClient(self.desktop.display)
        self.addCleanup(screen.close)
        on = (500, 300)
        self.app.emit("vellorin://tool", "pen")
        self.app.emit("vellorin://toggle-draw")
        wait_until(lambda: self.app.eval("overlay", "return !document.body.classList.contains('pass')") or None)
        self.app.emit("vellorin://width", 12)
        self.app.eval("overlay", STROKE % (300, 300, 310, 700, 300, 700, 300))
        self.assertTrue(wait_until(lambda: near(screen.pixel(*on), INK) or None),
                        "the stroke does not show: %s" % (screen.pixel(*on),))
        self.app.emit("vellorin://tool", "text")
        self.open_editor(300, 500)

        def inked(x0, y0, w, h):
            return sum(near(screen.pixel(x, y), INK, 40) for x in range(x0, x0 + w, 2) for y in range(y0, y0 + h, 3))

        def watch(what, typed):
            """Reads the screen after every quarter second or so of the page's frames, for about two
            seconds: the stroke, and the typed text once there is one, are on the screen at every
            reading."""
            for _ in range(8):
                self.app.eval("overlay", FRAMES % 15, timeout=30)
                ink = screen.pixel(*on)
                self.assertTrue(near(ink, INK), "%s, the stroke went off the screen: %s" % (what, ink))
                if typed:
                    self.assertGreater(inked(290, 495, 120, 60), 0, "%s, the text went off the screen" % what)

        watch("with the editor open", False)
        self.type("Hallo")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["text"] == "Hallo" or None)
        self.assertTrue(wait_until(lambda: inked(290, 495, 120, 60) > 0 or None), "the typed text does not show")
        watch("after typing", True)
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        self.assertTrue(near(screen.pixel(*on), INK), screen.pixel(*on))

    def test_tab_while_typing_keeps_the_focus_in_the_editor(self):
        # Drawing on with the system-wide shortcut, the editor opened by a real click.
        self.desktop.xdotool("key", "ctrl+shift+d")
        overlay = self.app.window("overlay")["xid"]
        wait_until(lambda: (self.app.eval("overlay", "return !document.body.classList.contains('pass')")
                            and self.desktop.takes_mouse(overlay, (300, 200))))
        self.desktop.xdotool("mousemove", 300, 200, "click", 1)
        self.assertTrue(wait_until(lambda: self.app.eval("overlay", EDITOR)["focused"] or None), "no editor opened")
        self.type("ab")
        self.keys("Tab")
        self.type("cd")
        editor = wait_until(lambda: (lambda e: e if e["text"] == "abcd" else None)(self.app.eval("overlay", EDITOR)))
        self.assertIsNotNone(editor, self.app.eval("overlay", EDITOR))
        self.assertTrue(editor["focused"])
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        self.assertEqual(self.shape_count(), 1)
        # The committed text, opened again by a double click on it, is the whole of it.
        self.desktop.xdotool("mousemove", 305, 210, "click", "--repeat", 2, "--delay", 80, 1)
        again = wait_until(lambda: (lambda e: e if not e["hidden"] else None)(self.app.eval("overlay", EDITOR)))
        self.assertEqual(again["text"], "abcd")

    def test_ctrl_z_while_typing_stays_in_the_editor(self):
        self.open_editor(300, 200)
        self.type("first")
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        self.open_editor(300, 400)
        self.type("abc")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["text"] == "abc" or None)
        self.keys("ctrl+z")
        self.type("d")
        editor = wait_until(lambda: (lambda e: e if e["text"].endswith("d") else None)(
            self.app.eval("overlay", EDITOR)))
        self.assertFalse(editor["hidden"])
        self.assertEqual(self.shape_count(), 1)  # the first text is still there
        self.keys("Escape")
        wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
        self.assertEqual(self.shape_count(), 2)

    def test_the_keys_of_the_tools_reach_the_overlay_after_a_text(self):
        # Once a text has been typed and committed, the keys are the overlay's shortcuts again,
        # Ctrl+Shift+U (the axis tool) as the others; an editor opened afterwards still ends on
        # Escape. Each key given once, as a user gives it.
        self.app.listen(["overlay"], ["vellorin://status"])
        for x, y, text in ((300, 200, "first"), (300, 400, "second")):
            self.open_editor(x, y)
            self.type(text)
            wait_until(lambda: self.app.eval("overlay", EDITOR)["text"] == text or None)
            self.keys("Escape")
            wait_until(lambda: self.app.eval("overlay", EDITOR)["hidden"] or None)
            for key, tool in (("ctrl+shift+u", "axis"), ("ctrl+shift+l", "line"), ("ctrl+shift+u", "axis"),
                              ("ctrl+shift+t", "text")):
                before = len(self.app.heard("overlay", "vellorin://status"))
                self.keys(key)
                self.assertTrue(wait_until(lambda: any(s.get("tool") == tool for s in
                                                       self.app.heard("overlay", "vellorin://status")[before:])),
                                "%s after the text %r did not choose the %s tool" % (key, text, tool))
        self.assertEqual(self.shape_count(), 2)


if __name__ == "__main__":
    unittest.main()
