import { describe, expect, it } from 'vitest';
import { applyUndo, pushUndo } from '../../src/overlay/pages';
import { drawShape } from '../../src/overlay/paint';
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/pointer';
import { invalidateCache, redraw, resizeCanvas } from '../../src/overlay/render';
import type { OverlayHooks } from '../../src/overlay/overlay';
import type { Shape } from '../../src/overlay/types';
import { harness, pointer, type Call } from './fixture';

const path = (x: number, extra: Partial<Shape> = {}): Shape =>
  ({ kind: 'path', highlight: false, color: '#f00', width: 4, bornAt: 0, life: 0, points: [{ x, y: 0 }, { x: x + 1, y: 1 }], ...extra }) as Shape;

const strokes = (calls: Call[]) => calls.filter((c) => c.op === 'stroke').length;
const ops = (calls: Call[]) => calls.map((c) => c.op);

describe('canvas sizing', () => {
  it.each([
    [1, 800, 600, 800, 600],
    [1.25, 801, 601, 1001, 751],
    [1.5, 801, 601, 1202, 902],
    [2, 640, 480, 1280, 960],
    [0, 640, 480, 640, 480],
  ])('ratio %s, %s x %s CSS px: backing %s x %s', (ratio, w, hgt, bw, bh) => {
    const h = harness({ ratio, width: w, height: hgt });
    resizeCanvas(h.o);
    const c = h.o.env.canvas;
    expect([c.width, c.height, c.style.width, c.style.height]).toEqual([bw, bh, `${w}px`, `${hgt}px`]);
    const r = ratio || 1;
    expect(h.calls.find((x) => x.op === 'setTransform')!.args).toEqual([r, 0, 0, r, 0, 0]);
    // The repaint clears the whole backing store in device pixels.
    const i = h.calls.findIndex((x) => x.op === 'clearRect');
    expect(h.calls[i]!.args).toEqual([0, 0, bw, bh]);
    expect(h.calls[i - 1]!).toEqual({ op: 'setTransform', args: [1, 0, 0, 1, 0, 0] });
  });
});

describe('repaint', () => {
  function layered(drawingsHidden: boolean): string[] {
    const h = harness();
    const log: string[] = [];
    const layers: (keyof OverlayHooks)[] = [
      'drawAxisPreview',
      'drawAxisCenterMark',
      'drawTrianglePreview',
      'clearToolbarStrip',
      'drawSelection',
      'drawLens',
    ];
    for (const name of layers) (h.o.hooks as unknown as Record<string, () => void>)[name] = () => log.push(name);
    h.o.hooks.drawText = () => log.push('text');
    h.o.state.boardMode = 'black';
    h.o.state.drawingsHidden = drawingsHidden;
    h.o.state.activeShapes = [path(1), { kind: 'text', color: '#000', width: 4, bornAt: 0, life: 0, at: { x: 0, y: 0 }, lines: ['a'], size: 20, bold: false, italic: false, underline: false }];
    h.o.state.pendingShape = path(5, { color: '#00f' });
    resizeCanvas(h.o);
    h.calls.length = 0;
    log.length = 0;
    redraw(h.o);
    // Interleave the context's own record with the hook log.
    return h.calls
      .filter((c) => ['clearRect', 'fillRect', 'stroke'].includes(c.op))
      .map((c): string => (c.op === 'fillRect' ? 'board' : c.op === 'stroke' ? 'shape' : 'clear'))
      .concat(log);
  }

  it('paints the layers in order: board, shapes, pending, previews, strip, selection, lens', () => {
    const h = harness();
    const order: string[] = [];
    const hooks = h.o.hooks as unknown as Record<string, (...a: unknown[]) => void>;
    for (const name of ['drawAxisPreview', 'drawAxisCenterMark', 'drawTrianglePreview', 'clearToolbarStrip', 'drawSelection', 'drawLens']) {
      hooks[name] = () => order.push(name);
    }
    h.o.state.boardMode = 'white';
    h.o.state.activeShapes = [path(1, { color: '#010101' }), path(2, { color: '#020202' })];
    h.o.state.pendingShape = path(3, { color: '#030303' });
    resizeCanvas(h.o);
    order.length = 0;
    h.calls.length = 0;
    redraw(h.o);
    const painted = h.calls
      .filter((c) => c.op === 'clearRect' || c.op === 'fillRect' || c.op === 'set strokeStyle')
      .map((c) => (c.op === 'set strokeStyle' ? c.args[0] : c.op));
    expect(painted).toEqual(['clearRect', 'fillRect', '#010101', '#020202', '#030303']);
    expect(h.calls.find((c) => c.op === 'set fillStyle')!.args).toEqual(['#ffffff']);
    expect(order).toEqual(['drawAxisPreview', 'drawAxisCenterMark', 'drawTrianglePreview', 'clearToolbarStrip', 'drawSelection', 'drawLens']);
  });

  it('paints nothing of the drawings while they are hidden, but still the strip, selection and lens', () => {
    expect(layered(true)).toEqual(['clear', 'clearToolbarStrip', 'drawSelection', 'drawLens']);
    expect(layered(false)).toEqual([
      'clear', 'board', 'shape', 'shape',
      'text', 'drawAxisPreview', 'drawAxisCenterMark', 'drawTrianglePreview', 'clearToolbarStrip', 'drawSelection', 'drawLens',
    ]);
  });
});

