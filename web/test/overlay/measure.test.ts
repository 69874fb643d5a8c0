import { describe, expect, it } from 'vitest';
import { eventNames, type EventName } from '../../src/bus/events';
import {
  cancelTriangle,
  drawAxisCenterMark,
  drawAxisPreview,
  drawTrianglePreview,
} from '../../src/overlay/features/tools/measure';
import { angleLabelSize, drawAngleLabels, innerBisector, roundAnglesToSum, triangleAngles } from '../../src/overlay/shape/angles';
import { addPage, applyRedo, applyUndo, clearAll, selectPage, snapshotList } from '../../src/overlay/engine/pages';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { redraw } from '../../src/overlay/picture/render';
import { listenToolEvents } from '../../src/overlay/features/tools/tools';
import type { AxisShape, Point, TriangleShape } from '../../src/overlay/state/types';
import { selectTool } from '../../src/overlay/engine/work';
import { pointer, recordingContext, type Call } from './fixture';
import { toolHarness } from './tools-fixture';

const P = (x: number, y: number): Point => ({ x, y });

describe('triangle angles', () => {
  it.each([
    ['right isosceles', [P(0, 0), P(100, 0), P(0, 100)], [90, 45, 45]],
    ['collinear', [P(0, 0), P(100, 0), P(200, 0)], [0, 180, 0]],
    ['equilateral', [P(0, 0), P(100, 0), P(50, 50 * Math.sqrt(3))], [60, 60, 60]],
    // In the preview the free corner can sit on a placed one: zero-length sides give 0 and
    // the angles, which no longer add up, are only rounded.
    ['degenerate preview', [P(0, 0), P(100, 0), P(100, 0)], [0, 0, 0]],
    ['degenerate preview, one corner', [P(0, 0), P(0, 0), P(0, 0)], [0, 0, 0]],
  ])('%s', (_, p, labels) => {
    expect(roundAnglesToSum(triangleAngles(p))).toEqual(labels);
  });

  it.each([
    [[33.4, 33.3, 113.3], [34, 33, 113]], // the missing degree goes to the corner rounded down most
    [[45.5, 45.5, 89], [45, 46, 89]], // the surplus comes off the first of two tied corners
    [[33.4, 33.4, 113.2], [34, 33, 113]], // a tie: the lowest index wins
    [[33.3, 33.3, 113.4], [33, 33, 114]],
    [[59.6, 59.6, 60.8], [59, 60, 61]], // the surplus comes off a corner rounded up by 0.4
    [[0.4, 0.4, 179.2], [1, 0, 179]],
    [[10.2, 30.2, 130.2], [10, 30, 130]], // off by more than 1: left as rounded
    [[90, 0, 0], [90, 0, 0]],
  ])('rounds %j to %j', (t, r) => {
    expect(roundAnglesToSum(t)).toEqual(r);
  });

  it('always gives 180 for a triangle of three distinct corners, however thin', () => {
    let seed = 12345;
    const rnd = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    for (let n = 0; n < 3000; n++) {
      const a = P(rnd() * 1920, rnd() * 1080);
      const b = P(rnd() * 1920, rnd() * 1080);
      // Every third triangle nearly collinear: c close to the line a-b.
      const t = rnd();
      const c =
        n % 3 === 0
          ? P(a.x + t * (b.x - a.x) + rnd() - 0.5, a.y + t * (b.y - a.y) + rnd() - 0.5)
          : P(rnd() * 1920, rnd() * 1080);
      if (Math.hypot(a.x - b.x, a.y - b.y) < 8 || Math.hypot(a.x - c.x, a.y - c.y) < 8 || Math.hypot(b.x - c.x, b.y - c.y) < 8) continue;
      const r = roundAnglesToSum(triangleAngles([a, b, c]));
      expect(r[0]! + r[1]! + r[2]!).toBe(180);
      expect(r.every((x) => Number.isInteger(x) && x >= 0 && x <= 180)).toBe(true);
    }
  });
});

describe('inner bisector', () => {
  const near = (v: Point, x: number, y: number) => {
    expect(v.x).toBeCloseTo(x, 9);
    expect(v.y).toBeCloseTo(y, 9);
  };

  it('halves an acute angle, whatever the sides\' lengths', () => {
    near(innerBisector(P(0, 0), P(100, 0), P(0, 3)), Math.SQRT1_2, Math.SQRT1_2);
    const d = innerBisector(P(10, 10), P(110, 10), P(10 + 50, 10 + 50 * Math.sqrt(3))); // 60°
    near(d, Math.cos(Math.PI / 6), Math.sin(Math.PI / 6));
  });

  it('turns the first side by +90° at a straight angle', () => {
    near(innerBisector(P(100, 0), P(200, 0), P(0, 0)), 0, 1);
    near(innerBisector(P(0, 0), P(0, 50), P(0, -50)), -1, 0);
  });

  it('with a zero-length side follows the other side; with two gives the zero vector', () => {
    near(innerBisector(P(0, 0), P(0, 0), P(0, 40)), 0, 1);
    near(innerBisector(P(5, 5), P(5, 5), P(5, 5)), 0, 0);
  });
});

