#!/usr/bin/env python3
"""The figures of the real program on this machine, each beside its baseline from the same run.

    scripts/bench.sh [--runs N] [--only pages,png,start,bridge,strokes,capture,lens,ink,drawing]

(scripts/bench.sh builds what is needed and calls this file with --build.)

Every figure is a median over several runs; where it has a baseline, the baseline runs in the
same session, interleaved with the program. The ratio shown is the median of the ratios of each
program run to the baseline run beside it, which cancels most of a shared machine's changing
load; it is what to track (absolute times move with the machine). Nothing here asserts: the
table says where an aim is met.

The program is started and driven as the desktop tests do it (tests/e2e/harness.py: Xvfb with
xcompmgr, the test hook); the baseline (bench/baseline) is a bare GTK + WebKitGTK program of two
related transparent views on a custom scheme that runs one script in its second page once it
has loaded.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from harness import Desktop, HarnessError, Lines, _kill_group, wait_until  # noqa: E402
from overlay.engine import descendants, pss_mb  # noqa: E402  (the process tree's PSS in MB)

SCREEN = "1920x1080x24"

# ---- scripts that run in a page (bodies of async functions) ----

# When the page's load event ended, in milliseconds of the wall clock (the page's time origin is
# the wall-clock time its navigation started; the page clock ticks in whole milliseconds).
LOADED = """
const ended = () => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0;
for (let i = 0; i < 500 && !ended(); i++) await new Promise((r) => setTimeout(r, 10));
if (!ended()) return null;
return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd;
"""

# The toolbar's start-up mark: the page marks the end of its start-up (after show_toolbar) as the
# performance mark `started`. The baseline shows its windows at once, so its figure ends when its
# second page has loaded.
STARTED = """
const started = () => performance.getEntriesByName('started', 'mark')[0];
for (let i = 0; i < 500 && !started(); i++) await new Promise((r) => setTimeout(r, 10));
return started() ? performance.timeOrigin + started().startTime : null;
"""
TOOLBAR_MARK_NAME = "toolbar page's start-up finished (baseline: second page loaded)"

# Round trips of one command, one after the other; `send()` is defined before this runs. The page
# clock ticks in whole milliseconds, too coarse to time one call, so the calls are counted in
# windows of WINDOW_MS ticks, each begun on a tick: n calls that end the first time the clock
# reads the window's end took WINDOW_MS plus half a call on average, so one took
# WINDOW_MS / (n - 0.5). The median of those estimates over at least CALLS calls.
ROUND_TRIPS = """
const windowMs = %d, calls = %d, estimates = [];
for (let i = 0; i < 50; i++) await send();
let done = 0;
while (done < calls) {
  const edge = performance.now();
  let start;
  while ((start = performance.now()) === edge);
  let n = 0;
  while (performance.now() < start + windowMs) {
    await send();
    n++;
  }
  done += n;
  estimates.push(windowMs / (n - 0.5));
}
estimates.sort((a, b) => a - b);
const m = estimates.length;
return {calls: done, ms: m %% 2 ? estimates[(m - 1) / 2] : (estimates[m / 2 - 1] + estimates[m / 2]) / 2};
"""
WINDOW_MS, CALLS = 5, 1000

OURS_SEND = "const send = () => window.__VELLORIN_SHELL__.invoke('test_echo', '{\"value\":1}');"
BASELINE_SEND = ("const channel = window.webkit.messageHandlers.bench;"
                 " const send = () => channel.postMessage({cmd: 'test_echo', args: '{\"value\":1}'});")

# Strokes drawn into the overlay as the pointer draws them: a press, moves, a release, each
# an event on the canvas. `count` strokes of `points` points, spread over the screen.
STROKES = """
const canvas = document.getElementById('canvas');
const fire = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type,
  {clientX: x, clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1, pointerId: 1, isPrimary: true, bubbles: true}));
