import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The settings menu in the preview: its choices are stored at once and take effect on the spot.

const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];
const sent: Array<[string, unknown]> = [];

beforeEach(async () => {
  localStorage.clear();
  sent.length = 0;
  document.documentElement.className = '';
  document.body.className = 'toolbar-body';
  document.body.innerHTML = skeleton;
  vi.resetModules();
  vi.doMock('../../src/bus/index', async (original) => ({
    ...(await original<typeof import('../../src/bus/index')>()),
    sendEvent: (name: string, payload?: unknown) => void sent.push([name, payload]),
    emitEvent: async (name: string, payload?: unknown) => void sent.push([name, payload]),
  }));
  await import('../../src/toolbar');
});

afterEach(() => {
  vi.doUnmock('../../src/bus/index');
});

const stored = () => JSON.parse(localStorage.getItem('vellorin:settings') ?? '{}');
const seg = (row: number) => [...document.querySelectorAll<HTMLButtonElement>(`#menu > .row:nth-child(${row}) .seg button`)];
const active = (row: number) => seg(row).filter((b) => b.classList.contains('active')).map((b) => b.textContent);
const settingsButton = () => [...document.querySelectorAll<HTMLButtonElement>('#bar > button')].at(-1)!;

describe('settings menu', () => {
  it('builds its rows with the current choices marked', () => {
    settingsButton().click();
    expect(document.getElementById('menu')!.hidden).toBe(false);
    const labels = [...document.querySelectorAll('#menu > .row > .label')].map((l) => l.textContent);
    expect(labels).toEqual(['Language', 'Orientation', 'Theme', 'Button size']);
    expect(seg(1).map((b) => [b.textContent, b.title])).toEqual([['English', 'Language']]);
    expect([active(2), active(3), active(4)]).toEqual([['Vertical'], ['Light'], ['M']]);
    expect(document.querySelector('#menu > .menu-cmd')!.textContent).toBe('⌨  Shortcuts…');
  });

  it.each([
    ['orientation', 2, 'Horizontal', { orientation: 'horizontal' }, () => document.getElementById('bar')!.className === 'horizontal'],
    ['theme', 3, 'Dark', { theme: 'dark' }, () => !document.documentElement.classList.contains('theme-light')],
    ['size', 4, 'L', { buttonSize: 'lg' }, () => document.body.style.getPropertyValue('--btn') === '36px'],
  ])('stores the %s at once and applies it', (_, row, text, field, applied) => {
    settingsButton().click();
    seg(row)
      .find((b) => b.textContent === text)!
      .click();
    expect(stored()).toMatchObject(field);
    expect(active(row)).toEqual([text]);
    expect(applied()).toBe(true);
    // The menu stays open.
    expect(document.getElementById('menu')!.hidden).toBe(false);
    expect(sent.filter(([n]) => n === 'vellorin://theme')).toEqual(row === 3 ? [['vellorin://theme', 'dark']] : []);
  });

  it('opens the language panel in place of the menu; the current language only closes it', () => {
    settingsButton().click();
    seg(1)[0].click();
    const panels = [...document.querySelectorAll<HTMLElement>('.panel:not([hidden])')];
    expect(panels).toHaveLength(1);
    const choices = [...panels[0].querySelectorAll('button')];
    expect(choices.map((b) => b.textContent)).toEqual(['English', 'Deutsch', 'Español', 'Français', 'Italiano', 'Português', 'Русский', 'Türkçe']);
    expect(choices.filter((b) => b.classList.contains('active')).map((b) => b.textContent)).toEqual(['English']);
    choices[0].click();
    expect(document.querySelectorAll('.panel:not([hidden])')).toHaveLength(0);
    expect(sent.some(([n]) => n === 'vellorin://lang')).toBe(false);
    expect(stored().lang).toBeUndefined();
  });

  it('opens the shortcut editor\'s panel from its entry', () => {
    settingsButton().click();
    document.querySelector<HTMLButtonElement>('#menu > .menu-cmd')!.click();
    const open = [...document.querySelectorAll<HTMLElement>('.panel:not([hidden])')];
    expect(open.map((p) => p.className)).toEqual(['panel keys-panel']);
  });
});
