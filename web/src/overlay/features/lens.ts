// The magnifier lens: a circle that shows what lies under it enlarged, with the drawings
// enlarged on top.
//
// The overlay cannot read the screen beneath itself, so the pixels come from the host as
// capture frames, painted at their screen positions into an offscreen canvas of the viewport's
// physical size; the lens shows a part of that canvas. Three sources fill it:
// - a screen grab (`capture_region`): the drawings are hidden while the screen settles and the
//   host reads it; taken when the lens opens, at the end of a drag while window captures fail,
//   and when another window comes to the foreground meanwhile;
// - the refresh loop (`capture_window_region` around the lens): the host renders the window
//   under the lens without the overlay, so the drawings stay visible;
// - the foreground watch, which only acts while window captures fail.
// With a board on nothing is captured and the lens shows the board's colour.
//
// The three loops (refresh, foreground watch, pass-mode hover poll) each run at most once at a
// time, guarded by their running flags, and end by themselves at their next test once their
// condition fails; reopening the lens meanwhile lets the running one go on.

import { clampMagRadius } from '../../bus/settings';
import { eventNames } from '../../bus/events';
import { boardColors } from '../state/constants';
import { updateCursor } from '../engine/cursor';
import { fadeAlpha } from '../shape/fade';
import { distance } from '../shape/geometry';
import { addPointerTaker, toolPreviews, type Ctx, type Layer, type Listen, type Overlay, type Painted, type PointerInput } from '../state/overlay';
import { drawShape, lookOf } from '../shape/paint';
import { pixelRatio, redraw } from '../picture/render';
import type { Mode, Point } from '../state/types';
import { settleFrames } from '../engine/frames';
import { cancelWork } from '../engine/work';
import { syncClickThrough } from '../engine/modes';

export const minZoom = 2;
export const maxZoom = 8;
/** Overlay pixels captured around what the lens shows at the smallest zoom. */
export const lensCaptureMargin = 150;
export const hoverPollMs = 40;
export const lensFastMs = 16;
export const lensRefreshMs = 100;
export const lensRetryMs = 700;
export const foregroundPollMs = 300;

