// The committed picture: canvas sizing, the repaint and the fade loop.
//
// The overlay's modules stand in layers, each folder importing only from itself and those
// below it (a page test, test/build/imports.test.ts, checks that, and that no import circle
// forms anywhere in src/):
//   state/      the one state (`Overlay`, with the lens's and the selection's state shapes,
//               the tool registry's and the pointer takers' shapes), the records and the
//               constants; it imports nothing above it
//   shape/      plane geometry, one painter per kind of shape (texts and angle labels
//               included), the fade
//   picture/    this module, its layers (layers.ts) and its checkpoint store (checkpoints.ts):
//               the committed picture
//   engine/     what changes the records: worksheets and undo (pages.ts), the drawing
//               settings (work.ts), the pointer handlers (pointer.ts), the tool registry's
//               walks (registry.ts) and the six shape tools, the modes and the click-through
//               (modes.ts), the cursor, frames.ts
//   features/   lens, region selection, hint and status, and the tools (tools/: the
//               triangle and axis, eraser and text); a feature reaches another one through
//               the tool registry, the pointer takers or a hook of `o.hooks`, which the state
//               declares
//   start.ts, events.ts, keys.ts: the page's wiring, on top.
// The picture keeps its layers (`LayerState`, layers.ts) and checkpoints to itself; above it
// only the short interface at the end of this comment is used.
//
// The picture is always the full repaint of the records, bottom to top: the board, the
// committed shapes, the shape being drawn, the previews, the toolbar strip kept clear, the
// region selection and the lens. So that a repaint costs what changed, not what the worksheet
// holds, it is spread over two canvases the engine lays one over the other:
//
// - the underlay (under `#canvas`) holds the committed picture: the board and every committed
//   shape, with the toolbar strip cleared (the picture's pixels there kept on a small layer of
//   the strip's size);
// - `#canvas` (the one that takes the pointer) holds the rest: the shape being drawn, the
//   previews, the selection and the lens. Each repaint clears only what it painted last time.
//
// A pointer move so touches the stroke in progress and nothing else. A commit paints one shape
// onto the underlay. A change of a few shapes (an erase, an undo or a redo of them, a fade step:
// the shapes whose alpha changed or that left) repaints only the box in which they paint, from
// the nearest checkpoint, on the scratch layer, and copies the box to the underlay. Anything
// else (a clear, a worksheet switch) repaints the whole picture on the scratch layer from the
// nearest checkpoint
// (checkpoints.ts) and copies to the underlay only the boxes of the shapes that differ between
// the old and the new picture (with new keys, a board or a pixel ratio, it is painted whole
// on the underlay itself). A checkpoint is a copy of the picture taken every
// `checkpointSpacing` units of paint cost through the shapes that do not fade, kept within
// `checkpointBudget` bytes (two at 1920 x 1080), the least recently used dropped first; one
// taken while the worksheet grows by commits replaces those below it in its history, so that
// drawing holds one. Shapes that fade are painted above the checkpoints with their current
// alpha; their boxes are repainted from the checkpoint below them only when an alpha changed or
// a shape left. Drawing alone so holds the underlay and one checkpoint; the scratch layer is
// made by the first erase, undo, redo, clear or switch. While nothing is committed (no shape,
// no board) and the mouse passes through, the underlay and the scratch layer hold no pixels at
// all, and of the checkpoints only the topmost of each history stays (for the undo of a clear,
// a switch back). Each of these full-size bitmaps is 8 MB at 1920 x 1080.
//
// Pixels: the layers paint exactly what one canvas would; with the stroke in progress over
// committed ink the engine's blending of the two canvases may differ from one canvas by the
// rounding of one step, until the commit paints it onto the underlay. The previews that stay
// between presses (a triangle's first corners, the axis tool's centre mark and faint pair) are
// so painted into the underlay, above the committed picture, whenever no shape is being drawn,
// and the committed pixels of their box are put back before the next repaint
// (`liftPreviews`, `settlePreviews`): at rest the screen is one canvas's picture.
// `cacheEnabled` false paints everything on `#canvas` on every repaint: the reference the
// browser tests compare with.
//
// For the other modules:
// - Change the records (a new list, never one changed in place) and call `redraw`: what
//   changed is found by comparing records, so nothing else needs to be said.
// - `invalidateCache(o, from)`: the shapes from index `from` of the active list now paint
//   differently although their records did not change (a font that has loaded); without
//   `from`, everything cached is dropped, the checkpoints of every worksheet with it. Then
//   `redraw`.
// - The layer hooks (previews, selection, lens) answer the box they painted (`Painted`), so
//   that the next repaint clears only that; answering nothing clears the whole canvas.
// - A shape whose painting cannot be bounded (paint.ts's `shapeBounds`: a text when the engine
//   gives no inked extents) makes the underlay be copied whole when it changes: right, only
//   slower.
// - The toolbar strip is kept clear by the repaint itself, from `toolbarStrip` and `boardMode`,
//   on both canvases (the committed layer must not show ink there either): there is no hook.
// - The fade loop (`scheduleFade`, `fadeTick`) lives here; the fade clock is fade.ts.

