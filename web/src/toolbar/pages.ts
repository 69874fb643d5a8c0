// The toolbar's view of the overlay's worksheets: a hover panel under the worksheet button that
// mirrors the last vellorin://pages, a badge with the active worksheet's number, and the
// user's choices sent back as events (add, select, rename, delete).
//
// The overlay owns the worksheets; nothing here is kept beyond the mirror. Names come from the
// overlay and reach the page as text only. While a rename runs, a new list is kept and shown
// only once the rename has finished, so that the field and what is being typed in it stay.

import { eventNames, type EventName } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { displayAccel, effectiveBinding, findCommand, type BindingOverrides } from '../bus/commands';
import { translate } from '../bus/i18n';
import { wantKeyboard } from './keyboard';
import type { Layout, PanelEntry } from './layout';
import type { PageItem, PageList } from '../overlay/state/types';
import { withAccel, type Titles } from './titles';

export const deleteArmMs = 4000;
export const renameMaxLength = 28;

/** The panel framework's calls that the worksheet panel makes (layout.ts). */
export type PagesPanels = Pick<
  Layout,
  'closePanels' | 'layout' | 'onPanelsHidden' | 'pinPanelsWhile' | 'placePanel' | 'registerPanel'
>;

/** What the worksheet panel needs of the page. */
export interface PagesEnv {
  send<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  panels: PagesPanels;
  titles: Pick<Titles, 'commandAccel' | 'overrides'>;
  /** Registers the hook run after every refresh of the bar's titles. */
  onTitlesRefreshed(hook: () => void): void;
}

/** The built worksheet panel with the mirror it keeps. */
export interface PagesPanel {
  entry: PanelEntry;
  /** On vellorin://pages: the new mirror, rendered. A payload that is no list is ignored. */
  onPagesList(payload: unknown): void;
  /** The mirrored list, the armed delete and whether a rename runs (for tests). */
  state(): { mirror: PageList; armedDeleteId: string; renaming: boolean };
}

interface Rename {
  field: HTMLInputElement;
  /** Ends the rename: the field goes, the row comes back; a commit sends the text. */
  finish(commit: boolean, relayout: boolean): void;
}

interface PagesUi {
  button: HTMLButtonElement;
  entry: PanelEntry;
  list: HTMLElement;
  addButton: HTMLButtonElement;
  nav: HTMLElement;
}

function readPageList(payload: unknown): PageList | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (!Array.isArray(p.pages)) return null;
  const pages: PageItem[] = [];
  for (const item of p.pages as unknown[]) {
    if (!item || typeof item !== 'object') continue;
    const it = item as Record<string, unknown>;
    if (typeof it.id !== 'string') continue;
    pages.push({
      id: it.id,
      name: typeof it.name === 'string' ? it.name : String(it.name ?? ''),
      count: typeof it.count === 'number' && Number.isFinite(it.count) ? it.count : 0,
    });
  }
  return { pages, activeId: typeof p.activeId === 'string' ? p.activeId : '' };
}

/** The shortcut of page.goto completed by the digit n; empty when page.goto is unbound. */
export function gotoAccel(n: number, overrides: BindingOverrides): string {
  const spec = findCommand('page.goto');
  if (!spec) return '';
  const accel = effectiveBinding(spec, overrides);
  return accel ? `${displayAccel(accel)}+${n}` : '';
}

function span(className: string, text: string): HTMLSpanElement {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
}

function button(className: string, title: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.title = title;
  return b;
}

