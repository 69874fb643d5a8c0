// The shell's command call. Loaded on first use by the bus; the event and window modules build
// on it. Every failure reaches the caller as a plain error text.

import type { ShellBridge } from './bridge';

export type { ShellBridge };

/** Named arguments of a command, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | Uint8Array;

// The shell defines its bridge before any script of the page runs, and it never changes.
const pageBridge: ShellBridge | undefined = (() => {
  const bridge = globalThis.__VELLORIN_SHELL__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
})();

/** The page's bridge to the shell, or undefined outside the shell. */
export function shellBridge(): ShellBridge | undefined {
  return pageBridge;
}

/** Turns whatever a failed call gave into the error text. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/**
 * Calls a command: a program command by its name, or one of the shell's own as
 * "plugin:<module>|<command>". Resolves with the JSON answer (null for none) or a Uint8Array of
 * a raw answer; rejects with the error text.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) throw 'the shell bridge is not available';
  let payload: string | Uint8Array;
  try {
    payload = args instanceof Uint8Array ? args : JSON.stringify(args);
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await bridge.invoke(cmd, payload)) as T;
  } catch (e) {
    throw errorText(e);
  }
}
