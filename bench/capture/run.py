"""Capture round trips in the real program: the page's call of each capture command, through the
bridge and back, as the magnifier lens makes it: the mean of N calls in a row, and the median
and 90th percentile (the engine's clock counts whole milliseconds).

    VELLORIN_EXE=build/vellorin python3 bench/capture/run.py [N]

Runs on a private 1920 x 1080 desktop with a window manager and a compositing manager, with
another program's window under the lens."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

CASES = [
    ("capture_window_region", {"x": 500, "y": 400, "w": 200, "h": 200}, "window, 200 x 200"),
    ("capture_region", {"x": 500, "y": 400, "w": 200, "h": 200}, "screen, 200 x 200"),
    ("capture_region", {"x": 0, "y": 0, "w": 1920, "h": 1080}, "screen, 1920 x 1080"),
    ("begin_screenshot", {}, "begin_screenshot (1920 x 1080 kept)"),
    ("cursor_position", {}, "cursor_position"),
    ("foreground_window", {}, "foreground_window"),
]

SCRIPT = """
const times = [];
let bytes = 0;
const start = performance.now();
for (let i = 0; i < %d; i++) {
  const t0 = performance.now();
  const v = await window.__VELLORIN_SHELL__.invoke(%s, %s);
  times.push(performance.now() - t0);
  if (v instanceof Uint8Array) bytes = v.length;
}
const mean = (performance.now() - start) / times.length;
times.sort((a, b) => a - b);
return {mean, median: times[times.length >> 1], p90: times[Math.floor(times.length * 0.9)], bytes};
"""


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    with harness.Desktop(size="1920x1080x24", window_manager=True) as desktop:
        app = desktop.launch()
        try:
            harness.wait_for_pages(app)
            helper = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "tests", "e2e", "paint_window.py"),
                                       "300", "200", "800", "600", "3366cc"], env=desktop.env(),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            harness.Lines(helper).next("window", timeout=20)
            # The helper has drawn its window; the window manager may still be mapping it.
            probe = ("try { await window.__VELLORIN_SHELL__.invoke('capture_window_region', %s); return true; }"
                     " catch (e) { return false; }" % json.dumps(json.dumps(CASES[0][1])))
            if not harness.wait_until(lambda: app.eval("overlay", probe), timeout=20):
                raise RuntimeError("the helper window never came under the capture point")
            print("| call | mean | median | 90th percentile | answer bytes |")
            print("|---|---:|---:|---:|---:|")
            for command, args, name in CASES:
                r = app.eval("overlay", SCRIPT % (n, json.dumps(command), json.dumps(json.dumps(args))), timeout=300)
                print("| %s | %.2f ms | %.0f ms | %.0f ms | %d |" % (name, r["mean"], r["median"], r["p90"], r["bytes"]))
            helper.kill()
        finally:
            app.close()


if __name__ == "__main__":
    main()
