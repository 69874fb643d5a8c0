// The toolbar's half of a screenshot: it starts it, and once the overlay has the rectangle it
// asks the host to save it (or to drop the capture), tells the user the outcome and lets the
// overlay go back to its mode. The overlay captures the screen and runs the selection.

import { eventNames, sendEvent, type EventName, type InvokeCommand } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import type { Settings } from '../bus/settings';
import type { Layout } from './layout';

/** The camera button and the toolbar's screenshot key. */
export function startScreenshot(panels: Pick<Layout, 'closePanels'>): void {
  panels.closePanels();
  sendEvent(eventNames.shotBegin);
}

/** What the save exchange needs of the page. */
export interface ShotExchange {
  invoke: InvokeCommand;
  emit<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  translate(key: string, params?: Record<string, string | number>): string;
  toast(text: string): void;
  settings: Settings;
  saveSettings(settings: Settings): void;
}

export interface SavedShot {
  path: string;
  dir: string;
}

function isRect(p: unknown): p is { x: number; y: number; w: number; h: number } {
  return p !== null && typeof p === 'object';
}

/** Anything but a SavedShot (null, or no answer in the preview) counts as a cancelled dialog. */
function savedShot(answer: unknown): SavedShot | null {
  if (answer === null || typeof answer !== 'object') return null;
  const { path, dir } = answer as Partial<Record<string, unknown>>;
  if (typeof path !== 'string') return null;
  return { path, dir: typeof dir === 'string' ? dir : '' };
}

/**
 * One exchange per vellorin://shot-rect. Null: the capture is dropped and nothing more (the
 * overlay is back in its mode already). A rectangle: the save, its toast, and shot-done after
 * every save attempt.
 */
export async function runShotExchange(d: ShotExchange, payload: unknown): Promise<void> {
  if (!isRect(payload)) {
    d.invoke('cancel_screenshot').catch(() => {});
    return;
  }
  // A stored folder that is no text would fail every save with an argument error.
  const stored = d.settings.shotDir;
  const dir = typeof stored === 'string' ? stored : '';
  try {
    const answer = await d.invoke('save_screenshot', {
      x: payload.x,
      y: payload.y,
      w: payload.w,
      h: payload.h,
      dir,
      filterLabel: d.translate('dialog.pngFilter'),
    });
    const saved = savedShot(answer);
    if (saved) {
      if (saved.dir !== '' && saved.dir !== stored) {
        d.settings.shotDir = saved.dir;
        d.saveSettings(d.settings);
      }
      d.toast(d.translate('ui.saved', { path: saved.path }));
    }
  } catch (e) {
    d.toast(d.translate('ui.error', { message: String(e) }));
  }
  d.emit(eventNames.shotDone);
}

export function listenShotExchange(
  d: ShotExchange,
  listen: (name: EventName, handler: (payload: unknown) => void) => unknown,
): void {
  listen(eventNames.shotRect, (p) => void runShotExchange(d, p));
  listen(eventNames.shotError, (p) => d.toast(d.translate('ui.error', { message: String(p) })));
}