import { boardColors } from '../state/constants';
import { prefixHolds, sameKeys, type PictureKeys } from './checkpoints';
import { anyFading, fadeAlpha, isFading, withoutExpired } from '../shape/fade';
import type { Rect } from '../shape/geometry';
import { paintingTakers, releaseLayer, toolPreviews, type Ctx, type Layer, type Overlay, type Painted, type Viewport } from '../state/overlay';
import { layersOf, type DeviceBox } from './layers';
import { drawShape, forgetShapeBounds, lookOf, paintCost, pathTailBounds, shapeBounds } from '../shape/paint';
import { packPoints, pointCount } from '../state/path';
import type { Shape, ShapeList } from '../state/types';

/** Paint cost (paint.ts's units, about 2.5 us each in the real engine) between checkpoints. */
export const checkpointSpacing = 2048;

/** Above this many differing shapes the underlay is copied whole rather than box by box. */
const maxDiffShapes = 400;

/** devicePixelRatio, or 1 when it is 0, missing or not a usable number. */
export function pixelRatio(v: Viewport): number {
  return Number.isFinite(v.ratio) && v.ratio > 0 ? v.ratio : 1;
}

/**
 * Sizes the canvases' backing stores to the window at the device pixel ratio, then repaints.
 * The elements themselves are sized by the stylesheet to the whole window, so that they cover
 * a window grown before its page's next frame (which handles the resize): a press there reaches
 * the canvas, and the stroke it starts is painted whole by this repaint.
 */
export function resizeCanvas(o: Overlay): void {
  const { canvas, ctx, underlay } = o.env;
  const v = o.env.viewport();
  const r = pixelRatio(v);
  const width = Math.round(v.width * r);
  const height = Math.round(v.height * r);
  for (const c of underlay ? [canvas, underlay.canvas] : [canvas]) {
    c.width = width;
    c.height = height;
  }
  o.ratio = r;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  // Setting the sizes emptied both canvases (the strip's saved pixels are stale with them);
  // checkpoints of another size serve no longer.
  const l = layersOf(o);
  l.shown = false;
  l.hole = null;
  if (underlay) {
    l.checkpoints.dropWhere((c) => c.keys.width !== width || c.keys.height !== height);
    l.previewBox = null;
  }
  l.topDirty = null;
  l.topPath = null;
  redraw(o);
}

/** The repaint, in layer order. Runs synchronously. */
export function redraw(o: Overlay): void {
  const t = o.env.now();
  if (!layered(o)) {
    plainRepaint(o, t);
    return;
  }
  liftPreviews(o);
  if (o.state.drawingsHidden) blankUnderlay(o);
  else if (o.state.activeShapes.length === 0 && boardColor(o) === null && o.state.currentMode !== 'draw') {
    releaseCommitted(o);
  }
  else {
    ensureUnderlay(o);
    updateMaster(o, t);
    present(o);
  }
  paintTop(o, t, !settlePreviews(o));
}

/**
 * Forgets cached pixels of the shapes from index `from` of the active list on (all cached
 * pixels, of every worksheet, without it), for shapes that now paint differently than when
 * they were cached. The next repaint paints them anew.
 */
export function invalidateCache(o: Overlay, from = 0): void {
  const l = layersOf(o);
  forgetShapeBounds();
  if (from <= 0) {
    l.keys = null;
    l.checkpoints.clear();
    return;
  }
  if (l.count > from) l.keys = null;
  const list = o.state.activeShapes;
  l.checkpoints.dropWhere((c) => c.count > from && prefixHolds(c.list, from, list));
}

/**
 * Runs the painting of a stroke once through every layer while the worksheet is still empty,
 * within one task, so that nothing of it reaches the screen: the engine's first stroke (its
 * code, its path and copy machinery, the layers' memory) is then no slower than the tenth.
 * Leaves the state as it was; does nothing once anything is drawn or being drawn.
 */
export function warmUp(o: Overlay): void {
  const s = o.state;
  const list = s.activeShapes;
  if (list.length > 0 || s.pendingShape || s.drawingsHidden || !layered(o)) return;
  const points = packPoints([
    { x: 40, y: 40 },
    { x: 60, y: 52 },
    { x: 80, y: 44 },
  ]);
  const stamp = { color: s.currentColor, width: s.lineWidth, bornAt: o.env.now(), life: 0 };
  const pen: Shape = { kind: 'path', highlight: false, ...stamp, points };
  const marker: Shape = { kind: 'path', highlight: true, ...stamp, points };
  try {
    s.pendingShape = pen;
    redraw(o);
    s.pendingShape = null;
    s.activeShapes = [pen, marker];
    redraw(o);
  } finally {
    s.pendingShape = null;
    s.activeShapes = list;
    redraw(o);
  }
  const { underlay, ctx } = o.env;
  ctx.getImageData(0, 0, 1, 1);
  underlay?.ctx.getImageData(0, 0, 1, 1);
}

// ---- the fade loop ----

/** One frame of the fade loop: drops the shapes whose life has ended, without an undo step. */
export function fadeTick(o: Overlay): void {
  const s = o.state;
  s.fadeFrame = 0;
  s.activeShapes = withoutExpired(o, s.activeShapes, o.env.now());
  redraw(o);
  scheduleFade(o);
}

/** Asks for a fade frame unless one is pending or nothing in the active list fades. */
export function scheduleFade(o: Overlay): void {
  const s = o.state;
  if (s.fadeFrame !== 0) return;
  if (!anyFading(o, s.activeShapes)) return;
  s.fadeFrame = o.env.requestFrame(() => fadeTick(o));
}

