import { describe, expect, it } from 'vitest';
import { appendPoint, compactPoints, packPoints, pointCount, pointsFrom, unpackPoints } from '../../src/overlay/state/path';

describe('path points', () => {
  it('keeps every point appended, in order, across the growth of its buffer', () => {
    let xy = packPoints([{ x: 0.25, y: -1 }]);
    const views = [xy];
    for (let i = 1; i < 40; i++) {
      xy = appendPoint(xy, { x: i + 0.25, y: i * 3 - 1 });
      views.push(xy);
    }
    expect(unpackPoints(xy)).toEqual(Array.from({ length: 40 }, (_, i) => ({ x: i + 0.25, y: i * 3 - 1 })));
    // A view handed out before still holds exactly the points it held.
    views.forEach((v, i) => expect(pointCount(v)).toBe(i + 1));
    expect(unpackPoints(views[9]!).at(-1)).toEqual({ x: 9.25, y: 26 });
    expect(unpackPoints(pointsFrom(xy, 38))).toEqual([
      { x: 38.25, y: 113 },
      { x: 39.25, y: 116 },
    ]);
  });

  it('a compact copy holds the points alone, in a buffer of its own', () => {
    const grown = appendPoint(appendPoint(packPoints([{ x: 1, y: 2 }]), { x: 3, y: 4 }), { x: 5, y: 6 });
    const kept = compactPoints(grown);
    expect(Array.from(kept)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(kept.buffer).not.toBe(grown.buffer);
    expect(kept.buffer.byteLength).toBe(6 * 8);
    appendPoint(grown, { x: 7, y: 8 }); // writes into the spare room of the stroke's buffer
    expect(Array.from(kept)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});
