#!/usr/bin/env python3
"""Where drawing's CPU goes: a profile of the program while real XTest motions draw.

    python3 bench/ink/profile.py [--build build] [--seconds 8] [--gl] [--keep DIR]

Starts the program on a private desktop of 1920 x 1080 (Xvfb, xcompmgr, as bench/ink/run.py
does), switches drawing on and draws pen strokes at 60 motions a second for SECONDS while
`perf record` samples the host and the web process (CPU clock, 1 kHz). Prints the CPU-seconds
per second of drawing of each thread and of the hottest code.

With --gl it draws a second time while uprobes count the web process's calls into the GL ES
library (the engine's compositor): how many frames it made (glReadPixels), what each clears,
uploads and reads back, and at what size. Uprobes need root (or perf_event_paranoid <= 1 and
write access to the tracing file system); they are removed again at the end.

Needs `perf` (linux-perf) and the bench target (`cmake --build build --target bench`).
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run as ink  # noqa: E402
from harness import Desktop, HarnessError  # noqa: E402

GLES = "/usr/lib/x86_64-linux-gnu/libGLESv2.so.2"
# name, arguments as perf probe spells them (x86-64 argument registers)
GL_PROBES = (
    ("glReadPixels", "x=%di:s32 y=%si:s32 w=%dx:s32 h=%cx:s32"),
    ("glClear", "mask=%di:x32"),
    ("glEnable", "cap=%di:x32"),
    ("glDisable", "cap=%di:x32"),
    ("glScissor", "x=%di:s32 y=%si:s32 w=%dx:s32 h=%cx:s32"),
    ("glTexSubImage2D", "x=%dx:s32 y=%cx:s32 w=%r8:s32 h=%r9:s32"),
)
SCISSOR_TEST = 0x0C11


def perf(*args, **kw):
    return subprocess.run(["perf"] + list(args), capture_output=True, text=True, **kw)


def web_process(app_pid):
    for p in ink.descendants(app_pid):
        if "WebProces" in ink.name_of(p):
            return p
    raise HarnessError("no web process under %d" % app_pid)


def record(desktop, args, box, pids, out, events):
    rec = subprocess.Popen(["perf", "record", "-q"] + events + ["-p", ",".join(map(str, pids)), "-o", out, "--",
                                                                  "sleep", str(args.seconds + 1.5)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    ink.probe(desktop, args.probe, "drive", *box, args.seconds, 60)
    _, err = rec.communicate(timeout=60)
    if rec.returncode != 0 or not os.path.exists(out):
        raise HarnessError("perf record failed: %s" % err.strip())


def report(data, sort):
    """[(share, key...)] of perf report's flat table, sorted by share."""
    out = perf("report", "-i", data, "--no-children", "--sort", sort, "--stdio", "-g", "none")
    rows = []
    for line in out.stdout.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(.*)$", line)
        if m:
            rows.append((float(m.group(1)) / 100, m.group(2).split()))
    return rows


def cpu_profile(desktop, args, app, box, keep):
    data = os.path.join(keep, "cpu.data")
    pids = [app.pid, web_process(app.pid)]
    record(desktop, args, box, pids, data, ["-e", "cpu-clock", "-F", "1000"])
    count = sum(1 for _ in perf("script", "-i", data, "-F", "tid").stdout.splitlines())
    per_s = count / 1000.0 / args.seconds  # 1 kHz: a sample is 1 ms of CPU
    print("%d samples, %.3f CPU-s a second of drawing in the host and the web process" % (count, per_s))
    print("\n| thread (id:name) | CPU-s a second |\n|---|---:|")
    for share, key in report(data, "pid")[:args.top]:
        print("| %s | %.3f |" % (" ".join(key), share * per_s))
    print("\n| thread | library | code | CPU-s a second |\n|---|---|---|---:|")
    for share, key in report(data, "comm,dso,sym")[:args.top]:
        comm, dso, sym = key[0], key[1], " ".join(key[2:])
        print("| %s | %s | %s | %.3f |" % (comm, dso, sym, share * per_s))