describe('angle labels', () => {
  function labels(p: Point[], width = 4) {
    const { ctx, calls } = recordingContext();
    drawAngleLabels(ctx, p, '#123456', width);
    return { calls, texts: calls.filter((c) => c.op === 'fillText').map((c) => c.args as [string, number, number]) };
  }

  it('writes whole degrees with the degree sign, centred, in the 600 font of the size for the width', () => {
    const { calls, texts } = labels([P(0, 0), P(100, 0), P(0, 100)], 10);
    expect(texts.map((t) => t[0])).toEqual(['90°', '45°', '45°']);
    const set = (op: string) => calls.find((c) => c.op === `set ${op}`)?.args[0];
    expect(set('font')).toBe('600 20px system-ui, sans-serif');
    expect([set('fillStyle'), set('textAlign'), set('textBaseline')]).toEqual(['#123456', 'center', 'middle']);
    expect([1, 4, 24].map(angleLabelSize)).toEqual([13, 15, 31]);
  });

  it('sits where a circle round the label touches both sides, capped at 0.45 of the shorter side', () => {
    // Size 15 for width 4; the recording context measures 7.5 px per character: "90°" is 22.5.
    const { texts } = labels([P(0, 0), P(400, 0), P(0, 400)]);
    const half = 22.5 / 2 + 3;
    const dist = half / Math.sin(Math.PI / 4);
    expect(texts[0]![1]).toBeCloseTo(dist * Math.SQRT1_2, 9);
    expect(texts[0]![2]).toBeCloseTo(dist * Math.SQRT1_2, 9);
    // A small triangle: 0.45 × 20 along the bisector.
    const small = labels([P(0, 0), P(20, 0), P(0, 20)]).texts;
    expect(small[0]![1]).toBeCloseTo(9 * Math.SQRT1_2, 9);
    // A needle-sharp corner (below about 1.15°) uses the cap alone.
    const sharp = labels([P(0, 0), P(1000, 0), P(1000, 10)]).texts;
    expect(Math.hypot(sharp[0]![1], sharp[0]![2])).toBeCloseTo(0.45 * 1000, 6);
  });
});

const triangles = (h: ReturnType<typeof toolHarness>) =>
  h.o.state.activeShapes.filter((s): s is TriangleShape => s.kind === 'triangle');

function click(h: ReturnType<typeof toolHarness>, x: number, y: number) {
  onPointerDown(h.o, pointer(x, y));
  onPointerUp(h.o, pointer(x, y));
}

