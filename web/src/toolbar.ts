// Toolbar page entry: wires the page up when the module loads.

import { inShell, invokeCommand, listenEvent, markStarted, sendCommand, sendEvent } from './bus';
import { createToolbar } from './toolbar/create';

/**
 * Inside the shell: listens to the moves of the toolbar's own window and gathers them to one
 * call of onFrame per animation frame, however many moves arrive in between. Outside the shell
 * nothing moves the window, so nothing is listened to.
 */
export function trackWindowMoves(onFrame: () => void): void {
  if (!inShell) return;
  let framePending = false;
  const moved = (): void => {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      onFrame();
    });
  };
  import('./shell/window')
    .then(({ getCurrentWindow }) => getCurrentWindow().onMoved(moved))
    .catch(() => {});
}

createToolbar({ inShell, invokeCommand, sendEvent, sendCommand, listenEvent, markStarted, trackWindowMoves }).start();
