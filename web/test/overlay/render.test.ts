import { describe, expect, it } from 'vitest';
import { activatePage, addPage, applyRedo, applyUndo, clearAll, filterShapes, newPage, pushUndo, selectPage } from '../../src/overlay/engine/pages';
import { fadeAlpha } from '../../src/overlay/shape/fade';
import { drawShape, lookOf } from '../../src/overlay/shape/paint';
import { packPoints } from '../../src/overlay/state/path';
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { addPointerTaker } from '../../src/overlay/state/overlay';
import { checkpointBudget, layersOf } from '../../src/overlay/picture/layers';
import { invalidateCache, redraw, resizeCanvas, scheduleFade, warmUp } from '../../src/overlay/picture/render';
import type { Shape } from '../../src/overlay/state/types';
import { harness, pointer, type Call, type Harness } from './fixture';

const path = (x: number, extra: Partial<Shape> = {}): Shape =>
  ({ kind: 'path', highlight: false, color: '#f00', width: 4, bornAt: 0, life: 0, points: packPoints([{ x, y: 0 }, { x: x + 1, y: 1 }]), ...extra }) as Shape;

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
    // The element's own size is the stylesheet's (the whole window), never fixed here.
    expect([c.width, c.height, c.style.width, c.style.height]).toEqual([bw, bh, '', '']);
    const r = ratio || 1;
    expect(h.calls.find((x) => x.op === 'setTransform')!.args).toEqual([r, 0, 0, r, 0, 0]);
    // The repaint clears the whole backing store in device pixels.
    const i = h.calls.findIndex((x) => x.op === 'clearRect');
    expect(h.calls[i]!.args).toEqual([0, 0, bw, bh]);
    expect(h.calls[i - 1]!).toEqual({ op: 'setTransform', args: [1, 0, 0, 1, 0, 0] });
  });
});

describe('repaint', () => {
  /** The canvas's record with the layer hooks' calls in it, from one repaint. */
  function repaint(setup: (h: ReturnType<typeof harness>) => void): string[] {
    const h = harness();
    // The lens and the selection as takers of their ranks, each painting a mark.
    for (const [name, rank] of [['drawSelection', 20], ['drawLens', 10]] as const) {
      addPointerTaker(h.o, {
        rank,
        paint: () => {
          h.calls.push({ op: name, args: [] });
          return null;
        },
      });
    }
    const previews = (...names: string[]) => () => {
      for (const name of names) h.calls.push({ op: name, args: [] });
      return null;
    };
    h.o.tools.triangle = { press: () => {}, paintPreview: previews('drawTrianglePreview') };
    h.o.tools.axis = { press: () => {}, paintPreview: previews('drawAxisPreview', 'drawAxisCenterMark') };
    setup(h);
    resizeCanvas(h.o);
    h.calls.length = 0;
    redraw(h.o);
    return h.calls
      .filter((c) => ['clearRect', 'fillRect', 'set strokeStyle', 'fillText'].includes(c.op) || c.op.startsWith('draw'))
      .map((c) => (c.op === 'set strokeStyle' ? String(c.args[0]) : c.op === 'clearRect' ? `clear ${c.args.join(',')}` : c.op === 'fillText' ? 'text' : c.op));
  }

  it('paints the layers in order: board, shapes, pending, previews, strip, selection, lens', () => {
    const painted = repaint((h) => {
      h.o.state.activeShapes = [path(1, { color: '#010101' }), path(2, { color: '#020202' })];
      h.o.state.pendingShape = path(3, { color: '#030303' });
      h.o.state.toolbarStrip = { x: 10, y: 20, w: 30, h: 40 };
    });
    expect(painted).toEqual([
      'clear 0,0,800,600', '#010101', '#020202', '#030303',
      'drawTrianglePreview', 'drawAxisPreview', 'drawAxisCenterMark',
      'clear 9,19,32,42', 'drawSelection', 'drawLens',
    ]);
  });

  it('fills the board first and then leaves the toolbar strip alone', () => {
    const painted = repaint((h) => {
      h.o.state.boardMode = 'white';
      h.o.state.activeShapes = [path(1, { color: '#010101' })];
      h.o.state.toolbarStrip = { x: 10, y: 20, w: 30, h: 40 };
    });
    expect(painted.slice(0, 3)).toEqual(['clear 0,0,800,600', 'fillRect', '#010101']);
    expect(painted.filter((p) => p.startsWith('clear'))).toHaveLength(1);
  });

  it('paints nothing of the drawings while they are hidden, but still the selection and lens', () => {
    const hidden = repaint((h) => {
      h.o.state.boardMode = 'black';
      h.o.state.drawingsHidden = true;
      h.o.state.activeShapes = [path(1), { kind: 'text', color: '#000', width: 4, bornAt: 0, life: 0, at: { x: 0, y: 0 }, lines: ['a'], size: 20, bold: false, italic: false, underline: false }];
      h.o.state.pendingShape = path(5, { color: '#00f' });
    });
    expect(hidden).toEqual(['clear 0,0,800,600', 'drawSelection', 'drawLens']);
  });
});