describe('painting a shape', () => {
  function paint(shape: Shape, t = 0) {
    const h = harness();
    h.clock.t = t;
    drawShape(h.o, h.o.env.ctx, shape);
    return h.calls;
  }

  it('a highlighter stroke is 2.5 times as wide and 40 % as opaque as its fade alpha', () => {
    const calls = paint(path(0, { highlight: true, width: 8, life: 2000, bornAt: 0 } as Partial<Shape>), 1700);
    const sets = calls.filter((c) => c.op.startsWith('set ')).map((c) => [c.op, c.args[0]]);
    expect(sets).toContainEqual(['set globalAlpha', 0.5]);
    expect(sets.at(-2)).toEqual(['set globalAlpha', 0.2]);
    expect(sets.at(-1)).toEqual(['set lineWidth', 20]);
    expect(strokes(calls)).toBe(1);
  });

  it('a single-point path is a 0.01 px segment so that the round caps paint a dot', () => {
    const calls = paint({ kind: 'path', highlight: false, color: '#f00', width: 6, bornAt: 0, life: 0, points: [{ x: 10, y: 20 }] });
    expect(calls.filter((c) => ['moveTo', 'lineTo'].includes(c.op))).toEqual([
      { op: 'moveTo', args: [10, 20] },
      { op: 'lineTo', args: [10.01, 20] },
    ]);
    expect(calls).toContainEqual({ op: 'set lineCap', args: ['round'] });
  });

  it('a whole path is one stroke, in order, without smoothing', () => {
    const calls = paint(path(0, { points: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 0 }, { x: 10, y: 10 }] } as Partial<Shape>));
    expect(ops(calls).filter((o) => ['beginPath', 'moveTo', 'lineTo', 'stroke'].includes(o))).toEqual([
      'beginPath', 'moveTo', 'lineTo', 'lineTo', 'lineTo', 'stroke',
    ]);
  });

  it.each([
    ['a zero-length arrow points toward +x', { x: 50, y: 50 }, { x: 50, y: 50 }, 2, 12],
    ['a wide arrow gets a longer head', { x: 0, y: 50 }, { x: 50, y: 50 }, 10, 35],
  ])('%s', (_, a, b, width, n) => {
    const calls = paint({ kind: 'arrow', color: '#f00', width, bornAt: 0, life: 0, a, b });
    const lines = calls.filter((c) => c.op === 'lineTo').slice(1) as { args: number[] }[];
    const ends = lines.map((c) => [c.args[0]! - b.x, c.args[1]! - b.y]);
    const e150 = (5 * Math.PI) / 6;
    expect(ends[0]![0]).toBeCloseTo(n * Math.cos(e150), 9);
    expect(ends[0]![1]).toBeCloseTo(n * Math.sin(e150), 9);
    expect(ends[1]![0]).toBeCloseTo(n * Math.cos(-e150), 9);
    expect(ends[1]![1]).toBeCloseTo(n * Math.sin(-e150), 9);
    expect(strokes(calls)).toBe(2); // the shaft, then both barbs at once
  });

  it('an axis pair is two perpendicular diameters, each stroked on its own', () => {
    const calls = paint({ kind: 'axis', color: '#f00', width: 2, bornAt: 0, life: 0, center: { x: 100, y: 100 }, angle: 0, radius: 30 });
    const pts = calls.filter((c) => c.op === 'moveTo' || c.op === 'lineTo').map((c) => (c.args as number[]).map((v) => Math.round(v)));
    expect(pts).toEqual([[70, 100], [130, 100], [100, 70], [100, 130]]);
    expect(strokes(calls)).toBe(2);
  });

  it('a shape that has faded to nothing paints nothing', () => {
    expect(paint(path(0, { life: 1000, bornAt: 0 } as Partial<Shape>), 1000)).toEqual([]);
  });

  it('a rectangle dragged either way strokes the same box; an ellipse sits in it', () => {
    const rect = (a: { x: number; y: number }, b: { x: number; y: number }) =>
      paint({ kind: 'rect', color: '#f00', width: 2, bornAt: 0, life: 0, a, b }).find((c) => c.op === 'strokeRect')!.args;
    expect(rect({ x: 50, y: 40 }, { x: 10, y: 20 })).toEqual([10, 20, 40, 20]);
    expect(rect({ x: 10, y: 20 }, { x: 50, y: 40 })).toEqual([10, 20, 40, 20]);
    const ellipse = paint({ kind: 'ellipse', color: '#f00', width: 2, bornAt: 0, life: 0, a: { x: 50, y: 40 }, b: { x: 10, y: 20 } });
    expect(ellipse.find((c) => c.op === 'ellipse')!.args).toEqual([30, 30, 20, 10, 0, 0, Math.PI * 2]);
  });
});

