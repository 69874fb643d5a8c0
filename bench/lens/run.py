"""The magnifier lens's frame in the real program: from the page's capture request to the frame
painted in the lens, at the default lens radius (108) and the largest (320), and the share of
it that the bridge's byte transport takes.

    VELLORIN_EXE=build/vellorin python3 bench/lens/run.py [N] [--fetched]

Runs on a private 1920 x 1080 desktop (window manager, compositing manager) with another
program's window under the lens at the screen's centre. Inside the overlay page, N times in a
row for each radius, it asks `capture_window_region` for the square the lens asks for (side
2 × (radius / 2 + 150) at a pixel ratio of 1) and paints the answer as the lens does: the frame
into an offscreen canvas of the screen's size at its place, then the lens circle (clip, the
enlarged part, the rings) onto a canvas, ending with a one-pixel read so that the engine's
painting is inside the figure. It also times a 1 x 1 request (the fixed cost of a call: the
bridge, the task, the host's window render) and, for the transport alone, the page's decoding
of an answer of the same size.

With --fetched the program runs without its extension of the web process, so that the page
fetches each answer from its one-time address (the way the bytes travel where the extension is
not installed).

Each figure is the mean / median / 90th percentile of the N calls. The lens asks again 16 ms after each answer while it is dragged: a frame that takes longer than
that is what the lens lags behind the hand by."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

SCREEN = (1920, 1080)

SCRIPT = r"""
const n = %(n)d, radius = %(radius)d, zoom = 3;
const W = %(sw)d, H = %(sh)d, cx = W / 2, cy = H / 2;
const half = radius / 2 + 150;
const side = Math.round(2 * half);
const rect = {x: Math.floor(cx - half + 0.5), y: Math.floor(cy - half + 0.5), w: side, h: side};
const layer = document.createElement('canvas');
layer.width = W; layer.height = H;
const lctx = layer.getContext('2d');
const view = document.createElement('canvas');
view.width = W; view.height = H;
const ctx = view.getContext('2d');
const invoke = window.__VELLORIN_SHELL__.invoke;
const total = [], transport = [], paint = [], fixed = [], decode = [];
let bytes = 0;
for (let i = 0; i < n; i++) {
  const t0 = performance.now();
  const frame = await invoke('capture_window_region', JSON.stringify(rect));
  const t1 = performance.now();
  const head = new DataView(frame.buffer, frame.byteOffset, 16);
  const x = head.getInt32(0, true), y = head.getInt32(4, true), w = head.getInt32(8, true), h = head.getInt32(12, true);
  const image = lctx.createImageData(w, h);
  image.data.set(frame.subarray(16));
  lctx.putImageData(image, x, y);
  ctx.clearRect(0, 0, W, H);
  ctx.save();
  ctx.beginPath(); ctx.arc(cx, cy, radius, 0, Math.PI * 2); ctx.clip();
  ctx.imageSmoothingEnabled = true; ctx.imageSmoothingQuality = 'high';
  const s = radius / zoom;
  ctx.drawImage(layer, cx - s, cy - s, 2 * s, 2 * s, cx - radius, cy - radius, 2 * radius, 2 * radius);
  ctx.restore();
  ctx.beginPath(); ctx.arc(cx, cy, radius + 1, 0, Math.PI * 2); ctx.lineWidth = 3; ctx.strokeStyle = 'rgba(0, 0, 0, 0.45)'; ctx.stroke();
  ctx.beginPath(); ctx.arc(cx, cy, radius, 0, Math.PI * 2); ctx.lineWidth = 1.5; ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)'; ctx.stroke();
  ctx.getImageData(cx, cy, 1, 1);
  const t2 = performance.now();
  total.push(t2 - t0); transport.push(t1 - t0); paint.push(t2 - t1);
  bytes = frame.length;

  const t3 = performance.now();
  await invoke('capture_window_region', JSON.stringify({x: cx, y: cy, w: 1, h: 1}));
  fixed.push(performance.now() - t3);
}
const text = frame64(bytes);
for (let i = 0; i < n; i++) {
  const t0 = performance.now();
  Uint8Array.fromBase64(text);
  decode.push(performance.now() - t0);
}
function frame64(size) {
  return new Uint8Array(size).fill(77).toBase64();
}
const stat = (a) => {
  const s = [...a].sort((p, q) => p - q);
  return {mean: a.reduce((p, q) => p + q, 0) / a.length, median: s[s.length >> 1], p90: s[Math.floor(s.length * 0.9)]};
};
return {bytes, total: stat(total), transport: stat(transport), paint: stat(paint), fixed: stat(fixed), decode: stat(decode)};
"""


def main():
    args = [a for a in sys.argv[1:] if a != "--fetched"]
    fetched = len(args) != len(sys.argv) - 1
    n = int(args[0]) if args else 100
    with harness.Desktop(size="%dx%dx24" % SCREEN, window_manager=True) as desktop:
        app = desktop.launch(env={"VELLORIN_TEST_NO_PAGE_EXTENSION": "1"} if fetched else None)
        helper = None
        try:
            harness.wait_for_pages(app)
            helper = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "tests", "e2e", "paint_window.py"),
                                       "460", "140", "1000", "800", "3366cc"], env=desktop.env(),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            harness.Lines(helper).next("window", timeout=20)
            # The helper has drawn its window; the window manager may still be mapping it, and
            # until it has, there is no window under the lens to capture.
            centre = {"x": SCREEN[0] // 2, "y": SCREEN[1] // 2, "w": 1, "h": 1}
            probe = ("try { await window.__VELLORIN_SHELL__.invoke('capture_window_region', %s); return true; }"
                     " catch (e) { return false; }" % json.dumps(json.dumps(centre)))
            if not harness.wait_until(lambda: app.eval("overlay", probe), timeout=20):
                raise RuntimeError("the helper window never came under the lens")
            print("| lens radius | answer bytes | request → painted | of it: request → bytes "
                  "| of it: painting | a 1 × 1 request | decoding the same size from Base64 |")
            print("|---:|---:|---:|---:|---:|---:|---:|")
            for radius in (108, 320):
                r = app.eval("overlay", SCRIPT % {"n": n, "radius": radius, "sw": SCREEN[0], "sh": SCREEN[1]},
                             timeout=600)
                f = lambda s: "%.1f / %.0f / %.0f ms" % (s["mean"], s["median"], s["p90"])
                print("| %d | %d | %s | %s | %s | %s | %.1f ms |" % (
                    radius, r["bytes"], f(r["total"]), f(r["transport"]), f(r["paint"]), f(r["fixed"]),
                    r["decode"]["mean"]))
        finally:
            if helper is not None:
                helper.kill()
                helper.wait()
            app.close()


if __name__ == "__main__":
    main()
