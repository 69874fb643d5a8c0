// Painting one shape, and what the layers and the eraser need to know of it: where it can
// paint, how far it lies from a point and what it costs to paint; one painter per kind of
// shape. The fade alpha comes from the caller (the repaint reads the fade clock).

import { highlightAlpha, highlightWidth } from '../state/constants';
import { drawAngleLabels, angleLabelBounds } from './angles';
import { axisSegment, distance, distanceToAxis, distanceToSegment, normalizeRect, unionRect, type Rect } from './geometry';
import type { Ctx, Overlay } from '../state/overlay';
import { pointCount } from '../state/path';
import { drawText, textBounds, textBox } from './text';
import type { AxisShape, LineShape, PathShape, Point, Shape } from '../state/types';

/**
 * What the painting of a shape depends on besides the shape: whether triangles carry their
 * angle labels, and the context that measures texts (texts are placed by the editor's metrics).
 */
export interface Look {
  labels: boolean;
  measure: Ctx;
}

export function lookOf(o: Pick<Overlay, 'state' | 'env'>): Look {
  return { labels: o.state.showTriAngles, measure: o.env.ctx };
}

/**
 * What the layers know of one kind of shape: its painting (inside the state drawShape sets up:
 * alpha, colour, width, round caps), a box that holds every pixel it paints (null: unknown), its
 * distance from a point (the eraser's reach) and a rough measure of its painting time.
 */
export interface Painter<S extends Shape> {
  paint(ctx: Ctx, shape: S, alpha: number, look: Look): void;
  bounds(shape: S, look: Look): Rect | null;
  distance(shape: S, p: Point, look: Look): number;
  /** In units of about one path point. */
  cost(shape: S): number;
}

type Painters = { readonly [K in Shape['kind']]: Painter<Extract<Shape, { kind: K }>> };

function painterOf(shape: Shape): Painter<Shape> | undefined {
  return (painters as Partial<Record<string, Painter<Shape>>>)[shape.kind];
}

/** Paints one shape at the given alpha (nothing at 0 or below), inside its own save/restore. */
export function drawShape(ctx: Ctx, shape: Shape, alpha: number, look: Look): void {
  if (!(alpha > 0)) return;
  const painter = painterOf(shape);
  if (!painter) return;
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.strokeStyle = shape.color;
  ctx.lineWidth = shape.width;
  painter.paint(ctx, shape, alpha, look);
  ctx.restore();
}

/** One path stroked at once, so that a self-crossing highlighter stroke stays even. */
function strokePath(ctx: Ctx, shape: PathShape, alpha: number): void {
  const xy = shape.points;
  if (xy.length < 2) return;
  if (shape.highlight) {
    ctx.globalAlpha = alpha * highlightAlpha;
    ctx.lineWidth = shape.width * highlightWidth;
  }
  ctx.beginPath();
  ctx.moveTo(xy[0]!, xy[1]!);
  // A single point: a tiny segment, so that the round caps paint a dot of the stroke's width.
  if (xy.length < 4) ctx.lineTo(xy[0]! + 0.01, xy[1]!);
  for (let i = 2; i + 1 < xy.length; i += 2) ctx.lineTo(xy[i]!, xy[i + 1]!);
  ctx.stroke();
}

/** The length of an arrow's barbs. */
function arrowHeadLength(width: number): number {
  return Math.max(12, width * 3.5);
}

/**
 * A box (CSS pixels) that holds every pixel the shape can touch, the stroke's half width and
 * the edge's smoothing included; null when the painting cannot be bounded (a text when the
 * engine gives no inked extents).
 *
 * Committed records never change, so their boxes are kept; `forgetShapeBounds` drops them when
 * the same record may paint elsewhere (a font that has loaded).
 */
export function shapeBounds(shape: Shape, look: Look): Rect | null {
  // Only frozen records are kept, so a kept box needs no look at the record (the engine takes
  // longer to tell a frozen object than to find it in the map).
  const labels = look.labels;
  const known = boundsKept.get(shape);
  if (known && known.labels === labels) return known.rect;
  const rect = painterOf(shape)?.bounds(shape, look) ?? null;
  if (Object.isFrozen(shape)) boundsKept.set(shape, { labels, rect });
  return rect;
}

let boundsKept = new WeakMap<Shape, { labels: boolean; rect: Rect | null }>();

