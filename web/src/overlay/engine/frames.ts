// Waiting for the screen to show what was just painted.

import type { Overlay } from '../state/overlay';

/** settleFrames gives up waiting for the second animation frame after this long. */
export const settleMs = 120;

/** Two animation frames, or settleMs, whichever comes first. */
export function settleFrames(o: Overlay): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, settleMs);
    o.env.requestFrame(() => o.env.requestFrame(finish));
  });
}