// ---- helpers ----

function boardColor(o: Overlay): string | null {
  const mode = o.state.boardMode;
  return mode === 'white' || mode === 'black' ? boardColors[mode] : null;
}

function keysNow(o: Overlay): PictureKeys {
  const { canvas } = o.env;
  const held = layersOf(o).keys;
  // The held keys while they still hold (a repaint runs on every pointer move).
  if (
    held &&
    held.width === canvas.width &&
    held.height === canvas.height &&
    held.ratio === o.ratio &&
    held.board === boardColor(o) &&
    held.triAngles === o.state.showTriAngles
  ) {
    return held;
  }
  return {
    width: canvas.width,
    height: canvas.height,
    ratio: o.ratio,
    board: boardColor(o),
    triAngles: o.state.showTriAngles,
  };
}

function layered(o: Overlay): boolean {
  const { canvas, createLayer, underlay } = o.env;
  return o.cacheEnabled && !!createLayer && !!underlay && canvas.width > 0 && canvas.height > 0;
}

/** The underlay as a layer: it holds the committed picture. */
function committed(o: Overlay): Layer {
  return o.env.underlay as unknown as Layer;
}

/**
 * The underlay at the canvas's size; the checkpoints of another size go. One let go of while
 * it held nothing holds nothing still, at its new size too.
 */
function ensureUnderlay(o: Overlay): void {
  const l = layersOf(o);
  const u = o.env.underlay!;
  const { width, height } = o.env.canvas;
  if (u.canvas.width === width && u.canvas.height === height) return;
  l.checkpoints.dropWhere((c) => c.keys.width !== width || c.keys.height !== height);
  const wasReleased = u.canvas.width === 0 && u.canvas.height === 0;
  u.canvas.width = width;
  u.canvas.height = height;
  l.hole = null;
  if (!wasReleased || l.count > 0) l.keys = null;
  else if (l.keys) l.keys = { ...l.keys, width, height };
}

/** Runs paint with the identity transform (device pixels). */
function inDevicePixels(ctx: Ctx, paint: () => void): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  paint();
  ctx.restore();
}

function clearBox(ctx: Ctx, box: DeviceBox | 'all', width: number, height: number): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (box === 'all') ctx.clearRect(0, 0, width, height);
  else ctx.clearRect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  ctx.restore();
}

/** Copies src over the whole of an emptied ctx: the very same pixels. */
function copyWhole(ctx: Ctx, src: Layer, width: number, height: number): void {
  inDevicePixels(ctx, () => {
    ctx.clearRect(0, 0, width, height);
    ctx.drawImage(src.canvas, 0, 0);
  });
}

function fillBoard(ctx: Ctx, color: string, width: number, height: number): void {
  inDevicePixels(ctx, () => {
    ctx.fillStyle = color;
    ctx.fillRect(0, 0, width, height);
  });
}

function union(a: DeviceBox | 'all' | null, b: DeviceBox | 'all' | null): DeviceBox | 'all' | null {
  if (a === 'all' || b === 'all') return 'all';
  if (!a) return b;
  if (!b) return a;
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

function meets(a: DeviceBox | 'all', b: DeviceBox): boolean {
  return a === 'all' || (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1);
}

/** The device pixels a box of CSS pixels touches, one more all round, within the canvas; null when none. */
function deviceBox(o: Overlay, r: Rect): DeviceBox | null {
  const k = o.ratio;
  const { width, height } = o.env.canvas;
  const box = {
    x0: Math.max(0, Math.floor(r.x * k) - 1),
    y0: Math.max(0, Math.floor(r.y * k) - 1),
    x1: Math.min(width, Math.ceil((r.x + r.w) * k) + 1),
    y1: Math.min(height, Math.ceil((r.y + r.h) * k) + 1),
  };
  return box.x0 < box.x1 && box.y0 < box.y1 ? box : null;
}

/** Where a layer hook painted: its box, nothing, or (no answer) anywhere. */
function paintedBox(o: Overlay, painted: Painted): DeviceBox | 'all' | null {
  if (painted === undefined) return 'all';
  return painted === null ? null : deviceBox(o, painted);
}

function shapeBox(o: Overlay, shape: Shape): DeviceBox | 'all' | null {
  const b = shapeBounds(shape, lookOf(o));
  return b ? deviceBox(o, b) : 'all';
}

/** The toolbar strip grown by 1 px, kept clear of ink while no board is on; else null. */
function stripHole(o: Overlay): Rect | null {
  const strip = o.state.toolbarStrip;
  if (!strip || boardColor(o) !== null) return null;
  // The one made last while the strip stays where it was (a repaint runs on every pointer move).
  const last = layersOf(o).hole;
  if (last && last.x === strip.x - 1 && last.y === strip.y - 1 && last.w === strip.w + 2 && last.h === strip.h + 2) return last;
  return { x: strip.x - 1, y: strip.y - 1, w: strip.w + 2, h: strip.h + 2 };
}

function sameRect(a: Rect | null, b: Rect | null): boolean {
  return a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h);
}

/** A shape's alpha as the layers record it: 0 for one that paints nothing. */
function alphaOf(o: Overlay, shape: Shape, t: number): number {
  const a = fadeAlpha(o, shape, t);
  return a > 0 ? a : 0;
}

// ---- one canvas ----

