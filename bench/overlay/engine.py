#!/usr/bin/env python3
"""Figures of the overlay's drawing in the real program, beside headless Chromium.

Starts the built program (VELLORIN_EXE, else build/vellorin) on a private virtual desktop of
1920 x 1080 (Xvfb, openbox, xcompmgr; tests/e2e/harness.py) with the test hook on, and runs the
drawing scenario of bench/overlay/scenario.js in its overlay page: strokes of eight points sent
as pointer events until the worksheet holds 100, 1,000 and 10,000 of them; at each size one
pointer move forced to the screen, a plain full repaint of everything drawn, and (at the
smallest and largest size) the frame-to-frame times of drawing one move per animation frame;
at the largest size undo, redo, switching worksheets and clearing. The memory of the whole
process tree (PSS) is read when the pages have loaded, after the largest size and after clearing
it. The same scenario then runs in headless Chromium (bench/overlay/run.mjs --scenario), and
both are printed side by side.

    python3 bench/overlay/engine.py [--sizes 100,1000,10000] [--seconds 10] [--no-chromium]
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import Desktop, wait_for_pages  # noqa: E402


# What the worksheets are filled with (scenario.js), as the tables name it.
MIXES = {
    "pen": "pen strokes of 8 points",
    "all": "every tool: per round 4 pen, 2 highlighter, a line, an arrow, a rectangle, an ellipse, "
           "a triangle with its angle labels, a pair of axes, a text, and in every second round a short eraser stroke on an earlier shape; "
           "drawing with each tool in turn",
}


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_mb(pid, field="Pss:"):
    """PSS of the process tree in MB (`field`: a line of smaps_rollup, e.g. Pss_File: for its files' share)."""
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith(field):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024


def run_real(exe, sizes, seconds, mix):
    with open(os.path.join(HERE, "scenario.js")) as f:
        scenario = f.read()
    results = []
    with Desktop(size="1920x1080x24", window_manager=True) as desktop:
        app = desktop.launch(exe=exe)
        try:
            wait_for_pages(app)
            # The overlay starts letting the mouse through: switch drawing on, as the toolbar's pen does.
            app.emit("vellorin://toggle-draw")
            deadline = time.monotonic() + 20
            while app.eval("overlay", "return document.body.classList.contains('pass')"):
                if time.monotonic() > deadline:
                    raise RuntimeError("the overlay did not switch drawing on")
                time.sleep(0.05)
            app.eval("overlay", scenario + "\nreturn true;")
            # Presses on the toolbar's strip of the overlay draw nothing: the scenario keeps out of it.
            bar = app.window("toolbar")
            toolbar = {"x": bar["x"], "y": bar["y"], "w": bar["width"], "h": bar["height"]}
            plan = app.eval("overlay", "return window.__bench.plan(%s, %s, %s, %s)" % (
                json.dumps(sizes), json.dumps(seconds), json.dumps(mix), json.dumps(toolbar)))
            for name, *args in plan:
                if name == "memory":
                    results.append([name, args[0], round(pss_mb(app.proc.pid))])
                    continue
                script = "return await window.__bench[%s](...%s)" % (json.dumps(name), json.dumps(args))
                value = app.eval("overlay", script, timeout=600)
                results.append([name] + args + [value])
        finally:
            app.close()
    return results


def run_chromium(sizes, seconds, mix):
    out = subprocess.run(["node", os.path.join(HERE, "run.mjs"), "--scenario", "--sizes", ",".join(map(str, sizes)),
                          "--seconds", str(seconds), "--mix", mix], cwd=ROOT, check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def worksheet(fill):
    """What a fill left on the worksheet: its shapes, and with the mix what each tool made."""
    if not isinstance(fill, dict):
        return "—"
    text = format(fill["shapes"], ",")
    kinds = fill.get("kinds") or fill.get("made")
    if kinds:
        text += " (%s%s)" % (", ".join("%s %s" % (k, format(v, ",")) for k, v in sorted(kinds.items())),
                             "; %s erased" % format(fill["erased"], ",") if "erased" in fill else "")
    return text


def table(real, chromium, sizes):
    def pick(results, name, *args):
        for r in results or []:
            if r[0] == name and list(r[1:1 + len(args)]) == list(args):
                return r[1 + len(args)]
        return None

    def ms(v):
        return "—" if v is None else ("%.2f ms" % v if v < 10 else "%.0f ms" % v)

    lines = ["| figure | real program | Chromium |", "|---|---:|---:|"]

    def row(label, a, b):
        lines.append("| %s | %s | %s |" % (label, a, b))

    def after(results, n, name):
        """The result of step `name` that follows the fill to n."""
        seen = False
        for r in results or []:
            if r[0] == "fill" and r[1] == n:
                seen = True
            elif seen and r[0] == "fill":
                return None
            elif seen and r[0] == name:
                return r[-1]
        return None

    first_r, first_c = pick(real, "firstStrokes", 10), pick(chromium, "firstStrokes", 10)
    if first_r:
        row("first stroke / tenth stroke (8 points each)", "%s / %s" % (ms(first_r[0]), ms(first_r[-1])),
            "%s / %s" % (ms(first_c[0]), ms(first_c[-1])) if first_c else "—")
    for n in sizes:
        fr, fc = pick(real, "fill", n), pick(chromium, "fill", n)
        row("shapes on the worksheet, %s wanted" % format(n, ","), worksheet(fr), worksheet(fc))
    for n in sizes:
        row("one move forced to the screen, %s shapes" % format(n, ","), ms(after(real, n, "move")),
            ms(after(chromium, n, "move")))
    for n in sizes:
        row("plain full repaint of every stroke, %s shapes" % format(n, ","), ms(after(real, n, "plain")),
            ms(after(chromium, n, "plain")))
    for n in sizes:
        fr, fc = after(real, n, "frames"), after(chromium, n, "frames")
        if fr or fc:
            def frames(f):
                if not f:
                    return "—"
                text = "median %s, p95 %s, worst %s, %d of %d over 50 ms" % (
                    ms(f["median"]), ms(f["p95"]), ms(f["max"]), f["over50"], f["frames"])
                if "scriptMax" in f:
                    text += "; script median %s, worst %s, worst before a gap %s" % (
                        ms(f["scriptMedian"]), ms(f["scriptMax"]), ms(f["scriptInGaps"]))
                return text
            row("frame to frame while drawing, %s shapes" % format(n, ","), frames(fr), frames(fc))
            if (fr or {}).get("byTool") and len(fr["byTool"]) > 1:
                def by_tool(f):
                    if not f or not f.get("byTool"):
                        return "—"
                    return ", ".join("%s %s (%d)" % (k, ms(v["worst"]), v["gaps"]) for k, v in f["byTool"].items())
                row("of it: the longest script of each tool's frames (gaps over 50 ms after one)",
                    by_tool(fr), by_tool(fc))

                def gaps(f):
                    if not f or not f.get("long"):
                        return "—"
                    return ", ".join("%s %d/30: %s (script %s)" % (g["tool"], g["step"] + 1, ms(g["gap"]), ms(g["script"]))
                                     for g in f["long"])
                row("of it: each gap over 50 ms, after which tool's frame (its step of 30) and that frame's script",
                    gaps(fr), gaps(fc))
    big = format(sizes[-1], ",")
    for name, key, label in (("undoRedo", "undo", "undo of one stroke"), ("undoRedo", "redo", "redo of one stroke"),
                             ("switching", "back", "switch back to the full worksheet"),
                             ("switching", "away", "switch to an empty worksheet"),
                             ("clearing", "clear", "clear"), ("clearing", "undoClear", "undo of the clear")):
        vr, vc = pick(real, name), pick(chromium, name)
        mean = key + "Mean"
        row("%s, %s shapes (median; mean)" % (label, big),
            "%s; %s" % (ms(vr[key]), ms(vr[mean])) if vr else "—",
            "%s; %s" % (ms(vc[key]), ms(vc[mean])) if vc else "—")
    cb = pick(chromium, "checkpointBytes")
    if cb is not None:
        row("checkpoint bitmaps held at 1920 x 1080 (budget 24 MiB)", "—", "%.1f MB" % (cb / 2**20))
    for r in real:
        if r[0] == "memory":
            row("memory of the process tree (PSS), %s" % r[1], "%d MB" % r[2], "—")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="100,1000,10000")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--mix", default="pen,all",
                        help="what the worksheets are filled with: pen (pen strokes only), all (every tool); "
                             "a table for each")
    parser.add_argument("--json", action="store_true", help="print the raw results instead of the table")
    a = parser.parse_args()
    sizes = [int(s) for s in a.sizes.split(",")]
    exe = os.environ.get("VELLORIN_EXE") or os.path.join(ROOT, "build", "vellorin")
    if not os.path.exists(exe):
        sys.exit("no program at %s: build it first (cmake --build --preset default)" % exe)
    mixes = a.mix.split(",")
    for mix in mixes:
        if mix not in MIXES:
            sys.exit("unknown mix %r: pen or all" % mix)
    results = {}
    for mix in mixes:
        real = run_real(exe, sizes, a.seconds, mix)
        chromium = None if a.no_chromium else run_chromium(sizes, a.seconds, mix)
        results[mix] = {"real": real, "chromium": chromium}
        if a.json:
            continue
        print("Overlay drawing, 1920 x 1080 at pixel ratio 1, %s: the real program (WebKitGTK) "
              "and headless Chromium, one run" % MIXES[mix])
        print()
        print(table(real, chromium, sizes))
        print(flush=True)
    if a.json:
        print(json.dumps(results))


if __name__ == "__main__":
    main()