/** A capture request, physical screen pixels. */
export interface CaptureRequest {
  x: number;
  y: number;
  w: number;
  h: number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The nearest integer, halves going up (also below zero). */
const nearest = (v: number) => Math.floor(v + 0.5);

/** The whole viewport, or the square the lens can show at the smallest zoom plus the margin. */
export function captureRect(o: Overlay, full: boolean): CaptureRequest {
  const L = o.lens;
  const v = o.env.viewport();
  const r = pixelRatio(v);
  const c = L.lensCenter;
  if (full || !c) return { x: 0, y: 0, w: Math.ceil(v.width * r), h: Math.ceil(v.height * r) };
  const half = L.lensRadius / minZoom + lensCaptureMargin;
  const side = Math.max(1, nearest(2 * half * r));
  return { x: nearest((c.x - half) * r), y: nearest((c.y - half) * r), w: side, h: side };
}

const frameHeader = 16;

/**
 * Paints a capture frame into the offscreen canvas at its place. False, and nothing painted,
 * for no answer, a frame whose size does not match its length, one that comes while the lens
 * is off or a board is on, or no canvas to paint into. A frame that begins left of or above
 * the screen keeps its visible part, clipped into place.
 */
export function storeCapture(o: Overlay, bytes: unknown): boolean {
  const L = o.lens;
  if (!(bytes instanceof Uint8Array) || bytes.length < frameHeader) return false;
  if (!L.lensOn || o.state.boardMode !== 'off') return false;
  const head = new DataView(bytes.buffer, bytes.byteOffset, frameHeader);
  const x = head.getInt32(0, true);
  const y = head.getInt32(4, true);
  const w = head.getInt32(8, true);
  const h = head.getInt32(12, true);
  if (w < 1 || h < 1 || bytes.length - frameHeader !== w * h * 4) return false;
  const layer = lensLayer(o);
  if (!layer) return false;
  try {
    const image = layer.ctx.createImageData(w, h);
    image.data.set(bytes.subarray(frameHeader));
    layer.ctx.putImageData(image, x, y);
  } catch {
    return false;
  }
  L.lensHasImage = true;
  redraw(o);
  return true;
}

/** The offscreen canvas at the viewport's physical size, made anew when that changed. */
function lensLayer(o: Overlay): Layer | null {
  const L = o.lens;
  const v = o.env.viewport();
  const r = pixelRatio(v);
  const width = Math.ceil(v.width * r);
  const height = Math.ceil(v.height * r);
  const now = L.lensLayer;
  if (now && now.canvas.width === width && now.canvas.height === height) return now;
  L.lensLayer = o.env.createLayer?.(width, height) ?? null;
  L.lensHasImage = false;
  return L.lensLayer;
}

export function dropLensImage(o: Overlay): void {
  o.lens.lensLayer = null;
  o.lens.lensHasImage = false;
}

export async function captureScreen(o: Overlay, full: boolean): Promise<boolean> {
  let bytes: unknown;
  try {
    bytes = await o.env.invokeCommand('capture_region', { ...captureRect(o, full) });
  } catch {
    return false;
  }
  return storeCapture(o, bytes);
}

export async function captureUnderLens(o: Overlay): Promise<boolean> {
  let ok: boolean;
  try {
    ok = storeCapture(o, await o.env.invokeCommand('capture_window_region', { ...captureRect(o, false) }));
  } catch {
    ok = false;
  }
  o.lens.windowCaptureOk = ok;
  return ok;
}

export function overLens(o: Overlay, p: Point): boolean {
  const c = o.lens.lensCenter;
  if (o.state.drawingsHidden || !c) return false;
  return distance(p, c) <= o.lens.lensRadius;
}

async function foregroundWindow(o: Overlay): Promise<number> {
  try {
    const fg = await o.env.invokeCommand('foreground_window');
    return typeof fg === 'number' && Number.isFinite(fg) ? fg : 0;
  } catch {
    return 0;
  }
}

/** A screen grab with the drawings hidden from before the settling frames until its answer. */
export async function grabScreen(o: Overlay, full: boolean): Promise<boolean> {
  const L = o.lens;
  const s = o.state;
  if (L.screenGrabActive) return false;
  L.screenGrabActive = true;
  try {
    const fg = await foregroundWindow(o);
    if (fg !== 0) L.lastForeground = fg;
    s.drawingsHidden = true;
    redraw(o);
    await settleFrames(o);
    return await captureScreen(o, full);
  } finally {
    // A collapsed toolbar keeps them hidden, also when it collapsed or expanded meanwhile.
    s.drawingsHidden = s.overlayCollapsed;
    L.screenGrabActive = false;
    redraw(o);
  }
}

export async function startLensCapture(o: Overlay): Promise<boolean> {
  const L = o.lens;
  const was = L.lensOn;
  L.lensOn = true;
  if (await grabScreen(o, true)) {
    void lensRefreshLoop(o);
    void foregroundWatch(o);
    return true;
  }
  L.lensOn = was;
  redraw(o);
  return false;
}

const capturing = (o: Overlay) => o.lens.lensOn && o.state.boardMode === 'off';

export async function lensRefreshLoop(o: Overlay): Promise<void> {
  const L = o.lens;
  if (L.refreshLoopRunning) return;
  L.refreshLoopRunning = true;
  try {
    while (capturing(o)) {
      const busy = L.screenGrabActive || o.state.drawingsHidden;
      const ok = busy ? L.windowCaptureOk : await captureUnderLens(o);
      await sleep(busy ? lensFastMs : !ok ? lensRetryMs : L.lensDrag ? lensFastMs : lensRefreshMs);
    }
  } finally {
    L.refreshLoopRunning = false;
    L.windowCaptureOk = false;
  }
}

/** While window captures fail, a new foreground window brings a new full screen grab. */
export async function foregroundWatch(o: Overlay): Promise<void> {
  const L = o.lens;
  if (L.foregroundWatchRunning) return;
  L.foregroundWatchRunning = true;
  try {
    while (capturing(o)) {
      await sleep(foregroundPollMs);
      if (!capturing(o)) break;
      if (L.windowCaptureOk || L.lensDrag || o.state.drawingsHidden || L.screenGrabActive) continue;
      const fg = await foregroundWindow(o);
      if (fg === 0 || fg === L.lastForeground) continue;
      if (L.lastForeground === 0) {
        L.lastForeground = fg;
        continue;
      }
      await grabScreen(o, true);
    }
  } finally {
    L.foregroundWatchRunning = false;
  }
}

/**
 * In "pass" mode the overlay gets no pointer events: the cursor is asked for, and the overlay
 * takes the mouse while it is over the lens. A failing query ends the poll.
 *
 * The cursor is read where it is now, while the pointer's events reach the page in their order
 * and later: on a busy machine a press on the lens and the drag's first moves were still on
 * their way when the poll read the cursor beyond the lens, gave the mouse back and so lost the
 * drag. So while the page's own last event was over the lens the mouse stays taken; the events
 * behind it (the press, or a move off the lens) decide.
 */
export async function pollLensHover(o: Overlay): Promise<void> {
  const L = o.lens;
  const s = o.state;
  if (L.hoverPollRunning) return;
  L.hoverPollRunning = true;
  try {
    while (L.lensOn && s.currentMode === 'pass') {
      const pos = await o.env.invokeCommand('cursor_position');
      if (!L.lensOn || s.currentMode !== 'pass') break;
      if (Array.isArray(pos) && pos.length >= 2 && !L.lensDrag && !L.screenGrabActive) {
        const r = pixelRatio(o.env.viewport());
        const over = overLens(o, { x: Number(pos[0]) / r, y: Number(pos[1]) / r });
        if (over !== L.lensHoverPolled && !(L.lensHoverPolled && L.lensPointerOver === true)) {
          L.lensHoverPolled = over;
          L.lensPointerOver = null;
          L.lensHover = over;
          updateCursor(o);
          o.hooks.refreshStatus();
          await syncClickThrough(o);
        }
      }
      await sleep(hoverPollMs);
    }
  } catch {
    // The cursor cannot be read: the poll ends until the next pass mode or opening.
  } finally {
    L.hoverPollRunning = false;
    L.lensHoverPolled = false;
    L.lensPointerOver = null;
    void syncClickThrough(o);
  }
}

export async function toggleMagnifier(o: Overlay): Promise<void> {
  const L = o.lens;
  const s = o.state;
  if (L.lensOn) {
    closeMagnifier(o);
    return;
  }
  if (o.shot.selecting) return;
  const v = o.env.viewport();
  const c = L.lensCenter;
  if (!c || c.x < 0 || c.y < 0 || c.x > v.width || c.y > v.height) {
    L.lensCenter = { x: v.width / 2, y: v.height / 2 };
  }
  if (s.boardMode === 'off') {
    if (!(await startLensCapture(o))) return;
  } else {
    L.lensOn = true;
  }
  L.lensDrag = null;
  L.lensHover = false;
  cancelWork(o);
  if (s.currentMode === 'pass') void pollLensHover(o);
  updateCursor(o);
  o.hooks.refreshStatus();
  redraw(o);
}

export function closeMagnifier(o: Overlay): void {
  const L = o.lens;
  if (!L.lensOn) return;
  L.lensOn = false;
  dropLensImage(o);
  L.lensDrag = null;
  L.lensHover = false;
  L.lensHoverPolled = false;
  L.lensPointerOver = null;
  L.lastForeground = 0;
  void syncClickThrough(o);
  updateCursor(o);
  o.hooks.refreshStatus();
  redraw(o);
}

/**
 * The last layer of the repaint: the picture, the drawings enlarged, the rings. Answers the
 * square round the outer ring, or null when nothing was painted.
 */
export function drawLens(o: Overlay, ctx: Ctx): Painted {
  const L = o.lens;
  const s = o.state;
  const c = L.lensCenter;
  if (s.drawingsHidden || !L.lensOn || !c) return null;
  const board = s.boardMode === 'white' || s.boardMode === 'black' ? boardColors[s.boardMode] : null;
  if (!board && (!L.lensLayer || !L.lensHasImage)) return null;
  const R = L.lensRadius;
  const z = L.lensZoom;
  ctx.save();
  ctx.beginPath();
  ctx.arc(c.x, c.y, R, 0, Math.PI * 2);
  ctx.clip();
  if (board) {
    ctx.fillStyle = board;
    ctx.fillRect(c.x - R, c.y - R, 2 * R, 2 * R);
  } else {
    const r = pixelRatio(o.env.viewport());
    const side = (R / z) * r;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(L.lensLayer!.canvas, c.x * r - side, c.y * r - side, 2 * side, 2 * side, c.x - R, c.y - R, 2 * R, 2 * R);
  }
  ctx.translate(c.x, c.y);
  ctx.scale(z, z);
  ctx.translate(-c.x, -c.y);
  const t = o.env.now();
  const look = lookOf(o);
  for (const shape of s.activeShapes) drawShape(ctx, shape, fadeAlpha(o, shape, t), look);
  if (s.pendingShape) drawShape(ctx, s.pendingShape, fadeAlpha(o, s.pendingShape, t), look);
  for (const tool of toolPreviews(o)) tool.paintPreview!(ctx);
  ctx.restore();

  ctx.save();
  ctx.beginPath();
  ctx.arc(c.x, c.y, R + 1, 0, Math.PI * 2);
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.45)';
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(c.x, c.y, R, 0, Math.PI * 2);
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)';
  ctx.stroke();
  ctx.restore();
  // The outer ring reaches R + 1 + 1.5; a pixel more for the antialiasing.
  const reach = R + 4;
  return { x: c.x - reach, y: c.y - reach, w: 2 * reach, h: 2 * reach };
}

