// The bus events the drawing surface answers.

import type { BindingOverrides } from '../bus/commands';
import { eventNames } from '../bus/events';
import { followLanguage } from '../bus/i18n';
import { applyTheme } from '../bus/theme';
import { onBoardEvent, setCollapsed, setToolbarStrip, toggleDraw } from './engine/modes';
import type { Listen, Overlay } from './state/overlay';
import {
  addPage,
  applyRedo,
  applyUndo,
  clearAll,
  deletePage,
  gotoPage,
  publishPages,
  renamePage,
  selectPage,
  stepPage,
} from './engine/pages';
import { selectTool, setColor, setFade, setWidth } from './engine/work';
import type { Tool } from './state/types';

export function listenOverlayEvents(o: Overlay, listen: Listen): void {
  listen(eventNames.tool, (p) => selectTool(o, p as Tool));
  listen(eventNames.color, (p) => setColor(o, p));
  listen(eventNames.width, (p) => setWidth(o, p));
  listen(eventNames.fade, (p) => setFade(o, p));
  listen(eventNames.undo, () => applyUndo(o));
  listen(eventNames.redo, () => applyRedo(o));
  listen(eventNames.clearAll, () => clearAll(o));
  // A page that asks for the worksheets also gets the status: the toolbar mirrors it, and a
  // reloaded toolbar would otherwise believe the overlay to be in "pass" mode.
  listen(eventNames.pagesSync, () => {
    publishPages(o);
    o.hooks.refreshStatus();
  });
  listen(eventNames.pageAdd, () => addPage(o));
  listen(eventNames.pageSelect, (p) => selectPage(o, String(p)));
  listen(eventNames.pageDelete, (p) => deletePage(o, String(p)));
  listen(eventNames.pageStep, (p) => stepPage(o, Number(p)));
  listen(eventNames.pageGoto, (p) => gotoPage(o, Number(p)));
  listen(eventNames.pageRename, (p) => {
    const r = p as { id?: unknown; name?: unknown } | null;
    if (r && typeof r === 'object' && typeof r.name === 'string') renamePage(o, String(r.id), r.name);
  });
  listen(eventNames.toggleDraw, () => toggleDraw(o));
  listen(eventNames.collapse, (p) => setCollapsed(o, p));
  listen(eventNames.toolbarRect, (p) => setToolbarStrip(o, p));
  listen(eventNames.board, (p) => onBoardEvent(o, p));
  listen(eventNames.theme, (p) => applyTheme(p));
  followLanguage(() => o.hooks.refreshStatus(), listen);
  listen(eventNames.bindings, (p) => {
    o.state.overlayOverrides = p as BindingOverrides;
  });
}

