// The hint bubble and the status the overlay publishes to the toolbar.
//
// A hint is shown once, for a few seconds, when it first comes up or changes; while the same
// text stays in force it is not shown again. The bubble sits at the top of the screen and
// moves to the bottom while the pointer or the lens is near its top position. It is measured
// only when its text changes: placing it runs on every pointer move and only compares.

import { eventNames } from '../../bus/events';
import { addPointerTaker, lensCircle, lensHintZoom, type Overlay } from '../state/overlay';
import { currentTool } from '../engine/registry';
import type { BoardMode, Mode, Point, Tool } from '../state/types';

/** The bubble's distance from the top edge, as the stylesheet places it. */
export const hintTop = 18;
export const hintNearMargin = 44;
export const hintTimeoutMs = 4000;

export interface OverlayStatus {
  mode: Mode;
  tool: Tool;
  hint: string;
  axisCalibrated: boolean;
  magnifying: boolean;
  board: BoardMode;
}

/** The hint for the present state; the first rule that applies wins. */
export function hintText(o: Overlay): string {
  const s = o.state;
  const h = o.hooks;
  const t = o.env.translate;
  const zoom = lensHintZoom(o.lens);
  if (zoom !== null) return t('hint.magnify', { zoom });
  if (o.shot.selecting) return t('hint.shot');
  if (s.currentMode !== 'draw') return '';
  return currentTool(o)?.hint?.(t) ?? '';
}

export function showHint(o: Overlay, text: string): void {
  const s = o.state;
  if (text === s.hintText) return;
  s.hintText = text;
  if (s.hintTimer !== null) clearTimeout(s.hintTimer);
  s.hintTimer = null;
  const bubble = o.env.hint;
  bubble?.show(text, text !== '');
  if (text === '') return;
  s.hintSize = bubble?.measure() ?? { width: 0, height: 0 };
  s.hintTimer = setTimeout(() => {
    s.hintTimer = null;
    o.env.hint?.show(s.hintText, false);
    placeHint(o);
  }, hintTimeoutMs);
}

/** Moves the bubble to the bottom while the lens or the pointer is near its top position. */
export function placeHint(o: Overlay): void {
  const s = o.state;
  const bubble = o.env.hint;
  if (!bubble) return;
  let low = false;
  const { width, height } = s.hintSize;
  if (bubble.visible() && !s.drawingsHidden && width > 0) {
    const left = o.env.viewport().width / 2 - width / 2;
    const right = left + width;
    const top = hintTop;
    const bottom = hintTop + height;
    const lens = lensCircle(o.lens);
    if (lens) {
      const nx = Math.min(Math.max(lens.x, left), right);
      const ny = Math.min(Math.max(lens.y, top), bottom);
      low = Math.hypot(lens.x - nx, lens.y - ny) <= lens.r;
    }
    const p = s.pointer;
    if (!low && p) {
      const m = hintNearMargin;
      low = left - m <= p.x && p.x <= right + m && top - m <= p.y && p.y <= bottom + m;
    }
  }
  bubble.setLow(low);
}

export function statusOf(o: Overlay, hint: string): OverlayStatus {
  const s = o.state;
  return {
    mode: s.currentMode,
    tool: s.currentTool,
    hint,
    axisCalibrated: s.activeAxisCenter !== null,
    magnifying: o.lens.lensOn,
    board: s.boardMode,
  };
}

/** Computes, shows and places the hint and publishes the status (on every call). */
export function refreshStatus(o: Overlay): void {
  const text = hintText(o);
  showHint(o, text);
  placeHint(o);
  o.env.emitEvent(eventNames.status, statusOf(o, text)).catch(() => {});
}

/** The hint's place among the pointer's takers: first; it only follows the pointer. */
export const hintTakerRank = 0;

export function installStatus(o: Overlay): void {
  // The bubble gives way to the pointer near it.
  addPointerTaker(o, { rank: hintTakerRank, everyMode: true, hover: () => placeHint(o), leave: () => placeHint(o) });
  Object.assign(o.hooks, {
    placeHint: () => placeHint(o),
    refreshStatus: () => refreshStatus(o),
  } satisfies Partial<Overlay['hooks']>);
}

/** The page's bubble element. Its text is set as text only. */
export function domHint(el: HTMLElement): Overlay['env']['hint'] {
  return {
    show(text, visible) {
      el.textContent = text;
      el.hidden = !visible;
    },
    visible: () => !el.hidden,
    measure() {
      const r = el.getBoundingClientRect();
      return { width: r.width, height: r.height };
    },
    setLow(low) {
      el.classList.toggle('low', low);
    },
  };
}