/** Builds the worksheet panel under `pagesButton` (a hover panel), wires it up and keeps its mirror. */
export function createPagesPanel(env: PagesEnv, pagesButton: HTMLButtonElement): PagesPanel {
  const { panels } = env;
  const { commandAccel } = env.titles;
  let pagesMirror: PageList = { pages: [], activeId: '' };
  let armedDeleteId = '';
  let deleteTimer: ReturnType<typeof setTimeout> | undefined;
  let rename: Rename | null = null;
  /** A list arrived while a rename ran: render once it is over. */
  let renderPending = false;

  const panel = document.createElement('div');
  panel.className = 'panel';
  panel.hidden = true;
  const list = document.createElement('div');
  list.className = 'pages shrink';
  const addButton = button('menu-cmd', '');
  addButton.textContent = translate('ui.pages.newLabel');
  addButton.addEventListener('click', () => env.send(eventNames.pageAdd));
  const nav = document.createElement('div');
  nav.className = 'label';
  panel.append(list, addButton, nav);
  document.body.append(panel);

  const entry = panels.registerPanel(panel, pagesButton, true);
  pagesButton.addEventListener('pointerenter', () => env.send(eventNames.pagesSync));
  const ui: PagesUi = { button: pagesButton, entry, list, addButton, nav };

  panels.pinPanelsWhile(() => armedDeleteId !== '' || rename !== null);
  panels.onPanelsHidden(() => {
    stopDeleteTimer();
    armedDeleteId = '';
    // A field left in a hidden panel would keep the focus, the pin and the keys.
    rename?.finish(true, false);
  });
  env.onTitlesRefreshed(refreshPagesTexts);

  /** The worksheet button's icon, badge and title from the mirror. */
  function refreshPagesButton(): void {
    const { button } = ui;
    // The icon stays: replacing the node under a still pointer would cost the button its
    // pointerleave in the web engine, and the panel would not close by itself.
    button.querySelector('.badge')?.remove();
    const n = pagesMirror.pages.length;
    const i = pagesMirror.pages.findIndex((p) => p.id === pagesMirror.activeId);
    if (n > 1 && i >= 0) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = String(i + 1);
      button.append(badge);
      button.title = translate('ui.pages.badge', { name: pagesMirror.pages[i].name, i: i + 1, n });
    } else {
      button.title = translate('ui.pages.title');
    }
  }

  function stopDeleteTimer(): void {
    clearTimeout(deleteTimer);
    deleteTimer = undefined;
  }

  function onDeleteClick(id: string): void {
    stopDeleteTimer();
    if (armedDeleteId !== id) {
      armedDeleteId = id;
      renderPages();
      deleteTimer = setTimeout(() => {
        deleteTimer = undefined;
        armedDeleteId = '';
        renderPages();
      }, deleteArmMs);
      return;
    }
    armedDeleteId = '';
    // The overlay answers with the new list, which renders the panel again.
    env.send(eventNames.pageDelete, id);
  }

  /** The list from the mirror, then the button; re-places the open panel. */
  function renderPages(): void {
    if (rename) {
      renderPending = true;
      refreshPagesButton();
      return;
    }
    renderPending = false;
    const multi = pagesMirror.pages.length > 1;
    const rows = pagesMirror.pages.map((page, k) => {
      const active = page.id === pagesMirror.activeId;
      const row = document.createElement('div');
      row.className = active ? 'page-row active' : 'page-row';
      const pick = button(
        'page-pick',
        active ? translate('ui.pages.active') : withAccel(translate('ui.pages.switch'), k < 9 ? gotoAccel(k + 1, env.titles.overrides()) : ''),
      );
      pick.append(
        span('page-name', page.name),
        span('page-meta', page.count === 0 ? translate('ui.pages.empty') : String(page.count)),
      );
      pick.addEventListener('click', () => {
        if (active) {
          startRename(page, row, pick);
          return;
        }
        env.send(eventNames.pageSelect, page.id);
        panels.closePanels();
      });
      row.append(pick);
      if (multi) {
        const armed = armedDeleteId === page.id;
        const del = button(
          armed ? 'page-del confirm' : 'page-del',
          translate(armed ? 'ui.pages.deleteConfirm' : 'ui.pages.delete'),
        );
        del.textContent = armed ? translate('ui.pages.deleteShort') : '×';
        del.addEventListener('click', () => onDeleteClick(page.id));
        row.append(del);
      }
      return row;
    });
    ui.list.replaceChildren(...rows);
    refreshPagesButton();
    if (!ui.entry.panel.hidden) {
      panels.placePanel(ui.entry);
      void panels.layout();
    }
  }

  /**
   * Puts the rename field in place of the pick button, with the worksheet's name selected.
   * Enter and losing the focus commit, Escape cancels; only the first of them counts.
   */
  function startRename(page: PageItem, row: HTMLElement, pick: HTMLElement): void {
    if (rename) rename.finish(true, false);
    const field = document.createElement('input');
    field.type = 'text';
    field.className = 'page-input';
    field.maxLength = renameMaxLength;
    field.value = page.name;
    let done = false;
    const finish = (commit: boolean, relayout: boolean): void => {
      if (done) return;
      done = true;
      const text = field.value;
      rename = null;
      wantKeyboard('rename', false);
      field.remove();
      pick.hidden = false;
      if (commit) env.send(eventNames.pageRename, { id: page.id, name: text });
      if (renderPending) renderPages();
      else if (relayout) void panels.layout();
    };
    field.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      finish(e.key === 'Enter', true);
    });
    field.addEventListener('blur', () => finish(true, true));
    rename = { field, finish };
    pick.hidden = true;
    row.insertBefore(field, pick);
    void panels.layout();
    wantKeyboard('rename', true);
    field.focus();
    field.select();
  }

  /** The titles that carry shortcuts (the new-worksheet button, the note, the rows). */
  function refreshPagesTexts(): void {
    ui.addButton.title = withAccel(translate('cmd.page.add'), commandAccel('page.add'));
    ui.nav.textContent = translate('ui.pages.nav', { prev: commandAccel('page.prev'), next: commandAccel('page.next') });
    renderPages();
  }

  refreshPagesTexts();
  return {
    entry,
    onPagesList(payload) {
      const list = readPageList(payload);
      if (!list) return;
      pagesMirror = list;
      renderPages();
    },
    state: () => ({ mirror: pagesMirror, armedDeleteId, renaming: rename !== null }),
  };
}