def gl_calls(desktop, args, app, box, keep):
    if not os.path.exists(GLES):
        sys.exit("%s is missing" % GLES)
    added = []
    try:
        for name, fields in GL_PROBES:
            perf("probe", "-q", "-d", "probe_libGLESv2:%s" % name)  # left by a run that was cut off
            out = perf("probe", "-q", "-x", GLES, "--add", "%s %s" % (name, fields))
            if out.returncode != 0:
                raise HarnessError("perf probe %s: %s" % (name, out.stderr.strip()))
            added.append(name)
        data = os.path.join(keep, "gl.data")
        record(desktop, args, box, [web_process(app.pid)], data, ["-e", "probe_libGLESv2:*"])
        lines = perf("script", "-i", data, "-F", "event,trace").stdout.splitlines()
    finally:
        for name in added:
            perf("probe", "-q", "-d", "probe_libGLESv2:%s" % name)
    frames, scissor = [], False
    frame = collections.defaultdict(list)
    for line in lines:
        m = re.search(r"probe_libGLESv2:(\w+):?\s+(?:\([0-9a-f]+\))?\s*(.*)$", line)
        if not m:
            continue
        call, values = m.group(1), dict(re.findall(r"(\w+)=(-?0x[0-9a-f]+|-?\d+)", m.group(2)))
        v = {k: int(x, 0) for k, x in values.items()}
        if call in ("glEnable", "glDisable") and v.get("cap") == SCISSOR_TEST:
            scissor = call == "glEnable"
        elif call == "glClear":
            frame["clear"].append("scissored" if scissor else "whole target")
        elif call == "glScissor":
            if v["w"] * v["h"] > 0:
                frame["scissor"].append(v["w"] * v["h"])
        elif call == "glTexSubImage2D":
            frame["upload"].append(v["w"] * v["h"])
        elif call == "glReadPixels":
            frame["read"].append(v["w"] * v["h"])
            frames.append(frame)
            frame = collections.defaultdict(list)
    if not frames:
        raise HarnessError("no frame read back: the engine does not composite through %s here" % GLES)
    clears = collections.Counter(c for f in frames for c in f["clear"])
    print("\n%d frames in %.0f s of drawing (each ends in a glReadPixels)" % (len(frames), args.seconds))
    print("| per frame | median | largest |\n|---|---:|---:|")
    for label, key in (("pixels read back", "read"), ("pixels uploaded (tiles)", "upload"),
                       ("smallest scissor box (what it redraws)", "scissor")):
        vals = sorted((min(f[key]) if key == "scissor" else sum(f[key])) for f in frames if f[key])
        if vals:
            print("| %s | %d | %d |" % (label, vals[len(vals) // 2], vals[-1]))
    print("| clears | %s | — |" % ", ".join("%d %s" % (c, k) for k, c in clears.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ink.ROOT, "build"))
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--top", type=int, default=20, help="rows of each table")
    parser.add_argument("--gl", action="store_true", help="also count the engine's GL calls (uprobes)")
    parser.add_argument("--keep", help="keep perf's data files in this folder")
    args = parser.parse_args()
    if shutil.which("perf") is None:
        sys.exit("perf is missing (apt install linux-perf)")
    ink.setup(args)
    keep = args.keep or tempfile.mkdtemp(prefix="vellorin-profile-")
    os.makedirs(keep, exist_ok=True)
    try:
        with Desktop(size=ink.SCREEN) as desktop:
            app = ink.Program(desktop, args.exe)
            try:
                box = ink.drawing_box(app.bar)
                time.sleep(1.0)
                cpu_profile(desktop, args, app, box, keep)
                if args.gl:
                    app.clear()
                    time.sleep(0.5)
                    gl_calls(desktop, args, app, box, keep)
            finally:
                app.close()
    finally:
        if not args.keep:
            shutil.rmtree(keep, ignore_errors=True)


if __name__ == "__main__":
    main()
