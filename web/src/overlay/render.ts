// Canvas sizing and the repaint.
//
// The picture is always the full repaint of the records, bottom to top. To keep a repaint cheap
// however many shapes a worksheet holds, the bottom of it (the board and the longest run of
// shapes from the start of the list up to the first fading one, which never change their look)
// is kept painted on an offscreen layer of the canvas's backing size and copied in one step;
// the rest is painted on top in list order. The layer is extended when the list only grew above
// that run, and painted anew when the list, the angle labels switch, the board, the canvas size or
// the pixel ratio changed.

import { boardColors } from './constants';
import { isFading } from './fade';
import type { Ctx, Overlay, Viewport } from './overlay';
import { drawShape } from './paint';
import type { ShapeList } from './types';

/** devicePixelRatio, or 1 when it is 0, missing or not a usable number. */
export function pixelRatio(v: Viewport): number {
  return Number.isFinite(v.ratio) && v.ratio > 0 ? v.ratio : 1;
}

/** Sizes the canvas's backing store to the window at the device pixel ratio, then repaints. */
export function resizeCanvas(o: Overlay): void {
  const { canvas, ctx } = o.env;
  const v = o.env.viewport();
  const r = pixelRatio(v);
  canvas.width = Math.round(v.width * r);
  canvas.height = Math.round(v.height * r);
  canvas.style.width = `${v.width}px`;
  canvas.style.height = `${v.height}px`;
  o.ratio = r;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  redraw(o);
}

/** Clears the whole backing store, also the fractional edge a scaled clear would leave. */
function clearBacking(ctx: Ctx, width: number, height: number): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.restore();
}

function fillBacking(ctx: Ctx, color: string, width: number, height: number): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, width, height);
  ctx.restore();
}

function boardColor(o: Overlay): string | null {
  const mode = o.state.boardMode;
  return mode === 'white' || mode === 'black' ? boardColors[mode] : null;
}

/** The full repaint, in layer order. Runs synchronously. */
export function redraw(o: Overlay): void {
  const { canvas, ctx } = o.env;
  const s = o.state;
  const h = o.hooks;
  clearBacking(ctx, canvas.width, canvas.height);
  if (!s.drawingsHidden) {
    const t = o.env.now();
    const list = s.activeShapes;
    const from = paintBase(o, ctx, t);
    for (let i = from; i < list.length; i++) drawShape(o, ctx, list[i]!, t);
    if (s.pendingShape) drawShape(o, ctx, s.pendingShape, t);
    h.drawAxisPreview(ctx);
    h.drawAxisCenterMark(ctx);
    h.drawTrianglePreview(ctx);
  }
  h.clearToolbarStrip(ctx);
  h.drawSelection(ctx);
  h.drawLens(ctx);
}

/** Forgets the painted layer, so that the next repaint paints it anew. */
export function invalidateCache(o: Overlay): void {
  o.cache.valid = false;
}

function prefixHolds(old: ShapeList | null, count: number, list: ShapeList): boolean {
  if (old === list) return true;
  if (!old || list.length < count) return false;
  for (let i = 0; i < count; i++) if (old[i] !== list[i]) return false;
  return true;
}

/**
 * Paints the board and the unchanging bottom run of the list, through the layer when there is
 * one. Returns the index of the first shape still to be painted.
 */
function paintBase(o: Overlay, ctx: Ctx, t: number): number {
  const { canvas } = o.env;
  const board = boardColor(o);
  const c = o.cache;
  const list = o.state.activeShapes;
  const width = canvas.width;
  const height = canvas.height;

  if (!o.cacheEnabled || !o.env.createLayer || width === 0 || height === 0) {
    if (board) fillBacking(ctx, board, width, height);
    return 0;
  }

  const keysHold =
    c.valid &&
    c.layer !== null &&
    c.width === width &&
    c.height === height &&
    c.ratio === o.ratio &&
    c.board === board &&
    c.triAngles === o.state.showTriAngles;
  if (!keysHold || !prefixHolds(c.list, c.count, list)) {
    if (!c.layer || c.layer.canvas.width !== width || c.layer.canvas.height !== height) {
      c.layer = o.env.createLayer(width, height);
    }
    c.valid = false;
    if (!c.layer) {
      if (board) fillBacking(ctx, board, width, height);
      return 0;
    }
    const lc = c.layer.ctx;
    clearBacking(lc, width, height);
    lc.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);
    if (board) fillBacking(lc, board, width, height);
    c.count = 0;
    c.width = width;
    c.height = height;
    c.ratio = o.ratio;
    c.board = board;
    c.triAngles = o.state.showTriAngles;
    c.valid = true;
  }

  const layer = c.layer!;
  let k = c.count;
  while (k < list.length && !isFading(o, list[k]!)) {
    drawShape(o, layer.ctx, list[k]!, t);
    k++;
  }
  c.list = list;
  c.count = k;

  if (board || k > 0) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(layer.canvas, 0, 0);
    ctx.restore();
  }
  return k;
}
