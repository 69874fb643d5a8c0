import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bindingsKey } from '../../src/bus/commands';
import type { EventName } from '../../src/bus/events';
import { currentLanguage, setLang, translate } from '../../src/bus/i18n';
import { settingsKey } from '../../src/bus/settings';
import { startOverlay } from '../../src/overlay/start';
import { harness } from './fixture';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => {
  localStorage.clear();
  document.body.className = 'overlay-body';
  document.documentElement.className = '';
  setLang('en');
});
afterEach(() => setLang('en'));

describe('start-up', () => {
  it('sizes the canvas, makes worksheet p1 and publishes it, and answers events and pointer input', async () => {
    const h = harness({ width: 640, height: 480, ratio: 2 });
    const canvas = document.createElement('canvas');
    const handlers = new Map<EventName, (p: unknown) => void>();
    const win = new EventTarget();
    await startOverlay(h.o, canvas, (name, handler) => handlers.set(name, handler), { win });

    expect([h.o.env.canvas.width, h.o.env.canvas.height]).toEqual([1280, 960]);
    expect(h.pages()).toEqual([{ pages: [{ id: 'p1', name: 'Worksheet 1', count: 0 }], activeId: 'p1' }]);
    expect(h.o.env.canvas.style.cursor).toBe('default');
    for (const key of ['tool', 'color', 'width', 'fade', 'undo', 'redo', 'clear-all', 'pages-sync', 'page-add',
      'page-select', 'page-delete', 'page-step', 'page-goto', 'page-rename', 'toggle-draw', 'collapse',
      'toolbar-rect', 'board', 'theme', 'lang', 'bindings']) {
      expect(handlers.has(`vellorin://${key}` as EventName)).toBe(true);
    }

    const fire = (type: string, x: number, y: number) =>
      canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1 }));
    // "pass" after the start: a press draws nothing until the mode flips.
    fire('pointerdown', 10, 10);
    fire('pointerup', 10, 10);
    expect(h.o.state.activeShapes).toHaveLength(0);
    handlers.get('vellorin://toggle-draw')!(undefined);
    expect(h.o.env.canvas.style.cursor).toContain('data:image/svg+xml');
    fire('pointerdown', 10, 10);
    fire('pointermove', 20, 20);
    fire('lostpointercapture', 20, 20);
    fire('pointerup', 20, 20);
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.undoStack).toHaveLength(1);
    fire('pointerdown', 30, 30);
    fire('pointercancel', 30, 30);
    expect(h.o.state.activeShapes).toHaveLength(2);

    // The window's keys reach the dispatcher: Escape back to "pass".
    win.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }));
    expect(h.o.state.currentMode).toBe('pass');
    win.dispatchEvent(new Event('resize'));
    expect(h.o.env.canvas.width).toBe(1280);
  });

  it('publishes status "draw", the worksheet list, status "pass", then lets the mouse through once', async () => {
    const h = harness();
    const canvas = document.createElement('canvas');
    await startOverlay(h.o, canvas, () => {}, { win: new EventTarget() });
    await flush();
    expect(h.emitted.map((e) => [e.name, (e.payload as { mode?: string }).mode ?? null])).toEqual([
      ['vellorin://status', 'draw'],
      ['vellorin://pages', null],
      ['vellorin://status', 'pass'],
    ]);
    expect(h.invoked).toEqual([{ command: 'set_click_through', args: { enabled: true } }]);
    expect(document.body.classList.contains('pass')).toBe(true);
    expect(document.body.classList.contains('mock')).toBe(true);
  });

  it('marks the body as a preview only without the host; applies the stored theme, language and bindings', async () => {
    localStorage.setItem(settingsKey, '{"theme":"light","lang":"fr","triAngles":false}');
    localStorage.setItem(bindingsKey, '{"tool.pen":"F5","x":"y"}');
    const h = harness();
    h.o.env.translate = translate;
    await startOverlay(h.o, document.createElement('canvas'), () => {}, { preview: false, win: new EventTarget() });
    expect(document.body.classList.contains('mock')).toBe(false);
    expect(document.documentElement.classList.contains('theme-light')).toBe(true);
    expect(currentLanguage()).toBe('fr');
    expect(h.o.state.pageList[0]!.name).toBe(translate('page.name', { n: 1 }));
    expect(h.o.state.showTriAngles).toBe(false);
    expect(h.o.state.overlayOverrides).toEqual({ 'tool.pen': 'F5' });
  });

  it('the status follows every pages-sync, so that a reloaded toolbar learns the mode', async () => {
    const h = harness();
    const handlers = new Map<EventName, (p: unknown) => void>();
    await startOverlay(h.o, document.createElement('canvas'), (name, handler) => handlers.set(name, handler), {
      win: new EventTarget(),
    });
    handlers.get('vellorin://toggle-draw')!(undefined);
    h.emitted.length = 0;
    handlers.get('vellorin://pages-sync')!(undefined);
    expect(h.emitted.map((e) => e.name)).toEqual(['vellorin://pages', 'vellorin://status']);
    expect(h.emitted[1]!.payload).toMatchObject({ mode: 'draw' });
  });

  it('catches up with the language, theme and settings that changed while its listeners were registering', async () => {
    const h = harness();
    h.o.env.translate = translate;
    const pending: (() => void)[] = [];
    const listen = () => new Promise<void>((resolve) => pending.push(resolve));
    const started = startOverlay(h.o, document.createElement('canvas'), listen, { win: new EventTarget() });
    expect(currentLanguage()).toBe('en');
    expect(h.o.state.pageList[0]!.name).toBe('Worksheet 1');
    // The toolbar stores and announces a language (and more) before the listeners exist.
    localStorage.setItem(settingsKey, '{"lang":"de","theme":"light","triAngles":false}');
    localStorage.setItem(bindingsKey, '{"app.undo":"F9"}');
    h.emitted.length = 0;
    for (const resolve of pending) resolve();
    await started;
    expect(currentLanguage()).toBe('de');
    expect(document.documentElement.classList.contains('theme-light')).toBe(true);
    expect(h.o.state.showTriAngles).toBe(false);
    expect(h.o.state.overlayOverrides).toEqual({ 'app.undo': 'F9' });
    expect(h.o.state.pageList[0]!.name).toBe('Blatt 1');
    expect(h.emitted.map((e) => e.name)).toEqual(['vellorin://status', 'vellorin://pages']);
  });

  it.each([
    ['nothing changed', null, 'en'],
    ['the language changed', '{"lang":"it"}', 'it'],
  ])('a catch-up keeps a renamed worksheet when %s', async (_what, stored, lang) => {
    const h = harness();
    h.o.env.translate = translate;
    const pending: (() => void)[] = [];
    const handlers = new Map<EventName, (p: unknown) => void>();
    const listen = (name: EventName, handler: (p: unknown) => void) => {
      handlers.set(name, handler);
      return new Promise<void>((resolve) => pending.push(resolve));
    };
    const started = startOverlay(h.o, document.createElement('canvas'), listen, { win: new EventTarget() });
    handlers.get('vellorin://page-rename')!({ id: 'p1', name: 'Plan' });
    if (stored) localStorage.setItem(settingsKey, stored);
    h.emitted.length = 0;
    for (const resolve of pending) resolve();
    await started;
    expect(currentLanguage()).toBe(lang);
    expect(h.o.state.pageList[0]!.name).toBe('Plan');
    expect(h.emitted.map((e) => e.name)).toEqual(stored ? ['vellorin://status'] : []);
  });
});