let seed = %d;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
for (let i = 0; i < %d; i++) {
  let x = 80 + rand() * (innerWidth - 160), y = 80 + rand() * (innerHeight - 160);
  fire('pointerdown', x, y);
  for (let k = 1; k < %d; k++) fire('pointermove', (x += (rand() - 0.5) * 30), (y += (rand() - 0.5) * 30));
  fire('pointerup', x, y);
}
return true;
"""
STROKES_SETTLE_S = 10.0

# Resolves after two animation frames of the page: the first frame's rendering is over and the
# engine has handed it to the window.
TWO_FRAMES = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"


# ---- processes ----

def sleep_until(deadline):
    left = deadline - time.monotonic()
    if left > 0:
        time.sleep(left)


class Ours:
    """One run of the program through the harness."""

    name = "program"

    def __init__(self, desktop, exe):
        self.started = time.time() * 1000.0
        self.t0 = time.monotonic()
        self.app = desktop.launch(exe=exe, wait=False)

    def wait_loaded(self):
        self.app.wait_ready(timeout=60)

    def mark(self):
        """exec -> the toolbar page's start-up mark."""
        return self.app.eval("toolbar", STARTED) - self.started

    def toolbar_loaded(self):
        return self.app.eval("toolbar", LOADED) - self.started

    def first_page(self):
        return self.app.eval("overlay", LOADED) - self.started

    def round_trip(self):
        return self.app.eval("toolbar", OURS_SEND + ROUND_TRIPS % (WINDOW_MS, CALLS), timeout=120)

    @property
    def pid(self):
        return self.app.proc.pid

    def close(self):
        self.app.close()


class Baseline:
    """One run of the baseline program with one script for its second page."""

    name = "baseline"

    def __init__(self, desktop, exe, script, workdir):
        path = os.path.join(workdir, "baseline-%d.js" % os.getpid())
        with open(path, "w") as f:
            f.write(script)
        self.started = time.time() * 1000.0
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([exe, "--script", path], env=desktop.env(), cwd=desktop.root,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.lines = Lines(self.proc)
        self.value = None

    def result(self, timeout=120):
        if self.value is None:
            words = self.lines.next("result", timeout)
            if words is None:
                raise HarnessError("the baseline gave no result")
            self.value = json.loads(" ".join(words[1:]))
        return self.value

    @property
    def pid(self):
        return self.proc.pid

    def close(self):
        _kill_group(self.proc, grace=1.0)
        self.proc.stdout.close()


# ---- the figures ----

def median(xs):
    return statistics.median(xs) if xs else None


class Figures:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, figure, ours, baseline, aim, met, unit, ratio=None):
        self.rows.append((figure, ours, baseline, aim, met, unit, ratio))

    def compare(self, figure, ours, baseline, limit, unit):
        """Runs of the program and of the baseline taken in pairs; the aim is a ratio <= limit."""
        ratio = median([a / b for a, b in zip(ours, baseline)])
        self.add(figure, median(ours), median(baseline), "≤ %g × baseline" % limit, ratio <= limit, unit, ratio)

    def show(self):
        def fmt(v, unit):
            if v is None:
                return "—"
            if isinstance(v, str):
                return v
            digits = 3 if abs(v) < 1 else 2 if abs(v) < 10 else 1 if abs(v) < 1000 else 0
            return ("%%.%df %%s" % digits) % (v, unit)
        print()
        print("| figure | program | baseline | ratio | aim | met |")
        print("|---|---:|---:|---:|---|---|")
        for figure, ours, baseline, aim, met, unit, ratio in self.rows:
            if ratio is None and isinstance(ours, (int, float)) and isinstance(baseline, (int, float)) and baseline:
                ratio = ours / baseline
            ratio = "—" if ratio is None else "%.2f ×" % ratio
            shown = {True: "yes", False: "NO", None: "—"}.get(met, met)
            print("| %s | %s | %s | %s | %s | %s |" % (figure, fmt(ours, unit), fmt(baseline, unit), ratio, aim, shown))
        for note in self.notes:
            print("\n" + note)


def spread(xs, unit):
    if not xs:
        return "no runs"
    digits = 3 if median(xs) < 1 else 1
    return "median %.*f %s (%.*f–%.*f) of %d" % (digits, median(xs), unit, digits, min(xs), digits, max(xs), len(xs))


