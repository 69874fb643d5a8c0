// The toolbar's own keys: the local shortcuts of the command registry while the toolbar window
// has the keyboard focus. The system-wide ones never match here; the host handles them.

import { eventNames, type EventName } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { matchKeyEvent, type BindingOverrides, type KeyInput } from '../bus/commands';
import type { ToolId } from '../tool-icons/icons';

export type ToolbarKey = KeyInput & Pick<KeyboardEvent, 'target' | 'preventDefault'>;

/** What the keys run. */
export interface KeysEnv {
  send<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  /** The bindings in force. */
  overrides(): BindingOverrides;
  /** The bar's tool choice. */
  chooseTool(tool: ToolId): void;
  closePanels(): void;
  startScreenshot(): void;
}

export interface ToolbarKeys {
  /** The keydown handler of the toolbar's window. */
  onKeyDown(e: ToolbarKey): void;
  /** Keys are left alone while check() holds (the shortcut editor's capture). */
  ignoreWhile(check: () => boolean): void;
}

export function createToolbarKeys(env: KeysEnv): ToolbarKeys {
  const ignoreChecks: Array<() => boolean> = [];

  function onKeyDown(e: ToolbarKey): void {
    if (ignoreChecks.some((check) => check())) return;
    // The rename field and the sliders keep their keys.
    if (typeof HTMLInputElement !== 'undefined' && e.target instanceof HTMLInputElement) return;
    const match = matchKeyEvent(e, env.overrides());
    if (!match) return;
    e.preventDefault();
    const { command, index } = match;
    if (command.tool) {
      env.closePanels();
      env.chooseTool(command.tool as ToolId);
      return;
    }
    switch (command.id) {
      case 'page.add':
        env.send(eventNames.pageAdd);
        break;
      case 'page.next':
        env.send(eventNames.pageStep, 1);
        break;
      case 'page.prev':
        env.send(eventNames.pageStep, -1);
        break;
      case 'page.goto':
        if (index) env.send(eventNames.pageGoto, index);
        break;
      case 'app.undo':
        env.send(eventNames.undo);
        break;
      case 'app.redo':
        env.send(eventNames.redo);
        break;
      case 'app.screenshot':
        env.startScreenshot();
        break;
      default:
        // app.magnify: swallowed; the lens answers its key only where the overlay has the focus.
        break;
    }
  }

  return { onKeyDown, ignoreWhile: (check) => void ignoreChecks.push(check) };
}
