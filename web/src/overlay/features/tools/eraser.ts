// The eraser: whole shapes near the pointer are removed, never cut.

import { eraserMinRadius, eraserWidthFactor } from '../../state/constants';
import type { Overlay, ToolNode } from '../../state/overlay';
import { pushUndo } from '../../engine/pages';
import { holdPointer } from '../../engine/registry';
import { lookOf, shapeBounds, shapeDistance as distanceOf, type Look } from '../../shape/paint';
import { redraw } from '../../picture/render';
import type { Point, Shape } from '../../state/types';

/**
 * Distance in px from p to a shape's centre line; the stroke width does not count. A point
 * inside a box is far from it, except for a text, whose whole box counts.
 */
export function shapeDistance(o: Overlay, shape: Shape, p: Point): number {
  return distanceOf(shape, p, lookOf(o));
}

/**
 * True when p is farther than radius from the box that holds all of the shape's ink, and so
 * from its centre line: a quick answer that spares measuring. Not for an ellipse, whose
 * distance is an approximation that can reach beyond its box.
 */
function beyond(shape: Shape, p: Point, radius: number, look: Look): boolean {
  if (shape.kind === 'ellipse') return false;
  const r = shapeBounds(shape, look);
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
  const look = lookOf(o);
  const kept = list.filter((shape) => beyond(shape, p, radius, look) || distanceOf(shape, p, look) > radius);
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