def startup_and_memory(args, figures):
    """Start-up (exec -> the toolbar's mark) and the whole tree's PSS 5 s after exec, the
    program and the baseline in turns on one desktop; the first run of each is not counted
    (it makes the data folders and fills the file cache)."""
    starts = {"program": [], "baseline": []}
    first_page, toolbar_page = [], []
    memory = {"program": [], "baseline": []}
    procs = {"program": [], "baseline": []}
    with Desktop(size=SCREEN) as desktop, tempfile.TemporaryDirectory(prefix="vellorin-bench-") as work:
        for i in range(args.runs + 1):
            order = ("program", "baseline") if i % 2 == 0 else ("baseline", "program")
            for who in order:
                run = (Ours(desktop, args.exe) if who == "program"
                       else Baseline(desktop, args.baseline, LOADED, work))
                try:
                    page = None
                    if who == "program":
                        run.wait_loaded()
                        mark = run.mark()
                        page = run.first_page()
                        toolbar_page.append(run.toolbar_loaded())
                    else:
                        mark = run.result() - run.started
                    sleep_until(run.t0 + 5.0)
                    mb, count = pss_mb(run.pid), len(descendants(run.pid))
                finally:
                    run.close()
                if i == 0:
                    continue
                starts[who].append(mark)
                memory[who].append(mb)
                procs[who].append(count)
                if page is not None:
                    first_page.append(page)
            print("  start-up run %d of %d done" % (i, args.runs), file=sys.stderr, flush=True)
    figures.compare("Start-up: exec → " + TOOLBAR_MARK_NAME, starts["program"], starts["baseline"], 1.1, "ms")
    figures.compare("Memory: PSS of the process tree 5 s after exec", memory["program"], memory["baseline"], 1.3,
                    "MB")
    figures.notes.append("Start-up, program: %s; baseline: %s; the program's overlay page loaded at %s, its "
                         "toolbar page at %s. PSS, program: %s over %d processes; baseline: %s over %d processes."
                         % (spread(starts["program"], "ms"), spread(starts["baseline"], "ms"),
                            spread(first_page, "ms"), spread(toolbar_page[1:], "ms"), spread(memory["program"], "MB"),
                            max(procs["program"]),
                            spread(memory["baseline"], "MB"), max(procs["baseline"])))