describe('painting a shape', () => {
  function paint(shape: Shape, t = 0) {
    const h = harness();
    h.clock.t = t;
    drawShape(h.o.env.ctx, shape, fadeAlpha(h.o, shape), lookOf(h.o));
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
    const calls = paint({ kind: 'path', highlight: false, color: '#f00', width: 6, bornAt: 0, life: 0, points: packPoints([{ x: 10, y: 20 }]) });
    expect(calls.filter((c) => ['moveTo', 'lineTo'].includes(c.op))).toEqual([
      { op: 'moveTo', args: [10, 20] },
      { op: 'lineTo', args: [10.01, 20] },
    ]);
    expect(calls).toContainEqual({ op: 'set lineCap', args: ['round'] });
  });

  it('a whole path is one stroke, in order, without smoothing', () => {
    const calls = paint(path(0, { points: packPoints([{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 0 }, { x: 10, y: 10 }]) } as Partial<Shape>));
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

describe('layers', () => {
  function filled(n: number, extra: (i: number) => Partial<Shape> = () => ({}), size = {}) {
    const h = harness({ layers: true, ...size });
    h.o.state.activeShapes = Array.from({ length: n }, (_, i) => path(i, extra(i)));
    resizeCanvas(h.o);
    return h;
  }
  /** The committed picture: the underlay itself. */
  const master = (h: Harness) => ({ width: h.underlay!.width, height: h.underlay!.height, calls: h.underlayCalls });
  /** The layer the checkpoint holding `count` shapes keeps, as an index into h.layers. */
  const checkpointAt = (h: Harness, count: number) =>
    h.layers.findIndex((l) => (l as unknown) === layersOf(h.o).checkpoints.items.find((c) => c.count === count)?.layer.canvas);
  const scratch = (h: Harness) => layersOf(h.o).scratch!.canvas as unknown as Harness['layers'][number];
  const forget = (h: Harness) => {
    h.calls.length = 0;
    h.underlayCalls.length = 0;
    for (const l of h.layers) l.calls.length = 0;
  };
  /** The layer a drawImage copied from, as an index into h.layers. */
  const sources = (h: Harness, calls: Call[]) =>
    calls.filter((c) => c.op === 'drawImage').map((c) => h.layers.findIndex((l) => l === c.args[0]));

  it('a pointer move costs the same with 10 or 1000 shapes below it and touches only the canvas', () => {
    const cost = (n: number) => {
      const h = filled(n);
      onPointerDown(h.o, pointer(0, 0));
      forget(h);
      onPointerMove(h.o, pointer(5, 5));
      return [h.calls.length, strokes(master(h).calls), h.underlayCalls.length];
    };
    expect(cost(1000)).toEqual(cost(10));
    expect(cost(1000).slice(1)).toEqual([0, 0]);
  });

  it('a move of a path paints again only round its new point; another shape clears the box it painted before', () => {
    const h = filled(10);
    onPointerDown(h.o, pointer(100, 100));
    onPointerMove(h.o, pointer(110, 120));
    forget(h);
    onPointerMove(h.o, pointer(300, 300));
    // The segment from (110, 120) to (300, 300), width 4: 2 px of half width, 2 of smoothing, 1 all round.
    expect(h.calls.filter((c) => c.op === 'clearRect').map((c) => c.args)).toEqual([[105, 115, 200, 190]]);
    expect(h.calls.filter((c) => c.op === 'rect').map((c) => c.args)).toEqual([[105, 115, 200, 190]]);
    expect(h.calls.filter((c) => c.op === 'clip')).toHaveLength(1);
    expect(strokes(h.calls)).toBe(1);
    onPointerUp(h.o, pointer(300, 300));

    h.o.state.currentTool = 'rect';
    onPointerDown(h.o, pointer(100, 100));
    onPointerMove(h.o, pointer(110, 120));
    forget(h);
    onPointerMove(h.o, pointer(300, 300));
    expect(h.calls.filter((c) => c.op === 'clearRect').map((c) => c.args)).toEqual([[95, 95, 20, 30]]);
    expect(h.calls.filter((c) => c.op === 'clip')).toHaveLength(0);
  });

  it('a commit paints just the new shape onto the underlay, and nothing else there', () => {
    const h = filled(500);
    onPointerDown(h.o, pointer(200, 200));
    onPointerMove(h.o, pointer(210, 205));
    forget(h);
    onPointerUp(h.o, pointer(210, 205));
    expect(strokes(master(h).calls)).toBe(1);
    expect(ops(master(h).calls).filter((op) => op === 'clearRect' || op === 'drawImage')).toEqual([]);
    expect(strokes(h.calls)).toBe(0);
    expect(h.layers.every((l) => l.calls.length === 0)).toBe(true);
  });

  it('repaints shapes that fade only when an alpha changes, from the checkpoint where they begin', () => {
    const h = filled(200, (i) => (i === 150 ? { life: 5000, bornAt: 0 } : {}));
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([150]);
    forget(h);
    h.clock.t = 4000; // still opaque
    redraw(h.o);
    expect(strokes(master(h).calls)).toBe(0);
    expect(h.underlayCalls).toEqual([]);
    h.clock.t = 4700; // half faded
    redraw(h.o);
    // The fading shape's box is repainted on the scratch layer from the checkpoint where the
    // fading begins, with the shapes after it that reach into the box (not all 50 of them), and
    // only that box goes to the underlay.
    expect(sources(h, scratch(h).calls)).toEqual([checkpointAt(h, 150)]);
    const painted = strokes(scratch(h).calls);
    expect(painted).toBeGreaterThan(0);
    expect(painted).toBeLessThan(50);
    expect(scratch(h).calls).toContainEqual({ op: 'set globalAlpha', args: [0.5] });
    const copies = h.underlayCalls.filter((c) => c.op === 'drawImage');
    expect(copies.map((c) => c.args.length)).toEqual([9]);
    expect(copies[0]!.args[0]).toBe(scratch(h));
    expect(strokes(master(h).calls)).toBe(0);
  });

  it('drops a faded shape from the picture with a repaint that starts at its own place', () => {
    const h = filled(200, (i) => (i === 150 ? { life: 5000, bornAt: 0 } : {}));
    h.clock.t = 5000;
    scheduleFade(h.o);
    forget(h);
    h.runFrames();
    expect(h.o.state.activeShapes).toHaveLength(199);
    // The box of the shape that left, from the checkpoint at its place: only the shapes after
    // it that reach into the box.
    expect(sources(h, scratch(h).calls)).toEqual([checkpointAt(h, 150)]);
    expect(strokes(scratch(h).calls)).toBeGreaterThan(0);
    expect(strokes(scratch(h).calls)).toBeLessThan(49);
    // Only the box of the shape that left is copied to the underlay.
    const copies = h.underlayCalls.filter((c) => c.op === 'drawImage');
    expect(copies).toHaveLength(1);
    expect(copies[0]!.args.length).toBe(9);
  });

  it.each([
    ['a board', (h: Harness) => { h.o.state.boardMode = 'white'; redraw(h.o); }],
    ['the angle labels switch', (h: Harness) => { h.o.state.showTriAngles = false; redraw(h.o); }],
    ['a new pixel ratio', (h: Harness) => { h.o.env.viewport = () => ({ width: 800, height: 600, ratio: 2 }); resizeCanvas(h.o); }],
    ['an explicit invalidation', (h: Harness) => { invalidateCache(h.o); redraw(h.o); }],
  ])('is painted anew after %s, and then kept', (_, change) => {
    const h = filled(20);
    forget(h);
    change(h);
    // New keys: painted whole on the underlay itself, no copy of another layer.
    expect(strokes(master(h).calls)).toBe(20);
    expect(h.layers.reduce((sum, l) => sum + strokes(l.calls), 0)).toBe(0);
    expect(sources(h, h.underlayCalls)).toEqual([]);
    forget(h);
    redraw(h.o);
    expect(strokes(h.calls) + h.layers.reduce((sum, l) => sum + strokes(l.calls), 0)).toBe(0);
  });

  it('keeps no checkpoint of another size once the window is resized', () => {
    const h = filled(1000);
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([256, 512, 768]);
    h.o.env.viewport = () => ({ width: 1000, height: 700, ratio: 1 });
    resizeCanvas(h.o);
    const items = layersOf(h.o).checkpoints.items;
    expect(items.map((c) => [c.keys.width, c.keys.height, c.count])).toEqual([
      [1000, 700, 256],
      [1000, 700, 512],
      [1000, 700, 768],
    ]);
  });

  it('forgets from an index on: the checkpoints above it go, those below it stay', () => {
    const h = filled(1000); // a checkpoint every 256 paths of 2 points
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([256, 512, 768]);
    invalidateCache(h.o, 600);
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([256, 512]);
    forget(h);
    redraw(h.o);
    expect(strokes(master(h).calls)).toBe(488);
  });

  // Path i (2 points, width 4) touches the device columns i - 5 to i + 5: the paths painted
  // again for a change round x are those within 10 columns of its ends (and one more either
  // side: the test on the CSS box is a little wider). A box is repainted on
  // the scratch layer and copied from there to the underlay.
  /** The checkpoint a box repaint started from, and the box it copied to the underlay. */
  const boxRepaint = (h: Harness) => {
    const [from] = sources(h, scratch(h).calls);
    const cp = layersOf(h.o).checkpoints.items.find((c) => (c.layer.canvas as unknown) === h.layers[from!]);
    const copy = master(h).calls.filter((c) => c.op === 'drawImage');
    expect(copy.map((c) => c.args[0])).toEqual([scratch(h)]);
    return { from: cp?.count, box: copy[0]!.args.slice(1, 5), strokes: strokes(scratch(h).calls) };
  };

  it('an undo repaints only the box of the undone shape, from the nearest checkpoint below; a redo paints one shape', () => {
    const h = filled(1000);
    const before = h.o.state.activeShapes;
    pushUndo(h.o);
    h.o.state.activeShapes = [...before, path(780)];
    redraw(h.o);
    forget(h);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toBe(before);
    expect(boxRepaint(h)).toEqual({ from: 768, box: [775, 0, 11, 6], strokes: 23 }); // paths 769 to 791
    expect(strokes(master(h).calls)).toBe(0);
    forget(h);
    applyRedo(h.o);
    expect(strokes(master(h).calls)).toBe(1);
  });

  it('a clear, its undo and a worksheet switch back start from a checkpoint', () => {
    const h = harness({ layers: true });
    resizeCanvas(h.o);
    h.o.state.pageList = [newPage(h.o)];
    activatePage(h.o, 0);
    h.o.state.activeShapes = Array.from({ length: 1000 }, (_, i) => path(i));
    redraw(h.o);
    forget(h);
    clearAll(h.o);
    expect(strokes(master(h).calls) + strokes(scratch(h).calls)).toBe(0);
    applyUndo(h.o);
    expect(sources(h, scratch(h).calls)).toEqual([checkpointAt(h, 768)]);
    expect(strokes(scratch(h).calls)).toBe(232);
    addPage(h.o);
    forget(h);
    selectPage(h.o, 'p1');
    expect(h.o.state.activeShapes).toHaveLength(1000);
    expect(strokes(scratch(h).calls)).toBe(232);
    expect(strokes(master(h).calls)).toBe(0);
  });

  it('an erased shape below a checkpoint makes the repaint of its box start below it; undoing the erase uses it again', () => {
    const h = filled(1000);
    const gone = h.o.state.activeShapes[300]!;
    forget(h);
    filterShapes(h.o, (s) => s !== gone);
    // The checkpoints at 512 and 768 hold the erased shape: the one at 256 serves.
    expect(boxRepaint(h)).toEqual({ from: 256, box: [295, 0, 11, 6], strokes: 22 }); // paths 289 to 311 but 300
    // So far above its checkpoint, the repaint leaves one at the end of the new list.
    expect(layersOf(h.o).checkpoints.items.at(-1)!.count).toBe(999);
    forget(h);
    applyUndo(h.o);
    expect(boxRepaint(h)).toEqual({ from: 768, box: [295, 0, 11, 6], strokes: 0 });
    // Two shapes far apart erased at once: one box round both, every path in it painted.
    const far = h.o.state.activeShapes[600]!;
    forget(h);
    filterShapes(h.o, (s) => s !== gone && s !== far);
    expect(boxRepaint(h)).toEqual({ from: 256, box: [295, 0, 311, 6], strokes: 321 }); // paths 289 to 611 but two
    expect(h.underlayCalls.filter((c) => c.op === 'drawImage')[0]!.args.slice(1)).toEqual([295, 0, 311, 6, 295, 0, 311, 6]);
  });

  it('an emptied worksheet gives back the committed layer while the mouse passes through, and keeps it while drawing', () => {
    const h = filled(1000);
    pushUndo(h.o);
    h.o.state.activeShapes = [...h.o.state.activeShapes, path(3)];
    redraw(h.o);
    // An undo and its redo: the box repaint makes the scratch layer.
    applyUndo(h.o);
    applyRedo(h.o);
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([256, 512, 768]);
    const scratch = layersOf(h.o).scratch!.canvas as unknown as Harness['layers'][number];
    expect([scratch.width, scratch.height]).toEqual([800, 600]);
    const size = () => [h.underlay!.width, h.underlay!.height, scratch.width, scratch.height];
    h.o.state.currentMode = 'pass';
    clearAll(h.o);
    expect(size()).toEqual([0, 0, 0, 0]);
    expect([scratch.width, scratch.height]).toEqual([0, 0]);
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([768]);
    // The undo of the clear starts from the checkpoint kept and shows all of it.
    forget(h);
    applyUndo(h.o);
    expect(size()).toEqual([800, 600, 800, 600]);
    expect(sources(h, scratch.calls)).toEqual([checkpointAt(h, 768)]);
    expect(strokes(scratch.calls)).toBe(233);
    expect(h.underlayCalls.find((c) => c.op === 'drawImage')!.args).toEqual([scratch, 0, 0]);
    // While drawing, a clear keeps both made; the next stroke is painted onto the empty picture.
    h.o.state.currentMode = 'draw';
    clearAll(h.o);
    expect(size()).toEqual([800, 600, 800, 600]);
    forget(h);
    onPointerDown(h.o, pointer(200, 200));
    onPointerMove(h.o, pointer(210, 205));
    onPointerUp(h.o, pointer(210, 205));
    expect(size()).toEqual([800, 600, 800, 600]);
    expect(ops(master(h).calls).filter((op) => op === 'clearRect' || op === 'drawImage')).toEqual([]);
    expect(strokes(master(h).calls)).toBe(1);
  });

  it('the warm-up at start paints a stroke through every layer and leaves nothing behind', () => {
    const h = filled(0);
    h.o.state.currentMode = 'pass'; // as at the start
    const list = h.o.state.activeShapes;
    forget(h);
    warmUp(h.o);
    expect(strokes(h.calls)).toBe(1);
    expect(strokes(master(h).calls)).toBe(2);
    expect(h.o.state.activeShapes).toBe(list);
    expect(h.o.state.pendingShape).toBeNull();
    expect(h.o.state.undoStack).toEqual([]);
    expect(layersOf(h.o).count).toBe(0);
    // What it painted is gone again: the emptied worksheet's master and underlay hold no pixels.
    expect([master(h).width, master(h).height, h.underlay!.width, h.underlay!.height]).toEqual([0, 0, 0, 0]);
    // Switching drawing on makes them again, before the first stroke.
    h.o.state.currentMode = 'draw';
    redraw(h.o);
    expect([master(h).width, master(h).height, h.underlay!.width, h.underlay!.height]).toEqual([800, 600, 800, 600]);
    const drawn = filled(3);
    forget(drawn);
    warmUp(drawn.o);
    expect(drawn.calls).toEqual([]);
  });

  it('keeps its checkpoints within the budget at 1920 x 1080', () => {
    const h = filled(6000, () => ({}), { width: 1920, height: 1080 });
    const store = layersOf(h.o).checkpoints;
    const fit = Math.floor(checkpointBudget / (1920 * 1080 * 4));
    expect(fit).toBeGreaterThanOrEqual(2); // the worksheet's topmost and one more
    expect(store.items.length).toBe(fit);
    expect(store.bytes()).toBeLessThanOrEqual(checkpointBudget);
    // Shapes committed one by one: each new checkpoint replaces the ones below it and takes
    // over one of their layers; no layer is made.
    for (let i = 0; i < 3000; i++) {
      h.o.state.activeShapes = [...h.o.state.activeShapes, path(i)];
      redraw(h.o);
    }
    expect(store.items).toHaveLength(1);
    const top = store.items[0]!;
    expect(top.count).toBeGreaterThan(8500);
    expect(top.list[top.count - 1]).toBe(h.o.state.activeShapes[top.count - 1]);
    expect(h.layers.length).toBe(fit);
    expect(h.layers.filter((l) => l.width > 0)).toHaveLength(1); // the checkpoint; the picture is the underlay
  });

  it('keeps checkpoints along the end of a long run onto a master that holds a start of it', () => {
    const h = filled(0);
    const list = Array.from({ length: 1000 }, (_, i) => path(i));
    h.o.state.activeShapes = list.slice(0, 10);
    redraw(h.o);
    h.o.state.activeShapes = list;
    redraw(h.o);
    expect(layersOf(h.o).checkpoints.items.map((c) => c.count)).toEqual([256, 512, 768]);
  });

  it('keeps the topmost checkpoint of each of two full worksheets', () => {
    const h = filled(3000, () => ({}), { width: 1920, height: 1080 });
    const store = layersOf(h.o).checkpoints;
    const first = h.o.state.activeShapes;
    h.o.state.pageList = [newPage(h.o)];
    addPage(h.o);
    for (let i = 0; i < 3000; i++) {
      h.o.state.activeShapes = [...h.o.state.activeShapes, path(i)];
      redraw(h.o);
    }
    const second = h.o.state.activeShapes;
    const of = (list: readonly Shape[]) => (list[0] === first[0] ? 'first' : list[0] === second[0] ? 'second' : '?');
    expect(store.items.map((c) => [of(c.list), c.count > 2500])).toEqual([
      ['first', true],
      ['second', true],
    ]);
    // Back to the first: its picture starts from its topmost.
    forget(h);
    selectPage(h.o, h.o.state.pageList[0]!.id);
    expect(sources(h, scratch(h).calls)).toEqual([h.layers.findIndex((l) => (l as unknown) === store.items[0]!.layer.canvas)]);
  });
});
