import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installModes, setMode } from '../../src/overlay/engine/modes';
import type { HintBubble, Overlay } from '../../src/overlay/state/overlay';
import { hintText, installStatus, placeHint, refreshStatus, showHint } from '../../src/overlay/features/status';
import type { Tool } from '../../src/overlay/state/types';
import { selectTool } from '../../src/overlay/engine/work';
import { installTools } from '../../src/overlay/features/tools/tools';
import { onPointerLeave, onPointerMove } from '../../src/overlay/engine/pointer';
import { harness, pointer } from './fixture';

/** A bubble 200 x 30 that records what it was told. */
function fakeBubble() {
  const bubble = {
    text: '',
    shown: false,
    low: false,
    measured: 0,
    show(text: string, visible: boolean) {
      bubble.text = text;
      bubble.shown = visible;
    },
    visible: () => bubble.shown,
    measure() {
      bubble.measured++;
      return { width: 200, height: 30 };
    },
    setLow(low: boolean) {
      bubble.low = low;
    },
  };
  return bubble satisfies HintBubble;
}

function statusHarness() {
  const h = harness({ width: 1000, height: 600 });
  const bubble = fakeBubble();
  h.o.env.hint = bubble;
  installModes(h.o);
  installStatus(h.o);
  installTools(h.o);
  return { ...h, bubble };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the hint text', () => {
  interface Case {
    name: string;
    mode?: 'draw' | 'pass';
    tool?: Tool;
    zoom?: number;
    selecting?: boolean;
    axis?: boolean;
    corners?: number;
    editing?: boolean;
    hint: string;
  }
  const cases: Case[] = [
    { name: 'the lens, in any mode, first', mode: 'pass', tool: 'text', zoom: 2.5, selecting: true, hint: 'hint.magnify(2.5)' },
    { name: 'the lens over a triangle', tool: 'triangle', corners: 1, zoom: 3, hint: 'hint.magnify(3)' },
    { name: 'a selection, in any mode', mode: 'pass', selecting: true, hint: 'hint.shot' },
    { name: 'a selection over the text tool', tool: 'text', selecting: true, hint: 'hint.shot' },
    { name: 'axis without a centre', tool: 'axis', hint: 'hint.axis.start' },
    { name: 'axis with a centre', tool: 'axis', axis: true, hint: 'hint.axis.set' },
    { name: 'triangle, no corner', tool: 'triangle', hint: 'hint.tri.1' },
    { name: 'triangle, one corner', tool: 'triangle', corners: 1, hint: 'hint.tri.2hint.tri.cancel' },
    { name: 'triangle, two corners', tool: 'triangle', corners: 2, hint: 'hint.tri.3hint.tri.cancel' },
    { name: 'text, editor open', tool: 'text', editing: true, hint: 'hint.text.editing' },
    { name: 'text, no editor', tool: 'text', hint: 'hint.text.start' },
    { name: 'the pen', tool: 'pen', hint: '' },
    { name: 'the eraser', tool: 'eraser', hint: '' },
    { name: '"pass" with the axis tool', mode: 'pass', tool: 'axis', hint: '' },
    { name: '"pass" with the text editor open', mode: 'pass', tool: 'text', editing: true, hint: '' },
  ];
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const h = statusHarness();
    h.o.env.translate = (key, params) => (params ? `${key}(${params.zoom})` : key);
    const s = h.o.state;
    s.currentMode = c.mode ?? 'draw';
    s.currentTool = c.tool ?? 'pen';
    s.activeAxisCenter = c.axis ? { x: 1, y: 1 } : null;
    s.triCorners = Array.from({ length: c.corners ?? 0 }, (_, i) => ({ x: 100 * i, y: 0 }));
    s.editorAt = c.editing ? { x: 1, y: 1 } : null;
    // A lens hovered at the case's zoom.
    Object.assign(h.o.lens, { lensOn: c.zoom !== undefined, lensHover: true, lensZoom: c.zoom ?? 2 });
    h.o.shot.selecting = c.selecting ?? false;
    expect(hintText(h.o)).toBe(c.hint);
  });
});

