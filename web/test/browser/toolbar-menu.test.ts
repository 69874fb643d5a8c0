import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { exposeBus, openPreview, type Preview } from './harness';

// The settings menu and the worksheet panel in the preview, with the overlay page beside the
// toolbar: real clicks and typing, the overlay answering over the channel.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

type Bus = { listenEvent(n: string, h: (p: unknown) => void): void };

async function pair(): Promise<{ toolbar: Page; overlay: Page; heard: () => Promise<unknown[][]> }> {
  const context = await preview.newContext();
  const overlay = await preview.open('index.html', { context });
  await exposeBus(overlay);
  await overlay.evaluate(() => {
    const w = window as unknown as { heard: unknown[][]; bus: Bus };
    w.heard = [];
    for (const name of ['vellorin://theme', 'vellorin://lang']) w.bus.listenEvent(name, (p) => w.heard.push([name, p]));
  });
  const toolbar = await preview.open('toolbar.html', { context });
  await toolbar.waitForSelector('body[data-started="1"]', { state: 'attached' });
  const heard = () => overlay.evaluate(() => (window as unknown as { heard: unknown[][] }).heard);
  return { toolbar, overlay, heard };
}

const settingsButton = '#bar > button:last-of-type';
const segButton = (text: string) => `#menu .seg button:text-is("${text}")`;
const box = async (page: Page, selector: string) => (await page.locator(selector).boundingBox())!;

describe('settings menu beside the overlay', () => {
  it('changes theme, orientation and size on the spot and stores them', async () => {
    const { toolbar, heard } = await pair();
    await toolbar.click(settingsButton);
    await toolbar.click(segButton('Dark'));
    expect(await toolbar.evaluate(() => document.documentElement.classList.contains('theme-light'))).toBe(false);
    await expect.poll(heard).toEqual([['vellorin://theme', 'dark']]);

    await toolbar.click(segButton('Horizontal'));
    expect(await toolbar.getAttribute('#bar', 'class')).toBe('horizontal');
    // The open menu moved under the bar.
    const bar = await box(toolbar, '#bar');
    expect((await box(toolbar, '#menu')).y).toBeGreaterThanOrEqual(bar.y + bar.height);

    await toolbar.click(segButton('L'));
    expect((await box(toolbar, '#grip')).width).toBe(48);
    expect(await toolbar.isVisible('#menu')).toBe(true);
    expect(await toolbar.evaluate(() => JSON.parse(localStorage.getItem('vellorin:settings')!))).toMatchObject({
      theme: 'dark',
      orientation: 'horizontal',
      buttonSize: 'lg',
    });
    // No quit entry and no divider without the shell.
    expect(await toolbar.locator('#menu .quit-btn, #menu .divider').count()).toBe(0);
    expect(preview.errors).toEqual([]);
  });

  it('reloads the toolbar in a new language, which the overlay follows', async () => {
    const { toolbar, overlay, heard } = await pair();
    await toolbar.click(settingsButton);
    await toolbar.click('#menu .seg button[title="Language"]');
    const reloaded = toolbar.waitForEvent('load');
    await toolbar.click('.panel:not([hidden]) .choices button:text-is("Deutsch")');
    await reloaded;
    await toolbar.waitForSelector('body[data-started="1"]', { state: 'attached' });
    expect(await toolbar.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(await toolbar.locator('#menu .row .label').first().textContent()).toBe('Sprache');
    expect(await toolbar.locator('#menu .seg button').first().textContent()).toBe('Deutsch');
    await expect.poll(heard).toEqual([['vellorin://lang', 'de']]);
    expect(await overlay.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(preview.errors).toEqual([]);
  });
});

describe('worksheet panel beside the overlay', () => {
  const rows = (toolbar: Page) =>
    toolbar.$$eval('.page-row', (rs) =>
      rs.map((r) => [r.querySelector('.page-name')!.textContent, r.classList.contains('active')]),
    );

  it('adds, renames and deletes worksheets through the panel', async () => {
    const { toolbar } = await pair();
    await toolbar.hover('.pages-btn');
    await expect.poll(() => rows(toolbar)).toEqual([['Worksheet 1', true]]);
    await toolbar.click('.panel:not([hidden]) > .menu-cmd'); // new worksheet
    await expect.poll(() => rows(toolbar)).toEqual([
      ['Worksheet 1', false],
      ['Worksheet 2', true],
    ]);
    expect(await toolbar.textContent('.pages-btn .badge')).toBe('2');

    await toolbar.click('.page-row.active .page-pick');
    const field = toolbar.locator('.page-input');
    expect(await field.evaluate((f: HTMLInputElement) => [f.value, f.selectionStart, f.selectionEnd, document.activeElement === f])).toEqual([
      'Worksheet 2',
      0,
      11,
      true,
    ]);
    await toolbar.keyboard.type('Plan for Monday — with a name far too long');
    expect(await field.inputValue()).toHaveLength(28);
    await toolbar.keyboard.press('Enter');
    await expect.poll(() => rows(toolbar)).toEqual([
      ['Worksheet 1', false],
      ['Plan for Monday — with a nam', true],
    ]);
    expect(await toolbar.getAttribute('.pages-btn', 'title')).toBe('Worksheets — Plan for Monday — with a nam (2/2)');

    await toolbar.click('.page-row:first-child .page-del');
    expect(await toolbar.textContent('.page-row:first-child .page-del')).toBe('Delete?');
    await toolbar.click('.page-row:first-child .page-del');
    await expect.poll(() => rows(toolbar)).toEqual([['Plan for Monday — with a nam', true]]);
    expect(await toolbar.locator('.pages-btn .badge').count()).toBe(0);
    expect(preview.errors).toEqual([]);
  });

  it('keeps a rename through a new list and commits it when the panels close', async () => {
    const { toolbar } = await pair();
    await exposeBus(toolbar);
    await toolbar.hover('.pages-btn');
    await expect.poll(() => rows(toolbar)).toEqual([['Worksheet 1', true]]);
    await toolbar.click('.page-row.active .page-pick');
    await toolbar.keyboard.type('Draft');
    // A worksheet added meanwhile: the overlay publishes its new list.
    await toolbar.evaluate(() => (window as unknown as { bus: { emitEvent(n: string): Promise<void> } }).bus.emitEvent('vellorin://page-add'));
    await expect.poll(() => toolbar.getAttribute('.pages-btn', 'title')).toBe('Worksheets — Worksheet 2 (2/2)');
    expect(await toolbar.locator('.page-input').inputValue()).toBe('Draft');
    expect(await toolbar.evaluate(() => document.activeElement?.className)).toBe('page-input');
    // A press on the grip closes the panels: the rename is committed, the keys work again.
    await toolbar.click('#grip');
    await expect.poll(() => toolbar.locator('.panel:not([hidden])').count()).toBe(0);
    expect(await toolbar.locator('.page-input').count()).toBe(0);
    await toolbar.hover('.pages-btn');
    await expect.poll(() => rows(toolbar)).toEqual([
      ['Draft', false],
      ['Worksheet 2', true],
    ]);
  });
});