/** Forgets the kept boxes of every record. */
export function forgetShapeBounds(): void {
  boundsKept = new WeakMap();
}

/**
 * Distance in px from p to a shape's centre line; the stroke width does not count. A point
 * inside a box is far from it, except for a text, whose whole box counts.
 */
export function shapeDistance(shape: Shape, p: Point, look: Look): number {
  return painterOf(shape)?.distance(shape, p, look) ?? Infinity;
}

/** The box round points, grown by reach (and the smoothing). */
function pointsBox(pts: readonly Point[], reach: number): Rect | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of pts) {
    if (p.x < x0) x0 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.x > x1) x1 = p.x;
    if (p.y > y1) y1 = p.y;
  }
  return grownBox(x0, y0, x1, y1, reach);
}

/** The box round a path's points from index `from` on, as `shapeBounds` bounds a whole path. */
export function pathTailBounds(shape: PathShape, from: number): Rect | null {
  const reach = shape.width / 2;
  return pathBounds(shape, shape.highlight ? reach * highlightWidth : reach, from);
}

function pathBounds(shape: PathShape, reach: number, from = 0): Rect | null {
  const xy = shape.points;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 2 * Math.max(0, from); i + 1 < xy.length; i += 2) {
    const x = xy[i]!;
    const y = xy[i + 1]!;
    if (x < x0) x0 = x;
    if (y < y0) y0 = y;
    if (x > x1) x1 = x;
    if (y > y1) y1 = y;
  }
  return grownBox(x0, y0, x1, y1, reach);
}

/** The box round x0..x1, y0..y1 grown by reach and 2 px of smoothing; null when there is none. */
function grownBox(x0: number, y0: number, x1: number, y1: number, reach: number): Rect | null {
  if (!(x0 <= x1 && y0 <= y1 && reach >= 0)) return null; // no points, or numbers that are none
  const r = reach + 2;
  return { x: x0 - r, y: y0 - r, w: x1 - x0 + 2 * r, h: y1 - y0 + 2 * r };
}

/** A rough measure of the time a shape takes to paint, in units of about one path point. */
export function paintCost(shape: Shape): number {
  return painterOf(shape)?.cost(shape) ?? 10;
}

/** Two barbs at b, 150 degrees either side of the shaft's direction. */
export function drawArrowHead(ctx: Ctx, shape: Pick<LineShape, 'a' | 'b' | 'width'>): void {
  const { a, b } = shape;
  const e = Math.atan2(b.y - a.y, b.x - a.x);
  const n = arrowHeadLength(shape.width);
  ctx.beginPath();
  for (const d of [(5 * Math.PI) / 6, (-5 * Math.PI) / 6]) {
    ctx.moveTo(b.x, b.y);
    ctx.lineTo(b.x + n * Math.cos(e + d), b.y + n * Math.sin(e + d));
  }
  ctx.stroke();
}

/** The closed outline through three corners. */
export function strokeTriangle(ctx: Ctx, a: Point, b: Point, c: Point): void {
  ctx.beginPath();
  ctx.moveTo(a.x, a.y);
  ctx.lineTo(b.x, b.y);
  ctx.lineTo(c.x, c.y);
  ctx.closePath();
  ctx.stroke();
}

/** The cross of two perpendicular diameters, each stroked as a path of its own. */
export function strokeAxis(ctx: Ctx, shape: Pick<AxisShape, 'center' | 'angle' | 'radius'>): void {
  for (const dir of [shape.angle, shape.angle + Math.PI / 2]) {
    const [p, q] = axisSegment(shape.center, dir, shape.radius);
    ctx.beginPath();
    ctx.moveTo(p.x, p.y);
    ctx.lineTo(q.x, q.y);
    ctx.stroke();
  }
}

function nearestSide(p: Point, corners: readonly Point[]): number {
  let best = Infinity;
  for (let i = 0; i < corners.length; i++) {
    best = Math.min(best, distanceToSegment(p, corners[i]!, corners[(i + 1) % corners.length]!));
  }
  return best;
}

/** Distance from p to a box; 0 inside it. */
function boxDistance(box: Rect, p: Point): number {
  const dx = Math.max(box.x - p.x, 0, p.x - (box.x + box.w));
  const dy = Math.max(box.y - p.y, 0, p.y - (box.y + box.h));
  return Math.hypot(dx, dy);
}

