// Plane geometry shared by the tools, the eraser and the region selection.

import type { Point, Rect } from '../state/types';

export function distance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

/** Distance from p to the segment a-b (to a when the two ends coincide). */
export function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return distance(p, a);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Direction from one point to another, in canvas radians (clockwise on screen). */
export function angleTo(from: Point, to: Point): number {
  return Math.atan2(to.y - from.y, to.x - from.x);
}

/** The two ends of the diameter of length 2 * radius through center at angle. */
export function axisSegment(center: Point, angle: number, radius: number): [Point, Point] {
  const dx = radius * Math.cos(angle);
  const dy = radius * Math.sin(angle);
  return [
    { x: center.x - dx, y: center.y - dy },
    { x: center.x + dx, y: center.y + dy },
  ];
}

/** Distance from p to the nearer of the two perpendicular axes of a pair. */
export function distanceToAxis(p: Point, center: Point, angle: number, radius: number): number {
  const [a1, b1] = axisSegment(center, angle, radius);
  const [a2, b2] = axisSegment(center, angle + Math.PI / 2, radius);
  return Math.min(distanceToSegment(p, a1, b1), distanceToSegment(p, a2, b2));
}

export type { Rect } from '../state/types';

/** The box spanned by two opposite corners given in any order. */
export function normalizeRect(a: Point, b: Point): Rect {
  return {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    w: Math.abs(a.x - b.x),
    h: Math.abs(a.y - b.y),
  };
}

/** The smallest box that holds both. */
export function unionRect(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}
