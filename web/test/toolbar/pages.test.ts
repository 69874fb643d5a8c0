import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Layout } from '../../src/toolbar/layout';
import { createPagesPanel, type PagesEnv } from '../../src/toolbar/pages';
import { previewLayout } from './preview-layout';
import { createTitles } from '../../src/toolbar/titles';
import { typedInvoke } from '../loose-bus';

// The worksheet panel: the mirrored list, the badge, the armed delete and the rename field.

const sent: Array<[string, unknown]> = [];
let P: import('../../src/toolbar/pages').PagesPanel;
let L: Layout;
let button: HTMLButtonElement;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sent.length = 0;
  document.body.innerHTML = '<div id="grip"></div><div id="bar" class="vertical"></div>';
  L = previewLayout();
  button = document.createElement('button');
  document.getElementById('bar')!.append(button);
  const send = ((name: string, payload?: unknown) => void sent.push([name, payload])) as PagesEnv['send'];
  const titles = createTitles({ inShell: false, invokeCommand: typedInvoke(async () => null) });
  P = createPagesPanel({ send, panels: L, titles, onTitlesRefreshed: () => {} }, button);
  L.closePanelsOnOutsidePress();
});

afterEach(() => {
  vi.useRealTimers();
});

const list = (n: number, active: number, counts: number[] = []) => ({
  pages: Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}`, name: `Sheet ${i + 1}`, count: counts[i] ?? 0 })),
  activeId: active > 0 ? `p${active}` : 'p99',
});
const rows = () => [...document.querySelectorAll<HTMLElement>('.page-row')];
const pick = (i: number) => rows()[i].querySelector<HTMLButtonElement>('.page-pick')!;
const del = (i: number) => rows()[i].querySelector<HTMLButtonElement>('.page-del');
const badge = () => button.querySelector('.badge')?.textContent ?? null;
const field = () => document.querySelector<HTMLInputElement>('.page-input');
const renames = () => sent.filter(([n]) => n === 'vellorin://page-rename').map(([, p]) => p);
const key = (el: Element, k: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

describe('worksheet panel rendering', () => {
  it.each([
    ['one worksheet: no badge, no delete', list(1, 1, [3]), null, 'Worksheets', [true], ['Active worksheet — click to rename']],
    [
      'three with the second active',
      list(3, 2, [0, 5, 1]),
      '2',
      'Worksheets — Sheet 2 (2/3)',
      [false, false, false],
      ['Switch to this worksheet (Ctrl+Shift+1)', 'Active worksheet — click to rename', 'Switch to this worksheet (Ctrl+Shift+3)'],
    ],
    ['an unknown active id: no active row, no badge', list(2, 0), null, 'Worksheets', [false, false], ['Switch to this worksheet (Ctrl+Shift+1)', 'Switch to this worksheet (Ctrl+Shift+2)']],
  ])('%s', (_, payload, badgeText, title, noDelete, titles) => {
    P.onPagesList(payload);
    expect(badge()).toBe(badgeText);
    expect(button.title).toBe(title);
    expect(rows().map((r, i) => del(i) === null)).toEqual(noDelete);
    expect(rows().map((_, i) => pick(i).title)).toEqual(titles);
    expect(rows().map((r) => r.classList.contains('active'))).toEqual(payload.pages.map((p) => p.id === payload.activeId));
    expect(rows().map((r) => r.querySelector('.page-meta')!.textContent)).toEqual(payload.pages.map((p) => (p.count ? String(p.count) : 'empty')));
  });

  it('gives rows from the tenth on no shortcut, and keeps names as text', () => {
    const payload = list(11, 1);
    payload.pages[10].name = '<img src=x onerror=alert(1)>';
    P.onPagesList(payload);
    expect(pick(8).title).toBe('Switch to this worksheet (Ctrl+Shift+9)');
    expect(pick(9).title).toBe('Switch to this worksheet');
    expect(pick(10).title).toBe('Switch to this worksheet');
    expect(rows()[10].querySelector('.page-name')!.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('img')).toBeNull();
  });

  it('ignores payloads that are no list', () => {
    P.onPagesList(list(2, 1));
    for (const bad of [null, 'p1', { pages: 'x' }]) P.onPagesList(bad);
    expect(rows()).toHaveLength(2);
  });
});

describe('worksheet delete', () => {
  it('arms for 4 s, confirms on a second click, and re-arms on another row', () => {
    P.onPagesList(list(3, 1));
    del(1)!.click();
    expect(del(1)!.className).toBe('page-del confirm');
    expect([del(1)!.textContent, del(1)!.title]).toEqual(['Delete?', 'Confirm deletion — cannot be undone']);
    vi.advanceTimersByTime(3999);
    expect(del(1)!.classList.contains('confirm')).toBe(true);
    vi.advanceTimersByTime(1);
    expect([del(1)!.className, del(1)!.textContent]).toEqual(['page-del', '×']);
    expect(sent.filter(([n]) => n === 'vellorin://page-delete')).toEqual([]);

    // Arming another row moves the arm and restarts the time for it.
    del(0)!.click();
    vi.advanceTimersByTime(3000);
    del(2)!.click();
    expect(rows().map((_, i) => del(i)!.classList.contains('confirm'))).toEqual([false, false, true]);
    vi.advanceTimersByTime(3000);
    del(2)!.click();
    expect(sent.filter(([n]) => n === 'vellorin://page-delete')).toEqual([['vellorin://page-delete', 'p3']]);
    expect(P.state().armedDeleteId).toBe('');
  });

  it('keeps the panels pinned while armed, and a closing of the panels disarms', () => {
    P.onPagesList(list(2, 1));
    button.dispatchEvent(new Event('pointerenter'));
    expect(sent.at(-1)).toEqual(['vellorin://pages-sync', undefined]);
    del(1)!.click();
    expect(L.panelsPinned()).toBe(true);
    L.closePanels();
    expect(L.panelsPinned()).toBe(false);
    vi.advanceTimersByTime(5000);
    del(1)!.click(); // a first click again: arms, does not delete
    expect(sent.some(([n]) => n === 'vellorin://page-delete')).toBe(false);
  });
});

describe('worksheet rename', () => {
  function begin(): HTMLInputElement {
    P.onPagesList(list(2, 1));
    button.dispatchEvent(new Event('pointerenter'));
    pick(0).click();
    const f = field()!;
    expect(f).not.toBeNull();
    return f;
  }

  it('opens a 28-character field with the name, in place of the pick button, pinning the panels', () => {
    const f = begin();
    expect([f.value, f.maxLength, document.activeElement === f]).toEqual(['Sheet 1', 28, true]);
    expect(pick(0).hidden).toBe(true);
    expect(L.panelsPinned()).toBe(true);
  });

  it.each([
    ['Enter', (f: HTMLInputElement) => key(f, 'Enter'), [{ id: 'p1', name: '  New name ' }]],
    ['the focus leaving', (f: HTMLInputElement) => f.blur(), [{ id: 'p1', name: '  New name ' }]],
    ['Enter, then the field going', (f: HTMLInputElement) => (key(f, 'Enter'), f.dispatchEvent(new Event('blur'))), [{ id: 'p1', name: '  New name ' }]],
    ['the panels closing', () => L.closePanels(), [{ id: 'p1', name: '  New name ' }]],
    ['Escape', (f: HTMLInputElement) => key(f, 'Escape'), []],
    ['Escape, then the focus leaving', (f: HTMLInputElement) => (key(f, 'Escape'), f.dispatchEvent(new Event('blur'))), []],
  ])('ends on %s, sending the text as typed at most once', (_, end, expected) => {
    const f = begin();
    f.value = '  New name ';
    end(f);
    expect(renames()).toEqual(expected);
    expect(field()).toBeNull();
    expect(pick(0).hidden).toBe(false);
    expect(L.panelsPinned()).toBe(false);
  });

  it('keeps the field and its text when a new list arrives meanwhile, and shows the list after', () => {
    const f = begin();
    f.value = 'Half typ';
    P.onPagesList({ ...list(3, 1), pages: list(3, 1).pages.map((p) => ({ ...p, count: 7 })) });
    expect(field()).toBe(f);
    expect([f.value, document.activeElement === f, rows().length]).toEqual(['Half typ', true, 2]);
    expect(badge()).toBe('1'); // the button follows at once
    key(f, 'Enter');
    expect(renames()).toEqual([{ id: 'p1', name: 'Half typ' }]);
    expect(rows()).toHaveLength(3);
    expect(rows()[0].querySelector('.page-meta')!.textContent).toBe('7');
  });
});
