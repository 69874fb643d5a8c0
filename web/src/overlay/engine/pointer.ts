// The canvas's pointer handlers: the takers of the overlay's pointerTakers (the lens, the region
// selection, the toolbar strip) have their turn first, then the tools of the registry.

import type { Overlay, PointerInput } from '../state/overlay';
import type { Point } from '../state/types';
import { currentTool, draggingTool, holdPointer, settleTools, toolNodes } from './registry';

function pointOf(e: PointerInput): Point {
  return { x: e.clientX, y: e.clientY };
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

export function onPointerDown(o: Overlay, e: PointerInput): void {
  const s = o.state;
  // A drag under way (a shape, an erase, a text move) is not interrupted.
  if (draggingTool(o)) return;
  const p = pointOf(e);
  const drawing = s.currentMode === 'draw' && e.button === 0;
  for (const taker of o.pointerTakers) {
    if (!taker.everyMode && !drawing) return;
    if (taker.press?.(e, p)) return;
  }
  if (!drawing) return;
  raiseToolbar(o);
  const node = currentTool(o);
  settleTools(o, node);
  // A tool id that names no tool (the tool event is taken as it comes) draws nothing, rather
  // than leave a record of a kind that nothing can paint or erase; its pointer is held as any.
  if (node) node.press(e, p);
  else holdPointer(o, e);
}

export function onPointerMove(o: Overlay, e: PointerInput): void {
  const s = o.state;
  const p = pointOf(e);
  s.pointer = p;
  for (const taker of o.pointerTakers) if (taker.everyMode && taker.move?.(p)) return;
  for (const taker of o.pointerTakers) taker.hover?.(p);
  if (s.currentMode !== 'draw') return;
  for (const taker of o.pointerTakers) if (!taker.everyMode && taker.move?.(p)) return;
  const node = draggingTool(o);
  if (node) {
    if (!ownsDrag(o, e)) return;
    if (node.drag?.(p)) return;
  }
  for (const tool of toolNodes(o)) tool.hover?.(p);
}

/**
 * The end of a drag: pointerup, and also pointercancel and lostpointercapture, which must end
 * it the same way. Running it again when nothing is under way does nothing.
 */
export function onPointerUp(o: Overlay, e: PointerInput): void {
  for (const taker of o.pointerTakers) if (taker.release?.(e)) return;
  if (!ownsDrag(o, e)) return;
  const node = draggingTool(o);
  if (node?.release) node.release();
  else o.state.dragPointer = null;
}

export function onPointerLeave(o: Overlay): void {
  o.state.pointer = null;
  for (const taker of o.pointerTakers) taker.leave?.();
  for (const tool of toolNodes(o)) tool.leave?.();
}