const segment: Painter<LineShape> = {
  paint(ctx, shape) {
    ctx.beginPath();
    ctx.moveTo(shape.a.x, shape.a.y);
    ctx.lineTo(shape.b.x, shape.b.y);
    ctx.stroke();
    if (shape.kind === 'arrow') drawArrowHead(ctx, shape);
  },
  bounds: (shape) =>
    pointsBox([shape.a, shape.b], shape.width / 2 + (shape.kind === 'arrow' ? arrowHeadLength(shape.width) : 0)),
  distance: (shape, p) => distanceToSegment(p, shape.a, shape.b),
  cost: () => 10,
};

/** The painters of the shape kinds. */
export const painters: Painters = {
  path: {
    paint: (ctx, shape, alpha) => strokePath(ctx, shape, alpha),
    bounds(shape) {
      const reach = shape.width / 2;
      return pathBounds(shape, shape.highlight ? reach * highlightWidth : reach);
    },
    distance(shape, p) {
      const xy = shape.points;
      if (xy.length < 4) return xy.length < 2 ? Infinity : distance(p, { x: xy[0]!, y: xy[1]! });
      let best = Infinity;
      let a = { x: xy[0]!, y: xy[1]! };
      for (let i = 2; i + 1 < xy.length; i += 2) {
        const b = { x: xy[i]!, y: xy[i + 1]! };
        best = Math.min(best, distanceToSegment(p, a, b));
        a = b;
      }
      return best;
    },
    cost: (shape) => 6 + pointCount(shape.points),
  },
  line: segment,
  arrow: segment,
  rect: {
    paint(ctx, shape) {
      const n = normalizeRect(shape.a, shape.b);
      ctx.strokeRect(n.x, n.y, n.w, n.h);
    },
    bounds: (shape) => pointsBox([shape.a, shape.b], shape.width / 2),
    distance(shape, p) {
      const n = normalizeRect(shape.a, shape.b);
      const tl = { x: n.x, y: n.y };
      const tr = { x: n.x + n.w, y: n.y };
      const br = { x: n.x + n.w, y: n.y + n.h };
      const bl = { x: n.x, y: n.y + n.h };
      return nearestSide(p, [tl, tr, br, bl]);
    },
    cost: () => 10,
  },
  ellipse: {
    paint(ctx, shape) {
      const n = normalizeRect(shape.a, shape.b);
      ctx.beginPath();
      ctx.ellipse(n.x + n.w / 2, n.y + n.h / 2, n.w / 2, n.h / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
    },
    bounds: (shape) => pointsBox([shape.a, shape.b], shape.width / 2),
    distance(shape, p) {
      // Exact for a circle, an approximation of the distance to the outline otherwise.
      const n = normalizeRect(shape.a, shape.b);
      const rx = Math.max(1, n.w / 2);
      const ry = Math.max(1, n.h / 2);
      const u = (p.x - (n.x + rx)) / rx;
      const v = (p.y - (n.y + ry)) / ry;
      return Math.abs(Math.hypot(u, v) - 1) * Math.min(rx, ry);
    },
    cost: () => 10,
  },
  triangle: {
    paint(ctx, shape, _alpha, look) {
      const [p0, p1, p2] = shape.p;
      if (!p0 || !p1 || !p2) return;
      strokeTriangle(ctx, p0, p1, p2);
      if (look.labels) drawAngleLabels(ctx, shape.p, shape.color, shape.width);
    },
    bounds(shape, look) {
      const box = pointsBox(shape.p, shape.width / 2);
      if (!look.labels) return box;
      const labels = angleLabelBounds(shape.p, shape.width);
      return labels && box ? unionRect(box, labels) : null;
    },
    distance: (shape, p) => nearestSide(p, shape.p),
    cost: () => 30,
  },
  axis: {
    paint: (ctx, shape) => strokeAxis(ctx, shape),
    bounds: (shape) => pointsBox([shape.center], shape.width / 2 + Math.abs(shape.radius)),
    distance: (shape, p) => distanceToAxis(p, shape.center, shape.angle, shape.radius),
    cost: () => 10,
  },
  text: {
    paint: (ctx, shape) => drawText(ctx, shape),
    bounds: (shape, look) => textBounds(look.measure, shape),
    distance: (shape, p, look) => boxDistance(textBox(look.measure, shape), p),
    cost: (shape) => 20 + 4 * shape.lines.length,
  },
};
