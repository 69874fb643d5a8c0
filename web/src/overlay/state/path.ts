// The points of a path, packed two numbers a point (x0, y0, x1, y1, ...) in a Float64Array.
// A committed stroke of eight points so takes about a fifth of what eight point records in an
// array take in the engine (a frozen array of records more still), and keeps the very numbers
// the pointer gave. A committed path holds an exact copy of its own (`compactPoints`); a typed
// array cannot be frozen, so nothing may write into the points of a committed path.

import type { PathPoints, Point } from './types';

export type { PathPoints } from './types';

/** The points of a list of point records. */
export function packPoints(points: readonly Point[]): PathPoints {
  const xy = new Float64Array(points.length * 2);
  for (let i = 0; i < points.length; i++) {
    xy[2 * i] = points[i]!.x;
    xy[2 * i + 1] = points[i]!.y;
  }
  return xy;
}

/** The point records of path points. */
export function unpackPoints(xy: PathPoints): Point[] {
  const points: Point[] = [];
  for (let i = 0; i + 1 < xy.length; i += 2) points.push({ x: xy[i]!, y: xy[i + 1]! });
  return points;
}

export function pointCount(xy: PathPoints): number {
  return xy.length >> 1;
}

/**
 * The points with p appended, for the path being drawn. The points before are not copied when
 * the buffer under them has room (the answer then shares it; the points given stay as they
 * are), else the answer gets a buffer of twice the room.
 */
export function appendPoint(xy: PathPoints, p: Point): PathPoints {
  const n = xy.length;
  let next: Float64Array;
  if (xy.byteOffset === 0 && xy.buffer.byteLength >= (n + 2) * 8) next = new Float64Array(xy.buffer, 0, n + 2);
  else {
    next = new Float64Array(new ArrayBuffer(Math.max(16, 2 * n + 2) * 8), 0, n + 2);
    next.set(xy);
  }
  next[n] = p.x;
  next[n + 1] = p.y;
  return next;
}

/** An exact copy without spare room, sharing no buffer: what a committed path keeps. */
export function compactPoints(xy: PathPoints): PathPoints {
  return xy.slice();
}

/** The points from index `from` on (a view, no copy). */
export function pointsFrom(xy: PathPoints, from: number): PathPoints {
  return xy.subarray(2 * from);
}
