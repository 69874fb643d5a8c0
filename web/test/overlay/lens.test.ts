import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { looseInvoke, typedInvoke } from '../loose-bus';
import type { EventName } from '../../src/bus/events';
import {
  captureRect,
  closeMagnifier,
  drawLens,
  installLens,
  lensRefreshMs,
  lensRetryMs,
  lensWheel,
  storeCapture,
  toggleMagnifier,
} from '../../src/overlay/features/lens';
import { installModes, setBoard, setMode } from '../../src/overlay/engine/modes';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { installStatus } from '../../src/overlay/features/status';
import type { Overlay } from '../../src/overlay/state/overlay';
import { harness, pointer, recordingContext, type Call, type Harness } from './fixture';

/** A capture frame as the host writes it. */
function frame(x: number, y: number, w: number, h: number, extra = 0): Uint8Array {
  const bytes = new Uint8Array(16 + w * h * 4 + extra);
  const head = new DataView(bytes.buffer);
  head.setInt32(0, x, true);
  head.setInt32(4, y, true);
  head.setInt32(8, w, true);
  head.setInt32(12, h, true);
  bytes.fill(200, 16);
  return bytes;
}

interface FakeHost {
  calls: { command: string; args?: Record<string, unknown>; at: number }[];
  /** Answers of capture_window_region: a frame, or an error. */
  windowOk: boolean;
  /** What cursor_position answers; a string fails the call. */
  cursor: [number, number] | null | string;
  foreground: number;
  count(command: string): number;
  /** The offscreen canvases made, with what was painted into them. */
  layers: { width: number; height: number; calls: Call[] }[];
}

/** The engine with modes, status and lens wired to a host that builds frames for each request. */
function lensHarness(opts: { ratio?: number } = {}): Harness & { host: FakeHost; classes: Set<string>; emit(name: EventName, p?: unknown): void } {
  const h = harness({ width: 1000, height: 800, ratio: opts.ratio });
  const o = h.o;
  const classes = new Set<string>();
  o.env.bodyClass = (name, on) => (on ? classes.add(name) : classes.delete(name));
  const host: FakeHost = {
    calls: [],
    windowOk: true,
    cursor: null,
    foreground: 0,
    count: (command) => host.calls.filter((c) => c.command === command).length,
    layers: [],
  };
  o.env.createLayer = (width, height) => {
    const { ctx, calls } = recordingContext();
    const canvas = { width, height, calls };
    host.layers.push(canvas);
    (ctx as unknown as Record<string, unknown>).createImageData = (w: number, hh: number) => ({
      width: w,
      height: hh,
      data: new Uint8ClampedArray(w * hh * 4),
    });
    return { canvas: canvas as unknown as HTMLCanvasElement, ctx };
  };
  o.env.invokeCommand = typedInvoke(async (command, args) => {
    host.calls.push({ command, args, at: Date.now() });
    const r = args as { x: number; y: number; w: number; h: number };
    switch (command) {
      case 'capture_region':
        return frame(r.x, r.y, r.w, r.h);
      case 'capture_window_region':
        if (!host.windowOk) throw 'no window under the lens';
        return frame(r.x, r.y, r.w, r.h);
      case 'cursor_position':
        if (typeof host.cursor === 'string') throw host.cursor;
        return host.cursor;
      case 'foreground_window':
        return host.foreground;
      default:
        return null;
    }
  });
  installModes(o);
  installStatus(o);
  const handlers = new Map<EventName, (p: unknown) => void>();
  installLens(o, null, (name, handler) => handlers.set(name, handler));
  return { ...h, host, classes, emit: (name, p) => handlers.get(name)!(p) };
}

