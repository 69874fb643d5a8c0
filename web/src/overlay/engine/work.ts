// Tool choice, drawing settings and the ending of unfinished work.

import type { Overlay } from '../state/overlay';
import { redraw } from '../picture/render';
import { updateCursor } from './cursor';
import { abortDrags, dropTools, settleTools } from './registry';
import { defaultWidth } from '../state/constants';
import type { Tool } from '../state/types';

/** Ends any work in progress. An undo snapshot already taken for it stays. */
export function cancelWork(o: Overlay): void {
  settleTools(o);
  dropTools(o);
  abortDrags(o);
}

/** The tool for the next press. A drag in progress goes on with its own kind. */
export function selectTool(o: Overlay, tool: Tool): void {
  settleTools(o);
  dropTools(o);
  o.state.currentTool = tool;
  updateCursor(o);
  o.hooks.refreshStatus();
  redraw(o);
}

export function setColor(o: Overlay, payload: unknown): void {
  o.state.currentColor = payload as string;
}

/** A width that is 0 or no usable number gives the default width. */
export function setWidth(o: Overlay, payload: unknown): void {
  const w = Number(payload);
  o.state.lineWidth = Number.isFinite(w) && w > 0 ? w : defaultWidth;
}

/** The life of shapes made from now on; anything but a finite number means permanent. */
export function setFade(o: Overlay, payload: unknown): void {
  const ms = Number(payload);
  o.state.fadeMs = Number.isFinite(ms) ? ms : 0;
}
