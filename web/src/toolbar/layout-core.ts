// The toolbar's layout arithmetic, apart from the DOM: measured boxes, the orientation, the
// panels' sides and the free room on the monitor in; the places of the elements, the window's
// frame and whether anything changed out.
//
// Everything is reckoned in strip coordinates: the grip's top-left corner is (0, 0). The
// window is the bounding box of everything shown plus edgeMargin on every side; whatever is
// added left of or above the strip moves the content right or down inside the window, and the
// window moves the other way by as much, so that the strip stays still on the screen.

/** Margin between the window's edges and its content, and between a panel and the monitor's edge. */
export const edgeMargin = 12;
/** Gap between the bar and a panel or the toast. */
export const panelGap = 8;
/** Gap between the grip and the bar. */
export const gripGap = 6;
/** A panel's height limit never goes below this. */
export const minPanelHeight = 140;
/** Delay before a hover panel or a tool tab closes after the pointer left it. */
export const hoverCloseMs = 320;

export type Side = 'right' | 'left' | 'below' | 'above';

export interface Size {
  w: number;
  h: number;
}

export interface Box extends Size {
  x: number;
  y: number;
}

/** Free logical pixels between the toolbar and its monitor's edges, as the host answers them. */
export interface Space {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The monitor's edges in strip coordinates. */
export interface Edges {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** An open panel as measured: its size (tool-tab overhang included) and its anchor in the bar. */
export interface PanelMeasure extends Size {
  side: Side;
  /** The anchor button's left and top within the bar. */
  anchorX: number;
  anchorY: number;
}

export interface LayoutInput {
  vertical: boolean;
  grip: Size;
  bar: Size;
  panels: readonly PanelMeasure[];
  toast: Size | null;
  freeSpace: Space;
}

/** What the window-size protocol sends to the host (keys in the order the host reads them). */
export interface Frame {
  width: number;
  height: number;
  dx: number;
  dy: number;
  stripX: number;
  stripY: number;
  stripW: number;
  stripH: number;
}

/** What the previous layout left behind. */
export interface LastLayout {
  shiftX: number;
  shiftY: number;
  frameKey: string;
}

export const firstLayout: Readonly<LastLayout> = Object.freeze({ shiftX: edgeMargin, shiftY: edgeMargin, frameKey: '' });

export interface LayoutResult {
  /** Places inside the window (the strip-coordinate boxes shifted by the content shift). */
  grip: Box;
  bar: Box;
  panels: Box[];
  toast: Box | null;
  shiftX: number;
  shiftY: number;
  frame: Frame;
  /** The frame with dx and dy set to 0, as JSON text. */
  frameKey: string;
  /** No move and the same frame as before: only the raise is sent. */
  unchanged: boolean;
}

/** Where the bar lies in strip coordinates. */
export function barOrigin(vertical: boolean, grip: Size): { x: number; y: number } {
  return vertical ? { x: 0, y: grip.h + gripGap } : { x: grip.w + gripGap, y: 0 };
}

/** Size of grip and bar together. */
export function stripSize(vertical: boolean, grip: Size, bar: Size): Size {
  return vertical
    ? { w: Math.max(grip.w, bar.w), h: grip.h + gripGap + bar.h }
    : { w: grip.w + gripGap + bar.w, h: Math.max(grip.h, bar.h) };
}

/** The monitor's edges as seen from the strip, the strip sitting edgeMargin inside the window. */
export function freeBox(strip: Size, space: Space): Edges {
  return {
    left: -edgeMargin - space.left,
    top: -edgeMargin - space.top,
    right: strip.w + edgeMargin + space.right,
    bottom: strip.h + edgeMargin + space.bottom,
  };
}

/**
 * The strip changed its size from `before` to `now` (orientation, button size, collapse) with
 * the grip where it was: the room that `space` measured around the old strip, now around the
 * new one (it grows or shrinks to the right and down, and the room there with it, below zero
 * where the strip reaches past the monitor's edge), and the move that brings the strip back
 * inside the monitor where it no longer fits, with the room after that move. A strip larger
 * than the monitor keeps its left or top edge on the monitor.
 */
export function refitStrip(before: Size, now: Size, space: Space): { space: Space; moveX: number; moveY: number } {
  const right = space.right - (now.w - before.w);
  const bottom = space.bottom - (now.h - before.h);
  const moveX = right < 0 ? -Math.min(-right, Math.max(0, space.left)) : 0;
  const moveY = bottom < 0 ? -Math.min(-bottom, Math.max(0, space.top)) : 0;
  return {
    space: { left: space.left + moveX, top: space.top + moveY, right: right - moveX, bottom: bottom - moveY },
    moveX,
    moveY,
  };
}

/** The side on which a panel of this size opens: where it fits, else where there is more room. */
export function chooseSide(vertical: boolean, panel: Size, space: Space): Side {
  if (vertical) {
    const needed = panel.w + panelGap + edgeMargin;
    return space.right >= needed || space.right >= space.left ? 'right' : 'left';
  }
  const needed = panel.h + panelGap + edgeMargin;
  return space.bottom >= needed || space.bottom >= space.top ? 'below' : 'above';
}

/** The height a panel on `side` may take; never below minPanelHeight. */
export function panelHeightLimit(side: Side, strip: Size, bar: Size, space: Space): number {
  const f = freeBox(strip, space);
  let available: number;
  if (side === 'below') available = f.bottom - edgeMargin - (bar.h + panelGap);
  else if (side === 'above') available = -panelGap - (f.top + edgeMargin);
  else available = f.bottom - f.top - 2 * edgeMargin;
  return Math.max(available, minPanelHeight);
}

/** The boxes of grip, bar, open panels and toast in strip coordinates. */
export function layoutItems(input: LayoutInput): { grip: Box; bar: Box; panels: Box[]; toast: Box | null } {
  const { vertical, grip, bar } = input;
  const b = barOrigin(vertical, grip);
  const f = freeBox(stripSize(vertical, grip, bar), input.freeSpace);
  const panels = input.panels.map((p): Box => {
    let x: number;
    let y: number;
    switch (p.side) {
      case 'right':
        x = b.x + bar.w + panelGap;
        y = b.y + p.anchorY;
        break;
      case 'left':
        x = b.x - p.w - panelGap;
        y = b.y + p.anchorY;
        break;
      case 'below':
        x = b.x + p.anchorX;
        y = b.y + bar.h + panelGap;
        break;
      case 'above':
        x = b.x + p.anchorX;
        y = b.y - p.h - panelGap;
        break;
    }
    // Kept inside the monitor's margins; where it cannot fit, the top or left bound wins.
    if (p.side === 'right' || p.side === 'left') y = Math.max(f.top + edgeMargin, Math.min(y, f.bottom - edgeMargin - p.h));
    else x = Math.max(f.left + edgeMargin, Math.min(x, f.right - edgeMargin - p.w));
    return { x, y, w: p.w, h: p.h };
  });
  const toast = input.toast
    ? vertical
      ? { x: b.x + bar.w + panelGap, y: b.y, ...input.toast }
      : { x: b.x, y: b.y + bar.h + panelGap, ...input.toast }
    : null;
  return { grip: { x: 0, y: 0, ...grip }, bar: { ...b, ...bar }, panels, toast };
}

const shifted = (box: Box, dx: number, dy: number): Box => ({ ...box, x: box.x + dx, y: box.y + dy });

/**
 * Places everything and works out the frame and whether it differs from the last one. `move`
 * moves the strip itself on the screen (refitStrip), on top of the move that keeps it still.
 */
export function computeLayout(input: LayoutInput, last: LastLayout, move = { x: 0, y: 0 }): LayoutResult {
  const items = layoutItems(input);
  const all = [items.grip, items.bar, ...items.panels, ...(items.toast ? [items.toast] : [])];
  const minX = Math.min(...all.map((b) => b.x));
  const minY = Math.min(...all.map((b) => b.y));
  const maxX = Math.max(...all.map((b) => b.x + b.w));
  const maxY = Math.max(...all.map((b) => b.y + b.h));
  const shiftX = edgeMargin - minX;
  const shiftY = edgeMargin - minY;
  const grip = shifted(items.grip, shiftX, shiftY);
  const bar = shifted(items.bar, shiftX, shiftY);
  const stripX = Math.min(grip.x, bar.x);
  const stripY = Math.min(grip.y, bar.y);
  const frame: Frame = {
    width: maxX - minX + 2 * edgeMargin,
    height: maxY - minY + 2 * edgeMargin,
    dx: last.shiftX - shiftX + move.x,
    dy: last.shiftY - shiftY + move.y,
    stripX,
    stripY,
    stripW: Math.max(grip.x + grip.w, bar.x + bar.w) - stripX,
    stripH: Math.max(grip.y + grip.h, bar.y + bar.h) - stripY,
  };
  const frameKey = JSON.stringify({ ...frame, dx: 0, dy: 0 });
  return {
    grip,
    bar,
    panels: items.panels.map((b) => shifted(b, shiftX, shiftY)),
    toast: items.toast && shifted(items.toast, shiftX, shiftY),
    shiftX,
    shiftY,
    frame,
    frameKey,
    unchanged: frame.dx === 0 && frame.dy === 0 && frameKey === last.frameKey,
  };
}

/**
 * The free room around the strip, from the room that the host measured around the window
 * while it had `frame` (sent before the question). With nothing but the strip shown the two
 * are the same; a panel or a toast makes the window larger than the strip, and that part of
 * the window is free room for the strip.
 */
export function spaceAroundStrip(window: Space, frame: Frame | null): Space {
  if (!frame) return { ...window };
  return {
    left: window.left + frame.stripX - edgeMargin,
    top: window.top + frame.stripY - edgeMargin,
    right: window.right + frame.width - frame.stripX - frame.stripW - edgeMargin,
    bottom: window.bottom + frame.height - frame.stripY - frame.stripH - edgeMargin,
  };
}

/** The free room in the browser preview, where the page stands in for the monitor. */
export function previewSpace(page: Size, strip: Size): Space {
  return {
    left: 0,
    top: 0,
    right: Math.max(0, page.w - strip.w - 2 * edgeMargin),
    bottom: Math.max(0, page.h - strip.h - 2 * edgeMargin),
  };
}

/** A ToolbarSpace answer that can be used: an object with four finite numbers. */
export function readSpace(answer: unknown): Space | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  const out: Partial<Space> = {};
  for (const key of ['left', 'right', 'top', 'bottom'] as const) {
    const v = a[key];
    if (typeof v !== 'number' || !Number.isFinite(v)) return null;
    out[key] = v;
  }
  return out as Space;
}
