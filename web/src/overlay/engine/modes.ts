// The overlay's two modes and what decides whether its window lets the mouse through.
//
// In "draw" mode the overlay takes the mouse; in "pass" mode the mouse goes through to the
// desktop, except while a board is on or the lens is grabbed or found under the cursor. The
// page asks the host to change the window only when the wanted value differs from the one the
// host last acknowledged. Requests are sent one at a time: while one waits for its answer,
// newer synchronisations only note the value they want, and the answer sends again when the
// latest wanted value is not the one acknowledged, so the window ends with the value the most
// recent synchronisation wanted however the answers interleave.
//
// While the user draws (and only then: not on a board, which hides the desktop, nor during a
// region selection, which may start in a panel), the host leaves the room that the desktop's
// panels reserve to the panels, so that the tray icon switches drawing off again with the
// click that switched it on; the drawings still show over the panels.

import { addPointerTaker, inToolbarStrip, lensGrabbed, type Overlay } from '../state/overlay';
import { redraw } from '../picture/render';
import { updateCursor } from './cursor';
import { settleTools } from './registry';

export { inToolbarStrip };
import type { BoardMode, Mode, Point } from '../state/types';

export function wantClickThrough(o: Overlay): boolean {
  const s = o.state;
  return s.boardMode === 'off' && s.currentMode === 'pass' && !lensGrabbed(o.lens);
}

/** Whether the overlay, taking the mouse, leaves the panels' room to the panels. */
export function wantSparePanels(o: Overlay): boolean {
  const s = o.state;
  return s.boardMode === 'off' && s.currentMode === 'draw' && !o.shot.selecting && !wantClickThrough(o);
}

function bodyClass(o: Overlay, name: string, on: boolean): void {
  o.env.bodyClass?.(name, on);
}

/** Brings the body classes and the host's click-through in line with the rule. */
export function syncClickThrough(o: Overlay): Promise<void> {
  const s = o.state;
  const sync = s.clickThrough;
  const wanted = wantClickThrough(o);
  bodyClass(o, 'mag-grab', lensGrabbed(o.lens));
  bodyClass(o, 'board', s.boardMode !== 'off');
  sync.wanted = wanted;
  sync.wantedSpare = wantSparePanels(o);
  sync.serial += 1;
  if (sync.running) return sync.running;
  if (settled(o)) return Promise.resolve();
  sync.running = sendUntilSettled(o);
  return sync.running;
}

/** The host has acknowledged what the latest synchronisation wanted. */
function settled(o: Overlay): boolean {
  const sync = o.state.clickThrough;
  return sync.wanted === o.state.lastClickThrough && (sync.wanted === true || sync.wantedSpare === sync.spared);
}

/** Sends the latest wanted value until the host has acknowledged it or a request failed. */
async function sendUntilSettled(o: Overlay): Promise<void> {
  const s = o.state;
  const sync = s.clickThrough;
  // Starts once the caller holds the promise, so that the end below always finds it there.
  await undefined;
  for (;;) {
    const value = sync.wanted === true;
    const spare = !value && sync.wantedSpare;
    const serial = sync.serial;
    let ok: boolean;
    try {
      await o.env.invokeCommand('set_click_through', spare ? { enabled: value, sparePanels: true } : { enabled: value });
      ok = true;
    } catch {
      ok = false;
    }
    s.lastClickThrough = ok ? value : null;
    sync.spared = ok ? spare : null;
    // After a failure only a synchronisation that came meanwhile sends again at once;
    // otherwise the next one does.
    if ((!ok && sync.serial === serial) || settled(o)) {
      sync.running = null;
      return;
    }
  }
}

export async function setMode(o: Overlay, mode: Mode): Promise<void> {
  const s = o.state;
  const h = o.hooks;
  settleTools(o);
  s.currentMode = mode;
  if (mode !== 'draw') s.pointer = null;
  for (const w of o.modeWatchers) w.modeSet?.(mode);
  bodyClass(o, 'pass', mode === 'pass');
  updateCursor(o);
  h.refreshStatus();
  redraw(o);
  await syncClickThrough(o);
  if (s.currentMode === 'pass') for (const w of o.modeWatchers) w.passing?.();
}

/** vellorin://toggle-draw: flips the mode, unless the toolbar is collapsed (it expands itself). */
export function toggleDraw(o: Overlay): void {
  if (o.state.overlayCollapsed) return;
  void setMode(o, o.state.currentMode === 'draw' ? 'pass' : 'draw');
}

/** vellorin://collapse: a collapsed toolbar hides the drawings and lets the mouse through. */
export function setCollapsed(o: Overlay, payload: unknown): void {
  const s = o.state;
  const value = Boolean(payload);
  if (value === s.overlayCollapsed) return;
  s.overlayCollapsed = value;
  if (value) {
    s.modeBeforeCollapse = s.currentMode;
    s.drawingsHidden = true;
    void setMode(o, 'pass');
  } else {
    // A screen grab of the lens that runs now shows the drawings when it ends.
    s.drawingsHidden = o.lens.screenGrabActive;
    void setMode(o, s.modeBeforeCollapse);
  }
  redraw(o);
}

const boardModes: readonly unknown[] = ['off', 'white', 'black'];

/** vellorin://board: exactly "off", "white" or "black"; anything else is ignored. */
export function onBoardEvent(o: Overlay, payload: unknown): void {
  if (boardModes.includes(payload)) void setBoard(o, payload as BoardMode);
}

export async function setBoard(o: Overlay, mode: BoardMode): Promise<void> {
  const s = o.state;
  const h = o.hooks;
  if (mode === s.boardMode) return;
  s.boardMode = mode;
  if (mode !== 'off') {
    for (const w of o.modeWatchers) w.boardOn?.();
    if (s.currentMode !== 'draw') void setMode(o, 'draw');
  }
  void syncClickThrough(o);
  h.refreshStatus();
  redraw(o);
  if (mode === 'off') for (const w of o.modeWatchers) await w.boardOff?.();
}

/** vellorin://toolbar-rect: the toolbar's grip and bar, taken as they come. */
export function setToolbarStrip(o: Overlay, payload: unknown): void {
  o.state.toolbarStrip = (payload ?? null) as Overlay['state']['toolbarStrip'];
  redraw(o);
}


/** The strip's place among the pointer's takers: last, after the lens and the region selection. */
export const stripTakerRank = 30;

export function installModes(o: Overlay): void {
  // A press on the toolbar's strip draws nothing (the toolbar's window lies over it).
  addPointerTaker(o, { rank: stripTakerRank, press: (_e, p) => inToolbarStrip(o, p) });
}
