import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventNames } from '../../src/bus';
import { createBar } from '../../src/toolbar/bar';
import { createToolbarKeys, type KeysEnv } from '../../src/toolbar/keys';
import { createTitles } from '../../src/toolbar/titles';
import type { Layout } from '../../src/toolbar/layout';
import { createToast } from '../../src/toolbar/toast';
import { previewLayout } from './preview-layout';
import { typedInvoke } from '../loose-bus';

// The toolbar's keys and its toast.

const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];

const sent: Array<[string, unknown]> = [];
let K: import('../../src/toolbar/keys').ToolbarKeys;
let L: Layout;

beforeEach(() => {
  localStorage.clear();
  sent.length = 0;
  document.body.innerHTML = skeleton;
  L = previewLayout();
  const send = ((name: string, payload?: unknown) => void sent.push([name, payload])) as KeysEnv['send'];
  const titles = createTitles({ inShell: false, invokeCommand: typedInvoke(async () => null) });
  const bar = createBar({
    inShell: false,
    send,
    settings: L.settings,
    saveSettings: () => {},
    panels: L,
    titles,
    startScreenshot: () => {},
  });
  K = createToolbarKeys({
    send,
    overrides: titles.overrides,
    chooseTool: bar.chooseTool,
    closePanels: L.closePanels,
    startScreenshot: () => send(eventNames.shotBegin),
  });
});

afterEach(() => {
  vi.useRealTimers();
});

function press(code: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}, target: EventTarget = document.body) {
  const e = {
    key: code.replace(/^Key|^Digit/, ''),
    code,
    ctrlKey: !!mods.ctrl,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
    metaKey: false,
    target,
    preventDefault: vi.fn(),
  };
  K.onKeyDown(e);
  return e.preventDefault.mock.calls.length > 0;
}

const cs = { ctrl: true, shift: true };

describe('toolbar keys', () => {
  it.each([
    ['Ctrl+Shift+P: drawing on, then the pen', 'KeyP', cs, [['vellorin://toggle-draw', undefined], ['vellorin://tool', 'pen']]],
    ['Ctrl+Shift+N', 'KeyN', cs, [['vellorin://page-add', undefined]]],
    ['Ctrl+Shift+PgDn', 'PageDown', cs, [['vellorin://page-step', 1]]],
    ['Ctrl+Shift+PgUp', 'PageUp', cs, [['vellorin://page-step', -1]]],
    ['Ctrl+Shift+3', 'Digit3', cs, [['vellorin://page-goto', 3]]],
    ['Ctrl+Shift+9', 'Digit9', cs, [['vellorin://page-goto', 9]]],
    ['Ctrl+Z', 'KeyZ', { ctrl: true }, [['vellorin://undo', undefined]]],
    ['Ctrl+Shift+Z', 'KeyZ', cs, [['vellorin://redo', undefined]]],
    ['Ctrl+Shift+S', 'KeyS', cs, [['vellorin://shot-begin', undefined]]],
    ['Ctrl+Shift+B: the magnifier key, swallowed', 'KeyB', cs, []],
  ])('%s', (_, code, mods, events) => {
    expect(press(code, mods)).toBe(true);
    expect(sent).toEqual(events);
  });

  it.each([
    ['Ctrl+Shift+0: no worksheet 0', 'Digit0', cs],
    ['Ctrl+Shift+D: system-wide, the host handles it', 'KeyD', cs],
    ['a plain letter', 'KeyP', {}],
  ])('lets %s go its normal way', (_, code, mods) => {
    expect(press(code, mods)).toBe(false);
    expect(sent).toEqual([]);
  });

  it('leaves the keys to an input and to a running capture', () => {
    const input = document.createElement('input');
    document.body.append(input);
    expect(press('KeyZ', { ctrl: true }, input)).toBe(false);
    let capturing = true;
    K.ignoreWhile(() => capturing);
    expect(press('KeyZ', { ctrl: true })).toBe(false);
    capturing = false;
    expect(press('KeyZ', { ctrl: true })).toBe(true);
    expect(sent).toEqual([['vellorin://undo', undefined]]);
  });

  it('closes an open panel for a tool key', () => {
    const fade = document.querySelectorAll<HTMLElement>('#bar > button')[2];
    fade.dispatchEvent(new Event('pointerenter'));
    expect(L.openEntries()).toHaveLength(1);
    press('KeyE', cs);
    expect(L.openEntries()).toHaveLength(0);
    expect(sent.at(-1)).toEqual(['vellorin://tool', 'eraser']);
  });
});

describe('toolbar toast', () => {
  it('shows one toast at a time as text; a second replaces the first and stays its own 4 s', async () => {
    vi.useFakeTimers();
    const { show: showToast } = createToast(L.layout);
    showToast('Saved: <b>/tmp/a.png</b>');
    expect(document.querySelectorAll('#toast')).toHaveLength(1);
    expect(document.getElementById('toast')!.textContent).toBe('Saved: <b>/tmp/a.png</b>');
    expect(document.querySelector('#toast b')).toBeNull();
    vi.advanceTimersByTime(3000);
    showToast('Error: disk full');
    expect([...document.querySelectorAll('#toast')].map((t) => t.textContent)).toEqual(['Error: disk full']);
    vi.advanceTimersByTime(1000); // the first one's time is up: the second stays
    expect(document.getElementById('toast')!.textContent).toBe('Error: disk full');
    vi.advanceTimersByTime(2999);
    expect(document.getElementById('toast')).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.getElementById('toast')).toBeNull();
  });

  it('a lasting notice stays until it is taken away; a timed toast shows over it and it comes back', async () => {
    vi.useFakeTimers();
    const { setLasting: setLastingToast, show: showToast } = createToast(L.layout);
    const shown = () => [...document.querySelectorAll('#toast')].map((t) => [t.textContent, t.classList.contains('lasting')]);
    setLastingToast('No compositor <i>yet</i>');
    expect(shown()).toEqual([['No compositor <i>yet</i>', true]]);
    vi.advanceTimersByTime(60000);
    expect(shown()).toEqual([['No compositor <i>yet</i>', true]]);
    showToast('Saved: a.png');
    expect(shown()).toEqual([['Saved: a.png', false]]);
    setLastingToast('Changed'); // the timed toast keeps its time
    expect(shown()).toEqual([['Saved: a.png', false]]);
    vi.advanceTimersByTime(4000);
    expect(shown()).toEqual([['Changed', true]]);
    showToast('Error: disk full');
    setLastingToast(null); // gone meanwhile: nothing comes back
    vi.advanceTimersByTime(4000);
    expect(shown()).toEqual([]);
    setLastingToast('Again');
    setLastingToast(null);
    expect(shown()).toEqual([]);
  });
});
