// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  chooseSide,
  computeLayout,
  edgeMargin,
  firstLayout,
  layoutItems,
  panelGap,
  panelHeightLimit,
  previewSpace,
  readSpace,
  refitStrip,
  spaceAroundStrip,
  stripSize,
  type LastLayout,
  type LayoutInput,
  type PanelMeasure,
  type Space,
} from '../../src/toolbar/layout-core';

// The toolbar's layout arithmetic: a vertical bar 42 wide and 400 high under a 42 × 42 grip,
// or the same bar lying on its side.

const roomy: Space = { left: 4000, right: 4000, top: 4000, bottom: 4000 };
const grip = { w: 42, h: 42 };
const vBar = { w: 42, h: 400 };
const hBar = { w: 400, h: 42 };

function input(over: Partial<LayoutInput> = {}): LayoutInput {
  return { vertical: true, grip, bar: vBar, panels: [], toast: null, freeSpace: roomy, ...over };
}

const panel = (side: PanelMeasure['side'], over: Partial<PanelMeasure> = {}): PanelMeasure => ({
  side,
  w: 200,
  h: 150,
  anchorX: 60,
  anchorY: 100,
  ...over,
});

/** Lays out a run of inputs, each after the previous one, as the page does. */
function run(...inputs: LayoutInput[]) {
  let last: LastLayout = firstLayout;
  return inputs.map((i) => {
    const r = computeLayout(i, last);
    last = { shiftX: r.shiftX, shiftY: r.shiftY, frameKey: r.frameKey };
    return r;
  });
}

/** The strip's place on the screen when the window starts at (wx, wy) and follows every frame. */
function stripOnScreen(results: ReturnType<typeof run>, wx = 500, wy = 300) {
  return results.map((r) => {
    wx += r.frame.dx;
    wy += r.frame.dy;
    return [wx + r.frame.stripX, wy + r.frame.stripY];
  });
}