describe('triangle tool', () => {
  it('ignores a press nearer than 8 px to a placed corner and accepts one exactly 8 px away', () => {
    const h = toolHarness();
    h.use('triangle');
    click(h, 100, 100);
    click(h, 107, 100); // 7 px
    click(h, 100 + 4.8, 100 + 6.39); // just below 8 px
    expect(h.o.state.triCorners).toEqual([P(100, 100)]);
    click(h, 100 + 4.8, 100 + 6.4); // exactly 8 px
    expect(h.o.state.triCorners).toHaveLength(2);
    click(h, 300, 300);
    expect(triangles(h)).toHaveLength(1);
    expect(triangles(h)[0]!.p).toEqual([P(100, 100), P(104.8, 106.4), P(300, 300)]);
  });

  it('takes one undo step at the third corner with the colour and width of that press', () => {
    const h = toolHarness();
    h.use('triangle');
    h.o.state.redoStack.push({ list: [], length: 0 });
    click(h, 0, 0);
    click(h, 100, 0);
    expect(h.o.state.undoStack).toHaveLength(0);
    expect(h.o.state.redoStack).toHaveLength(1);
    h.o.state.currentColor = '#00ff00';
    h.o.state.lineWidth = 9;
    h.o.state.fadeMs = 5000;
    h.clock.t = 4321;
    click(h, 0, 100);
    expect(h.o.state.undoStack.map(snapshotList)).toEqual([[]]);
    expect(h.o.state.redoStack).toEqual([]);
    expect(h.o.state.activeShapes).toEqual([
      { kind: 'triangle', color: '#00ff00', width: 9, bornAt: 4321, life: 5000, p: [P(0, 0), P(100, 0), P(0, 100)] },
    ]);
    expect(Object.isFrozen(h.o.state.activeShapes[0])).toBe(true);
    expect(h.frames.size).toBe(1); // the fade loop was asked for
    expect([h.o.state.triCorners, h.o.state.triHover]).toEqual([[], null]);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([]);
  });

  it('is cancelled by a change of tool, a change of worksheet and a clear-all, and refreshes the status', () => {
    const h = toolHarness();
    let refreshed = 0;
    h.o.hooks.refreshStatus = () => refreshed++;
    for (const cancel of [
      () => selectTool(h.o, 'triangle'),
      () => addPage(h.o),
      () => clearAll(h.o),
    ]) {
      h.use('triangle');
      click(h, 0, 0);
      click(h, 50, 0);
      expect(h.o.state.triCorners).toHaveLength(2);
      cancel();
      expect([h.o.state.triCorners, h.o.state.triHover]).toEqual([[], null]);
      expect(triangles(h)).toEqual([]);
    }
    refreshed = 0;
    cancelTriangle(h.o); // nothing placed: nothing to do
    expect(refreshed).toBe(0);
  });

  it('previews the outline through the pointer with its labels, the first segment, and opaque dots', () => {
    const h = toolHarness();
    h.use('triangle');
    h.o.state.lineWidth = 10;
    click(h, 100, 100);
    onPointerMove(h.o, pointer(200, 100));
    expect(h.o.state.triHover).toEqual(P(200, 100));
    const preview = (): Call[] => {
      h.calls.length = 0;
      drawTrianglePreview(h.o, h.o.env.ctx);
      return h.calls;
    };
    let calls = preview();
    expect(calls.filter((c) => c.op === 'lineTo').map((c) => c.args)).toEqual([[200, 100]]);
    expect(calls.filter((c) => c.op === 'arc').map((c) => c.args[2])).toEqual([7]); // max(3, 0.7 × 10)

    click(h, 100, 200);
    onPointerMove(h.o, pointer(200, 200));
    calls = preview();
    expect(calls.filter((c) => c.op === 'fillText').map((c) => c.args[0])).toEqual(['45°', '90°', '45°']);
    expect(calls.filter((c) => c.op === 'arc')).toHaveLength(2);
    const alphas = calls.filter((c) => c.op === 'set globalAlpha').map((c) => c.args[0]);
    expect(alphas).toEqual([0.45, 1]);

    h.o.state.showTriAngles = false;
    expect(preview().filter((c) => c.op === 'fillText')).toEqual([]);
    // Leaving the canvas drops the free corner, not the placed ones.
    onPointerLeave(h.o);
    expect([h.o.state.triHover, h.o.state.triCorners.length]).toEqual([null, 2]);
    expect(preview().filter((c) => c.op === 'lineTo')).toEqual([]);
    // Hidden in "pass" mode, back with the corners in "draw".
    h.o.state.currentMode = 'pass';
    expect(preview()).toEqual([]);
  });

  it('relabels every triangle when the angles are switched on', () => {
    const h = toolHarness();
    const handlers = new Map<EventName, (p: unknown) => void>();
    listenToolEvents(h.o, (name, fn) => handlers.set(name, fn));
    h.use('triangle');
    h.o.state.showTriAngles = false;
    for (const x of [0, 300]) {
      click(h, x, 0);
      click(h, x + 100, 0);
      click(h, x, 100);
    }
    const labelled = () => {
      h.calls.length = 0;
      redraw(h.o);
      return h.calls.filter((c) => c.op === 'fillText').length;
    };
    expect(labelled()).toBe(0);
    handlers.get(eventNames.triAngles)!(true);
    expect(h.calls.filter((c) => c.op === 'fillText')).toHaveLength(6);
    handlers.get(eventNames.triAngles)!(false);
    expect(labelled()).toBe(0);
  });
});

const axes = (h: ReturnType<typeof toolHarness>) => h.o.state.activeShapes.filter((s): s is AxisShape => s.kind === 'axis');