/** Everything on `#canvas`, every time; the underlay stays empty. */
function plainRepaint(o: Overlay, t: number): void {
  const { canvas, ctx } = o.env;
  const s = o.state;
  const h = o.hooks;
  blankUnderlay(o);
  clearBox(ctx, 'all', canvas.width, canvas.height);
  if (!s.drawingsHidden) {
    const board = boardColor(o);
    if (board) fillBoard(ctx, board, canvas.width, canvas.height);
    const look = lookOf(o);
    for (const shape of s.activeShapes) drawShape(ctx, shape, alphaOf(o, shape, t), look);
    if (s.pendingShape) drawShape(ctx, s.pendingShape, alphaOf(o, s.pendingShape, t), look);
    for (const tool of toolPreviews(o)) tool.paintPreview!(ctx);
  }
  const hole = stripHole(o);
  if (hole) ctx.clearRect(hole.x, hole.y, hole.w, hole.h);
  for (const taker of paintingTakers(o)) taker.paint!(ctx);
  layersOf(o).topDirty = 'all';
  layersOf(o).topPath = null;
}

// ---- the committed layer ----

/**
 * Nothing committed to show (no shape, no board) while the mouse passes through: the underlay,
 * the scratch layer and the strip's saved pixels let go of their pixels (in drawing mode they
 * are kept, so that the first stroke finds them made, as the tenth does), and the checkpoints
 * below the topmost of each history go (the topmost serves an undo of the clear or a switch
 * back). The underlay holds the empty picture from then on: the next commit paints onto it as
 * onto any picture.
 */
function releaseCommitted(o: Overlay): void {
  const l = layersOf(o);
  const u = o.env.underlay!;
  if (u.canvas.width === 0 && u.canvas.height === 0 && l.count === 0 && l.keys && l.shown) return;
  if (l.scratch) releaseLayer(l.scratch);
  if (l.strip) releaseLayer(l.strip);
  releasePreviews(o);
  if (u.canvas.width !== 0 || u.canvas.height !== 0) {
    u.canvas.width = 0;
    u.canvas.height = 0;
  }
  l.checkpoints.keepTopmost();
  l.list = o.state.activeShapes;
  l.count = 0;
  l.fixed = 0;
  l.alphas = [];
  l.costSince = 0;
  l.keys = keysNow(o);
  l.shown = true;
  l.hole = null;
}

/** The drawings are hidden: the underlay is emptied, and its picture painted anew when shown. */
function blankUnderlay(o: Overlay): void {
  const l = layersOf(o);
  const u = o.env.underlay;
  if (!u || !l.shown) return;
  clearBox(u.ctx, 'all', u.canvas.width, u.canvas.height);
  l.shown = false;
  l.hole = null;
  l.previewBox = null;
}

/** What the committed picture held before a repaint, to find what changed. */
interface Held {
  list: ShapeList;
  count: number;
  fixed: number;
  alphas: number[];
}

/**
 * Brings the committed picture up to the active list. A few shapes more are painted onto the
 * underlay itself; a change that can be bounded is repainted box by box; anything else is
 * painted whole on the scratch layer and only what changed of it copied to the underlay
 * (painted whole on the underlay when that held no picture of these keys).
 */
function updateMaster(o: Overlay, t: number): void {
  const l = layersOf(o);
  const list = o.state.activeShapes;
  const keys = keysNow(o);
  const keysHeld = l.shown && l.keys !== null && sameKeys(l.keys, keys);
  // The picture can go on from where it is, unless a checkpoint is further on the way (a redo
  // of a clear, a switch to a worksheet after an empty one).
  const goesOn = keysHeld && prefixHolds(l.list, l.count, list) && alphasHold(o, list, t);
  let cp = goesOn && list.length - l.count < 2 ? null : l.checkpoints.best(list, keys);
  if (goesOn && (!cp || cp.count <= l.count) && !paintsText(o, list, l.count)) {
    const from = l.count;
    l.list = list;
    if (from === list.length) return;
    let box: DeviceBox | 'all' | null = null;
    for (let i = from; i < list.length && box !== 'all'; i++) box = union(box, shapeBox(o, list[i]!));
    touchUnderlay(o, box);
    paintRun(o, committed(o), from, t, true);
    return;
  }

  const held: Held = { list: l.list, count: l.count, fixed: l.fixed, alphas: l.alphas };
  if (keysHeld && repaintChanged(o, held, list, keys, t)) return;
  if (!cp && goesOn) cp = l.checkpoints.best(list, keys);
  const { width, height } = keys;
  const target = keysHeld || paintsText(o, list, cp ? cp.count : 0) ? scratchLayer(o, keys) : null;
  const into = target ?? committed(o);
  if (!target) touchUnderlay(o, 'all');
  if (cp) {
    copyWhole(into.ctx, cp.layer, width, height);
    l.count = cp.count;
  } else {
    clearBox(into.ctx, 'all', width, height);
    if (keys.board) fillBoard(into.ctx, keys.board, width, height);
    l.count = 0;
  }
  l.list = list;
  l.keys = keys;
  l.fixed = l.count;
  l.alphas = [];
  l.costSince = 0;
  paintRun(o, into, l.count, t);
  if (target) copyToUnderlay(o, target, keysHeld ? changedBox(o, held) : 'all');
}

