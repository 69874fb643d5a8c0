import { describe, expect, it } from 'vitest';
import {
  angleTo,
  axisSegment,
  distance,
  distanceToAxis,
  distanceToSegment,
  normalizeRect,
} from '../../src/overlay/shape/geometry';

const P = (x: number, y: number) => ({ x, y });

describe('geometry', () => {
  it.each([
    ['3-4-5', P(0, 0), P(3, 4), 5],
    ['same point', P(7, -2), P(7, -2), 0],
    ['negative coordinates', P(-1, -1), P(2, 3), 5],
  ])('distance: %s', (_, a, b, d) => {
    expect(distance(a, b)).toBeCloseTo(d, 12);
  });

  it.each([
    ['above the middle', P(5, 3), P(0, 0), P(10, 0), 3],
    ['beyond b: to b', P(13, 4), P(0, 0), P(10, 0), 5],
    ['before a: to a', P(-3, -4), P(0, 0), P(10, 0), 5],
    ['on the segment', P(4, 4), P(0, 0), P(10, 10), 0],
    ['degenerate segment: to a', P(3, 4), P(0, 0), P(0, 0), 5],
    ['diagonal segment', P(0, 10), P(0, 0), P(10, 10), Math.SQRT2 * 5],
  ])('distanceToSegment: %s', (_, p, a, b, d) => {
    expect(distanceToSegment(p, a, b)).toBeCloseTo(d, 9);
  });

  it.each([
    ['+x', P(0, 0), P(5, 0), 0],
    ['down the screen is +90°', P(0, 0), P(0, 5), Math.PI / 2],
    ['-x', P(0, 0), P(-5, 0), Math.PI],
    ['up the screen is -90°', P(1, 1), P(1, -4), -Math.PI / 2],
    ['coinciding points', P(2, 2), P(2, 2), 0],
  ])('angleTo: %s', (_, a, b, angle) => {
    expect(angleTo(a, b)).toBeCloseTo(angle, 12);
  });

  it('axisSegment runs from center - r·dir to center + r·dir', () => {
    const [a, b] = axisSegment(P(10, 20), Math.PI / 2, 5);
    expect(a.x).toBeCloseTo(10, 12);
    expect(a.y).toBeCloseTo(15, 12);
    expect(b.x).toBeCloseTo(10, 12);
    expect(b.y).toBeCloseTo(25, 12);
    expect(axisSegment(P(0, 0), 0, 3)).toEqual([P(-3, 0), P(3, 0)]);
  });

  it.each([
    ['on the first axis', P(8, 0), 0, 0],
    ['on the perpendicular axis', P(0, -8), 0, 0],
    ['between the axes: nearer one', P(6, 2), 0, 2],
    ['beyond the end of both axes', P(13, 0), 0, 3],
    ['turned pair', P(5, 5), Math.PI / 4, 0],
  ])('distanceToAxis (centre 0,0, radius 10): %s', (_, p, angle, d) => {
    expect(distanceToAxis(p, P(0, 0), angle, 10)).toBeCloseTo(d, 9);
  });

  it.each([
    ['dragged down-right', P(1, 2), P(11, 7)],
    ['dragged up-left', P(11, 7), P(1, 2)],
    ['dragged down-left', P(11, 2), P(1, 7)],
  ])('normalizeRect: %s gives the same box', (_, a, b) => {
    expect(normalizeRect(a, b)).toEqual({ x: 1, y: 2, w: 10, h: 5 });
  });
});
