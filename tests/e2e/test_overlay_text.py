"""The text tool in the real overlay: keys typed on the keyboard go into the overlay's editor
element (the web engine's own editing, Enter making new lines), Escape commits the text, and the
lines are painted on the canvas one line box under the other, an empty line left empty. Ctrl+Z
while typing stays in the editor and undoes no drawing."""

import functools
import json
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

# Inked canvas rows (any alpha) per band of `step` CSS pixels from y0, over x0..x0+w.
BANDS = """
const c = document.getElementById('canvas');
const r = window.devicePixelRatio || 1;
const [x0, y0, w, step, n] = %s;
const out = [];
for (let i = 0; i < n; i++) {
  const d = c.getContext('2d').getImageData(Math.round(x0 * r), Math.round((y0 + i * step) * r),
                                            Math.round(w * r), Math.round(step * r)).data;
  let inked = 0;
  for (let k = 3; k < d.length; k += 4) if (d[k] > 0) inked++;
  out.push(inked);
}
return out;
"""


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


if __name__ == "__main__":
    unittest.main()
