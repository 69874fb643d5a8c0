// The bus events the drawing surface answers.

import { eventNames, type EventName } from '../bus/events';
import type { Overlay } from './overlay';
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
} from './pages';
import { selectTool, setColor, setFade, setWidth } from './work';
import type { Tool } from './types';

export type Listen = (name: EventName, handler: (payload: unknown) => void) => void;

export function listenOverlayEvents(o: Overlay, listen: Listen): void {
  listen(eventNames.tool, (p) => selectTool(o, p as Tool));
  listen(eventNames.color, (p) => setColor(o, p));
  listen(eventNames.width, (p) => setWidth(o, p));
  listen(eventNames.fade, (p) => setFade(o, p));
  listen(eventNames.undo, () => applyUndo(o));
  listen(eventNames.redo, () => applyRedo(o));
  listen(eventNames.clearAll, () => clearAll(o));
  listen(eventNames.pagesSync, () => publishPages(o));
  listen(eventNames.pageAdd, () => addPage(o));
  listen(eventNames.pageSelect, (p) => selectPage(o, String(p)));
  listen(eventNames.pageDelete, (p) => deletePage(o, String(p)));
  listen(eventNames.pageStep, (p) => stepPage(o, Number(p)));
  listen(eventNames.pageGoto, (p) => gotoPage(o, Number(p)));
  listen(eventNames.pageRename, (p) => {
    const r = p as { id?: unknown; name?: unknown } | null;
    if (r && typeof r === 'object' && typeof r.name === 'string') renamePage(o, String(r.id), r.name);
  });
}