/**
 * Some shape of the list from index `from` on paints text (a text, a triangle's angle labels).
 * Text is painted on layers out of the document only: on a canvas in the page the engine
 * resolves a text's font and direction from the element (its language among them), so the
 * same text can come out otherwise than on the layers and the checkpoints.
 */
function paintsText(o: Overlay, list: ShapeList, from: number): boolean {
  const labels = o.state.showTriAngles;
  for (let i = from; i < list.length; i++) {
    const kind = list[i]!.kind;
    if (kind === 'text' || (labels && kind === 'triangle')) return true;
  }
  return false;
}

/** The fading shapes the picture holds still have the alpha they were painted with. */
function alphasHold(o: Overlay, list: ShapeList, t: number): boolean {
  const l = layersOf(o);
  for (let i = l.fixed; i < l.count; i++) if (alphaOf(o, list[i]!, t) !== l.alphas[i - l.fixed]) return false;
  return true;
}

/**
 * Paints the active list from index `from` to its end onto `into` (the underlay or the scratch
 * layer, holding the picture of the shapes before `from`). Along the leading shapes that do
 * not fade it takes a checkpoint every `checkpointSpacing` of cost (only near the end of a
 * long run, where later repaints will want them), and one where the first fading shape
 * begins, which fade steps repaint from. When the picture `grows` by a few shapes (a commit, a
 * redo) a new checkpoint replaces those below it in the same history: they would serve only an
 * undo or an erase that reaches below the new one (its box is then repainted from the board, a
 * few milliseconds at 10,000 shapes), and each holds a bitmap of the screen's size.
 */
function paintRun(o: Overlay, into: Layer, from: number, t: number, grows = false): void {
  const l = layersOf(o);
  const list = l.list;
  const ctx = into.ctx;
  const keys = l.keys!;
  const look = lookOf(o);
  ctx.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);

  // The run of shapes that do not fade, and its cost.
  let end = l.fixed;
  let runCost = 0;
  if (from === l.fixed) {
    while (end < list.length && !isFading(o, list[end]!)) runCost += paintCost(list[end++]!);
  }
  const reach = (l.checkpoints.capacity(keys) - 1) * checkpointSpacing;
  // A commit or a redo of a few; a long run keeps its checkpoints near its end as any repaint.
  const replaceBelow = grows && runCost < checkpointSpacing;

  let done = 0;
  for (let i = from; i < list.length; i++) {
    const shape = list[i]!;
    if (i < end) {
      drawShape(ctx, shape, 1, look);
      const cost = paintCost(shape);
      done += cost;
      l.costSince += cost;
      l.count = l.fixed = i + 1;
      const last = i + 1 === end;
      const wanted =
        l.costSince >= checkpointSpacing ? runCost - done <= reach : last && end < list.length && l.costSince >= checkpointSpacing / 16;
      if (wanted && !l.checkpoints.has(list, l.count, keys)) takeCheckpoint(o, into, replaceBelow);
    } else {
      const alpha = alphaOf(o, shape, t);
      drawShape(ctx, shape, alpha, look);
      l.alphas.push(alpha);
      l.count = i + 1;
    }
  }
}

/** A checkpoint of the picture `from` holds (the underlay: with the strip's pixels put back). */
function takeCheckpoint(o: Overlay, from: Layer, replaceBelow = false): void {
  const l = layersOf(o);
  const { width, height } = l.keys!;
  const underlay = from.canvas === o.env.underlay?.canvas;
  l.checkpoints.add(
    l.list,
    l.count,
    l.keys!,
    (reuse) => {
      const layer = reuse ?? o.env.createLayer!(width, height);
      if (layer) {
        copyWhole(layer.ctx, from, width, height);
        if (underlay) putStripBack(o, layer.ctx);
      }
      return layer;
    },
    replaceBelow,
  );
  l.costSince = 0;
}

/**
 * The device box in which the new picture can differ from the one held before: the boxes of
 * the shapes (with their alphas) that are in one and not in the other, between their common
 * start and their common end. Shapes in both, in the same order, paint the same pixels wherever
 * no other shape changed.
 */
function changedBox(o: Overlay, held: Held): DeviceBox | 'all' | null {
  const l = layersOf(o);
  const list = l.list;
  const oldAlpha = (i: number) => (i < held.fixed ? 1 : held.alphas[i - held.fixed]!);
  const newAlpha = (i: number) => (i < l.fixed ? 1 : l.alphas[i - l.fixed]!);
  const same = (i: number, j: number) => held.list[i] === list[j] && oldAlpha(i) === newAlpha(j);
  let p = 0;
  const common = Math.min(held.count, l.count);
  while (p < common && same(p, p)) p++;
  let a = held.count;
  let b = l.count;
  while (a > p && b > p && same(a - 1, b - 1)) {
    a--;
    b--;
  }
  if (a === p && b === p) return null;
  if ((a === p || b === p) && a - p + (b - p) > maxDiffShapes) return 'all';

  // Between them, one pass over both: a shape only in the old list left, one only in the new
  // list came; a shape in both must come in the same order (else everything counts as changed).
  const inNew = new Set<Shape>();
  for (let j = p; j < b; j++) inNew.add(list[j]!);
  const inOld = new Set<Shape>();
  for (let i = p; i < a; i++) inOld.add(held.list[i]!);
  if (inNew.size !== b - p || inOld.size !== a - p) return 'all';
  let box: DeviceBox | 'all' | null = null;
  let changed = 0;
  const add = (shape: Shape) => {
    box = union(box, shapeBox(o, shape));
    changed++;
  };
  let i = p;
  let j = p;
  while ((i < a || j < b) && box !== 'all') {
    if (changed > maxDiffShapes) return 'all';
    if (i < a && j < b && held.list[i] === list[j]) {
      if (!same(i, j)) add(list[j]!); // another alpha: its box changes
      i++;
      j++;
    } else if (i < a && !inNew.has(held.list[i]!)) add(held.list[i++]!);
    else if (j < b && !inOld.has(list[j]!)) add(list[j++]!);
    else return 'all';
  }
  return box;
}

