// Painting one shape, and what the layers need to know of it: where it can paint and what it
// costs to paint. The fade alpha comes from the caller (the repaint reads the fade clock).

import { highlightAlpha, highlightWidth } from '../state/constants';
import { axisSegment, normalizeRect, unionRect, type Rect } from './geometry';
import type { Ctx, Overlay } from '../state/overlay';
import { pointCount } from '../state/path';
import type { AxisShape, LineShape, PathShape, Point, Shape } from '../state/types';

/** Paints one shape at the given alpha (nothing at 0 or below), inside its own save/restore. */
export function drawShape(o: Overlay, ctx: Ctx, shape: Shape, alpha: number): void {
  if (!(alpha > 0)) return;
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.strokeStyle = shape.color;
  ctx.lineWidth = shape.width;
  switch (shape.kind) {
    case 'path':
      strokePath(ctx, shape, alpha);
      break;
    case 'line':
    case 'arrow':
      ctx.beginPath();
      ctx.moveTo(shape.a.x, shape.a.y);
      ctx.lineTo(shape.b.x, shape.b.y);
      ctx.stroke();
      if (shape.kind === 'arrow') drawArrowHead(ctx, shape);
      break;
    case 'rect': {
      const n = normalizeRect(shape.a, shape.b);
      ctx.strokeRect(n.x, n.y, n.w, n.h);
      break;
    }
    case 'ellipse': {
      const n = normalizeRect(shape.a, shape.b);
      ctx.beginPath();
      ctx.ellipse(n.x + n.w / 2, n.y + n.h / 2, n.w / 2, n.h / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    }
    case 'triangle': {
      const [p0, p1, p2] = shape.p;
      if (p0 && p1 && p2) {
        strokeTriangle(ctx, p0, p1, p2);
        if (o.state.showTriAngles) o.hooks.drawAngleLabels(ctx, shape.p, shape.color, shape.width);
      }
      break;
    }
    case 'axis':
      strokeAxis(ctx, shape);
      break;
    case 'text':
      o.hooks.drawText(ctx, shape);
      break;
  }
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
 * the edge's smoothing included; null when the painting is not known here (the tools that
 * paint texts and angle labels bound them; without them these are unbounded).
 *
 * Committed records never change, so their boxes are kept; `forgetShapeBounds` drops them when
 * the same record may paint elsewhere (a font that has loaded).
 */
export function shapeBounds(o: Overlay, shape: Shape): Rect | null {
  // Only frozen records are kept, so a kept box needs no look at the record (the engine takes
  // longer to tell a frozen object than to find it in the map).
  const labels = o.state.showTriAngles;
  const known = boundsKept.get(shape);
  if (known && known.labels === labels) return known.rect;
  if (!Object.isFrozen(shape)) return measureBounds(o, shape);
  const rect = measureBounds(o, shape);
  boundsKept.set(shape, { labels, rect });
  return rect;
}

let boundsKept = new WeakMap<Shape, { labels: boolean; rect: Rect | null }>();

/** Forgets the kept boxes of every record. */
export function forgetShapeBounds(): void {
  boundsKept = new WeakMap();
}

function measureBounds(o: Overlay, shape: Shape): Rect | null {
  let pts: readonly Point[];
  let reach = shape.width / 2;
  let extra: Rect | null = null;
  switch (shape.kind) {
    case 'path':
      return pathBounds(shape, shape.highlight ? reach * highlightWidth : reach);
    case 'line':
    case 'rect':
    case 'ellipse':
      pts = [shape.a, shape.b];
      break;
    case 'arrow':
      pts = [shape.a, shape.b];
      reach += arrowHeadLength(shape.width);
      break;
    case 'triangle':
      if (o.state.showTriAngles) {
        extra = o.hooks.angleLabelBounds(shape.p, shape.width);
        if (!extra) return null;
      }
      pts = shape.p;
      break;
    case 'axis':
      pts = [shape.center];
      reach += Math.abs(shape.radius);
      break;
    case 'text':
      return o.hooks.textBounds(shape);
    default:
      return null;
  }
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
  const box = grownBox(x0, y0, x1, y1, reach);
  return extra && box ? unionRect(box, extra) : box;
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
  switch (shape.kind) {
    case 'path':
      return 6 + pointCount(shape.points);
    case 'text':
      return 20 + 4 * shape.lines.length;
    case 'triangle':
      return 30;
    default:
      return 10;
  }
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
