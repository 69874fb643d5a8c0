// The eraser: whole shapes near the pointer are removed, never cut.

import { eraserMinRadius, eraserWidthFactor } from '../../state/constants';
import { distance, distanceToAxis, distanceToSegment, normalizeRect } from '../../shape/geometry';
import type { Overlay, ToolNode } from '../../state/overlay';
import { pushUndo } from '../../engine/pages';
import { holdPointer } from '../../engine/registry';
import { shapeBounds } from '../../shape/paint';
import { redraw } from '../../picture/render';
import { textBox } from './text';
import type { Point, Shape } from '../../state/types';

function nearestSide(p: Point, corners: readonly Point[]): number {
  let best = Infinity;
  for (let i = 0; i < corners.length; i++) {
    best = Math.min(best, distanceToSegment(p, corners[i]!, corners[(i + 1) % corners.length]!));
  }
  return best;
}

/**
 * Distance in px from p to a shape's centre line; the stroke width does not count. A point
 * inside a box is far from it, except for a text, whose whole box counts.
 */
export function shapeDistance(o: Overlay, shape: Shape, p: Point): number {
  switch (shape.kind) {
    case 'path': {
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
    }
    case 'line':
    case 'arrow':
      return distanceToSegment(p, shape.a, shape.b);
    case 'rect': {
      const n = normalizeRect(shape.a, shape.b);
      const tl = { x: n.x, y: n.y };
      const tr = { x: n.x + n.w, y: n.y };
      const br = { x: n.x + n.w, y: n.y + n.h };
      const bl = { x: n.x, y: n.y + n.h };
      return nearestSide(p, [tl, tr, br, bl]);
    }
    case 'ellipse': {
      // Exact for a circle, an approximation of the distance to the outline otherwise.
      const n = normalizeRect(shape.a, shape.b);
      const rx = Math.max(1, n.w / 2);
      const ry = Math.max(1, n.h / 2);
      const u = (p.x - (n.x + rx)) / rx;
      const v = (p.y - (n.y + ry)) / ry;
      return Math.abs(Math.hypot(u, v) - 1) * Math.min(rx, ry);
    }
    case 'triangle':
      return nearestSide(p, shape.p);
    case 'axis':
      return distanceToAxis(p, shape.center, shape.angle, shape.radius);
    case 'text': {
      const box = textBox(o, shape);
      const dx = Math.max(box.x - p.x, 0, p.x - (box.x + box.w));
      const dy = Math.max(box.y - p.y, 0, p.y - (box.y + box.h));
      return Math.hypot(dx, dy);
    }
  }
}

/**
 * True when p is farther than radius from the box that holds all of the shape's ink, and so
 * from its centre line: a quick answer that spares measuring. Not for an ellipse, whose
 * distance is an approximation that can reach beyond its box.
 */
function beyond(o: Overlay, shape: Shape, p: Point, radius: number): boolean {
  if (shape.kind === 'ellipse') return false;
  const r = shapeBounds(o, shape);
  if (!r) return false;
  const dx = Math.max(r.x - p.x, 0, p.x - (r.x + r.w));
  const dy = Math.max(r.y - p.y, 0, p.y - (r.y + r.h));
  return dx > radius || dy > radius || Math.hypot(dx, dy) > radius;
}

/** The eraser's reach at the line width in force now. */
export function eraserRadius(lineWidth: number): number {
  return Math.max(eraserMinRadius, lineWidth * eraserWidthFactor);
}

/**
 * Removes every shape of the active worksheet within the eraser's reach of p (exactly at the
 * reach included), also fading ones and ones already faded to nothing. The press's undo step is
 * taken by the press handler.
 */
export function eraseAt(o: Overlay, p: Point): void {
  const s = o.state;
  const radius = eraserRadius(s.lineWidth);
  const list = s.activeShapes;
  const kept = list.filter((shape) => beyond(o, shape, p, radius) || shapeDistance(o, shape, p) > radius);
  if (kept.length === list.length) return;
  s.activeShapes = kept;
  redraw(o);
}

/** The eraser: idle, or erasing from its press (one undo step) to its release. */
export function eraserTool(o: Overlay): ToolNode {
  const s = o.state;
  return {
    press(e, p) {
      holdPointer(o, e);
      pushUndo(o);
      s.erasing = true;
      eraseAt(o, p);
    },
    dragging: () => s.erasing,
    drag(p) {
      eraseAt(o, p);
      return true;
    },
    release() {
      s.erasing = false;
      s.dragPointer = null;
    },
    abort() {
      s.erasing = false;
    },
  };
}
