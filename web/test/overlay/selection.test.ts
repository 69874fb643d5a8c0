import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { looseInvoke, typedInvoke } from '../loose-bus';
import type { EventName } from '../../src/bus/events';
import { installLens, toggleMagnifier } from '../../src/overlay/features/lens';
import { installModes, setMode } from '../../src/overlay/engine/modes';
import { onKeyDown } from '../../src/overlay/keys';
import type { Overlay } from '../../src/overlay/state/overlay';

/** Escape pressed on the overlay. */
function escape(o: Overlay): void {
  onKeyDown(o, { key: 'Escape', code: 'Escape', ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, preventDefault: () => {} });
}
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { beginShot, drawSelection, installSelection, labelBox, sizeLabel } from '../../src/overlay/features/selection';
import { installStatus } from '../../src/overlay/features/status';
import type { Mode } from '../../src/overlay/state/types';
import { harness, pointer, type Harness } from './fixture';

function shotHarness(): Harness & { emit(name: EventName, p?: unknown): void; rects(): unknown[]; fail: { begin: string | null } } {
  const h = harness({ width: 800, height: 600 });
  const o = h.o;
  const fail = { begin: null as string | null };
  const inner = looseInvoke(o.env.invokeCommand);
  o.env.invokeCommand = typedInvoke(async (command, args) => {
    if (command === 'begin_screenshot' && fail.begin) {
      h.invoked.push({ command, args });
      throw fail.begin;
    }
    if (command === 'capture_region') {
      h.invoked.push({ command, args });
      throw 'no screen';
    }
    return inner(command, args);
  });
  installModes(o);
  installStatus(o);
  const handlers = new Map<EventName, (p: unknown) => void>();
  const listen = (name: EventName, handler: (p: unknown) => void) => handlers.set(name, handler);
  installLens(o, null, listen);
  installSelection(o, listen);
  return {
    ...h,
    fail,
    emit: (name, p) => handlers.get(name)!(p),
    rects: () => h.emitted.filter((e) => e.name === 'vellorin://shot-rect').map((e) => e.payload),
  };
}

async function started(h: Harness, mode: Mode = 'pass'): Promise<void> {
  await setMode(h.o, mode);
  await beginShot(h.o);
}