/**
 * Repaints only the box in which the picture changed: an erase, an undo or a redo of a few
 * shapes, and a fade step (the shapes whose alpha changed, or that left). The box is taken from
 * the nearest checkpoint (or the board) onto the scratch layer, every shape after the checkpoint
 * that can touch the box is painted there as on the whole picture, with its alpha (a clip would
 * change how the engine smooths the edges, and so would a layer of the box's size moved by whole
 * device pixels), and the box is copied to the underlay. Such a change so costs what those few
 * shapes cover, not the screen. Answers false when the change is not bounded (the picture is
 * then repainted as a whole).
 */
function repaintChanged(o: Overlay, held: Held, list: ShapeList, keys: PictureKeys, t: number): boolean {
  const l = layersOf(o);
  let fixed = 0;
  while (fixed < list.length && !isFading(o, list[fixed]!)) fixed++;
  l.list = list;
  l.count = list.length;
  l.fixed = fixed;
  l.alphas = [];
  for (let i = fixed; i < list.length; i++) l.alphas.push(alphaOf(o, list[i]!, t));
  const box = changedBox(o, held);
  if (box === 'all') return false;
  if (box === null) return true;
  const scratch = scratchLayer(o, keys);
  if (!scratch) return false;
  const cp = l.checkpoints.best(list, keys);
  const ctx = scratch.ctx;
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  inDevicePixels(ctx, () => {
    ctx.clearRect(box.x0, box.y0, w, h);
    if (cp) ctx.drawImage(cp.layer.canvas, box.x0, box.y0, w, h, box.x0, box.y0, w, h);
    else if (keys.board) {
      ctx.fillStyle = keys.board;
      ctx.fillRect(box.x0, box.y0, w, h);
    }
  });
  ctx.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);
  const from = cp ? cp.count : 0;
  // The box in CSS pixels, grown so that it meets every shape whose device box meets it.
  const k = o.ratio;
  const [x0, y0, x1, y1] = [(box.x0 - 2) / k, (box.y0 - 2) / k, (box.x1 + 2) / k, (box.y1 + 2) / k];
  let cost = 0;
  const look = lookOf(o);
  for (let i = from; i < list.length; i++) {
    const shape = list[i]!;
    const r = shapeBounds(shape, look);
    if (r === null || (r.x < x1 && x0 < r.x + r.w && r.y < y1 && y0 < r.y + r.h)) {
      drawShape(ctx, shape, i < fixed ? 1 : l.alphas[i - fixed]!, look);
    }
    cost += paintCost(shape);
  }
  copyToUnderlay(o, scratch, box);
  // Far above its checkpoint: the next repaint of this list (an undo of a shape drawn next, a
  // later erase above this point) starts here. Not while an eraser stroke runs: its next erase
  // takes shapes below this point, and each new checkpoint would drop one there that serves it;
  // nor while a shape fades (a checkpoint holds only shapes that do not).
  if (cost >= checkpointSpacing && !o.state.erasing && fixed === list.length) takeCheckpoint(o, committed(o));
  return true;
}

/** A layer of the screen's size for repaints (its pixels outside the box in use mean nothing). */
function scratchLayer(o: Overlay, keys: PictureKeys): Layer | null {
  const l = layersOf(o);
  const { width, height } = keys;
  if (!l.scratch) l.scratch = o.env.createLayer!(width, height);
  else if (l.scratch.canvas.width !== width || l.scratch.canvas.height !== height) {
    l.scratch.canvas.width = width;
    l.scratch.canvas.height = height;
  }
  return l.scratch;
}

/** Copies a box (or all) of a layer that holds the committed picture there to the underlay. */
function copyToUnderlay(o: Overlay, src: Layer, box: DeviceBox | 'all' | null): void {
  if (!box) return;
  const u = o.env.underlay!;
  const { width, height } = o.env.canvas;
  touchUnderlay(o, box);
  inDevicePixels(u.ctx, () => {
    if (box === 'all') {
      u.ctx.clearRect(0, 0, width, height);
      u.ctx.drawImage(src.canvas, 0, 0);
    } else {
      const w = box.x1 - box.x0;
      const h = box.y1 - box.y0;
      u.ctx.clearRect(box.x0, box.y0, w, h);
      u.ctx.drawImage(src.canvas, box.x0, box.y0, w, h, box.x0, box.y0, w, h);
    }
  });
}

// ---- the toolbar strip on the underlay ----
//
// The underlay holds the committed picture with the toolbar strip cleared; the picture's pixels
// under the strip are kept on the small `strip` layer. Whatever paints into the underlay where
// the strip is first puts those pixels back (`touchUnderlay`), and the repaint clears the strip
// again at its end (`present`), all within one task, so the screen never shows ink there. A
// checkpoint taken from the underlay gets them back too. The strip is touched only when a change
// meets it: the engine puts on the screen the one box round all that a canvas changed.

