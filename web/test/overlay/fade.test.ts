import { describe, expect, it } from 'vitest';
import { fadeAlpha, lifeStamp } from '../../src/overlay/shape/fade';
import { scheduleFade } from '../../src/overlay/picture/render';
import { applyRedo, applyUndo, clearAll } from '../../src/overlay/engine/pages';
import { packPoints } from '../../src/overlay/state/path';
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import type { Shape } from '../../src/overlay/state/types';
import { harness, pointer } from './fixture';

const dot = (bornAt: number, life: number): Shape => ({
  kind: 'path',
  highlight: false,
  color: '#f00',
  width: 4,
  bornAt,
  life,
  points: packPoints([{ x: 1, y: 1 }]),
});

function stroke(h: ReturnType<typeof harness>, x = 10): void {
  onPointerDown(h.o, pointer(x, 10));
  onPointerMove(h.o, pointer(x + 5, 15));
  onPointerUp(h.o, pointer(x + 5, 15));
}

describe('fade alpha', () => {
  it.each([
    ['permanent (life 0)', 0, 99_999, 1],
    ['permanent (negative life)', -5, 99_999, 1],
    ['at the commit', 2000, 0, 1],
    ['1400 ms in: still opaque', 2000, 1400, 1],
    ['halfway through the last 600 ms', 2000, 1700, 0.5],
    ['at the end of life', 2000, 2000, 0],
    ['past the end of life', 2000, 2500, 0],
    ['a life shorter than 600 ms starts partly transparent', 300, 0, 0.5],
  ])('%s', (_, life, age, alpha) => {
    const h = harness();
    h.clock.t = 5000 + age;
    expect(fadeAlpha(h.o, dot(5000, life))).toBeCloseTo(alpha, 9);
  });

  it('the shape being drawn is always opaque', () => {
    const h = harness();
    const shape = dot(0, 100);
    h.o.state.pendingShape = shape;
    h.clock.t = 10_000;
    expect(fadeAlpha(h.o, shape)).toBe(1);
  });
});

describe('fade loop', () => {
  it('drops a shape at the end of its life without an undo step, then stops by itself', () => {
    const h = harness();
    h.o.state.fadeMs = 2000;
    stroke(h);
    const committed = h.o.state.activeShapes[0]!;
    const bornAt = committed.bornAt;
    expect(h.o.state.undoStack).toHaveLength(1);
    h.o.state.redoStack.push({ list: [], length: 0 }); // a redo entry the drop must leave alone

    expect(h.frames.size).toBe(1);
    for (const t of [bornAt + 500, bornAt + 1400, bornAt + 1999]) {
      h.clock.t = t;
      expect(h.runFrames()).toBe(1);
      expect(h.o.state.activeShapes).toEqual([committed]);
      expect(h.frames.size).toBe(1);
    }
    h.clock.t = bornAt + 2000;
    h.runFrames();
    expect(h.o.state.activeShapes).toEqual([]);
    expect(h.o.state.undoStack).toHaveLength(1);
    expect(h.o.state.redoStack).toHaveLength(1);
    expect(h.frames.size).toBe(0);
    expect(h.o.state.fadeFrame).toBe(0);
  });

  it('asks for no frame while nothing fades', () => {
    const h = harness();
    stroke(h);
    stroke(h, 50);
    scheduleFade(h.o);
    expect(h.o.state.activeShapes).toHaveLength(2);
    expect(h.frames.size).toBe(0);
  });

  it('never has two frames pending', () => {
    const h = harness();
    h.o.state.fadeMs = 5000;
    for (let i = 0; i < 4; i++) {
      stroke(h, i * 40);
      scheduleFade(h.o);
      expect(h.frames.size).toBe(1);
    }
    h.clock.t += 100;
    h.runFrames();
    scheduleFade(h.o);
    expect(h.frames.size).toBe(1);
  });

  it('counts the life from the release, with the fade delay in force then', () => {
    const h = harness();
    h.o.state.fadeMs = 0;
    onPointerDown(h.o, pointer(10, 10));
    h.clock.t += 8000; // a long drag
    onPointerMove(h.o, pointer(20, 20));
    h.o.state.fadeMs = 5000; // chosen during the drag
    onPointerUp(h.o, pointer(20, 20));
    const shape = h.o.state.activeShapes[0]!;
    expect({ bornAt: shape.bornAt, life: shape.life }).toEqual({ bornAt: h.clock.t, life: 5000 });
    expect(fadeAlpha(h.o, shape)).toBe(1);
    h.clock.t += 4400;
    expect(fadeAlpha(h.o, shape)).toBe(1);
    h.clock.t += 300;
    expect(fadeAlpha(h.o, shape)).toBeCloseTo(0.5, 9);
  });

  it('undo and redo ask for no fade frame: a stroke brought back after its time stays, unseen, until another frame', () => {
    const h = harness();
    h.o.state.fadeMs = 3000;
    stroke(h);
    const faded = h.o.state.activeShapes[0]!;
    clearAll(h.o);
    h.runFrames(); // finds nothing fading: the loop stops
    expect(h.frames.size).toBe(0);

    h.clock.t = faded.bornAt + 5000; // its time has run out meanwhile
    applyUndo(h.o); // back with its own birth time, invisible, and no frame asked for
    expect(h.o.state.activeShapes).toEqual([faded]);
    expect(fadeAlpha(h.o, faded)).toBe(0);
    expect(h.frames.size).toBe(0);
    applyRedo(h.o);
    applyUndo(h.o);
    expect(h.frames.size).toBe(0);
    expect(h.o.state.activeShapes).toEqual([faded]);

    stroke(h, 100); // the next action's frame removes it, and the new stroke stays
    const fresh = h.o.state.activeShapes[1]!;
    expect(h.frames.size).toBe(1);
    h.runFrames();
    expect(h.o.state.activeShapes).toEqual([fresh]);
  });

  it('a frame already pending goes on after an undo and fades what the undo brought back', () => {
    const h = harness();
    h.o.state.fadeMs = 3000;
    stroke(h);
    const first = h.o.state.activeShapes[0]!;
    stroke(h, 100);
    applyUndo(h.o); // the second stroke goes; the first still fades, its frame still pending
    expect(h.o.state.activeShapes).toEqual([first]);
    expect(h.frames.size).toBe(1);
    h.clock.t = first.bornAt + 3000;
    h.runFrames();
    expect(h.o.state.activeShapes).toEqual([]);
    expect(h.frames.size).toBe(0);
  });

  it('lifeStamp takes the clock and the fade delay of the moment', () => {
    const h = harness();
    h.clock.t = 1234.5;
    h.o.state.fadeMs = 10_000;
    expect(lifeStamp(h.o)).toEqual({ bornAt: 1234.5, life: 10_000 });
  });
});
