// The canvas's pointer handlers: one set for every tool, after the takers of the overlay's
// pointerTakers (the lens, the region selection, the toolbar strip) have had their turn.

import { minAxisRadius } from '../state/constants';
import { lifeStamp } from '../shape/fade';
import type { Overlay, PointerInput } from '../state/overlay';
import { appendShape, pushUndo } from './pages';
import { appendPoint, compactPoints, packPoints } from '../state/path';
import { redraw, scheduleFade } from '../picture/render';
import type { Point, Shape } from '../state/types';

/** The tools whose press starts a shape of their own kind. */
const shapeTools: ReadonlySet<string> = new Set(['pen', 'highlighter', 'line', 'arrow', 'rect', 'ellipse']);

function pointOf(e: PointerInput): Point {
  return { x: e.clientX, y: e.clientY };
}

/** A drag that a press must not interrupt: a shape, an erase or a text move under way. */
function dragInProgress(o: Overlay): boolean {
  return o.state.pendingShape !== null || o.state.erasing || o.hooks.textMoving();
}

/** Events of another pointer than the one that owns the drag leave the drag alone. */
function ownsDrag(o: Overlay, e: PointerInput): boolean {
  const owner = o.state.dragPointer;
  return owner === null || owner === e.pointerId;
}

function raiseToolbar(o: Overlay): void {
  try {
    o.env.invokeCommand('raise_toolbar_now').catch(() => {});
  } catch {
    // A failing call changes nothing for the drawing.
  }
}

function capturePointer(o: Overlay, e: PointerInput): void {
  try {
    o.env.canvas.setPointerCapture?.(e.pointerId);
  } catch {
    // The pointer is no longer active: its release will not come through the capture.
  }
}

export function onPointerDown(o: Overlay, e: PointerInput): void {
  const s = o.state;
  const h = o.hooks;
  if (dragInProgress(o)) return;
  const p = pointOf(e);
  const drawing = s.currentMode === 'draw' && e.button === 0;
  for (const taker of o.pointerTakers) {
    if (!taker.everyMode && !drawing) return;
    if (taker.press?.(e, p)) return;
  }
  if (!drawing) return;
  raiseToolbar(o);
  const tool = s.currentTool;
  if (tool === 'text') {
    h.textPress(p, e);
    return;
  }
  h.commitText();
  capturePointer(o, e);
  s.dragPointer = e.pointerId;
  if (tool === 'axis') {
    h.startAxis(p);
    return;
  }
  if (tool === 'triangle') {
    h.addTriangleCorner(p);
    return;
  }
  // A tool id that names no tool (the tool event is taken as it comes) draws nothing, rather
  // than leave a record of a kind that nothing can paint or erase.
  if (tool !== 'eraser' && !shapeTools.has(tool)) return;
  pushUndo(o);
  if (tool === 'eraser') {
    s.erasing = true;
    h.eraseAt(p);
    return;
  }
  const stamp = lifeStamp(o);
  let shape: Shape;
  if (tool === 'pen' || tool === 'highlighter') {
    shape = {
      kind: 'path',
      highlight: tool === 'highlighter',
      color: s.currentColor,
      width: s.lineWidth,
      ...stamp,
      points: packPoints([p]),
    };
  } else {
    shape = {
      kind: tool as 'line',
      color: s.currentColor,
      width: s.lineWidth,
      ...stamp,
      a: p,
      b: p,
    };
  }
  s.pendingShape = shape;
  redraw(o);
}

export function onPointerMove(o: Overlay, e: PointerInput): void {
  const s = o.state;
  const h = o.hooks;
  const p = pointOf(e);
  h.hintPointer(p);
  for (const taker of o.pointerTakers) if (taker.everyMode && taker.move?.(p)) return;
  h.placeHint();
  h.lensHoverMove(p);
  if (s.currentMode !== 'draw') return;
  for (const taker of o.pointerTakers) if (!taker.everyMode && taker.move?.(p)) return;
  if (s.erasing) {
    if (ownsDrag(o, e)) h.eraseAt(p);
    return;
  }
  if (h.textMove(p)) return;
  const shape = s.pendingShape;
  if (!shape) {
    h.hoverMove(p);
    return;
  }
  if (!ownsDrag(o, e)) return;
  // By the shape's own kind: a tool chosen mid-drag does not change the stroke.
  if (shape.kind === 'path') shape.points = appendPoint(shape.points, p);
  else if (shape.kind === 'axis') h.updateAxis(shape, p);
  else if ('b' in shape) shape.b = p;
  redraw(o);
}

/**
 * The end of a drag: pointerup, and also pointercancel and lostpointercapture, which must end
 * it the same way. Running it again when nothing is under way does nothing.
 */
export function onPointerUp(o: Overlay, e: PointerInput): void {
  const s = o.state;
  const h = o.hooks;
  for (const taker of o.pointerTakers) if (taker.release?.(e)) return;
  if (!ownsDrag(o, e)) return;
  if (s.erasing) {
    s.erasing = false;
    s.dragPointer = null;
    return;
  }
  if (h.textMoveEnd()) return;
  s.dragPointer = null;
  const shape = s.pendingShape;
  if (!shape) return;
  if (shape.kind === 'axis') {
    if (!(shape.radius >= minAxisRadius)) {
      s.pendingShape = null;
      redraw(o);
      return;
    }
    pushUndo(o);
  }
  commitShape(o, shape);
}

/** Appends the pending shape with a fresh life stamp: its life counts from now. */
function commitShape(o: Overlay, shape: Shape): void {
  const s = o.state;
  Object.assign(shape, lifeStamp(o));
  appendShape(o, freezeShape(shape));
  s.pendingShape = null;
  redraw(o);
  scheduleFade(o);
}

/**
 * A committed record is never changed again; freezing makes a stray write fail loudly. A path
 * keeps a compact copy of its points (a typed array, which cannot be frozen).
 */
export function freezeShape<T extends Shape>(shape: T): T {
  if (shape.kind === 'path') shape.points = compactPoints(shape.points);
  else if (shape.kind === 'triangle') Object.freeze(shape.p);
  else if (shape.kind === 'text') Object.freeze(shape.lines);
  return Object.freeze(shape);
}

export function onPointerLeave(o: Overlay): void {
  const h = o.hooks;
  h.textLeave();
  h.hintPointer(null);
  h.placeHint();
  h.lensLeave();
  h.hoverLeave();
}