describe('cardinal axis tool', () => {
  it('sets the dial centre with the first press; a release without movement leaves nothing', () => {
    const h = toolHarness();
    let refreshed = 0;
    h.o.hooks.refreshStatus = () => refreshed++;
    h.use('axis');
    click(h, 400, 300);
    expect(h.o.state.activeAxisCenter).toEqual(P(400, 300));
    expect(refreshed).toBe(1);
    expect([h.o.state.activeShapes, h.o.state.undoStack]).toEqual([[], []]);
    // A later press elsewhere keeps the centre.
    click(h, 10, 10);
    expect(h.o.state.activeAxisCenter).toEqual(P(400, 300));
  });

  it.each([
    [11, 0],
    [12, 1],
  ])('a drag that ends %s px from the centre leaves %s pairs', (d, n) => {
    const h = toolHarness();
    h.use('axis');
    h.drag([400, 300]);
    h.drag([400 + 50, 300 + 50], [400, 300 + d]); // starts anywhere; counts where it ends
    expect(axes(h)).toHaveLength(n);
    expect(h.o.state.undoStack).toHaveLength(n);
    if (n) {
      const a = axes(h)[0]!;
      expect(a.center).toEqual(P(400, 300));
      expect(a.radius).toBe(12);
      expect(a.angle).toBeCloseTo(Math.PI / 2, 12);
    }
  });

  it('the first press and drag set the centre and draw the first pair; the width is max(2, width / 2)', () => {
    const h = toolHarness();
    h.use('axis');
    h.o.state.lineWidth = 24;
    h.drag([100, 100], [130, 140], [130, 130]);
    expect(axes(h)).toHaveLength(1);
    const a = axes(h)[0]!;
    expect([a.center, a.radius, a.width]).toEqual([P(100, 100), 30 * Math.SQRT2, 12]);
    expect(a.angle).toBeCloseTo(Math.PI / 4, 12);
    h.o.state.lineWidth = 3;
    h.drag([0, 0], [100, 0]);
    expect(axes(h)[1]!.width).toBe(2);
  });

  it('keeps separate centres per worksheet; a reset keeps the pairs drawn and the undo history', () => {
    const h = toolHarness();
    const handlers = new Map<EventName, (p: unknown) => void>();
    listenToolEvents(h.o, (name, fn) => handlers.set(name, fn));
    h.use('axis');
    h.drag([100, 100], [200, 100]);
    addPage(h.o);
    expect(h.o.state.activeAxisCenter).toBeNull();
    h.drag([500, 500]);
    selectPage(h.o, 'p1');
    expect(h.o.state.activeAxisCenter).toEqual(P(100, 100));
    selectPage(h.o, 'p2');
    expect(h.o.state.activeAxisCenter).toEqual(P(500, 500));
    selectPage(h.o, 'p1');

    onPointerMove(h.o, pointer(150, 150));
    expect(h.o.state.axisHover).toEqual(P(150, 150));
    handlers.get(eventNames.axisReset)!(undefined);
    expect([h.o.state.activeAxisCenter, h.o.state.axisHover]).toEqual([null, null]);
    expect(axes(h)).toHaveLength(1);
    expect(h.o.state.undoStack).toHaveLength(1);
    h.drag([300, 300], [300, 400]);
    expect(axes(h).map((a) => a.center)).toEqual([P(100, 100), P(300, 300)]);
    // Undo and redo leave the centre alone.
    applyUndo(h.o);
    applyUndo(h.o);
    applyRedo(h.o);
    expect(h.o.state.activeAxisCenter).toEqual(P(300, 300));
  });

  it('previews a pair of at least 12 px while nothing is dragged, and marks the centre also during a drag', () => {
    const h = toolHarness();
    h.use('axis');
    h.o.state.lineWidth = 8;
    h.drag([100, 100]);
    const layers = () => {
      h.calls.length = 0;
      drawAxisPreview(h.o, h.o.env.ctx);
      const preview = h.calls.filter((c) => c.op === 'stroke').length;
      h.calls.length = 0;
      drawAxisCenterMark(h.o, h.o.env.ctx);
      return { preview, mark: h.calls };
    };
    onPointerMove(h.o, pointer(111, 100));
    expect(layers().preview).toBe(0);
    onPointerMove(h.o, pointer(112, 100));
    const { preview, mark } = layers();
    expect(preview).toBe(2);
    expect(mark.filter((c) => c.op === 'arc').map((c) => c.args)).toEqual([[100, 100, 8, 0, Math.PI * 2]]);
    expect(mark.filter((c) => c.op === 'moveTo' || c.op === 'lineTo').map((c) => c.args)).toEqual([
      [88, 100], [112, 100], [100, 88], [100, 112],
    ]);
    expect(mark.find((c) => c.op === 'set strokeStyle')!.args).toEqual(['#ff3b30']);

    onPointerDown(h.o, pointer(150, 150));
    onPointerMove(h.o, pointer(160, 160));
    const during = layers();
    expect(during.preview).toBe(0);
    expect(during.mark.length).toBeGreaterThan(0);
    onPointerUp(h.o, pointer(160, 160));

    h.use('pen');
    expect(layers()).toEqual({ preview: 0, mark: [] });
  });
});
