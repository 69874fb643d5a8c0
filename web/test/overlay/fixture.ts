// A drawing surface without a browser: a recording 2D context, a hand-turned clock and
// animation frames that run only when the test says so.

import { createOverlay, type Ctx, type Overlay, type PointerInput } from '../../src/overlay/state/overlay';
import { installShapeTools } from '../../src/overlay/engine/shape-tools';
import { typedEmit, typedInvoke } from '../loose-bus';
import type { EventName } from '../../src/bus/events';

export interface Call {
  op: string;
  args: unknown[];
}

/**
 * The metrics the recording context gives: every character half as wide as the font size, the
 * font's box 0.9 of the size above the baseline and 0.2 below.
 */
export function measure(text: string, font: string): TextMetrics {
  const size = Number(/([\d.]+)px/.exec(font)?.[1] ?? 10);
  return {
    width: text.length * size * 0.5,
    fontBoundingBoxAscent: size * 0.9,
    fontBoundingBoxDescent: size * 0.2,
  } as TextMetrics;
}

/** A 2D context that records every method call and property write. */
export function recordingContext(): { ctx: Ctx; calls: Call[] } {
  const calls: Call[] = [];
  const props: Record<string, unknown> = {
    globalAlpha: 1,
    lineWidth: 1,
    strokeStyle: '#000000',
    fillStyle: '#000000',
    lineCap: 'butt',
    lineJoin: 'miter',
  };
  const stack: Record<string, unknown>[] = [];
  const ctx = new Proxy(props, {
    get(target, key: string) {
      if (key in target) return target[key];
      return (...args: unknown[]) => {
        calls.push({ op: key, args });
        if (key === 'save') stack.push({ ...target });
        if (key === 'restore') Object.assign(target, stack.pop() ?? {});
        if (key === 'measureText') return measure(String(args[0]), String(target.font ?? ''));
        return undefined;
      };
    },
    set(target, key: string, value) {
      target[key] = value;
      calls.push({ op: `set ${key}`, args: [value] });
      return true;
    },
  });
  return { ctx: ctx as unknown as Ctx, calls };
}

export interface Harness {
  o: Overlay;
  calls: Call[];
  clock: { t: number };
  frames: Map<number, () => void>;
  /** Runs the frames pending now (not those they request). */
  runFrames(): number;
  emitted: { name: EventName; payload: unknown }[];
  invoked: { command: string; args?: Record<string, unknown> }[];
  captured: number[];
  pages(): unknown[];
  /** The offscreen layers made so far (with `layers: true`), with their call records. */
  layers: { width: number; height: number; calls: Call[] }[];
  /** The canvas under the canvas (with `layers: true`) and its call record. */
  underlay: { width: number; height: number; style: { width: string; height: string; cursor: string } } | null;
  underlayCalls: Call[];
}

export function harness(
  opts: { width?: number; height?: number; ratio?: number; layers?: boolean } = {},
): Harness {
  const { ctx, calls } = recordingContext();
  const clock = { t: 1000 };
  const frames = new Map<number, () => void>();
  let nextFrame = 1;
  const emitted: Harness['emitted'] = [];
  const invoked: Harness['invoked'] = [];
  const captured: number[] = [];
  const layers: Harness['layers'] = [];
  const viewport = { width: opts.width ?? 800, height: opts.height ?? 600, ratio: opts.ratio ?? 1 };
  const under = recordingContext();
  const underlay = opts.layers ? { width: 0, height: 0, style: { width: '', height: '', cursor: '' } } : null;
  const o = createOverlay({
    canvas: {
      width: 0,
      height: 0,
      style: { width: '', height: '', cursor: '' },
      setPointerCapture: (id: number) => captured.push(id),
    },
    ctx,
    viewport: () => viewport,
    now: () => clock.t,
    requestFrame: (cb) => {
      const id = nextFrame++;
      frames.set(id, cb);
      return id;
    },
    invokeCommand: typedInvoke(async (command, args) => {
      invoked.push({ command, args });
      return null;
    }),
    emitEvent: typedEmit(async (name, payload) => {
      emitted.push({ name: name as EventName, payload });
    }),
    translate: (key, params) => (key === 'page.name' ? `Worksheet ${params?.n}` : key),
    createLayer: opts.layers
      ? (width, height) => {
          const { ctx, calls } = recordingContext();
          const layer = { width, height, calls };
          layers.push(layer);
          return { canvas: layer as unknown as HTMLCanvasElement, ctx };
        }
      : undefined,
    underlay: underlay ? { canvas: underlay, ctx: under.ctx } : undefined,
  });
  installShapeTools(o);
  return {
    o,
    calls,
    clock,
    frames,
    runFrames() {
      const due = [...frames.entries()];
      frames.clear();
      for (const [, cb] of due) cb();
      return due.length;
    },
    emitted,
    invoked,
    captured,
    layers,
    underlay,
    underlayCalls: under.calls,
    pages: () => emitted.filter((e) => e.name === 'vellorin://pages').map((e) => e.payload),
  };
}

export function pointer(x: number, y: number, extra: Partial<PointerInput> = {}): PointerInput {
  return { button: 0, clientX: x, clientY: y, pointerId: 1, preventDefault: () => {}, ...extra };
}
