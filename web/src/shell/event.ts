// The shell's events: global emit, emit to one target, listen and unlisten.

import { invoke, shellBridge } from './core';

/** Whom an event is for: every listener, or the listeners of one window. */
export type ShellTarget = { kind: 'Any' } | { kind: 'Window'; label: string };

/** What a listener receives. */
export interface ShellEvent<T> {
  event: string;
  /** The id the shell gave the listener. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /** Default: any target, so the listener hears the global events. */
  target?: ShellTarget | string;
}

function toTarget(target: ShellTarget | string | undefined): ShellTarget {
  if (target === undefined) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'Window', label: target };
  return target;
}

let nextHandler = 1;
// Page-side callbacks by listener id, for unlisten.
const registered = new Map<number, { event: string; callback: (payload: unknown) => void }>();

/** Registers handler for event. Resolves once the shell has granted the listener. */
export async function listen<T = unknown>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const handlerId = nextHandler++;
  const id = await invoke<number>('plugin:event|listen', {
    event,
    target: toTarget(options.target),
    handler: handlerId,
  });
  const callback = (payload: unknown): void => handler({ event, id, payload: payload as T });
  const bridge = shellBridge();
  if (!bridge) throw 'the shell bridge is not available';
  bridge.addListener(event, callback);
  registered.set(id, { event, callback });
  return () => unlisten(event, id);
}

/** Removes the listener with the given id; its handler runs no more from here on. */
export async function unlisten(event: string, eventId: number): Promise<void> {
  const entry = registered.get(eventId);
  if (entry && entry.event === event) {
    registered.delete(eventId);
    shellBridge()?.removeListener(event, entry.callback);
  }
  await invoke('plugin:event|unlisten', { event, eventId });
}

/** Sends an event to every listener in every window, the sending page's own included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the listeners of one target (a window label names that window). */
export async function emitTo(target: ShellTarget | string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: toTarget(target), event, payload: payload ?? null });
}
