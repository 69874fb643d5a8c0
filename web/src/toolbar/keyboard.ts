// The keyboard for the toolbar's window. A click on the toolbar leaves the keyboard where it was
// (with a slide show, say, whose next key must reach it), so the page asks the host for the
// keyboard while it wants what the user types (a rename, a shortcut being captured) and lets it
// go once that is over; the host then gives it back to the window that had it.

import { inShell, invokeCommand } from '../bus';

const holders = new Set<string>();

/** `holder` wants the keyboard (or no longer does); the host hears of the first and the last. */
export function wantKeyboard(holder: string, wanted: boolean): void {
  const before = holders.size > 0;
  if (wanted) holders.add(holder);
  else holders.delete(holder);
  const now = holders.size > 0;
  if (!inShell || now === before) return;
  void invokeCommand('toolbar_keyboard', { wanted: now }).catch(() => {});
}