describe('layer cache', () => {
  function filled(n: number, extra: (i: number) => Partial<Shape> = () => ({})) {
    const h = harness({ layers: true });
    h.o.state.activeShapes = Array.from({ length: n }, (_, i) => path(i, extra(i)));
    resizeCanvas(h.o);
    return h;
  }

  it('a pointer move costs the same with 10 or 1000 shapes below it', () => {
    const cost = (n: number) => {
      const h = filled(n);
      onPointerDown(h.o, pointer(0, 0));
      h.calls.length = 0;
      h.layers[0]!.calls.length = 0;
      onPointerMove(h.o, pointer(5, 5));
      return [h.calls.length, h.layers[0]!.calls.length];
    };
    expect(cost(1000)).toEqual(cost(10));
    expect(cost(1000)[1]).toBe(0);
  });

  it('a commit paints just the new shape onto the layer', () => {
    const h = filled(500);
    onPointerDown(h.o, pointer(0, 0));
    onPointerMove(h.o, pointer(5, 5));
    h.layers[0]!.calls.length = 0;
    onPointerUp(h.o, pointer(5, 5));
    expect(h.layers).toHaveLength(1);
    expect(strokes(h.layers[0]!.calls)).toBe(1);
    const lastClear = h.calls.map((c) => c.op).lastIndexOf('clearRect');
    expect(strokes(h.calls.slice(lastClear))).toBe(0);
  });

  it('fading shapes and every shape above the first of them are painted on the canvas each time', () => {
    const h = filled(10, (i) => (i === 6 ? { life: 5000, bornAt: 0 } : {}));
    expect(strokes(h.layers[0]!.calls)).toBe(6);
    h.calls.length = 0;
    redraw(h.o);
    expect(strokes(h.calls)).toBe(4);
  });

  it.each([
    ['an undo', (h: ReturnType<typeof filled>) => { pushUndo(h.o); h.o.state.activeShapes = h.o.state.activeShapes.slice(1); redraw(h.o); applyUndo(h.o); }],
    ['a board', (h: ReturnType<typeof filled>) => { h.o.state.boardMode = 'white'; redraw(h.o); }],
    ['the angle labels switch', (h: ReturnType<typeof filled>) => { h.o.state.showTriAngles = false; redraw(h.o); }],
    ['a new pixel ratio', (h: ReturnType<typeof filled>) => { h.o.env.viewport = () => ({ width: 800, height: 600, ratio: 2 }); resizeCanvas(h.o); }],
    ['a list that is no extension', (h: ReturnType<typeof filled>) => { h.o.state.activeShapes = h.o.state.activeShapes.slice(1); redraw(h.o); }],
    ['an explicit invalidation', (h: ReturnType<typeof filled>) => { invalidateCache(h.o); redraw(h.o); }],
  ])('is painted anew after %s', (_, change) => {
    const h = filled(20);
    for (const l of h.layers) l.calls.length = 0;
    change(h);
    const painted = h.layers.reduce((sum, l) => sum + strokes(l.calls), 0);
    expect(painted).toBeGreaterThanOrEqual(19);
    h.calls.length = 0;
    redraw(h.o); // and stays valid afterwards
    expect(strokes(h.calls)).toBe(0);
  });
});
