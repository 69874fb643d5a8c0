// The toast: a short message beside the bar for 4 seconds, as plain text. At most one is shown;
// a new one replaces the old at once and stays its own full time.

import { layout } from './layout';

export const toastMs = 4000;

export function showToast(text: string): void {
  document.getElementById('toast')?.remove();
  const toast = document.createElement('div');
  toast.id = 'toast';
  toast.textContent = text;
  document.body.append(toast);
  void layout();
  setTimeout(() => {
    // Already replaced: the newer toast stays, only the layout is taken again.
    toast.remove();
    void layout();
  }, toastMs);
}