function pointOf(e: { clientX: number; clientY: number }): Point {
  return { x: e.clientX, y: e.clientY };
}

/** First check of a press, in both modes: the primary button over the lens grabs it. */
export function lensPress(o: Overlay, e: PointerInput, p: Point): boolean {
  const L = o.lens;
  if (!L.lensOn || e.button !== 0 || !overLens(o, p)) return false;
  e.preventDefault?.();
  const c = L.lensCenter!;
  L.lensDrag = { x: p.x - c.x, y: p.y - c.y };
  try {
    o.env.canvas.setPointerCapture?.(e.pointerId);
  } catch {
    // The pointer is gone; its release ends the drag all the same.
  }
  updateCursor(o);
  return true;
}

export function lensDragMove(o: Overlay, p: Point): boolean {
  const d = o.lens.lensDrag;
  if (!d) return false;
  o.lens.lensCenter = { x: p.x - d.x, y: p.y - d.y };
  redraw(o);
  o.hooks.placeHint();
  return true;
}

export function lensHoverMove(o: Overlay, p: Point): void {
  const L = o.lens;
  if (!L.lensOn) return;
  const over = overLens(o, p);
  L.lensPointerOver = over;
  if (over === L.lensHover) return;
  L.lensHover = over;
  updateCursor(o);
  o.hooks.refreshStatus();
}