/** About to paint `box` of the underlay: where it meets the cleared strip, the strip's pixels come back first. */
function touchUnderlay(o: Overlay, box: DeviceBox | 'all' | null): void {
  const l = layersOf(o);
  if (!l.hole || !box) return;
  if (box === 'all') l.hole = null; // all of it is painted anew
  else if (l.stripBox && meets(box, l.stripBox)) restoreStrip(o);
}

/** Puts the saved pixels back into the strip of the underlay: it then holds the whole picture. */
function restoreStrip(o: Overlay): void {
  const l = layersOf(o);
  const u = o.env.underlay!;
  const box = l.stripBox;
  l.hole = null;
  if (!box || !l.strip) return;
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  const strip = l.strip.canvas;
  inDevicePixels(u.ctx, () => {
    u.ctx.clearRect(box.x0, box.y0, w, h);
    u.ctx.drawImage(strip, 0, 0, w, h, box.x0, box.y0, w, h);
  });
}

/** Puts the saved pixels of the cleared strip into a copy of the underlay. */
function putStripBack(o: Overlay, ctx: Ctx): void {
  const l = layersOf(o);
  const box = l.stripBox;
  if (!l.hole || !box || !l.strip) return;
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  const strip = l.strip.canvas;
  inDevicePixels(ctx, () => {
    ctx.clearRect(box.x0, box.y0, w, h);
    ctx.drawImage(strip, 0, 0, w, h, box.x0, box.y0, w, h);
  });
}

/** Saves the picture's pixels under the hole and clears it on the underlay. */
function clearStrip(o: Overlay, hole: Rect): void {
  const l = layersOf(o);
  const u = o.env.underlay!;
  const box = deviceBox(o, hole);
  if (box) {
    const w = box.x1 - box.x0;
    const h = box.y1 - box.y0;
    if (!l.strip) l.strip = o.env.createLayer!(w, h);
    else {
      // Setting the size empties it.
      l.strip.canvas.width = w;
      l.strip.canvas.height = h;
    }
    const strip = l.strip;
    // Without a layer to keep them in, the ink stays under the toolbar rather than be lost.
    if (!strip) return;
    inDevicePixels(strip.ctx, () => strip.ctx.drawImage(u.canvas as unknown as CanvasImageSource, box.x0, box.y0, w, h, 0, 0, w, h));
  }
  u.ctx.save();
  u.ctx.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);
  u.ctx.clearRect(hole.x, hole.y, hole.w, hole.h);
  u.ctx.restore();
  l.hole = hole;
  l.stripBox = box;
}

/** The repaint's end on the underlay: the toolbar strip is cleared there, where it is now. */
function present(o: Overlay): void {
  const l = layersOf(o);
  const hole = stripHole(o);
  if (l.hole && !sameRect(hole, l.hole)) restoreStrip(o);
  if (hole && !l.hole) clearStrip(o, hole);
  l.shown = true;
}

// ---- the canvas on top ----

/**
 * The shape being drawn, the previews (unless the underlay shows them), the strip, the
 * selection and the lens on `#canvas`. While a path only grows and nothing else is on the
 * canvas, only the box round its new points is cleared and painted again (through a clip): the
 * pixels elsewhere stay what they are, and the engine has only that box to put on the screen.
 */
function paintTop(o: Overlay, t: number, previews: boolean): void {
  const l = layersOf(o);
  const { canvas, ctx } = o.env;
  const s = o.state;
  const h = o.hooks;
  const pending = s.drawingsHidden ? null : s.pendingShape;
  const grown = pending && pending === l.topPath ? grownBox(o, pending, l.topPoints) : null;
  let dirty: DeviceBox | 'all' | null;
  if (grown) {
    clearBox(ctx, grown, canvas.width, canvas.height);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(grown.x0, grown.y0, grown.x1 - grown.x0, grown.y1 - grown.y0);
    ctx.clip();
    ctx.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);
    drawShape(ctx, pending!, alphaOf(o, pending!, t), lookOf(o));
    ctx.restore();
    dirty = union(l.topDirty, grown);
  } else {
    if (l.topDirty) clearBox(ctx, l.topDirty, canvas.width, canvas.height);
    dirty = pending ? (drawShape(ctx, pending, alphaOf(o, pending, t), lookOf(o)), shapeBox(o, pending)) : null;
  }
  let others: DeviceBox | 'all' | null = null;
  if (!s.drawingsHidden && previews) others = paintPreviews(o, ctx);
  const hole = stripHole(o);
  const holeBox = hole && deviceBox(o, hole);
  const drawn = union(dirty, others);
  if (hole && holeBox && drawn && meets(drawn, holeBox)) ctx.clearRect(hole.x, hole.y, hole.w, hole.h);
  for (const taker of paintingTakers(o)) others = union(others, paintedBox(o, taker.paint!(ctx)));
  l.topDirty = union(dirty, others);
  // Only a path alone on the canvas can grow in place next time.
  const alone = !others && pending?.kind === 'path';
  l.topPath = alone ? pending : null;
  l.topPoints = alone ? pointCount(pending.points) : 0;
}