describe('toolbar layout', () => {
  it('frames the strip alone with the margin all round', () => {
    const [r] = run(input());
    expect(r.frame).toEqual({ width: 66, height: 42 + 6 + 400 + 24, dx: 0, dy: 0, stripX: 12, stripY: 12, stripW: 42, stripH: 448 });
    expect(r.grip).toEqual({ x: 12, y: 12, w: 42, h: 42 });
    expect(r.bar).toEqual({ x: 12, y: 60, w: 42, h: 400 });
    expect(r.unchanged).toBe(false); // the first layout always sends the frame
  });

  it.each([
    ['left of a vertical bar', input(), input({ panels: [panel('left')] }), { dx: -(200 + panelGap), dy: 0 }],
    ['above a horizontal bar', input({ vertical: false, bar: hBar }), input({ vertical: false, bar: hBar, panels: [panel('above')] }), { dx: 0, dy: -(150 + panelGap) }],
    ['right of a vertical bar', input(), input({ panels: [panel('right')] }), { dx: 0, dy: 0 }],
    ['below a horizontal bar', input({ vertical: false, bar: hBar }), input({ vertical: false, bar: hBar, panels: [panel('below')] }), { dx: 0, dy: 0 }],
  ])('keeps the strip still on the screen when a panel opens and closes %s', (_, closed, open, move) => {
    const results = run(closed, open, closed);
    expect(results.map((r) => ({ dx: r.frame.dx, dy: r.frame.dy }))).toEqual([{ dx: 0, dy: 0 }, move, { dx: 0 - move.dx, dy: 0 - move.dy }]);
    const [a, b, c] = stripOnScreen(results);
    expect(b).toEqual(a);
    expect(c).toEqual(a);
    // The window grows by the panel and its gap, and shrinks back.
    expect(results[1].frame.width * results[1].frame.height).toBeGreaterThan(results[0].frame.width * results[0].frame.height);
    expect(results[2].frameKey).toBe(results[0].frameKey);
  });

  it('hangs a panel beside its anchor and the toast beside the bar, in window coordinates', () => {
    const [r] = run(input({ panels: [panel('right')], toast: { w: 180, h: 24 } }));
    // Bar at (12, 60): the panel right of it at the anchor's height, the toast at the bar's top.
    expect(r.panels[0]).toEqual({ x: 12 + 42 + panelGap, y: 60 + 100, w: 200, h: 150 });
    expect(r.toast).toEqual({ x: 12 + 42 + panelGap, y: 60, w: 180, h: 24 });
    const [h] = run(input({ vertical: false, bar: hBar, panels: [panel('below')], toast: { w: 180, h: 24 } }));
    expect(h.bar).toEqual({ x: 12 + 42 + 6, y: 12, w: 400, h: 42 });
    expect(h.panels[0]).toEqual({ x: 60 + 60, y: 12 + 42 + panelGap, w: 200, h: 150 });
    expect(h.toast).toEqual({ x: 60, y: 12 + 42 + panelGap, w: 180, h: 24 });
  });

  it.each([
    // The bar's top lies 48 below the grip's; the monitor's edges follow from the free room.
    ['pushed up from the bottom edge', { top: 300, bottom: 100 }, panel('right', { anchorY: 380 }), 100 + 448 + 12 - 12 - 150],
    ['kept under the top edge', { top: 0, bottom: 900 }, panel('left', { anchorY: -80 }), 0],
    ['at the top edge when it cannot fit', { top: 20, bottom: 20 }, panel('right', { h: 700, anchorY: 0 }), -20],
  ])('keeps a side panel inside the monitor: %s', (_, room, p, y) => {
    const space = { ...roomy, ...room };
    expect(layoutItems(input({ freeSpace: space, panels: [p] })).panels[0].y).toBe(y);
  });

  it('keeps a panel above or below inside the monitor, the left edge winning', () => {
    const h = (space: Partial<Space>, p: PanelMeasure) =>
      layoutItems(input({ vertical: false, bar: hBar, freeSpace: { ...roomy, ...space }, panels: [p] })).panels[0].x;
    expect(h({ right: 10 }, panel('below', { anchorX: 400 }))).toBe(448 + 12 + 10 - 12 - 200);
    expect(h({ left: 30, right: 30 }, panel('below', { w: 800, anchorX: 0 }))).toBe(-30);
  });

  it.each([
    [true, { right: 100, left: 50 }, 'right'],
    [true, { right: 100, left: 300 }, 'left'],
    [true, { right: 300, left: 4000 }, 'right'],
    [true, { right: 100, left: 100 }, 'right'],
    [false, { bottom: 100, top: 50 }, 'below'],
    [false, { bottom: 100, top: 300 }, 'above'],
    [false, { bottom: 150 + panelGap + edgeMargin, top: 4000 }, 'below'],
    [false, { bottom: 0, top: 0 }, 'below'],
  ] as const)('chooses the side of a 200 × 150 panel: vertical %s, room %o → %s', (vertical, room, side) => {
    expect(chooseSide(vertical, { w: 200, h: 150 }, { ...roomy, ...room })).toBe(side);
  });

  it.each([
    ['right', { top: 100, bottom: 200 }, 100 + 200 + 448],
    ['left', { top: 0, bottom: 0 }, 448],
    ['below', { bottom: 300 }, 300 + 42 + 12 - 12 - 42 - panelGap],
    ['above', { top: 250 }, 250 - panelGap],
    ['above', { top: 10 }, 140],
    ['below', { bottom: 0 }, 140],
  ] as const)('limits the height of a panel on the %s side to the room there, at least 140: %o', (side, room, limit) => {
    const vertical = side === 'right' || side === 'left';
    const bar = vertical ? vBar : hBar;
    expect(panelHeightLimit(side, stripSize(vertical, grip, bar), bar, { ...roomy, ...room })).toBe(limit);
  });

  it('sends only the raise when nothing changed, the frame when only the shift did', () => {
    const same = run(input(), input());
    expect(same[1].unchanged).toBe(true);
    // A left panel, then a wider left panel: the window size and the strip change.
    const wider = run(input({ panels: [panel('left')] }), input({ panels: [panel('left', { w: 260 })] }));
    expect(wider[1].unchanged).toBe(false);
    expect(wider[1].frame.dx).toBe(-60);
    // Only the shift changes: the same frame at another shift still moves the window.
    const r = computeLayout(input(), { shiftX: 220, shiftY: 12, frameKey: same[0].frameKey });
    expect(r.frameKey).toBe(same[0].frameKey);
    expect(r.frame.dx).toBe(208);
    expect(r.unchanged).toBe(false);
  });

  it('turns the room around the window back into room around the strip', () => {
    const [closed, open] = run(input(), input({ panels: [panel('left')], toast: { w: 300, h: 24 } }));
    // The host measured the larger window: the panel lies left of the strip, the toast right of it.
    const aroundWindow = { left: 100, right: 500, top: 40, bottom: 60 };
    expect(spaceAroundStrip(aroundWindow, open.frame)).toEqual({
      left: 100 + 200 + panelGap,
      right: 500 + panelGap + 300 - 42 + 42,
      top: 40,
      bottom: 60,
    });
    expect(spaceAroundStrip(aroundWindow, closed.frame)).toEqual(aroundWindow);
    expect(spaceAroundStrip(aroundWindow, null)).toEqual(aroundWindow);
  });

  it('measures the preview page instead of the monitor, never below 0', () => {
    expect(previewSpace({ w: 1280, h: 800 }, { w: 42, h: 448 })).toEqual({ left: 0, top: 0, right: 1214, bottom: 328 });
    expect(previewSpace({ w: 50, h: 100 }, { w: 42, h: 448 })).toEqual({ left: 0, top: 0, right: 0, bottom: 0 });
  });

  it.each([
    [{ left: 1, right: 2, top: 3, bottom: 4 }, { left: 1, right: 2, top: 3, bottom: 4 }],
    [null, null],
    [undefined, null],
    [{ left: 1, right: 2, top: 3 }, null],
    [{ left: 1, right: '2', top: 3, bottom: 4 }, null],
  ])('reads a free-room answer %o', (answer, space) => {
    expect(readSpace(answer)).toEqual(space);
  });
});

