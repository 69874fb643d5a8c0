import { describe, expect, it } from 'vitest';
import { eraseAt, eraserRadius, shapeDistance } from '../../src/overlay/features/tools/eraser';
import { applyUndo } from '../../src/overlay/engine/pages';
import { packPoints } from '../../src/overlay/state/path';
import type { Point, Shape } from '../../src/overlay/state/types';
import { toolHarness } from './tools-fixture';

const P = (x: number, y: number): Point => ({ x, y });
const base = { color: '#f00', width: 4, bornAt: 0, life: 0 };
const line = (a: Point, b: Point, kind: 'line' | 'arrow' = 'line'): Shape => ({ kind, ...base, a, b });

describe('shapeDistance', () => {
  const text: Shape = {
    kind: 'text', ...base, at: P(10, 10), lines: ['abcd', 'ab'], size: 20, bold: false, italic: false, underline: false,
  };
  // The recording context measures 10 px per character at 20 px: the text's box is 40 x 50.
  const rows: [string, Shape, Point, number][] = [
    ['a one-point path: to the point', { kind: 'path', highlight: false, ...base, points: packPoints([P(0, 0)]) }, P(3, 4), 5],
    ['a path: to the nearest segment', { kind: 'path', highlight: true, ...base, points: packPoints([P(0, 0), P(100, 0), P(100, 100)]) }, P(110, 50), 10],
    ['a line: past its end', line(P(0, 0), P(100, 0)), P(150, 0), 50],
    ['an arrow: the head does not count', line(P(0, 0), P(100, 0), 'arrow'), P(90, 6), 6],
    ['a rect: far from its edges at the centre', { kind: 'rect', ...base, a: P(100, 100), b: P(0, 0) }, P(50, 50), 50],
    ['a rect: near an edge', { kind: 'rect', ...base, a: P(100, 100), b: P(0, 0) }, P(50, 103), 3],
    ['a rect: off a corner', { kind: 'rect', ...base, a: P(0, 0), b: P(100, 100) }, P(-3, -4), 5],
    ['a circle: exact, inside', { kind: 'ellipse', ...base, a: P(0, 0), b: P(100, 100) }, P(50, 50), 50],
    ['a circle: exact, outside', { kind: 'ellipse', ...base, a: P(100, 100), b: P(0, 0) }, P(50, -10), 10],
    ['an ellipse: on the outline', { kind: 'ellipse', ...base, a: P(0, 0), b: P(200, 100) }, P(0, 50), 0],
    ['an ellipse: scaled by the smaller radius', { kind: 'ellipse', ...base, a: P(0, 0), b: P(200, 100) }, P(100, 50), 50],
    ['a triangle: to its nearest side', { kind: 'triangle', ...base, p: [P(0, 0), P(100, 0), P(0, 100)] }, P(20, 30), 20],
    ['a triangle: on the third side', { kind: 'triangle', ...base, p: [P(0, 0), P(100, 0), P(0, 100)] }, P(50, 50), 0],
    ['an axis pair: on the second axis', { kind: 'axis', ...base, center: P(100, 100), angle: 0, radius: 50 }, P(100, 60), 0],
    ['an axis pair: past an end', { kind: 'axis', ...base, center: P(100, 100), angle: 0, radius: 50 }, P(160, 100), 10],
    ['an axis pair: between the axes', { kind: 'axis', ...base, center: P(100, 100), angle: 0, radius: 50 }, P(130, 130), 30],
    ['a text: 0 anywhere in its box', text, P(48, 58), 0],
    ['a text: to the right of its box', text, P(60, 20), 10],
    ['a text: off a corner of its box', text, P(53, 64), Math.hypot(3, 4)],
  ];

  it.each(rows)('%s', (_, shape, p, d) => {
    const h = toolHarness();
    expect(shapeDistance(h.o, shape, p)).toBeCloseTo(d, 9);
  });
});

describe('eraser', () => {
  it.each([
    [1, 12],
    [4, 12],
    [8, 12],
    [16, 24],
    [24, 36],
  ])('with line width %s reaches %s px, and a shape exactly that far is removed', (width, reach) => {
    expect(eraserRadius(width)).toBe(reach);
    const h = toolHarness();
    h.use('eraser');
    h.o.state.lineWidth = width;
    const atReach = line(P(0, 100), P(500, 100));
    const beyond = line(P(0, 100 + reach + 0.001), P(500, 100 + reach + 0.001));
    h.o.state.activeShapes = [atReach, beyond];
    h.drag([250, 100 + reach]); // the eraser's centre on the far side of the first line
    expect(h.o.state.activeShapes).toEqual([]);
    h.o.state.activeShapes = [atReach, beyond];
    h.drag([250, 100 - reach]);
    expect(h.o.state.activeShapes).toEqual([beyond]);
  });

  it('takes one undo step per press, erases at the press and each move point, and never between them', () => {
    const h = toolHarness();
    h.use('eraser');
    const left = line(P(0, 0), P(0, 300));
    const middle = line(P(100, 0), P(100, 300));
    const right = line(P(200, 0), P(200, 300));
    // Faded to nothing but not yet dropped by a fade frame: the eraser still takes it.
    const faded: Shape = { ...line(P(300, 0), P(300, 300)), bornAt: 0, life: 500 };
    h.o.state.activeShapes = [left, middle, right, faded];
    h.clock.t = 10_000;
    h.o.state.redoStack.push({ list: [], length: 0 });
    h.drag([0, 150], [200, 150], [300, 150]); // jumps over the middle line
    expect(h.o.state.activeShapes).toEqual([middle]);
    expect(h.o.state.undoStack).toHaveLength(1);
    expect(h.o.state.redoStack).toEqual([]);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([left, middle, right, faded]);

    const before = h.o.state.activeShapes;
    h.drag([600, 600]); // erases nothing: still a step, and the list is left as it was
    expect(h.o.state.undoStack).toHaveLength(1);
    expect(h.o.state.activeShapes).toBe(before);
    expect(h.o.state.erasing).toBe(false);
  });

  it('uses the line width in force at each move point', () => {
    const h = toolHarness();
    h.use('eraser');
    const target = line(P(0, 0), P(300, 0));
    h.o.state.activeShapes = [target];
    eraseAt(h.o, P(10, 20)); // width 4: 12 px
    expect(h.o.state.activeShapes).toEqual([target]);
    h.o.state.lineWidth = 16; // 24 px
    eraseAt(h.o, P(10, 20));
    expect(h.o.state.activeShapes).toEqual([]);
  });
});
