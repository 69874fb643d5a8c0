// The region selection of a screenshot: the host keeps a picture of the screen first, then the
// user drags the rectangle to save over the dimmed overlay, and the rectangle (or null) goes
// to the toolbar, which runs the save with the host. While the selection runs the overlay is in
// "draw" mode; a taken rectangle leaves it in "pass" mode while the save dialog is open, and
// `vellorin://shot-done` brings back the mode from before.

import { eventNames } from '../../bus/events';
import { fontFamily } from '../state/constants';
import { updateCursor } from '../engine/cursor';
import { normalizeRect, type Rect } from '../shape/geometry';
import { addPointerTaker, type Ctx, type Listen, type Overlay, type Painted, type PointerInput } from '../state/overlay';
import { redraw } from '../picture/render';
import type { Mode, Point } from '../state/types';
import { settleFrames } from '../engine/frames';
import { cancelWork } from '../engine/work';
import { setMode, syncClickThrough } from '../engine/modes';

/** The smallest width and height of a saved rectangle, overlay pixels. */
export const minShotSize = 8;

/** vellorin://shot-begin and the overlay's screenshot key. */
export async function beginShot(o: Overlay): Promise<void> {
  if (o.shot.selecting) return;
  if (o.lens.lensOn) {
    o.hooks.closeMagnifier();
    await settleFrames(o);
  }
  try {
    await o.env.invokeCommand('begin_screenshot');
  } catch (e) {
    // The bus hands the host's error over as its text.
    o.env.emitEvent(eventNames.shotError, String(e)).catch(() => {});
    return;
  }
  enterSelection(o);
}

export function enterSelection(o: Overlay): void {
  const sh = o.shot;
  if (sh.selecting) return;
  cancelWork(o);
  sh.selecting = true;
  sh.selection = null;
  sh.modeBeforeShot = o.state.currentMode;
  // Already drawing: the whole overlay takes the mouse now (a selection may start in a panel).
  if (o.state.currentMode !== 'draw') void setMode(o, 'draw');
  else void syncClickThrough(o);
  updateCursor(o);
  o.hooks.refreshStatus();
  redraw(o);
}

/** Ends the selection: accepted for a release on the canvas, not for Esc. */
export function finishSelection(o: Overlay, accepted: boolean): void {
  const sh = o.shot;
  if (!sh.selecting) return;
  const sel = sh.selection;
  sh.selecting = false;
  sh.selection = null;
  const rect: Rect | null = sel ? normalizeRect(sel.a, sel.b) : null;
  const taken = accepted && rect !== null && rect.w >= minShotSize && rect.h >= minShotSize;
  void setMode(o, taken ? 'pass' : sh.modeBeforeShot);
  o.env.emitEvent(eventNames.shotRect, taken ? { x: rect.x, y: rect.y, w: rect.w, h: rect.h } : null).catch(() => {});
}

export function selectionPress(o: Overlay, p: Point, e: PointerInput): boolean {
  if (!o.shot.selecting) return false;
  o.shot.selection = { a: p, b: p };
  redraw(o);
  try {
    o.env.canvas.setPointerCapture?.(e.pointerId);
  } catch {
    // The release still ends the selection.
  }
  return true;
}

export function selectionMove(o: Overlay, p: Point): boolean {
  const sh = o.shot;
  if (!sh.selecting) return false;
  if (sh.selection) {
    sh.selection = { a: sh.selection.a, b: p };
    redraw(o);
  }
  return true;
}

export function selectionRelease(o: Overlay): boolean {
  if (!o.shot.selecting) return false;
  finishSelection(o, true);
  return true;
}

const dim = 'rgba(0, 0, 0, 0.4)';
const accent = '#0a84ff';

/** The size label's text: whole overlay pixels, halves going up. */
export function sizeLabel(r: Rect): string {
  return `${Math.floor(r.w + 0.5)} × ${Math.floor(r.h + 0.5)}`;
}

/** Where the size label's box goes: above the rectangle, or inside near its top when no room. */
export function labelBox(r: Rect, textWidth: number, viewWidth: number): { x: number; y: number; w: number; h: number } {
  return {
    x: Math.min(r.x, viewWidth - textWidth - 10),
    y: r.y > 22 ? r.y - 22 : r.y + 4,
    w: textWidth + 10,
    h: 18,
  };
}

/**
 * The dimming around the rectangle, its border and its size; also while the drawings are
 * hidden. The dimming covers the whole view: answers that, or null while no selection runs.
 */
export function drawSelection(o: Overlay, ctx: Ctx): Painted {
  const sh = o.shot;
  if (!sh.selecting) return null;
  const { width: W, height: H } = o.env.viewport();
  const all = { x: 0, y: 0, w: W, h: H };
  ctx.save();
  ctx.fillStyle = dim;
  if (!sh.selection) {
    ctx.fillRect(0, 0, W, H);
    ctx.restore();
    return all;
  }
  const r = normalizeRect(sh.selection.a, sh.selection.b);
  ctx.fillRect(0, 0, W, r.y);
  ctx.fillRect(0, r.y + r.h, W, H - r.y - r.h);
  ctx.fillRect(0, r.y, r.x, r.h);
  ctx.fillRect(r.x + r.w, r.y, W - r.x - r.w, r.h);
  ctx.strokeStyle = accent;
  ctx.lineWidth = 1.5;
  ctx.strokeRect(r.x + 0.75, r.y + 0.75, Math.max(0, r.w - 1.5), Math.max(0, r.h - 1.5));
  const text = sizeLabel(r);
  ctx.font = `600 12px ${fontFamily}`;
  const box = labelBox(r, ctx.measureText(text).width, W);
  ctx.fillStyle = accent;
  ctx.fillRect(box.x, box.y, box.w, box.h);
  ctx.fillStyle = '#fff';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, box.x + 5, box.y + 9);
  ctx.restore();
  return all;
}

/** vellorin://shot-done: the mode from before the selection, unless a new selection runs. */
export function shotDone(o: Overlay): void {
  if (o.shot.selecting) return;
  void setMode(o, o.shot.modeBeforeShot);
}

/** The selection's place among the pointer's takers: after the lens, before the toolbar strip. */
export const selectionTakerRank = 20;

export function installSelection(o: Overlay, listen: Listen): void {
  addPointerTaker(o, {
    rank: selectionTakerRank,
    press: (e, p) => selectionPress(o, p, e),
    move: (p) => selectionMove(o, p),
    release: () => selectionRelease(o),
    cursor: () => (o.shot.selecting ? 'crosshair' : null),
    paint: (ctx) => drawSelection(o, ctx),
    escape: () => {
      if (!o.shot.selecting) return false;
      finishSelection(o, false);
      return true;
    },
  });
  o.commands['app.screenshot'] = () => void beginShot(o);
  listen(eventNames.shotBegin, () => void beginShot(o));
  listen(eventNames.shotDone, () => shotDone(o));
}