def strokes(args, figures):
    """The program's tree PSS once its overlay page has drawn its first frames (at least 5 s after
    exec) and again after drawing 10,000 pen strokes into the overlay page (8 points each, as the
    pointer draws them), each STROKES_SETTLE_S after the page last drew (the engine gives freed
    memory back over some seconds)."""
    before, after, took = [], [], []
    before_file, after_file = [], []  # of it, files mapped (libraries): shared with other programs
    runs = max(1, args.stroke_runs)
    with Desktop(size=SCREEN) as desktop:
        for i in range(runs):
            run = Ours(desktop, args.exe)
            try:
                run.wait_loaded()
                # Read as the memory after the strokes is read: STROKES_SETTLE_S after the page
                # last drew, here its first frames. On a busy machine the overlay's page may not
                # have been drawn onto its window 5 s after exec, and the engine's and the window's
                # buffers for it would count as added by the strokes.
                sleep_until(run.t0 + 5.0)
                run.app.eval("overlay", TWO_FRAMES, timeout=60)
                time.sleep(STROKES_SETTLE_S)
                before.append(pss_mb(run.pid))
                before_file.append(pss_mb(run.pid, "Pss_File:"))
                # The overlay starts letting the mouse through; drawing is switched on as the
                # toolbar's pen does.
                run.app.emit("vellorin://toggle-draw")
                if not wait_until(lambda: run.app.eval("overlay", "return !document.body.classList.contains('pass')")):
                    raise HarnessError("drawing could not be switched on")
                t0 = time.monotonic()
                for batch in range(args.strokes // 500):
                    run.app.eval("overlay", STROKES % (batch + 1, 500, 8), timeout=600)
                took.append(time.monotonic() - t0)
                if run.app.eval("overlay", "return document.body.classList.contains('pass')"):
                    raise HarnessError("the overlay went back to letting the mouse through")
                time.sleep(STROKES_SETTLE_S)
                after.append(pss_mb(run.pid))
                after_file.append(pss_mb(run.pid, "Pss_File:"))
            finally:
                run.close()
            print("  strokes run %d of %d done" % (i + 1, runs), file=sys.stderr, flush=True)
    added = [a - b for a, b in zip(after, before)]
    figures.add("Memory: PSS added by drawing %s strokes" % format(args.strokes, ","), median(added), None,
                "≤ 50 MB", median(added) <= 50, "MB")
    figures.notes.append("Strokes: PSS before %s, after %s; drawing them took %s. Without the files mapped "
                         "(their PSS moves with the other programs that map the same libraries): %s added."
                         % (spread(before, "MB"), spread(after, "MB"), spread(took, "s"),
                            spread([(a - af) - (b - bf) for a, af, b, bf in zip(after, after_file, before, before_file)],
                                   "MB")))


def bridge(args, figures):
    """A command round trip from the toolbar page (1,000 a run) against the bare script-message
    reply, in turns on one desktop."""
    ours, base = [], []
    with Desktop(size=SCREEN) as desktop, tempfile.TemporaryDirectory(prefix="vellorin-bench-") as work:
        script = BASELINE_SEND + ROUND_TRIPS % (WINDOW_MS, CALLS)
        for i in range(args.runs):
            order = ("program", "baseline") if i % 2 == 0 else ("baseline", "program")
            for who in order:
                if who == "program":
                    run = Ours(desktop, args.exe)
                    try:
                        run.wait_loaded()
                        ours.append(run.round_trip()["ms"])
                    finally:
                        run.close()
                else:
                    run = Baseline(desktop, args.baseline, script, work)
                    try:
                        base.append(run.result()["ms"])
                    finally:
                        run.close()
            print("  bridge run %d of %d done" % (i + 1, args.runs), file=sys.stderr, flush=True)
    figures.compare("Bridge: command round trip (test_echo)", ours, base, 1.2, "ms")
    figures.notes.append("Bridge: %d runs of at least %d round trips each, counted in windows of %d ms; program %s; "
                         "baseline %s." % (args.runs, CALLS, WINDOW_MS, spread(ours, "ms"), spread(base, "ms")))


def pages(args, figures):
    out = subprocess.run([os.path.join(args.build, "bench", "vellorin_bench_pages")], capture_output=True,
                         text=True, check=True).stdout
    r = json.loads(out)
    figures.add("Page serving: decode and answer %s (%s bytes)" % (r["file"], format(r["bytes"], ",")),
                r["serve_ms"], r["memcpy_ms"], "≤ 1 ms", r["serve_ms"] <= 1.0, "ms")


def png(args, figures):
    with tempfile.TemporaryDirectory(prefix="vellorin-bench-png-") as work:
        out = subprocess.run([os.path.join(args.build, "bench", "vellorin_bench_png"), work, "--runs", "7"],
                             capture_output=True, text=True, check=True).stdout
    r = json.loads(out)
    if "ours_ms" not in r:
        figures.add("Screenshot save: 1920 × 1080 → PNG on disk", "not built", r["libpng_ms"], "≤ baseline", None, "ms")
        figures.notes.append("Screenshot save: the program has no PNG writer in this build; libpng alone wrote "
                             "%s bytes." % format(r["libpng_bytes"], ","))
        return
    figures.add("Screenshot save: 1920 × 1080 → PNG on disk, time", r["ours_ms"], r["libpng_ms"], "≤ baseline",
                r["ours_ms"] <= r["libpng_ms"], "ms")
    figures.add("Screenshot save: file size", r["ours_bytes"] / 1024, r["libpng_bytes"] / 1024, "≤ 1.1 × baseline",
                r["ours_bytes"] <= 1.1 * r["libpng_bytes"], "KiB")
    figures.notes.append("Screenshot save: the program's writer encodes in %.1f ms; the rest is writing the file "
                         "beside its place, flushing it to the disk and renaming it." % r["ours_encode_ms"])


def capture(args, figures):
    # The capture commands' own round trips (bench/capture/run.py), the lens's transport.
    print("\nCapture round trips (bench/capture/run.py, 50 calls each):", flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "capture", "run.py"), "50"],
                   env=dict(os.environ, VELLORIN_EXE=args.exe), check=True)


