import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { exposeBus, openPreview, type Preview } from './harness';

// Both built pages side by side in one browser, without the shell: the browser preview.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

/** Records in `window.heard` every event of the given names that the page hears. */
async function listenAll(page: Page, names: string[]): Promise<void> {
  await exposeBus(page);
  await page.evaluate((names) => {
    const w = window as unknown as { heard: unknown[]; bus: { listenEvent(n: string, h: (p: unknown) => void): void } };
    w.heard = [];
    for (const name of names) w.bus.listenEvent(name, (payload) => w.heard.push([name, payload]));
  }, names);
}

const heard = (page: Page) => page.evaluate(() => (window as unknown as { heard: unknown[] }).heard);

function emit(page: Page, name: string, payload?: unknown): Promise<void> {
  return page.evaluate(
    ([name, payload]) =>
      (window as unknown as { bus: { emitEvent(n: string, p: unknown): Promise<void> } }).bus.emitEvent(
        name as string,
        payload,
      ),
    [name, payload] as const,
  );
}

describe('browser preview', () => {
  it('loads both pages with their markup, stylesheet and scripts', async () => {
    const toolbar = await preview.open('toolbar.html');
    const overlay = await preview.open('index.html');
    expect(
      await toolbar.evaluate(() => ({
        body: document.body.className,
        drag: document.getElementById('grip')?.getAttribute('data-vellorin-drag-region'),
        iconPointer: getComputedStyle(document.querySelector('#grip svg')!).pointerEvents,
        bar: document.getElementById('bar')?.className,
        sheets: document.styleSheets.length,
      })),
    ).toEqual({ body: expect.stringContaining('toolbar-body'), drag: '', iconPointer: 'none', bar: expect.stringContaining('vertical'), sheets: 1 });
    expect(
      await overlay.evaluate(() => ({
        body: document.body.classList.contains('overlay-body'),
        canvas: document.getElementById('canvas')?.tagName,
        editor: document.getElementById('textinput')?.getAttribute('contenteditable'),
        hint: document.getElementById('hint')?.hidden,
        sheets: document.styleSheets.length,
      })),
    ).toEqual({ body: true, canvas: 'CANVAS', editor: 'plaintext-only', hint: true, sheets: 1 });
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });

  it('carries an event from one page to the other over the channel, never back to the sender', async () => {
    const toolbar = await preview.open('toolbar.html');
    const overlay = await preview.open('index.html');
    const names = ['vellorin://tool', 'vellorin://pages'];
    await listenAll(toolbar, names);
    await listenAll(overlay, names);

    await emit(toolbar, 'vellorin://tool', 'arrow');
    await emit(overlay, 'vellorin://pages', { active: 'p1', pages: [{ id: 'p1', name: '1', count: 0 }] });
    await overlay.waitForFunction(() => (window as unknown as { heard: unknown[] }).heard.length > 0);
    await toolbar.waitForFunction(() => (window as unknown as { heard: unknown[] }).heard.length > 0);
    await new Promise((r) => setTimeout(r, 100)); // room for a wrong echo to arrive

    expect(await heard(overlay)).toEqual([['vellorin://tool', 'arrow']]);
    expect(await heard(toolbar)).toEqual([
      ['vellorin://pages', { active: 'p1', pages: [{ id: 'p1', name: '1', count: 0 }] }],
    ]);

    // Commands resolve with nothing, and the shell's modules are never fetched.
    const answer = await toolbar.evaluate(() =>
      (window as unknown as { bus: { invokeCommand(c: string): Promise<unknown> } }).bus.invokeCommand('toolbar_space'),
    );
    expect(answer).toBeUndefined();
    for (const page of [toolbar, overlay]) {
      const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
      expect(fetched.filter((n) => /\/(core|event|window)-[^/]+\.js$/.test(n))).toEqual([]);
    }
    expect(preview.errors).toEqual([]);
  });

  it("the toolbar's screenshot key dims the overlay, and a drag ends in shot-done", async () => {
    // A context of its own: no other toolbar page runs an exchange of its own.
    const context = await preview.newContext();
    const toolbar = await preview.open('toolbar.html', { context });
    const overlay = await preview.open('index.html', { context });
    await listenAll(overlay, ['vellorin://shot-done']);
    await listenAll(toolbar, ['vellorin://shot-rect']);
    const dim = () =>
      overlay.evaluate(() => {
        const c = document.getElementById('canvas') as HTMLCanvasElement;
        return c.getContext('2d')!.getImageData(5, 5, 1, 1).data[3];
      });
    expect(await dim()).toBe(0);

    await toolbar.bringToFront();
    await toolbar.keyboard.press('Control+Shift+KeyS');
    await overlay.waitForFunction(() => {
      const c = document.getElementById('canvas') as HTMLCanvasElement;
      return c.getContext('2d')!.getImageData(5, 5, 1, 1).data[3] > 90;
    });
    expect(await overlay.evaluate(() => document.body.classList.contains('pass'))).toBe(false);

    await overlay.mouse.move(200, 150);
    await overlay.mouse.down();
    await overlay.mouse.move(120, 100, { steps: 4 });
    await overlay.mouse.up();
    // The preview's save answers nothing, which counts as a cancelled dialog: shot-done follows.
    await overlay.waitForFunction(() => (window as unknown as { heard: unknown[] }).heard.length >= 1);
    expect(await heard(toolbar)).toEqual([['vellorin://shot-rect', { x: 120, y: 100, w: 80, h: 50 }]]);
    expect(await heard(overlay)).toEqual([['vellorin://shot-done', undefined]]);
    expect(await dim()).toBe(0);
    expect(await overlay.evaluate(() => document.body.classList.contains('pass'))).toBe(true);
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });
});
