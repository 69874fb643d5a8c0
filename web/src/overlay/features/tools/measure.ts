// The two measuring tools: the triangle with its interior angles, and the cardinal axis.
//
// A triangle is built from three pressed corners; its angles are written inside the corners
// (shape/angles.ts). The axis tool works round a dial centre that the first press
// on a worksheet sets; every drag adds a pair of perpendicular diameters through that centre,
// turned toward the drag's end and reaching as far. Both tools paint previews above the shapes.

import {
  axisPreviewAlpha,
  centerMark,
  minAxisRadius,
  minCornerGap,
  trianglePreviewAlpha,
} from '../../state/constants';
import { lifeStamp } from '../../shape/fade';
import { angleTo, distance, unionRect, type Rect } from '../../shape/geometry';
import type { Ctx, Overlay, Painted, ToolNode } from '../../state/overlay';
import { holdPointer } from '../../engine/registry';
import { appendShape, pushUndo } from '../../engine/pages';
import { angleLabelBounds, drawAngleLabels } from '../../shape/angles';
import { strokeAxis, strokeTriangle } from '../../shape/paint';
import { commitShape, freezeShape } from '../../engine/shape-tools';
import { redraw, scheduleFade } from '../../picture/render';
import type { AxisShape, Point, TriangleShape } from '../../state/types';

// ---- triangle tool ----

/** A press of the triangle tool: the next corner, and at the third the finished triangle. */
export function addTriangleCorner(o: Overlay, p: Point): void {
  const s = o.state;
  if (s.triCorners.some((c) => distance(c, p) < minCornerGap)) return;
  s.triCorners.push(p);
  s.triHover = p;
  if (s.triCorners.length === 3) {
    const corners = s.triCorners;
    s.triCorners = [];
    s.triHover = null;
    pushUndo(o);
    const shape: TriangleShape = {
      kind: 'triangle',
      color: s.currentColor,
      width: s.lineWidth,
      ...lifeStamp(o),
      p: corners,
    };
    appendShape(o, freezeShape(shape));
    scheduleFade(o);
  }
  redraw(o);
  o.hooks.refreshStatus();
}

/** Drops the corners placed so far and the preview's free corner. */
export function cancelTriangle(o: Overlay): void {
  const s = o.state;
  if (s.triCorners.length === 0 && s.triHover === null) return;
  s.triCorners = [];
  s.triHover = null;
  redraw(o);
  o.hooks.refreshStatus();
}

