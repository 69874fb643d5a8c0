// The shell's window operations for the page's own window.

import { shellBridge } from './core';
import { listen, type EventCallback, type UnlistenFn } from './event';

/** A window position in physical pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

export const WINDOW_MOVED = 'shell://window-moved';

export interface ShellWindow {
  readonly label: string;
  /** Listens to an event sent to this window. */
  listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  /** Listens to moves of this window; the payload is its new outer position. */
  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn>;
}

class CurrentWindow implements ShellWindow {
  constructor(readonly label: string) {}

  listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: { kind: 'Window', label: this.label } });
  }

  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn> {
    return this.listen<PhysicalPosition>(WINDOW_MOVED, handler);
  }
}

/** The window of this page. Throws outside the shell. */
export function getCurrentWindow(): ShellWindow {
  const bridge = shellBridge();
  if (!bridge) throw new Error('the shell bridge is not available');
  return new CurrentWindow(bridge.label);
}
