import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createBar } from '../../src/toolbar/bar';
import { createTitles, withAccel, type Titles } from '../../src/toolbar/titles';
import { typedInvoke } from '../loose-bus';
import { previewLayout } from './preview-layout';

// The bar's titles carry the shortcut in force, and follow the user's overrides.

const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];

let T: Titles;

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = skeleton;
  T = createTitles({ inShell: false, invokeCommand: typedInvoke(async () => null) });
});

describe('toolbar titles', () => {
  it.each([
    ['Pen', 'Ctrl+Shift+P', 'Pen (Ctrl+Shift+P)'],
    ['Undo', '', 'Undo'],
  ])('withAccel(%s, %s) is %s', (label, accel, title) => {
    expect(withAccel(label, accel)).toBe(title);
  });

  it('names the shortcut in force, nothing for an unbound or unknown command', () => {
    T.setOverrides({ 'tool.pen': 'ctrl+alt+KeyQ', 'app.undo': '' });
    expect(T.toolTitle('pen')).toBe('Pen (Ctrl+Alt+Q)');
    expect(T.toolTitle('eraser')).toBe('Eraser (Ctrl+Shift+E)');
    expect(T.commandAccel('app.undo')).toBe('');
    expect(T.commandAccel('app.redo')).toBe('Ctrl+Y');
    expect(T.commandAccel('app.nothing')).toBe('');
  });

  it('refreshes every title that carries a shortcut', () => {
    const L = previewLayout();
    const built = createBar({
      inShell: false,
      send: () => {},
      settings: L.settings,
      saveSettings: () => {},
      panels: L,
      titles: T,
      startScreenshot: () => {},
    });
    const bar = built.controls;
    const hook = vi.fn();
    built.onTitlesRefreshed(hook);
    expect(bar.undoButton.title).toBe('');
    built.refreshTitles();
    expect([bar.cursorButton.title, bar.undoButton.title, bar.clearButton.title]).toEqual([
      'Normal mouse (Ctrl+Shift+D)',
      'Undo (Ctrl+Z)',
      'Clear all drawings (Ctrl+Shift+X)',
    ]);
    T.setOverrides({ 'tool.pen': 'ctrl+alt+KeyQ', 'app.undo': '', 'app.toggleDraw': 'alt+F9' });
    built.refreshTitles();
    const bar2 = document.querySelectorAll<HTMLButtonElement>('#bar > button');
    expect(bar2[3].title).toBe('Pen (Ctrl+Alt+Q)'); // the pen group shows its current member
    expect([bar.cursorButton.title, bar.undoButton.title]).toEqual(['Normal mouse (Alt+F9)', 'Undo']);
    expect(hook).toHaveBeenCalledTimes(2);
  });
});
