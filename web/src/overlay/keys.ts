// The overlay's keyboard: the text editor first, then the Escape chain, then the page's
// shortcuts from the command registry (never during a region selection). The two system-wide
// commands never match here: the host's registration takes them.

import { matchKeyEvent, type KeyInput, type KeyMatch } from '../bus/commands';
import { setMode } from './engine/modes';
import type { Overlay } from './state/overlay';
import { addPage, applyRedo, applyUndo, gotoPage, stepPage } from './engine/pages';
import { toolNodes } from './engine/registry';
import { selectTool } from './engine/work';

export interface KeyPress extends KeyInput {
  preventDefault(): void;
}

export function onKeyDown(o: Overlay, e: KeyPress): void {
  const tools = toolNodes(o);
  const typing = tools.find((tool) => tool.typing?.());
  if (typing) {
    // Every other key is the editor's, and no shortcut works meanwhile.
    if (e.key === 'Escape') {
      e.preventDefault();
      typing.settle?.();
    }
    return;
  }
  if (e.key === 'Escape') {
    // A region selection first, then the tools (the triangle's corners), else drawing ends.
    if (!o.pointerTakers.some((t) => t.escape?.()) && !tools.some((tool) => tool.escape?.())) void setMode(o, 'pass');
    return;
  }
  if (o.shot.selecting) return;
  const match = matchKeyEvent(e, o.state.overlayOverrides);
  if (!match) return;
  e.preventDefault();
  runOverlayCommand(o, match);
}

export function runOverlayCommand(o: Overlay, match: KeyMatch): void {
  const { command, index } = match;
  if (command.tool !== undefined) {
    if (o.state.currentMode === 'pass') void setMode(o, 'draw');
    selectTool(o, command.tool);
    return;
  }
  switch (command.id) {
    case 'page.add':
      addPage(o);
      break;
    case 'page.next':
      stepPage(o, 1);
      break;
    case 'page.prev':
      stepPage(o, -1);
      break;
    case 'page.goto':
      if (index !== undefined) gotoPage(o, index);
      break;
    case 'app.undo':
      applyUndo(o);
      break;
    case 'app.redo':
      applyRedo(o);
      break;
    default:
      // The screenshot and the magnifier: the selection and the lens add them.
      if (Object.hasOwn(o.commands, command.id)) o.commands[command.id]?.();
  }
}