describe('the hint bubble', () => {
  it('shows a hint once for 4 s; the same text does not show it again, another and back does', async () => {
    const h = statusHarness();
    const { bubble } = h;
    await setMode(h.o, 'draw');
    selectTool(h.o, 'triangle');
    expect([bubble.text, bubble.shown, bubble.measured]).toEqual(['hint.tri.1', true, 1]);
    vi.advanceTimersByTime(3999);
    refreshStatus(h.o); // the same text: the timer is not restarted
    expect(bubble.shown).toBe(true);
    vi.advanceTimersByTime(1);
    expect(bubble.shown).toBe(false);
    expect(h.o.state.hintText).toBe('hint.tri.1');
    selectTool(h.o, 'triangle');
    expect(bubble.shown).toBe(false);
    expect(bubble.measured).toBe(1);

    selectTool(h.o, 'pen');
    expect([bubble.text, bubble.shown]).toEqual(['', false]);
    selectTool(h.o, 'triangle');
    expect([bubble.text, bubble.shown, bubble.measured]).toEqual(['hint.tri.1', true, 2]);
    // A change before the timer fired starts a fresh 4 s.
    vi.advanceTimersByTime(3000);
    selectTool(h.o, 'text');
    vi.advanceTimersByTime(3000);
    expect([bubble.text, bubble.shown]).toEqual(['hint.text.start', true]);
    vi.advanceTimersByTime(1000);
    expect(bubble.shown).toBe(false);
  });

  it('sits low while the pointer is within 44 px of its top box or the lens touches that box', () => {
    const h = statusHarness();
    const { bubble } = h;
    showHint(h.o, 'hint.shot'); // box: x 400..600, y 18..48
    const at = (x: number, y: number) => {
      h.o.state.pointer = { x, y };
      placeHint(h.o);
      return bubble.low;
    };
    expect([at(356, 92), at(644, 10), at(500, 0)]).toEqual([true, true, true]);
    expect([at(355, 60), at(645, 60), at(500, 93)]).toEqual([false, false, false]);
    h.o.state.pointer = null;
    const lens = { x: 500, y: 148, r: 100 };
    Object.assign(h.o.lens, { lensOn: true, lensCenter: lens, lensRadius: lens.r });
    placeHint(h.o);
    expect(bubble.low).toBe(true);
    lens.y = 149;
    placeHint(h.o);
    expect(bubble.low).toBe(false);
    lens.x = 700; // nearest point of the box is its corner (600, 48)
    lens.y = 48;
    placeHint(h.o);
    expect(bubble.low).toBe(true);
  });

  it('follows the pointer over the canvas, in either mode, and goes back up when it leaves', () => {
    const h = statusHarness();
    showHint(h.o, 'hint.shot');
    for (const mode of ['draw', 'pass'] as const) {
      h.o.state.currentMode = mode;
      onPointerMove(h.o, pointer(500, 30));
      expect(h.bubble.low).toBe(true);
      onPointerMove(h.o, pointer(500, 300));
      expect(h.bubble.low).toBe(false);
      onPointerMove(h.o, pointer(500, 30));
      onPointerLeave(h.o);
      expect([h.bubble.low, h.o.state.pointer]).toEqual([false, null]);
    }
  });

  it('a hidden bubble, or one over hidden drawings, never sits low', () => {
    const h = statusHarness();
    const { bubble } = h;
    h.o.state.pointer = { x: 500, y: 30 };
    showHint(h.o, 'hint.shot');
    placeHint(h.o);
    expect(bubble.low).toBe(true);
    h.o.state.drawingsHidden = true;
    placeHint(h.o);
    expect(bubble.low).toBe(false);
    h.o.state.drawingsHidden = false;
    vi.advanceTimersByTime(4000);
    expect([bubble.shown, bubble.low]).toEqual([false, false]);
    showHint(h.o, '');
    placeHint(h.o);
    expect(bubble.low).toBe(false);
  });
});

describe('the status', () => {
  it('is published on every refresh with its six keys in order, the hint also once hidden', () => {
    const h = statusHarness();
    h.o.lens.lensOn = true;
    h.o.state.currentTool = 'axis';
    h.o.state.boardMode = 'black';
    refreshStatus(h.o);
    vi.advanceTimersByTime(5000);
    refreshStatus(h.o);
    const statuses = h.emitted.filter((e) => e.name === 'vellorin://status').map((e) => e.payload);
    expect(statuses).toHaveLength(2);
    expect(Object.keys(statuses[1] as object)).toEqual(['mode', 'tool', 'hint', 'axisCalibrated', 'magnifying', 'board']);
    expect(statuses[1]).toEqual({
      mode: 'draw',
      tool: 'axis',
      hint: 'hint.axis.start',
      axisCalibrated: false,
      magnifying: true,
      board: 'black',
    });
  });

  it('a failing emit is not reported', async () => {
    const h = statusHarness();
    h.o.env.emitEvent = () => Promise.reject('refused');
    expect(() => refreshStatus(h.o)).not.toThrow();
    await vi.runAllTimersAsync();
  });
});
