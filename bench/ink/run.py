#!/usr/bin/env python3
"""What drawing costs: CPU while drawing and pointer -> ink, the program beside a native baseline.

    python3 bench/ink/run.py [--build build] [--runs 3] [--seconds 10]

Both programs run in turns on one private desktop of 1920 x 1080 (Xvfb, xcompmgr, no window
manager, as the desktop tests run the program), driven by real XTest input from
`vellorin_bench_ink_probe`; the baseline is `vellorin_bench_baseline_ink`, a bare GTK 3 +
cairo program that draws the same strokes from the same motion events on a transparent
full-screen window. Each run of either program measures, in this order:

- CPU while drawing: pen strokes of 30 moves at 60 XTest motions a second for SECONDS, with
  fading off and then (after a clear) with a life of 2 s; the CPU time (user + system, from
  /proc) of the program's process tree (host, web and network processes), the X server and
  the compositing manager, from the first motion to 0.5 s after the last, per second of drawing.
  Also the same processes' CPU over 3 s of nothing happening, before the drawing.
- Pointer to ink: 200 moves 12 px apart; after each, the probe polls a 3 x 3 box at the new
  point on the screen (XShm) until it shows ink; median and 95th percentile.
- Quick strokes: 500 strokes of a press, 3 moves and a release, sent as fast as the X server
  takes them; from the last event to the last stroke's ink on the screen, and the CPU used
  from the first event until then.

Figures are medians over the runs; ratios are the medians of each program run's figure over
the baseline run beside it. The machine's load average is printed beside each run.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import Desktop, HarnessError, Lines, _kill_group, wait_until  # noqa: E402

SCREEN = "1920x1080x24"
CLOCK = os.sysconf("SC_CLK_TCK")
FADE_MS = 2000


def descendants(pid):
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


def cpu_seconds(pids):
    """{pid: user + system CPU seconds} of the processes that still run."""
    out = {}
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[p] = (int(fields[11]) + int(fields[12])) / CLOCK
    return out


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


class Meter:
    """CPU time of a program's tree plus the desktop's X server and compositing manager, by role."""

    def __init__(self, desktop, pid):
        self.desktop = desktop
        self.pid = pid
        self.server = [p.pid for p in desktop._procs if p.args and os.path.basename(p.args[0]) in ("Xvfb", "xcompmgr")]

    def read(self):
        return cpu_seconds(descendants(self.pid) + self.server)

    @staticmethod
    def used(before, after):
        """CPU seconds between two readings, in total and by process name."""
        by = {}
        for p, t in after.items():
            d = t - before.get(p, 0.0)
            by[name_of(p)] = by.get(name_of(p), 0.0) + d
        return sum(by.values()), by


class Program:
    """The program through the harness, drawing switched on."""

    name = "program"

    def __init__(self, desktop, exe):
        self.desktop = desktop
        self.app = desktop.launch(exe=exe)
        self.app.emit("vellorin://toggle-draw")
        if not wait_until(lambda: self.app.eval("overlay", "return !document.body.classList.contains('pass')")):
            raise HarnessError("drawing could not be switched on")
        self.pid = self.app.proc.pid
        bar = self.app.window("toolbar")
        self.bar = (bar["x"], bar["y"], bar["width"], bar["height"])

    def fade(self, ms):
        self.app.emit("vellorin://fade", ms)
        wait_until(lambda: self.app.eval("overlay", "return true"))

    def clear(self):
        self.app.emit("vellorin://clear-all")
        wait_until(lambda: self.app.eval("overlay", "return true"))

    def close(self):
        self.app.close()


class Native:
    """The baseline program."""

    name = "baseline"

    def __init__(self, desktop, exe):
        self.proc = subprocess.Popen([exe], env=desktop.env(), cwd=desktop.root, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.lines = Lines(self.proc)
        if self.lines.next("ready", 30) is None:
            self.close()
            raise HarnessError("the baseline did not show its window")
        time.sleep(0.5)
        self.pid = self.proc.pid
        self.bar = None

    def _say(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        if self.lines.next("ok", 10) is None:
            raise HarnessError("the baseline did not answer %r" % line)

    def fade(self, ms):
        self._say("fade %d" % ms)

    def clear(self):
        self._say("clear")

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        _kill_group(self.proc, grace=1.0)
        self.proc.stdout.close()


def drawing_box(bar):
    """Where the strokes go: the screen less a margin, and away from the toolbar."""
    x0, y0, x1, y1 = 80, 120, 1840, 1000
    if bar:
        bx, by, bw, bh = bar
        if bx + bw / 2 < 960:
            x0 = max(x0, bx + bw + 80)
        else:
            x1 = min(x1, bx - 80)
    return x0, y0, x1, y1


def probe(desktop, exe, *args, timeout=120):
    out = subprocess.run([exe] + [str(a) for a in args], env=desktop.env(), capture_output=True, text=True,
                         timeout=timeout)
    if out.returncode != 0:
        raise HarnessError("probe %s failed: %s" % (args[0], out.stderr.strip()))
    return out.stdout.split()


def one_run(desktop, who, args):
    run = Program(desktop, args.exe) if who == "program" else Native(desktop, args.baseline_ink)
    figures = {"load": os.getloadavg()[0]}
    try:
        meter = Meter(desktop, run.pid)
        box = drawing_box(run.bar)
        time.sleep(1.0)
        before = meter.read()
        time.sleep(3.0)
        figures["idle"], _ = Meter.used(before, meter.read())
        figures["idle"] /= 3.0
        for label, fade in (("cpu", 0), ("cpu_fading", FADE_MS)):
            run.clear()
            run.fade(fade)
            time.sleep(0.5)
            before = meter.read()
            probe(desktop, args.probe, "drive", *box, args.seconds, 60)
            time.sleep(0.5)
            total, by = Meter.used(before, meter.read())
            figures[label] = total / args.seconds
            figures[label + "_by"] = {k: round(v / args.seconds, 3) for k, v in by.items() if v > 0}
        run.clear()
        run.fade(0)
        time.sleep(1.0)
        words = probe(desktop, args.probe, "latency", *box, args.moves)
        figures["latency"] = [float(w) for w in words[1:]]
        run.clear()
        time.sleep(1.0)
        before = meter.read()
        words = probe(desktop, args.probe, "strokes", *box, args.strokes, timeout=300)
        total, by = Meter.used(before, meter.read())
        figures["strokes_send"], figures["strokes_last"] = float(words[1]), float(words[2])
        if figures["strokes_last"] < 0:  # not on the screen within the probe's 30 s
            figures["strokes_last"] = None
        figures["strokes_cpu"] = total
        figures["strokes_cpu_by"] = {k: round(v, 3) for k, v in by.items() if v > 0}
    finally:
        run.close()
    return figures


def pct(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(q * (len(xs) - 1))))]


def measure(args, log=sys.stderr):
    """Runs both programs in turns; {who: [figures of each run]}."""
    runs = {"program": [], "baseline": []}
    with Desktop(size=SCREEN) as desktop:
        for i in range(args.runs):
            order = ("program", "baseline") if i % 2 == 0 else ("baseline", "program")
            for who in order:
                f = one_run(desktop, who, args)
                seen = [x for x in f["latency"] if x >= 0]
                f["latency_median"] = statistics.median(seen) if seen else None
                f["latency_p95"] = pct(seen, 0.95) if seen else None
                f["latency_missed"] = len(f["latency"]) - len(seen)
                runs[who].append(f)
                print("  ink run %d %s: load %.1f; CPU/s idle %.3f, drawing %.3f, fading %.3f; pointer->ink median "
                      "%s p95 %s ms (%d not seen); 500 strokes: sent in %.0f ms, last on screen %s ms later, "
                      "%.2f CPU-s" % (i + 1, who, f["load"], f["idle"], f["cpu"], f["cpu_fading"],
                                      f["latency_median"], f["latency_p95"], f["latency_missed"],
                                      f["strokes_send"], "%.0f" % f["strokes_last"] if f["strokes_last"] is not None else "> 30,000",
                                      f["strokes_cpu"]), file=log, flush=True)
                if args.verbose:
                    print("    by process: drawing %s; fading %s; strokes %s"
                          % (json.dumps(f["cpu_by"]), json.dumps(f["cpu_fading_by"]), json.dumps(f["strokes_cpu_by"])),
                          file=log, flush=True)
    return runs


def summary(runs):
    """Rows (figure, program, baseline, ratio, aim, met, unit) from the runs."""
    ours, base = runs["program"], runs["baseline"]

    def med(xs):
        xs = [x for x in xs if x is not None]
        return statistics.median(xs) if xs else None

    def ratio(key):
        return med([a[key] / b[key] for a, b in zip(ours, base) if a[key] is not None and b[key]])

    rows = []
    r = ratio("cpu")
    rows.append(("CPU while drawing (program tree + X server + compositor), per second of drawing",
                 med([f["cpu"] for f in ours]), med([f["cpu"] for f in base]), r, "≤ 3 × baseline",
                 r is not None and r <= 3, "CPU-s/s"))
    r = ratio("cpu_fading")
    rows.append(("CPU while drawing, fading on (2 s)", med([f["cpu_fading"] for f in ours]),
                 med([f["cpu_fading"] for f in base]), r, "≤ 4 × baseline", r is not None and r <= 4, "CPU-s/s"))
    r_fixed = med([a["cpu_fading"] / b["cpu"] for a, b in zip(ours, base) if b["cpu"]])
    rows.append(("of it: fading on against the baseline drawing without fading", med([f["cpu_fading"] for f in ours]),
                 med([f["cpu"] for f in base]), r_fixed, "—", None, "CPU-s/s"))
    rows.append(("CPU while idle, drawing on", med([f["idle"] for f in ours]), med([f["idle"] for f in base]),
                 ratio("idle"), "—", None, "CPU-s/s"))
    m, mb = med([f["latency_median"] for f in ours]), med([f["latency_median"] for f in base])
    rows.append(("Pointer → ink on the screen, median of 200 moves", m, mb, ratio("latency_median"),
                 "≤ baseline + 16 ms", m is not None and mb is not None and m <= mb + 16, "ms"))
    p = med([f["latency_p95"] for f in ours])
    rows.append(("Pointer → ink on the screen, 95th percentile", p, med([f["latency_p95"] for f in base]),
                 ratio("latency_p95"), "≤ 50 ms", p is not None and p <= 50, "ms"))
    last = med([f["strokes_last"] for f in ours])
    if last is None:
        last = "not within 30 s"
    rows.append(("500 quick strokes: last event → last stroke on the screen", last,
                 med([f["strokes_last"] for f in base]), ratio("strokes_last"), "≤ 100 ms",
                 not isinstance(last, str) and last <= 100, "ms"))
    rows.append(("500 quick strokes: CPU from the first event to the last ink", med([f["strokes_cpu"] for f in ours]),
                 med([f["strokes_cpu"] for f in base]), ratio("strokes_cpu"), "—", None, "CPU-s"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--moves", type=int, default=200)
    parser.add_argument("--strokes", type=int, default=500)
    parser.add_argument("--verbose", action="store_true", help="the CPU time of each process by name")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    setup(args)
    runs = measure(args)
    if args.json:
        print(json.dumps(runs))
        return
    print("| figure | program | baseline | ratio | aim | met |")
    print("|---|---:|---:|---:|---|---|")
    for figure, a, b, r, aim, met, unit in summary(runs):
        fmt = lambda v: ("—" if v is None else v if isinstance(v, str) else
                         "%.3f %s" % (v, unit) if abs(v) < 10 else "%.1f %s" % (v, unit))
        print("| %s | %s | %s | %s | %s | %s |" % (figure, fmt(a), fmt(b), "—" if r is None else "%.2f ×" % r, aim,
                                                {True: "yes", False: "NO", None: "—"}[met]))


def setup(args):
    args.build = os.path.abspath(args.build)
    args.exe = getattr(args, "exe", None) or os.environ.get("VELLORIN_EXE") or os.path.join(args.build, "vellorin")
    args.baseline_ink = os.path.join(args.build, "bench", "vellorin_bench_baseline_ink")
    args.probe = os.path.join(args.build, "bench", "vellorin_bench_ink_probe")
    for name in ("moves", "strokes", "seconds", "verbose"):
        if not hasattr(args, name):
            setattr(args, name, {"moves": 200, "strokes": 500, "seconds": 10, "verbose": False}[name])
    for path in (args.exe, args.baseline_ink, args.probe):
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build with `cmake --build %s --target bench`" % (path, args.build))


if __name__ == "__main__":
    main()
