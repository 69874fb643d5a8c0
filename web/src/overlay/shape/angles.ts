// The interior angles of a triangle, and their labels written inside the corners in whole
// degrees that add up to 180.

import { angleLabelPad, fontFamily } from '../state/constants';
import type { Ctx } from '../state/overlay';
import type { Point, Rect } from '../state/types';
import { distance } from './geometry';

/** The three interior angles in degrees; a corner with a zero-length side gets 0. */
export function triangleAngles(p: readonly Point[]): [number, number, number] {
  const out: [number, number, number] = [0, 0, 0];
  for (let i = 0; i < 3; i++) {
    const c = p[i]!;
    const j = p[(i + 1) % 3]!;
    const k = p[(i + 2) % 3]!;
    const ux = j.x - c.x;
    const uy = j.y - c.y;
    const vx = k.x - c.x;
    const vy = k.y - c.y;
    const len = Math.hypot(ux, uy) * Math.hypot(vx, vy);
    if (len === 0) continue;
    const cos = Math.max(-1, Math.min(1, (ux * vx + uy * vy) / len));
    out[i] = (Math.acos(cos) * 180) / Math.PI;
  }
  return out;
}

/**
 * Whole degrees that add up to 180: a missing degree goes to the corner rounded down the most,
 * a surplus one comes off the corner rounded up the most (the lowest index on a tie). Angles
 * that do not add up to 180 within 1 (a corner with a zero-length side) are only rounded.
 */
export function roundAnglesToSum(t: readonly number[]): number[] {
  const r = t.map((a) => Math.round(a));
  if (!(Math.abs(t[0]! + t[1]! + t[2]! - 180) <= 1)) return r;
  let n = 180 - (r[0]! + r[1]! + r[2]!);
  while (n !== 0) {
    const s = n > 0 ? 1 : -1;
    let best = 0;
    for (let i = 1; i < 3; i++) if (s * (t[i]! - r[i]!) > s * (t[best]! - r[best]!)) best = i;
    r[best]! += s;
    n -= s;
  }
  return r;
}

function unit(x: number, y: number): Point {
  const len = Math.hypot(x, y);
  return len === 0 ? { x: 0, y: 0 } : { x: x / len, y: y / len };
}

/** The unit vector that halves the angle at corner between b and c; at a straight angle, u turned by +90°. */
export function innerBisector(corner: Point, b: Point, c: Point): Point {
  const u = unit(b.x - corner.x, b.y - corner.y);
  const v = unit(c.x - corner.x, c.y - corner.y);
  const wx = u.x + v.x;
  const wy = u.y + v.y;
  const len = Math.hypot(wx, wy);
  if (len < 1e-6) return { x: -u.y, y: u.x };
  return { x: wx / len, y: wy / len };
}

/** Font size in px of the angle labels of a triangle drawn with the given line width. */
export function angleLabelSize(width: number): number {
  return Math.round(12 + 0.8 * width);
}

/**
 * Writes the three angles inside their corners. Each label sits on the inner bisector where a
 * circle round it (half its width plus a pad) touches both sides, but no farther out than 0.45
 * of the corner's shorter side, so that it stays by its own corner in small or sharp triangles.
 */
export function drawAngleLabels(ctx: Ctx, p: readonly Point[], color: string, width: number): void {
  const t = triangleAngles(p);
  const r = roundAnglesToSum(t);
  ctx.font = `600 ${angleLabelSize(width)}px ${fontFamily}`;
  ctx.fillStyle = color;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (let i = 0; i < 3; i++) {
    const c = p[i]!;
    const j = p[(i + 1) % 3]!;
    const k = p[(i + 2) % 3]!;
    const label = `${r[i]}\u00b0`;
    const d = innerBisector(c, j, k);
    const half = ctx.measureText(label).width / 2 + angleLabelPad;
    const s = Math.sin((t[i]! * Math.PI) / 360);
    const near = Math.min(distance(c, j), distance(c, k));
    const dist = Math.min(s > 0.01 ? half / s : Infinity, 0.45 * near);
    ctx.fillText(label, c.x + dist * d.x, c.y + dist * d.y);
  }
}

/**
 * A box that holds every pixel drawAngleLabels paints. Each label is centred on its corner's
 * bisector no farther out than 0.45 of the corner's shorter side, and a label ("180°" at the
 * most) is narrower than 2.5 and lower than 1.5 of its font size on either side of its centre.
 */
export function angleLabelBounds(p: readonly Point[], width: number): Rect | null {
  if (p.length !== 3) return null;
  const size = angleLabelSize(width);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i < 3; i++) {
    const c = p[i]!;
    const near = Math.min(distance(c, p[(i + 1) % 3]!), distance(c, p[(i + 2) % 3]!));
    const out = 0.45 * near;
    x0 = Math.min(x0, c.x - out - 2.5 * size);
    x1 = Math.max(x1, c.x + out + 2.5 * size);
    y0 = Math.min(y0, c.y - out - 1.5 * size);
    y1 = Math.max(y1, c.y + out + 1.5 * size);
  }
  if (!(x0 <= x1 && y0 <= y1)) return null; // numbers that are none
  return { x: x0 - 2, y: y0 - 2, w: x1 - x0 + 4, h: y1 - y0 + 4 };
}