def lens(args, figures):
    # The lens frame (capture request -> painted, radius 108 and 320, and the transport's share)
    # is its own benchmark, bench/lens/run.py, which prints its table.
    print("\nLens frame (bench/lens/run.py, 50 frames each):", flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "lens", "run.py"), "50"],
                   env=dict(os.environ, VELLORIN_EXE=args.exe), check=True)
    figures.notes.append("Lens frame: see its own table above (aim: ≤ 16 ms at radius 108).")


def ink(args, figures):
    """CPU while drawing (fading off and on) and pointer -> ink, against the GTK + cairo
    baseline drawing the same strokes from the same XTest motions (bench/ink/run.py)."""
    from ink import run as ink_run
    ink_args = argparse.Namespace(build=args.build, exe=args.exe, runs=args.ink_runs, seconds=10, moves=200,
                                  strokes=500, verbose=True)
    ink_run.setup(ink_args)
    runs = ink_run.measure(ink_args)
    for figure, ours, base, ratio, aim, met, unit in ink_run.summary(runs):
        figures.add(figure, ours, base, aim, met, unit, ratio)
    figures.notes.append("Drawing CPU and pointer to ink: %d runs of each program in turns, at loads of %s."
                         % (args.ink_runs, ", ".join("%.1f" % f["load"] for who in ("program", "baseline")
                                                     for f in runs[who])))


def drawing(args, figures):
    # The drawing-speed scenario in the real engine (moves at 100 / 1,000 / 10,000 shapes, undo,
    # redo, switch, clear, frame-to-frame times, PSS) is its own benchmark, bench/overlay/engine.py,
    # which prints its table beside headless Chromium's. Until it is in the tree, the overlay's
    # drawing cost in headless Chromium alone stands in.
    engine = os.path.join(HERE, "overlay", "engine.py")
    if os.path.exists(engine):
        print("\nDrawing in the real engine (bench/overlay/engine.py):", flush=True)
        command = [sys.executable, engine] + (["--no-chromium"] if args.no_chromium else [])
        subprocess.run(command, env=dict(os.environ, VELLORIN_EXE=args.exe), check=True)
        return
    figures.notes.append("Drawing, undo, switch in the real engine: not measured (bench/overlay/engine.py is "
                         "not in the tree yet); the headless-Chromium figures are printed above the table.")
    if not args.no_chromium:
        print("\nOverlay drawing cost in headless Chromium (bench/overlay/run.mjs):", flush=True)
        subprocess.run(["node", os.path.join(HERE, "overlay", "run.mjs"), "--no-build"], check=True)


FIGURES = {"pages": pages, "png": png, "start": startup_and_memory, "bridge": bridge, "strokes": strokes,
           "capture": capture, "lens": lens, "ink": ink, "drawing": drawing}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--runs", type=int, default=7, help="runs of each start-up, memory and bridge figure")
    parser.add_argument("--strokes", type=int, default=10000)
    parser.add_argument("--stroke-runs", type=int, default=3, help="runs of the strokes figure")
    parser.add_argument("--ink-runs", type=int, default=3, help="runs of the drawing CPU and pointer-to-ink figures")
    parser.add_argument("--only", default=",".join(FIGURES), help="the figures to run: " + ",".join(FIGURES))
    parser.add_argument("--no-chromium", action="store_true", help="leave out the headless-Chromium figures")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.exe = os.path.join(args.build, "vellorin")
    args.baseline = os.path.join(args.build, "bench", "vellorin_bench_baseline")
    for path in (args.exe, args.baseline):
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build with `cmake --build %s --target bench`" % (path, args.build))

    figures = Figures()
    print("Figures of the real program, %s, %d cores, load %.1f; medians, baselines from the same run"
          % (SCREEN, os.cpu_count(), os.getloadavg()[0]), flush=True)
    for name in args.only.split(","):
        print("- %s" % name, file=sys.stderr, flush=True)
        try:
            FIGURES[name.strip()](args, figures)
        except Exception as e:  # one figure that fails leaves the others standing
            figures.notes.append("%s: FAILED (%s: %s)" % (name, type(e).__name__, e))
    figures.show()


if __name__ == "__main__":
    main()
