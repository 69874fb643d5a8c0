// The toast: a short message beside the bar for 4 seconds, as plain text. At most one is shown;
// a new one replaces the old at once and stays its own full time.
//
// A lasting notice (setLasting) takes the toast's place for as long as it is set: a timed
// toast shows over it for its 4 seconds, and the notice comes back after it.

export const toastMs = 4000;

export interface Toast {
  show(text: string): void;
  /** Sets the lasting notice (null: none); a timed toast that shows now keeps its time. */
  setLasting(text: string | null): void;
}

/** The toast of one toolbar page; `relayout` lays the window out again after each change. */
export function createToast(relayout: () => unknown): Toast {
  let lasting: string | null = null;

  function put(text: string, lastingNotice: boolean): HTMLElement {
    document.getElementById('toast')?.remove();
    const toast = document.createElement('div');
    toast.id = 'toast';
    toast.textContent = text;
    toast.classList.toggle('lasting', lastingNotice);
    document.body.append(toast);
    void relayout();
    return toast;
  }

  return {
    show(text) {
      const toast = put(text, false);
      setTimeout(() => {
        // Already replaced: the newer toast stays, only the layout is taken again.
        const current = toast.isConnected;
        toast.remove();
        if (current && lasting !== null) put(lasting, true);
        else void relayout();
      }, toastMs);
    },
    setLasting(text) {
      lasting = text;
      const shown = document.getElementById('toast');
      if (shown && !shown.classList.contains('lasting')) return;
      if (text !== null) {
        put(text, true);
      } else if (shown) {
        shown.remove();
        void relayout();
      }
    },
  };
}