export function lensRelease(o: Overlay, e: PointerInput): boolean {
  const L = o.lens;
  if (!L.lensDrag) return false;
  L.lensDrag = null;
  L.lensHover = overLens(o, pointOf(e));
  L.lensPointerOver = L.lensHover;
  updateCursor(o);
  o.hooks.refreshStatus();
  // Without window captures the lens's new place is read from the screen.
  if (!L.windowCaptureOk) void grabScreen(o, false);
  return true;
}

export function lensLeave(o: Overlay): void {
  const L = o.lens;
  if (L.lensDrag) return;
  L.lensPointerOver = false;
  if (!L.lensHover) return;
  L.lensHover = false;
  updateCursor(o);
  o.hooks.refreshStatus();
}

export interface WheelInput {
  deltaY: number;
  clientX: number;
  clientY: number;
  preventDefault(): void;
}

/** Up one step per wheel event that scrolls up, down one for any other, within 2..8. */
export function lensWheel(o: Overlay, e: WheelInput): void {
  const L = o.lens;
  if (!L.lensOn || !(L.lensDrag || overLens(o, pointOf(e)))) return;
  e.preventDefault();
  L.lensZoom = Math.min(maxZoom, Math.max(minZoom, L.lensZoom + (e.deltaY < 0 ? 1 : -1)));
  o.hooks.refreshStatus();
  redraw(o);
}

export function setLensRadius(o: Overlay, value: unknown): void {
  o.lens.lensRadius = clampMagRadius(value);
  redraw(o);
  o.hooks.placeHint();
}

/** Outside "draw" the lens is neither hovered nor dragged; the poll's finding is reset. */
function lensModeChange(o: Overlay, mode: Mode): void {
  const L = o.lens;
  if (mode !== 'draw') {
    L.lensHover = false;
    L.lensDrag = null;
  }
  L.lensHoverPolled = false;
  L.lensPointerOver = null;
}

/** The board went off with the lens on: a new grab, and the lens closes when it fails. */
async function lensBoardOff(o: Overlay): Promise<void> {
  if (!(await startLensCapture(o)) && o.state.boardMode === 'off') closeMagnifier(o);
}

/** The lens's place among the pointer's takers: before the region selection and the toolbar strip. */
export const lensTakerRank = 10;

/** Plugs the lens into the pointer's takers, the engine's hooks, the canvas's wheel and the bus. */
export function installLens(o: Overlay, canvas: Pick<HTMLElement, 'addEventListener'> | null, listen: Listen): void {
  const L = o.lens;
  // The lens is asked first, in every mode: a press on it drags it, wherever it lies.
  addPointerTaker(o, {
    rank: lensTakerRank,
    everyMode: true,
    press: (e, p) => lensPress(o, e, p),
    move: (p) => lensDragMove(o, p),
    release: (e) => lensRelease(o, e),
    hover: (p) => lensHoverMove(o, p),
    leave: () => lensLeave(o),
    cursor: () => (!L.lensOn ? null : L.lensDrag ? 'grabbing' : L.lensHover ? 'grab' : null),
    paint: (ctx) => drawLens(o, ctx),
  });
  Object.assign(o.hooks, {
    closeMagnifier: () => closeMagnifier(o),
  } satisfies Partial<Overlay['hooks']>);
  o.commands['app.magnify'] = () => void toggleMagnifier(o);
  o.modeWatchers.push({
    modeSet: (mode) => lensModeChange(o, mode),
    passing: () => {
      if (L.lensOn) void pollLensHover(o);
    },
    boardOn: () => dropLensImage(o),
    boardOff: async () => {
      if (L.lensOn) await lensBoardOff(o);
    },
  });
  canvas?.addEventListener('wheel', (e) => lensWheel(o, e as WheelEvent), { passive: false });
  listen(eventNames.magnify, () => void toggleMagnifier(o));
  listen(eventNames.magSize, (p) => setLensRadius(o, p));
}