/** Opens the lens and lets its first grab finish (the settle wait runs out at 120 ms). */
async function open(o: Overlay): Promise<void> {
  const done = toggleMagnifier(o);
  await vi.advanceTimersByTimeAsync(130);
  await done;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('capture requests and frames', () => {
  it.each([
    // radius, ratio, centre, full → request
    [108, 1.5, { x: 500, y: 400 }, false, { x: 444, y: 294, w: 612, h: 612 }],
    [108, 1, { x: 500, y: 400 }, false, { x: 296, y: 196, w: 408, h: 408 }],
    [320, 1, { x: 100, y: 50 }, false, { x: -210, y: -260, w: 620, h: 620 }],
    // halves go up, also below zero: (10 - 204) × 1.25 = -242.5 → -242
    [108, 1.25, { x: 10, y: 10 }, false, { x: -242, y: -242, w: 510, h: 510 }],
    [108, 1.5, { x: 500, y: 400 }, true, { x: 0, y: 0, w: 1500, h: 1200 }],
  ])('radius %d at ratio %d around %o (full %s) asks for %o', (radius, ratio, center, full, want) => {
    const { o } = lensHarness({ ratio });
    o.lens.lensRadius = radius;
    o.lens.lensCenter = center;
    expect(captureRect(o, full)).toEqual(want);
  });

  it('paints a frame at its place and drops short, long, late or board-time frames', async () => {
    const { o, host } = lensHarness();
    await open(o);
    expect(host.layers.at(-1)).toMatchObject({ width: 1000, height: 800 });
    const puts = () => host.layers.at(-1)!.calls.filter((c) => c.op === 'putImageData');
    const before = puts().length;
    expect(storeCapture(o, frame(-5, 7, 3, 2))).toBe(true);
    expect(puts().at(-1)!.args.slice(1)).toEqual([-5, 7]);
    for (const bad of [new Uint8Array(15), frame(0, 0, 3, 2).subarray(0, 30), frame(0, 0, 3, 2, 4), frame(0, 0, 0, 2), null]) {
      expect(storeCapture(o, bad)).toBe(false);
    }
    expect(puts().length).toBe(before + 1);

    void setBoard(o, 'white');
    expect(storeCapture(o, frame(0, 0, 1, 1))).toBe(false);
    void setBoard(o, 'off');
    closeMagnifier(o);
    expect(storeCapture(o, frame(0, 0, 1, 1))).toBe(false);
  });

  it('a window capture answered after the lens closed paints nothing', async () => {
    const { o, host } = lensHarness();
    let answer: (v: unknown) => void = () => {};
    const inner = looseInvoke(o.env.invokeCommand);
    o.env.invokeCommand = typedInvoke((command, args) =>
      command === 'capture_window_region' ? new Promise((r) => (answer = r)) : inner(command, args),
    );
    await open(o);
    closeMagnifier(o);
    answer(frame(0, 0, 2, 2));
    await vi.advanceTimersByTimeAsync(0);
    expect(o.lens.lensHasImage).toBe(false);
    expect(host.layers.flatMap((l) => l.calls).filter((c) => c.op === 'putImageData')).toHaveLength(1);
  });
});

describe('opening and the loops', () => {
  it('opens at the centre with a full grab, the drawings hidden meanwhile', async () => {
    const { o, host } = lensHarness();
    const done = toggleMagnifier(o);
    await vi.advanceTimersByTimeAsync(0);
    expect(o.state.drawingsHidden).toBe(true);
    await vi.advanceTimersByTimeAsync(130);
    await done;
    expect(o.state.drawingsHidden).toBe(false);
    expect(o.lens.lensCenter).toEqual({ x: 500, y: 400 });
    expect(host.calls.find((c) => c.command === 'capture_region')!.args).toEqual({ x: 0, y: 0, w: 1000, h: 800 });
    expect(o.lens.lensOn).toBe(true);
  });

  it('a failing first grab leaves the lens off', async () => {
    const { o } = lensHarness();
    o.env.invokeCommand = async () => {
      throw 'BitBlt failed';
    };
    await open(o);
    expect(o.lens.lensOn).toBe(false);
    expect(o.state.drawingsHidden).toBe(false);
  });

  it('refreshes every 100 ms, every 16 ms while dragged, every 700 ms after failures', async () => {
    const { o, host } = lensHarness();
    await open(o);
    const windowCalls = () => host.calls.filter((c) => c.command === 'capture_window_region').map((c) => c.at);
    const gaps = () => {
      const at = windowCalls();
      return at.slice(1).map((t, i) => t - at[i]!);
    };
    await vi.advanceTimersByTimeAsync(1000);
    expect(new Set(gaps().slice(1))).toEqual(new Set([lensRefreshMs]));

    void setMode(o, 'draw');
    onPointerDown(o, pointer(500, 400));
    let n = windowCalls().length;
    await vi.advanceTimersByTimeAsync(300);
    expect(gaps().slice(n)).toEqual(Array(gaps().length - n).fill(16));
    expect(windowCalls().length - n).toBeGreaterThanOrEqual(10);
    onPointerUp(o, pointer(500, 400));

    host.windowOk = false;
    await vi.advanceTimersByTimeAsync(200);
    n = windowCalls().length;
    await vi.advanceTimersByTimeAsync(2100);
    expect(gaps().slice(n - 1)).toEqual([lensRetryMs, lensRetryMs, lensRetryMs]);
  });

  it('each loop runs once across open, close and open again', async () => {
    const { o, host } = lensHarness();
    host.cursor = [0, 0];
    void setMode(o, 'pass');
    await open(o);
    await toggleMagnifier(o);
    await open(o);
    const t0 = Date.now();
    const from = host.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    const since = host.calls.slice(from);
    const rate = (cmd: string) => since.filter((c) => c.command === cmd && c.at >= t0).length;
    expect(rate('capture_window_region')).toBeLessThanOrEqual(11);
    expect(rate('cursor_position')).toBeLessThanOrEqual(26);
    expect(rate('foreground_window')).toBe(0); // window captures work: the watch waits
  });

  it('the foreground watch acts only while window captures fail', async () => {
    const { o, host } = lensHarness();
    host.foreground = 11;
    await open(o);
    await vi.advanceTimersByTimeAsync(1000);
    const asked = host.count('foreground_window');
    expect(asked).toBe(1); // by the opening grab only

    host.windowOk = false;
    await vi.advanceTimersByTimeAsync(800);
    expect(host.count('foreground_window')).toBeGreaterThan(asked);
    const grabs = host.count('capture_region');
    await vi.advanceTimersByTimeAsync(900);
    expect(host.count('capture_region')).toBe(grabs); // the same window: no grab

    host.foreground = 12;
    await vi.advanceTimersByTimeAsync(600);
    expect(host.count('capture_region')).toBe(grabs + 1);
    expect(host.calls.filter((c) => c.command === 'capture_region').at(-1)!.args).toMatchObject({ x: 0, y: 0 });
    expect(o.lens.lastForeground).toBe(12);
  });

  it('with a board on it opens without a host call and shows the board colour', async () => {
    const { o, host, calls } = lensHarness();
    await setBoard(o, 'white');
    host.calls.length = 0;
    await toggleMagnifier(o);
    await vi.advanceTimersByTimeAsync(1000);
    expect(o.lens.lensOn).toBe(true);
    expect(host.calls.filter((c) => c.command !== 'set_click_through')).toEqual([]);
    calls.length = 0;
    drawLens(o, o.env.ctx);
    const fill = calls.findIndex((c) => c.op === 'fillRect');
    expect(calls.slice(0, fill).filter((c) => c.op === 'set fillStyle').at(-1)!.args).toEqual(['#ffffff']);
    expect(calls[fill]!.args).toEqual([392, 292, 216, 216]);
    expect(calls.filter((c) => c.op === 'stroke')).toHaveLength(2);
  });
});

describe('the pass-mode hover poll', () => {
  it('takes the mouse over the lens and gives it back off it, and stops when the cursor cannot be read', async () => {
    const { o, host, classes } = lensHarness({ ratio: 2 });
    host.cursor = [0, 0];
    await setMode(o, 'pass');
    await open(o);
    const clickThrough = () =>
      host.calls.filter((c) => c.command === 'set_click_through').map((c) => c.args!.enabled);
    expect(clickThrough().at(-1)).toBe(true);

    host.cursor = [1000, 800]; // physical: the lens centre at ratio 2
    await vi.advanceTimersByTimeAsync(50);
    expect(clickThrough().at(-1)).toBe(false);
    expect(classes.has('mag-grab')).toBe(true);
    expect(o.env.canvas.style.cursor).toBe('grab');

    host.cursor = [0, 0];
    await vi.advanceTimersByTimeAsync(50);
    expect(clickThrough().at(-1)).toBe(true);
    expect(classes.has('mag-grab')).toBe(false);

    host.cursor = [1000, 800];
    await vi.advanceTimersByTimeAsync(50);
    host.cursor = 'no display';
    await vi.advanceTimersByTimeAsync(50);
    const polls = host.count('cursor_position');
    await vi.advanceTimersByTimeAsync(500);
    expect(host.count('cursor_position')).toBe(polls);
    expect(o.lens.hoverPollRunning).toBe(false);
    expect(clickThrough().at(-1)).toBe(true);
  });
});

describe('the pass-mode hover poll and the page\'s own events', () => {
  it('keeps the mouse while the page\'s last move was over the lens: a press on its way still drags', async () => {
    const { o, host, classes } = lensHarness();
    host.cursor = [0, 0];
    await setMode(o, 'pass');
    await open(o);
    const clickThrough = () =>
      host.calls.filter((c) => c.command === 'set_click_through').map((c) => c.args!.enabled);
    host.cursor = [500, 400];
    await vi.advanceTimersByTimeAsync(50);
    expect(clickThrough().at(-1)).toBe(false);
    onPointerMove(o, pointer(500, 400)); // the overlay took the mouse under the pointer

    // The cursor is already far off with the drag; the press and the moves are still on their way.
    host.cursor = [500, 40];
    await vi.advanceTimersByTimeAsync(200);
    expect(clickThrough().at(-1)).toBe(false);
    expect(classes.has('mag-grab')).toBe(true);
    onPointerDown(o, pointer(500, 400));
    onPointerMove(o, pointer(500, 200));
    onPointerMove(o, pointer(500, 40));
    onPointerUp(o, pointer(500, 40));
    expect(o.lens.lensCenter).toEqual({ x: 500, y: 40 });
    await vi.advanceTimersByTimeAsync(200);
    expect(clickThrough().at(-1)).toBe(false);

    // Off the lens by the page's own move and by the cursor: the mouse passes again.
    host.cursor = [900, 700];
    await vi.advanceTimersByTimeAsync(200);
    expect(clickThrough().at(-1)).toBe(false);
    onPointerMove(o, pointer(900, 700));
    await vi.advanceTimersByTimeAsync(100);
    expect(clickThrough().at(-1)).toBe(true);
    expect(classes.has('mag-grab')).toBe(false);

    // Over it again and out of the window: the leave counts as off the lens.
    host.cursor = [500, 40];
    await vi.advanceTimersByTimeAsync(100);
    expect(clickThrough().at(-1)).toBe(false);
    onPointerMove(o, pointer(500, 40));
    onPointerLeave(o);
    host.cursor = [900, 700];
    await vi.advanceTimersByTimeAsync(100);
    expect(clickThrough().at(-1)).toBe(true);
  });
});

describe('pointer and wheel', () => {
  it('drags the lens in pass mode once the poll found it, and takes a screen grab after it only without window capture', async () => {
    const { o, host } = lensHarness();
    host.cursor = [500, 400];
    await setMode(o, 'pass');
    await open(o);
    await vi.advanceTimersByTimeAsync(50);
    onPointerDown(o, pointer(510, 400));
    expect(o.env.canvas.style.cursor).toBe('grabbing');
    onPointerMove(o, pointer(610, 300));
    expect(o.lens.lensCenter).toEqual({ x: 600, y: 300 });
    let grabs = host.count('capture_region');
    onPointerUp(o, pointer(610, 300));
    await vi.advanceTimersByTimeAsync(200);
    expect(host.count('capture_region')).toBe(grabs);

    host.windowOk = false;
    await vi.advanceTimersByTimeAsync(800);
    grabs = host.count('capture_region');
    onPointerDown(o, pointer(600, 300));
    onPointerMove(o, pointer(700, 300));
    onPointerUp(o, pointer(700, 300));
    await vi.advanceTimersByTimeAsync(200);
    expect(host.count('capture_region')).toBe(grabs + 1);
    expect(host.calls.filter((c) => c.command === 'capture_region').at(-1)!.args).toEqual(captureRect(o, false));
  });

  it.each([
    // start zoom, deltaY, over the lens → zoom, prevented
    [3, -1, true, 4, true],
    [8, -100, true, 8, true],
    [3, 1, true, 2, true],
    [2, 1, true, 2, true],
    [3, 0, true, 2, true],
    [3, -1, false, 3, false],
  ])('zoom %d, wheel %d, over %s → %d', async (zoom, deltaY, over, want, prevented) => {
    const { o } = lensHarness();
    await open(o);
    o.lens.lensZoom = zoom;
    const e = { deltaY, clientX: over ? 520 : 10, clientY: 400, preventDefault: vi.fn() };
    lensWheel(o, e);
    expect(o.lens.lensZoom).toBe(want);
    expect(e.preventDefault).toHaveBeenCalledTimes(prevented ? 1 : 0);
  });

  it('clamps the radius from vellorin://mag-size', () => {
    const { o, emit } = lensHarness();
    emit('vellorin://mag-size', 500);
    expect(o.lens.lensRadius).toBe(320);
    emit('vellorin://mag-size', 10);
    expect(o.lens.lensRadius).toBe(60);
  });
});

describe('painting', () => {
  it('shows the enlarged capture and the drawings enlarged about the centre, under the rings', async () => {
    const { o, calls } = lensHarness({ ratio: 2 });
    await open(o);
    o.state.activeShapes = [{ kind: 'line', color: '#ff0000', width: 4, bornAt: 0, life: 0, a: { x: 490, y: 400 }, b: { x: 510, y: 400 } }];
    calls.length = 0;
    // The box the repaint clears next time: the outer ring and its antialiasing.
    expect(drawLens(o, o.env.ctx)).toEqual({ x: 388, y: 288, w: 224, h: 224 });
    const ops = calls.map((c) => c.op);
    const image = calls.find((c) => c.op === 'drawImage')!;
    // R / zoom × ratio = 72 physical pixels either side of the centre (1000, 800)
    expect(image.args.slice(1)).toEqual([928, 728, 144, 144, 392, 292, 216, 216]);
    expect(calls.find((c) => c.op === 'scale')!.args).toEqual([3, 3]);
    expect(ops.indexOf('clip')).toBeLessThan(ops.indexOf('drawImage'));
    expect(ops.indexOf('scale')).toBeLessThan(ops.indexOf('lineTo'));
    const rings = calls.filter((c) => c.op === 'arc').slice(1);
    expect(rings.map((c) => c.args[2])).toEqual([109, 108]);
  });

  it('answers that it painted nothing while it is closed or the drawings are hidden', async () => {
    const { o, calls } = lensHarness({ ratio: 2 });
    expect(drawLens(o, o.env.ctx)).toBeNull();
    await open(o);
    o.state.drawingsHidden = true;
    calls.length = 0;
    expect(drawLens(o, o.env.ctx)).toBeNull();
    expect(calls).toEqual([]);
  });
});