function drag(o: Overlay, a: [number, number], b: [number, number]): void {
  onPointerDown(o, pointer(...a));
  onPointerMove(o, pointer(...b));
  onPointerUp(o, pointer(...b));
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the selection', () => {
  it.each([
    [[100, 100], [108, 107], null],
    [[100, 100], [108, 108], { x: 100, y: 100, w: 8, h: 8 }],
    [[300, 250], [120.5, 40], { x: 120.5, y: 40, w: 179.5, h: 210 }],
    [[120.5, 40], [300, 250], { x: 120.5, y: 40, w: 179.5, h: 210 }],
    [[50, 50], [50, 50], null],
  ])('a drag from %o to %o sends %o', async (a, b, want) => {
    const h = shotHarness();
    await started(h);
    expect(h.o.state.currentMode).toBe('draw');
    drag(h.o, a as [number, number], b as [number, number]);
    expect(h.rects()).toEqual([want]);
    expect(h.o.shot.selecting).toBe(false);
    // A taken rectangle leaves "pass" for the save dialog; none gives back the earlier mode.
    expect(h.o.state.currentMode).toBe('pass');
  });

  it('ends without a rectangle on Esc and on a secondary release; the earlier draw mode comes back', async () => {
    const h = shotHarness();
    await started(h, 'draw');
    onPointerDown(h.o, pointer(10, 10));
    onPointerMove(h.o, pointer(100, 100));
    escape(h.o);
    await started(h, 'draw');
    onPointerUp(h.o, pointer(100, 100, { button: 2 }));
    expect(h.rects()).toEqual([null, null]);
    expect(h.o.state.currentMode).toBe('draw');
  });

  it('a press during the selection draws nothing and asks for no toolbar raise', async () => {
    const h = shotHarness();
    await started(h);
    h.invoked.length = 0;
    drag(h.o, [10, 10], [200, 200]);
    expect(h.o.state.activeShapes).toEqual([]);
    expect(h.invoked.map((c) => c.command)).not.toContain('raise_toolbar_now');
  });

  it('a failing capture is reported and starts nothing', async () => {
    const h = shotHarness();
    h.fail.begin = 'monitor not found';
    await started(h);
    expect(h.emitted.filter((e) => e.name === 'vellorin://shot-error').map((e) => e.payload)).toEqual([
      'monitor not found',
    ]);
    expect(h.o.shot.selecting).toBe(false);
    expect(h.o.state.currentMode).toBe('pass');
  });

  it('a second start while one runs takes no new capture', async () => {
    const h = shotHarness();
    await started(h);
    h.emit('vellorin://shot-begin');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.invoked.filter((c) => c.command === 'begin_screenshot')).toHaveLength(1);
  });

  it('closes the lens first, and the lens stays shut; the lens does not open during a selection', async () => {
    const h = shotHarness();
    await setMode(h.o, 'draw');
    h.o.state.boardMode = 'white'; // opens without a capture
    await toggleMagnifier(h.o);
    h.o.state.boardMode = 'off';
    expect(h.o.lens.lensOn).toBe(true);
    const started = beginShot(h.o);
    await vi.advanceTimersByTimeAsync(130);
    await started;
    expect(h.o.lens.lensOn).toBe(false);
    expect(h.o.shot.selecting).toBe(true);
    await toggleMagnifier(h.o);
    expect(h.o.lens.lensOn).toBe(false);
  });

  it('shot-done gives back the earlier mode, but not in the middle of a new selection', async () => {
    const h = shotHarness();
    await started(h, 'draw');
    drag(h.o, [10, 10], [100, 100]);
    expect(h.o.state.currentMode).toBe('pass');
    await started(h, 'pass');
    h.emit('vellorin://shot-done');
    expect(h.o.state.currentMode).toBe('draw');
    expect(h.o.shot.selecting).toBe(true);
    escape(h.o);
    await started(h, 'draw');
    drag(h.o, [10, 10], [100, 100]);
    h.emit('vellorin://shot-done');
    expect(h.o.state.currentMode).toBe('draw');
  });
});

describe('painting the selection', () => {
  it.each([
    [{ x: 10, y: 30, w: 120.4, h: 79.6 }, '120 × 80', { x: 10, y: 8 }],
    [{ x: 10, y: 10, w: 120.4, h: 79.6 }, '120 × 80', { x: 10, y: 14 }],
    [{ x: 790, y: 100, w: 5, h: 5 }, '5 × 5', { x: 800 - 30 - 10, y: 78 }],
  ])('the label of %o reads %s at %o', (r, text, at) => {
    expect(sizeLabel(r)).toBe(text);
    // 30: the width the recording context measures for "5 × 5" at 12 px
    expect(labelBox(r, text.length * 6, 800)).toMatchObject(at);
  });

  it('dims everything before the press, then the four bands round the rectangle, also with the drawings hidden', async () => {
    const h = shotHarness();
    expect(drawSelection(h.o, h.o.env.ctx)).toBeNull(); // no selection runs
    await started(h);
    h.o.state.drawingsHidden = true;
    h.calls.length = 0;
    expect(drawSelection(h.o, h.o.env.ctx)).toEqual({ x: 0, y: 0, w: 800, h: 600 }); // the dimming
    expect(h.calls.filter((c) => c.op === 'fillRect').map((c) => c.args)).toEqual([[0, 0, 800, 600]]);
    onPointerDown(h.o, pointer(100, 50));
    onPointerMove(h.o, pointer(300, 150));
    h.calls.length = 0;
    expect(drawSelection(h.o, h.o.env.ctx)).toEqual({ x: 0, y: 0, w: 800, h: 600 });
    const fills = h.calls.filter((c) => c.op === 'fillRect').map((c) => c.args);
    expect(fills.slice(0, 4)).toEqual([
      [0, 0, 800, 50],
      [0, 150, 800, 450],
      [0, 50, 100, 100],
      [300, 50, 500, 100],
    ]);
    expect(h.calls.find((c) => c.op === 'strokeRect')!.args).toEqual([100.75, 50.75, 198.5, 98.5]);
    expect(h.calls.find((c) => c.op === 'fillText')!.args).toEqual(['200 × 100', 105, 37]);
  });
});