// ---- the previews on the underlay ----
//
// Between presses the previews lie over the committed picture for as long as the pointer rests.
// Blended by the engine from `#canvas` they would differ from one canvas by the rounding of a
// step wherever they cover ink or the board; so, while no shape is being drawn, they are painted
// into the underlay itself, and the committed pixels of their box are kept aside to be put back
// first thing in the next repaint. During a drag they stay on `#canvas`, above the shape in
// progress.

/** The tools' previews; the box they painted in. */
function paintPreviews(o: Overlay, ctx: Ctx): DeviceBox | 'all' | null {
  let box: DeviceBox | 'all' | null = null;
  for (const tool of toolPreviews(o)) box = union(box, paintedBox(o, tool.paintPreview!(ctx)));
  return box;
}

/**
 * A 2D context that paints nothing: the previews run on it to tell their box, and whether they
 * write text, before they are painted.
 */
function probeContext(): { ctx: Ctx; text: () => boolean } {
  let text = false;
  const noop = () => undefined;
  const ctx = new Proxy({} as Ctx, {
    get: (_, key) => {
      if (key === 'fillText' || key === 'strokeText') return () => void (text = true);
      if (key === 'measureText') return () => ({ width: 0 });
      return noop;
    },
    set: () => true,
  });
  return { ctx, text: () => text };
}

/** Puts the committed picture back where the previews were painted into the underlay. */
function liftPreviews(o: Overlay): void {
  const l = layersOf(o);
  const box = l.previewBox;
  if (!box) return;
  l.previewBox = null;
  const u = o.env.underlay!;
  const saved = l.previewSaved!.canvas;
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  inDevicePixels(u.ctx, () => {
    u.ctx.clearRect(box.x0, box.y0, w, h);
    u.ctx.drawImage(saved, 0, 0, w, h, box.x0, box.y0, w, h);
  });
}

function releasePreviews(o: Overlay): void {
  const l = layersOf(o);
  l.previewBox = null;
  if (l.previewSaved) releaseLayer(l.previewSaved);
  l.previewSaved = null;
}

/**
 * Paints the previews into the underlay, over the committed picture, while no shape is being
 * drawn. Answers false when they belong on `#canvas` instead (a shape in progress, no underlay
 * to paint into, no layer to keep the pixels in).
 */
function settlePreviews(o: Overlay): boolean {
  const s = o.state;
  const l = layersOf(o);
  const u = o.env.underlay!;
  if (s.drawingsHidden) return true;
  if (s.pendingShape || u.canvas.width === 0 || u.canvas.height === 0) return false;
  const probe = probeContext();
  const found = paintPreviews(o, probe.ctx);
  if (!found) {
    if (l.previewSaved) releasePreviews(o);
    return true;
  }
  const { width, height } = o.env.canvas;
  const box = found === 'all' ? { x0: 0, y0: 0, x1: width, y1: height } : found;
  const w = box.x1 - box.x0;
  const h = box.y1 - box.y0;
  // Labels are painted out of the document, as the committed ones are (see paintsText).
  const into = probe.text() ? scratchLayer(o, keysNow(o)) : (u as unknown as Layer);
  const saved = previewLayer(o, w, h);
  if (!into || !saved) return false;
  inDevicePixels(saved.ctx, () => {
    saved.ctx.clearRect(0, 0, w, h);
    saved.ctx.drawImage(u.canvas as unknown as CanvasImageSource, box.x0, box.y0, w, h, 0, 0, w, h);
  });
  l.previewBox = box;
  if (into.canvas !== (u.canvas as unknown)) {
    inDevicePixels(into.ctx, () => {
      into.ctx.clearRect(box.x0, box.y0, w, h);
      into.ctx.drawImage(saved.canvas, 0, 0, w, h, box.x0, box.y0, w, h);
    });
  }
  into.ctx.save();
  into.ctx.setTransform(o.ratio, 0, 0, o.ratio, 0, 0);
  paintPreviews(o, into.ctx);
  // The toolbar strip stays clear of them as of the committed ink.
  const hole = l.hole;
  if (hole) into.ctx.clearRect(hole.x, hole.y, hole.w, hole.h);
  into.ctx.restore();
  if (into.canvas !== (u.canvas as unknown)) {
    inDevicePixels(u.ctx, () => {
      u.ctx.clearRect(box.x0, box.y0, w, h);
      u.ctx.drawImage(into.canvas, box.x0, box.y0, w, h, box.x0, box.y0, w, h);
    });
  }
  return true;
}

/** The layer that keeps the committed pixels under the previews, at least w x h. */
function previewLayer(o: Overlay, w: number, h: number): Layer | null {
  const l = layersOf(o);
  const now = l.previewSaved;
  if (now && now.canvas.width >= w && now.canvas.height >= h) return now;
  if (!now) return (l.previewSaved = o.env.createLayer!(w, h));
  // Setting the size empties it; it holds nothing worth keeping here.
  now.canvas.width = Math.max(w, now.canvas.width);
  now.canvas.height = Math.max(h, now.canvas.height);
  return now;
}

/** The device box round the points a path gained since `before` (and the one before them). */
function grownBox(o: Overlay, shape: Shape, before: number): DeviceBox | null {
  if (shape.kind !== 'path' || pointCount(shape.points) <= before || before === 0) return null;
  const r = pathTailBounds(shape, before - 1);
  return r && deviceBox(o, r);
}
