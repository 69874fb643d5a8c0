import { describe, expect, it } from 'vitest';
import { typedInvoke } from '../loose-bus';
import type { EventName } from '../../src/bus/events';
import { defaultSettings, type Settings } from '../../src/bus/settings';
import { listenShotExchange, runShotExchange, type ShotExchange } from '../../src/toolbar/screenshot';

function exchange(answer: () => Promise<unknown>, shotDir: unknown = '') {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const toasts: string[] = [];
  const events: EventName[] = [];
  const saved: Settings[] = [];
  const d: ShotExchange = {
    invoke: typedInvoke((command, args) => {
      calls.push({ command, args: args as Record<string, unknown> | undefined });
      return command === 'save_screenshot' ? answer() : Promise.resolve(null);
    }),
    emit: ((name: EventName) => void events.push(name)) as ShotExchange['emit'],
    translate: (key, params) => `${key}${params ? ' ' + JSON.stringify(params) : ''}`,
    toast: (text) => toasts.push(text),
    settings: { ...defaultSettings, shotDir: shotDir as string },
    saveSettings: (s) => saved.push({ ...s }),
  };
  return { d, calls, toasts, events, saved };
}

const rect = { x: 10.5, y: 20, w: 100, h: 50 };

describe('the save exchange', () => {
  it.each<[string, unknown, () => Promise<unknown>, unknown, string[], string[], unknown]>([
    // name, payload, answer, stored shotDir → commands, toasts, stored folder (undefined: no write)
    ['null drops the capture only', null, async () => null, '/old', ['cancel_screenshot'], [], undefined],
    ['a cancelled dialog', rect, async () => null, '/old', ['save_screenshot'], [], undefined],
    ['no answer (preview)', rect, async () => undefined, '', ['save_screenshot'], [], undefined],
    [
      'a save in a new folder',
      rect,
      async () => ({ path: '/new/a.png', dir: '/new' }),
      '/old',
      ['save_screenshot'],
      ['ui.saved {"path":"/new/a.png"}'],
      '/new',
    ],
    [
      'a save in the stored folder',
      rect,
      async () => ({ path: '/old/a.png', dir: '/old' }),
      '/old',
      ['save_screenshot'],
      ['ui.saved {"path":"/old/a.png"}'],
      undefined,
    ],
    [
      'a save without a folder',
      rect,
      async () => ({ path: 'a.png', dir: '' }),
      '/old',
      ['save_screenshot'],
      ['ui.saved {"path":"a.png"}'],
      undefined,
    ],
    [
      'a failure',
      rect,
      async () => {
        throw 'no pending screenshot';
      },
      '/old',
      ['save_screenshot'],
      ['ui.error {"message":"no pending screenshot"}'],
      undefined,
    ],
  ])('%s', async (_name, payload, answer, shotDir, commands, toasts, stored) => {
    const x = exchange(answer, shotDir);
    await runShotExchange(x.d, payload);
    expect(x.calls.map((c) => c.command)).toEqual(commands);
    expect(x.toasts).toEqual(toasts);
    expect(x.saved.map((s) => s.shotDir)).toEqual(stored === undefined ? [] : [stored]);
    // shot-done after every save attempt, never after a null rectangle
    expect(x.events).toEqual(payload === null ? [] : ['vellorin://shot-done']);
  });

  it.each([
    ['/pics', '/pics'],
    ['', ''],
    [42, ''],
    [null, ''],
    [{ dir: '/x' }, ''],
  ])('sends the stored folder %o as %o with the translated filter label', async (stored, sent) => {
    const x = exchange(async () => null, stored);
    await runShotExchange(x.d, rect);
    expect(x.calls[0]!.args).toEqual({ ...rect, dir: sent, filterLabel: 'dialog.pngFilter' });
  });

  it('shows a capture error from the overlay, and starts nothing of its own', async () => {
    const handlers = new Map<EventName, (p: unknown) => void>();
    const x = exchange(async () => null);
    listenShotExchange(x.d, (name, handler) => handlers.set(name, handler));
    handlers.get('vellorin://shot-error')!('capture failed');
    expect(x.toasts).toEqual(['ui.error {"message":"capture failed"}']);
    expect(x.calls).toEqual([]);
    expect(x.events).toEqual([]);
  });
});
