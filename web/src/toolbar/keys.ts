// The toolbar's own keys: the local shortcuts of the command registry while the toolbar window
// has the keyboard focus. The system-wide ones never match here; the host handles them.

import { eventNames, sendEvent } from '../bus';
import { matchKeyEvent, type KeyInput } from '../bus/commands';
import type { ToolId } from '../tool-icons/icons';
import { closePanels } from './layout';
import { startScreenshot } from './screenshot';
import { toolbarOverrides } from './titles';

const ignoreChecks: Array<() => boolean> = [];

/** Keys are left alone while check() holds (the shortcut editor's capture). */
export function ignoreKeysWhile(check: () => boolean): void {
  ignoreChecks.push(check);
}

export type ToolbarKey = KeyInput & Pick<KeyboardEvent, 'target' | 'preventDefault'>;

/** The keydown handler of the toolbar's window; a tool's key chooses it with `chooseTool` (the bar's). */
export function toolbarKeyHandler(chooseTool: (tool: ToolId) => void): (e: ToolbarKey) => void {
  return (e) => onToolbarKeyDown(e, chooseTool);
}

function onToolbarKeyDown(e: ToolbarKey, chooseTool: (tool: ToolId) => void): void {
  if (ignoreChecks.some((check) => check())) return;
  // The rename field and the sliders keep their keys.
  if (typeof HTMLInputElement !== 'undefined' && e.target instanceof HTMLInputElement) return;
  const match = matchKeyEvent(e, toolbarOverrides());
  if (!match) return;
  e.preventDefault();
  const { command, index } = match;
  if (command.tool) {
    closePanels();
    chooseTool(command.tool as ToolId);
    return;
  }
  switch (command.id) {
    case 'page.add':
      sendEvent(eventNames.pageAdd);
      break;
    case 'page.next':
      sendEvent(eventNames.pageStep, 1);
      break;
    case 'page.prev':
      sendEvent(eventNames.pageStep, -1);
      break;
    case 'page.goto':
      if (index) sendEvent(eventNames.pageGoto, index);
      break;
    case 'app.undo':
      sendEvent(eventNames.undo);
      break;
    case 'app.redo':
      sendEvent(eventNames.redo);
      break;
    case 'app.screenshot':
      startScreenshot();
      break;
    default:
      // app.magnify: swallowed; the lens answers its key only where the overlay has the focus.
      break;
  }
}
