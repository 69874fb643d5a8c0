// The pages' bus: command calls to the host and events between the pages.
//
// Inside the shell it goes through the shell's script modules, loaded on first use. In a plain
// browser (the preview) events travel between the open pages over a BroadcastChannel, never
// back to the sending page, and every command resolves with no value.

import '../style.css';
import type { InvokeArgs } from '../shell/core';
import type {
  CommandAnswer,
  CommandArgsParam,
  CommandName,
  EmitEvent,
  EventName,
  EventPayloadParam,
  InvokeCommand,
} from './contract';

export { eventNames, type EventKey, type EventName, type EventPayload } from './events';
export type { CommandAnswer, CommandArgs, CommandName, EmitEvent, InvokeCommand } from './contract';
export type { InvokeArgs };

/** What travels on the preview channel. */
export interface BusMessage {
  name: string;
  payload: unknown;
}

type Handler = (payload: unknown) => void;

/** True inside the shell: its bridge is present in the page. Fixed at load. */
export const inShell: boolean = (() => {
  const bridge = (globalThis as { __VELLORIN_SHELL__?: { invoke?: unknown } }).__VELLORIN_SHELL__;
  return !!bridge && typeof bridge.invoke === 'function';
})();

let coreModule: Promise<typeof import('../shell/core')> | undefined;
let eventModule: Promise<typeof import('../shell/event')> | undefined;
let previewChannel: BroadcastChannel | undefined;
const localListeners = new Map<string, Handler[]>();

const loadCore = () => (coreModule ??= import('../shell/core'));
const loadEvent = () => (eventModule ??= import('../shell/event'));

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Calls a host command (contract.ts: its arguments and its answer). Inside the shell: resolves
 * with the JSON answer or, for raw answers, a Uint8Array; rejects with the error text. In the
 * preview: resolves with no value at once.
 */
export const invokeCommand: InvokeCommand = async <C extends CommandName>(
  command: C,
  ...args: CommandArgsParam<C>
): Promise<CommandAnswer<C> | undefined> => {
  if (!inShell) return undefined;
  let core: typeof import('../shell/core');
  try {
    core = await loadCore();
  } catch (e) {
    throw reasonText(e);
  }
  return core.invoke<CommandAnswer<C>>(command, args[0] as InvokeArgs | undefined);
};

/**
 * Sends an event. Inside the shell every page hears it, the sender included, and the promise
 * fails when the shell refuses it. In the preview it reaches the other open pages only.
 */
export const emitEvent: EmitEvent = async <N extends EventName>(name: N, ...rest: EventPayloadParam<N>) => {
  const payload: unknown = rest[0];
  if (!inShell) {
    const message: BusMessage = { name, payload };
    try {
      getPreviewChannel().postMessage(message);
    } catch (e) {
      throw reasonText(e); // a payload the channel cannot copy
    }
    return;
  }
  try {
    const events = await loadEvent();
    await events.emit(name, payload);
  } catch (e) {
    throw reasonText(e);
  }
};

/**
 * Registers handler(payload) for every later event of that name, for the life of the page.
 * The promise settles (never fails) once the registration is complete: an event sent before
 * that is not seen, and a refused registration means the handler never runs.
 */
export function listenEvent<T = unknown>(name: EventName, handler: (payload: T) => void): Promise<void> {
  if (!inShell) {
    getPreviewChannel();
    let list = localListeners.get(name);
    if (!list) localListeners.set(name, (list = []));
    list.push(handler as Handler);
    return Promise.resolve();
  }
  return loadEvent()
    .then((events) => events.listen<T>(name, (event) => handler(event.payload)))
    .then(
      () => {},
      () => {},
    );
}

/** emitEvent for senders that do not wait: a refused event is simply lost. */
export function sendEvent<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void {
  emitEvent(name, ...payload).catch(() => {});
}

/** invokeCommand for callers that neither wait nor need the answer. */
export function sendCommand<C extends CommandName>(command: C, ...args: CommandArgsParam<C>): void {
  invokeCommand(command, ...args).catch(() => {});
}

/**
 * Marks the page's start-up as finished: `data-started="1"` on the body, and the moment as the
 * performance mark `started` on the page's clock. Desktop tests wait for the first; the start-up
 * figures read the second.
 */
export function markStarted(): void {
  document.body.dataset.started = '1';
  performance.mark('started');
}

/**
 * Keeps the web engine's own menu away from the page: a secondary click, the Menu key and
 * Shift+F10 open nothing (the engine's menu offers to reload the page, which would lose every
 * drawing). With the menu's default left to the engine, the engine also keeps the release of
 * the secondary button from the page.
 */
export function refuseEngineMenu(target: Pick<Window, 'addEventListener'> = window): void {
  target.addEventListener('contextmenu', (e) => e.preventDefault(), true);
}

/** The preview channel, opened on first use and kept for the life of the page. */
export function getPreviewChannel(): BroadcastChannel {
  if (previewChannel) return previewChannel;
  const channel = new BroadcastChannel('vellorin');
  channel.onmessage = (message: MessageEvent<unknown>) => {
    const data = message.data as Partial<BusMessage> | null;
    if (!data || typeof data !== 'object' || typeof data.name !== 'string') return;
    const list = localListeners.get(data.name);
    if (!list) return;
    // A copy: a handler that registers another one for the same name does not run it now.
    for (const handler of [...list]) {
      try {
        handler(data.payload);
      } catch (e) {
        // One failing handler must not keep the others from the event; report it as the
        // browser would.
        queueMicrotask(() => {
          throw e;
        });
      }
    }
  };
  previewChannel = channel;
  return channel;
}