describe('refitStrip', () => {
  const space = { left: 40, right: 30, top: 200, bottom: 50 };
  it.each([
    ['the same size: nothing changes', { w: 42, h: 600 }, { left: 40, right: 30, top: 200, bottom: 50 }, 0, 0],
    ['smaller: more room right and below', { w: 42, h: 500 }, { left: 40, right: 30, top: 200, bottom: 150 }, 0, 0],
    ['85 px taller than the room below: up by 85', { w: 42, h: 735 }, { left: 40, right: 30, top: 115, bottom: 0 }, 0, -85],
    ['wider than the room right: left as far as needed', { w: 84, h: 600 }, { left: 28, right: 0, top: 200, bottom: 50 }, -12, 0],
    ['wider than the monitor: its left edge stays on it', { w: 200, h: 600 }, { left: 0, right: -88, top: 200, bottom: 50 }, -40, 0],
  ])('%s', (_what, now, want, moveX, moveY) => {
    expect(refitStrip({ w: 42, h: 600 }, now, space)).toEqual({ space: want, moveX, moveY });
  });

  it('moves the strip by the frame on top of the move that keeps it still', () => {
    const input = { vertical: true, grip: { w: 42, h: 42 }, bar: { w: 42, h: 500 }, panels: [], toast: null, freeSpace: space };
    const still = computeLayout(input, firstLayout);
    const moved = computeLayout(input, firstLayout, { x: -12, y: -85 });
    expect([moved.frame.dx, moved.frame.dy]).toEqual([still.frame.dx - 12, still.frame.dy - 85]);
    expect(moved.unchanged).toBe(false);
    expect(moved.frameKey).toBe(still.frameKey);
  });
});
