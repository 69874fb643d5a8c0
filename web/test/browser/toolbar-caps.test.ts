import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { exposeBus, openPreview, type Preview } from './harness';

// Panels taller than the room the monitor (here: the preview's page) leaves them: capped, they
// keep every control at its height and scroll instead, the whole panel or only its list.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

async function toolbarIn(width: number, height: number, settings: object): Promise<{ toolbar: Page; overlay: Page }> {
  const context = await preview.newContext();
  const overlay = await preview.open('index.html', { context });
  const toolbar = await preview.open('toolbar.html', { context });
  await toolbar.evaluate((s) => localStorage.setItem('vellorin:settings', JSON.stringify(s)), settings);
  await toolbar.setViewportSize({ width, height });
  await toolbar.reload();
  await toolbar.waitForSelector('body[data-started="1"]', { state: 'attached' });
  return { toolbar, overlay };
}

/** Heights of the panel's controls, its own box and how far it and its list can scroll. */
const measure = (page: Page, panel: string) =>
  page.evaluate((sel) => {
    const p = document.querySelector<HTMLElement>(sel)!;
    const heights = (q: string) => [...p.querySelectorAll<HTMLElement>(q)].map((e) => e.getBoundingClientRect().height);
    const list = p.querySelector<HTMLElement>('.pages');
    return {
      capped: p.style.maxHeight !== '',
      height: p.getBoundingClientRect().height,
      scrolls: p.scrollHeight > p.clientHeight + 1 && getComputedStyle(p).overflowY === 'auto',
      listScrolls: list ? list.scrollHeight > list.clientHeight + 1 : null,
      commands: heights(':scope > .menu-cmd'),
      segments: heights('.seg button'),
      rows: heights('.page-row'),
      note: heights(':scope > .label'),
    };
  }, panel);

describe('capped panels', () => {
  it('keep the menu entries 30 px and the segments 26 px high, and the menu scrolls', async () => {
    // A horizontal bar in a short page: the menu opens below the bar with less room than it needs.
    const { toolbar, overlay } = await toolbarIn(1000, 200, { orientation: 'horizontal' });
    await toolbar.click('#bar > button:last-of-type');
    const m = await measure(toolbar, '#menu');
    expect(m.capped).toBe(true);
    expect(m.height).toBe(140); // the least height a capped panel keeps
    expect(m.scrolls).toBe(true);
    expect(m.commands.length).toBeGreaterThan(0);
    expect(new Set(m.commands.filter((h) => h > 0))).toEqual(new Set([30]));
    expect(new Set(m.segments)).toEqual(new Set([26]));
    // Scrolled to its end, the menu shows its last entry whole.
    const end = await toolbar.evaluate(() => {
      const menu = document.getElementById('menu')!;
      menu.scrollTop = menu.scrollHeight;
      const last = [...menu.querySelectorAll<HTMLElement>(':scope > .menu-cmd')].filter((e) => e.offsetHeight > 0).pop()!;
      const [p, e] = [menu.getBoundingClientRect(), last.getBoundingClientRect()];
      return { scrolled: menu.scrollTop > 0, inside: e.top >= p.top && e.bottom <= p.bottom };
    });
    expect(end).toEqual({ scrolled: true, inside: true });
    await toolbar.close();
    await overlay.close();
  });

  it('scroll only the worksheet list, which keeps its rows, the new-worksheet button and the note whole', async () => {
    const { toolbar, overlay } = await toolbarIn(1280, 720, {});
    await exposeBus(toolbar);
    await toolbar.evaluate(async () => {
      const bus = (window as unknown as { bus: { emitEvent(n: string): Promise<void> } }).bus;
      for (let i = 0; i < 39; i++) await bus.emitEvent('vellorin://page-add');
    });
    await expect.poll(() => toolbar.textContent('.pages-btn .badge')).toBe('40');
    await toolbar.hover('.pages-btn');
    await expect.poll(() => toolbar.locator('.page-row').count()).toBe(40);
    const panel = '.panel:has(.pages)';
    const m = await measure(toolbar, panel);
    expect(m.capped).toBe(true);
    expect(m.height).toBeLessThanOrEqual(720 - 24);
    expect(m.scrolls).toBe(false);
    expect(m.listScrolls).toBe(true);
    expect(m.commands).toEqual([30]);
    expect(new Set(m.rows)).toEqual(new Set([26]));
    expect(m.note.length).toBe(1);
    expect(m.note[0]).toBeGreaterThan(10);
    await toolbar.close();
    await overlay.close();
  });
});