/** The outline through the placed corners and the pointer, with its labels, and the corner dots. */
export function drawTrianglePreview(o: Overlay, ctx: Ctx): Painted {
  const s = o.state;
  const corners = s.triCorners;
  if (s.currentMode !== 'draw' || s.currentTool !== 'triangle' || corners.length === 0) return null;
  const hover = s.triHover;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = s.currentColor;
  ctx.lineWidth = s.lineWidth;
  ctx.globalAlpha = trianglePreviewAlpha;
  const [c0, c1] = corners;
  if (c0 && c1 && hover) {
    strokeTriangle(ctx, c0, c1, hover);
    if (s.showTriAngles) drawAngleLabels(ctx, [c0, c1, hover], s.currentColor, s.lineWidth);
  } else if (c0 && !c1 && hover) {
    ctx.beginPath();
    ctx.moveTo(c0.x, c0.y);
    ctx.lineTo(hover.x, hover.y);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
  ctx.fillStyle = s.currentColor;
  const dot = Math.max(3, s.lineWidth * 0.7);
  for (const c of corners) {
    ctx.beginPath();
    ctx.arc(c.x, c.y, dot, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
  const box = boxAround(hover ? [...corners, hover] : corners, Math.max(dot, s.lineWidth / 2));
  if (!(s.showTriAngles && corners.length > 1 && hover)) return box;
  // The labels reach as far as they do on a committed triangle of the same corners and width.
  const labels = angleLabelBounds([corners[0]!, corners[1]!, hover], s.lineWidth);
  return labels ? unionRect(box, labels) : undefined;
}

/** The box round points, reach further out on every side (and 2 px for the smoothed edge). */
function boxAround(points: readonly Point[], reach: number): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const r = reach + 2;
  const x = Math.min(...xs) - r;
  const y = Math.min(...ys) - r;
  return { x, y, w: Math.max(...xs) + r - x, h: Math.max(...ys) + r - y };
}

// ---- cardinal axis tool ----

/** A press of the axis tool: sets the dial centre when there is none and starts a pair. */
export function startAxis(o: Overlay, p: Point): void {
  const s = o.state;
  if (!s.activeAxisCenter) {
    s.activeAxisCenter = p;
    s.axisHover = p;
    o.hooks.refreshStatus();
  }
  const center = s.activeAxisCenter;
  const shape: AxisShape = {
    kind: 'axis',
    color: s.currentColor,
    width: Math.max(2, s.lineWidth / 2),
    ...lifeStamp(o),
    center,
    angle: angleTo(center, p),
    radius: distance(center, p),
  };
  s.pendingShape = shape;
  redraw(o);
}

/** The pending pair turns toward the pointer and reaches it; no snapping. */
export function updateAxis(shape: AxisShape, p: Point): void {
  shape.angle = angleTo(shape.center, p);
  shape.radius = distance(shape.center, p);
}

/** Forgets the dial centre of the active worksheet; the pairs drawn keep theirs. */
export function resetAxis(o: Overlay): void {
  o.state.activeAxisCenter = null;
  o.state.axisHover = null;
  o.hooks.refreshStatus();
  redraw(o);
}

function axisToolShown(o: Overlay): boolean {
  const s = o.state;
  return s.activeAxisCenter !== null && s.currentMode === 'draw' && s.currentTool === 'axis';
}

/** The pair a press at the pointer would start, faint, while nothing is being dragged. */
export function drawAxisPreview(o: Overlay, ctx: Ctx): Painted {
  const s = o.state;
  const center = s.activeAxisCenter;
  const hover = s.axisHover;
  if (s.pendingShape || !center || !hover || !axisToolShown(o)) return null;
  const d = distance(center, hover);
  if (d < minAxisRadius) return null;
  ctx.save();
  ctx.globalAlpha = axisPreviewAlpha;
  ctx.lineCap = 'round';
  ctx.strokeStyle = s.currentColor;
  ctx.lineWidth = Math.max(2, s.lineWidth / 2);
  strokeAxis(ctx, { center, angle: angleTo(center, hover), radius: d });
  ctx.restore();
  return boxAround([center], d + Math.max(2, s.lineWidth / 2));
}

/** A circle and a cross at the dial centre, also while a pair is dragged. */
export function drawAxisCenterMark(o: Overlay, ctx: Ctx): Painted {
  const c = o.state.activeAxisCenter;
  if (!c || !axisToolShown(o)) return null;
  ctx.save();
  ctx.strokeStyle = centerMark.color;
  ctx.lineWidth = centerMark.width;
  ctx.globalAlpha = 1;
  ctx.lineCap = 'butt';
  ctx.beginPath();
  ctx.arc(c.x, c.y, centerMark.radius, 0, Math.PI * 2);
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(c.x - centerMark.arm, c.y);
  ctx.lineTo(c.x + centerMark.arm, c.y);
  ctx.moveTo(c.x, c.y - centerMark.arm);
  ctx.lineTo(c.x, c.y + centerMark.arm);
  ctx.stroke();
  ctx.restore();
  return boxAround([c], Math.max(centerMark.radius, centerMark.arm) + centerMark.width);
}

// ---- the two tools ----

/**
 * The triangle tool: placing corners, each press one, until the third commits the triangle;
 * the preview's free corner follows the pointer meanwhile. Escape, a change of tool or a
 * clearing drops the corners placed.
 */
export function triangleTool(o: Overlay): ToolNode {
  const s = o.state;
  return {
    press(e, p) {
      holdPointer(o, e);
      addTriangleCorner(o, p);
    },
    hover(p) {
      if (s.currentTool !== 'triangle' || s.triCorners.length === 0) return;
      s.triHover = p;
      redraw(o);
    },
    leave() {
      if (s.triHover === null) return;
      s.triHover = null;
      redraw(o);
    },
    drop: () => cancelTriangle(o),
    escape() {
      if (s.triCorners.length === 0) return false;
      cancelTriangle(o);
      return true;
    },
    hint(t) {
      const n = s.triCorners.length;
      if (n < 0 || n > 2) return '';
      return t(`hint.tri.${n + 1}`) + (n > 0 ? t('hint.tri.cancel') : '');
    },
    paintPreview: (ctx) => drawTrianglePreview(o, ctx),
  };
}

/**
 * The axis tool: its dial centre set by the first press on a worksheet; each drag draws a pair
 * of diameters, committed at the release when it reaches far enough. Between drags the pair a
 * press would start is previewed.
 */
export function axisTool(o: Overlay): ToolNode {
  const s = o.state;
  const pending = () => (s.pendingShape?.kind === 'axis' ? s.pendingShape : null);
  return {
    press(e, p) {
      holdPointer(o, e);
      startAxis(o, p);
    },
    dragging: () => pending() !== null,
    drag(p) {
      updateAxis(pending()!, p);
      redraw(o);
      return true;
    },
    release() {
      const shape = pending()!;
      s.dragPointer = null;
      if (!(shape.radius >= minAxisRadius)) {
        s.pendingShape = null;
        redraw(o);
        return;
      }
      pushUndo(o);
      commitShape(o, shape);
    },
    hover(p) {
      if (s.currentTool !== 'axis' || !s.activeAxisCenter) return;
      s.axisHover = p;
      redraw(o);
    },
    leave() {
      if (s.axisHover === null) return;
      s.axisHover = null;
      redraw(o);
    },
    pageChanged() {
      s.axisHover = null;
    },
    hint: (t) => t(s.activeAxisCenter ? 'hint.axis.set' : 'hint.axis.start'),
    paintPreview(ctx) {
      const pair = drawAxisPreview(o, ctx);
      const mark = drawAxisCenterMark(o, ctx);
      if (pair === undefined || mark === undefined) return undefined;
      return pair && mark ? unionRect(pair, mark) : (pair ?? mark);
    },
  };
}

/** `vellorin://tri-angles`: labels on or off for every triangle and the preview. */
export function setTriAngles(o: Overlay, payload: unknown): void {
  o.state.showTriAngles = Boolean(payload);
  redraw(o);
}
