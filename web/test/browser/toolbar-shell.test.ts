import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { fakeBridge, type FakeBridgeOptions, type FakeHostState } from './fake-bridge';
import { openPreview, type Preview } from './harness';

// The toolbar page as the shell runs it, with a fake host bridge: the window-size protocol,
// the panel timers, pinning and collapse.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

type Call = [string, Record<string, unknown>];
const host = (page: Page) => page.evaluate(() => (window as unknown as { fakeHost: FakeHostState }).fakeHost);
const calls = async (page: Page): Promise<Call[]> => (await host(page)).calls;
const names = async (page: Page): Promise<string[]> => (await calls(page)).map((c) => c[0]).filter((n) => !n.startsWith('plugin:event|listen'));

async function openShell(options: FakeBridgeOptions = {}, clock = false, stored?: object): Promise<Page> {
  const settings = stored ? `localStorage.setItem('vellorin:settings', ${JSON.stringify(JSON.stringify(stored))});` : '';
  const page = await preview.open('toolbar.html', {
    context: await preview.newContext(),
    initScript: settings + fakeBridge(options),
    beforeLoad: clock ? (p) => p.clock.install() : undefined,
  });
  if (!clock) await expect.poll(() => names(page)).toContain('show_toolbar');
  return page;
}

/** Where the grip and bar lie on the modelled screen. */
const stripOnScreen = (page: Page) =>
  page.evaluate(() => {
    const g = document.getElementById('grip')!.getBoundingClientRect();
    const b = document.getElementById('bar')!.getBoundingClientRect();
    const w = (window as unknown as { fakeHost: FakeHostState }).fakeHost.win;
    return [w.x + Math.min(g.left, b.left), w.y + Math.min(g.top, b.top)];
  });

const frames = (page: Page, n = 3) =>
  page.evaluate((n) => new Promise<void>((done) => {
    const step = (left: number): void => void (left ? requestAnimationFrame(() => step(left - 1)) : done());
    step(n);
  }), n);

const openPanelCount = (page: Page) => page.locator('.panel:not([hidden])').count();

describe('toolbar window-size protocol', () => {
  it('starts with a frame and the free room, and shows itself last after centring and publishing', async () => {
    const page = await openShell();
    const protocol = ['set_toolbar_frame', 'raise_toolbar_now', 'toolbar_space', 'center_toolbar_vertically', 'publish_strip_rect', 'show_toolbar'];
    const seen = (await names(page)).filter((n) => protocol.includes(n));
    expect(seen.slice(0, 2)).toEqual(['set_toolbar_frame', 'toolbar_space']);
    // The centring's own move may publish again after the show; the reveal's steps come first.
    const tail = seen.slice(seen.indexOf('center_toolbar_vertically'));
    expect(tail.slice(0, 4)).toEqual(['center_toolbar_vertically', 'publish_strip_rect', 'toolbar_space', 'show_toolbar']);
    // The first frame: the strip sits at the margin of a window that fits it exactly.
    const frame = (await calls(page)).find((c) => c[0] === 'set_toolbar_frame')![1];
    expect(Object.keys(frame)).toEqual(['width', 'height', 'dx', 'dy', 'stripX', 'stripY', 'stripW', 'stripH']);
    expect(frame).toMatchObject({ dx: 0, dy: 0, stripX: 12, stripY: 12 });
    expect(frame.width).toBe((frame.stripW as number) + 24);
    // The shell-only controls are there: magnifier, camera and the separator after them.
    const classes = await page.$$eval('#bar > *', (els) => els.map((e) => e.className));
    expect(classes.length).toBe(18);
    expect(classes.slice(11, 14)).toEqual(['tool-btn svg-icon', 'svg-icon shot-btn', 'sep']);
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('keeps the strip still on the screen while a panel opens to the left and closes again', async () => {
    // At the monitor's right edge: panels open to the left and the window moves left.
    const page = await openShell({ window: { x: 1850, y: 200, w: 56, h: 560 } });
    const before = await stripOnScreen(page);
    for (let round = 0; round < 2; round++) {
      await page.hover('#bar > button:nth-of-type(3)'); // the fade button
      await expect.poll(() => openPanelCount(page)).toBe(1);
      const panel = page.locator('.panel:not([hidden])');
      const box = await panel.boundingBox();
      const grip = await page.locator('#grip').boundingBox();
      expect(box!.x + box!.width).toBeLessThan(grip!.x); // left of the strip
      await expect.poll(() => stripOnScreen(page)).toEqual(before);
      const opened = (await calls(page)).filter((c) => c[0] === 'set_toolbar_frame').at(-1)![1];
      expect(opened.dx).toBe(-(Math.ceil(box!.width) + 8));
      await page.mouse.click(900, 780); // a press outside every panel and anchor
      await expect.poll(() => openPanelCount(page)).toBe(0);
      await expect.poll(() => stripOnScreen(page)).toEqual(before);
      const closed = (await calls(page)).filter((c) => c[0] === 'set_toolbar_frame').at(-1)![1];
      expect(closed.dx).toBe(Math.ceil(box!.width) + 8);
    }
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('publishes the strip and asks for the free room once for a burst of moves in one frame', async () => {
    const page = await openShell();
    await frames(page);
    const count = async (from: number) => {
      const all = (await calls(page)).slice(from).map((c) => c[0]);
      return [all.filter((n) => n === 'publish_strip_rect').length, all.filter((n) => n === 'toolbar_space').length];
    };
    for (const burst of [5, 1]) {
      const from = (await calls(page)).length;
      await page.evaluate((n) => {
        const points = Array.from({ length: n }, (_, i): [number, number] => [300 + i, 400 - i]);
        (window as unknown as { fakeHost: FakeHostState }).fakeHost.moveNow(points);
      }, burst);
      await expect.poll(() => count(from)).toEqual([1, 1]);
      await frames(page);
      expect(await count(from)).toEqual([1, 1]);
      const published = (await calls(page)).slice(from).find((c) => c[0] === 'publish_strip_rect')![1];
      expect(Object.keys(published)).toEqual(['x', 'y', 'w', 'h']);
    }
    await page.close();
  });

  it.each([
    // The start-up's layouts send the frame or only the raise: with both refused the centring is skipped.
    [{ set_toolbar_frame: 'no frame', raise_toolbar_now: 'no raise' }, []],
    [{ center_toolbar_vertically: 'no monitor' }, ['center_toolbar_vertically']],
    [{ show_toolbar: 'no window' }, ['center_toolbar_vertically', 'publish_strip_rect']],
  ])('ends its start-up with show_toolbar when the host refuses %o', async (fail, revealSteps) => {
    const page = await openShell({ fail });
    const seen = await names(page);
    const shown = seen.indexOf('show_toolbar');
    expect(seen.slice(0, shown).filter((n) => n === 'center_toolbar_vertically' || n === 'publish_strip_rect')).toEqual(revealSteps);
    expect(seen.filter((n) => n === 'show_toolbar')).toHaveLength(1);
    await page.close();
  });
});

describe('toolbar start-up', () => {
  it('waits for its fonts at most 400 ms, then shows itself after its background requests', async () => {
    // Fonts that never finish loading.
    const stuckFonts = `Object.defineProperty(document.fonts, 'ready', { get: () => new Promise(() => {}) });`;
    const page = await preview.open('toolbar.html', {
      context: await preview.newContext(),
      initScript: stuckFonts + fakeBridge({ answers: { installer_language: null, update_info: null } }),
      // The page clock stands still until the test moves it.
      beforeLoad: async (p) => {
        await p.clock.install({ time: 0 });
        await p.clock.pauseAt(1000);
      },
    });
    await expect.poll(() => names(page)).toContain('set_global_shortcuts');
    await page.clock.runFor(390);
    expect(await names(page)).not.toContain('center_toolbar_vertically');
    expect(await page.evaluate(() => document.body.dataset.started)).toBeUndefined();
    await page.clock.runFor(20);
    await expect.poll(() => page.evaluate(() => document.body.dataset.started)).toBe('1');
    const seen = (await names(page)).filter((n) => n !== 'plugin:event|emit');
    const shown = seen.indexOf('show_toolbar');
    expect(seen.slice(shown - 3, shown + 1)).toEqual(['center_toolbar_vertically', 'publish_strip_rect', 'toolbar_space', 'show_toolbar']);
    // update_info first (the entry's wiring), then the first layout, then the background requests.
    expect(seen.slice(0, 3)).toEqual(['update_info', 'set_toolbar_frame', 'toolbar_space']);
    expect(new Set(seen.slice(3, 6))).toEqual(new Set(['set_menu_labels', 'installer_language', 'set_global_shortcuts']));
    expect(seen.slice(shown + 1).filter((n) => n === 'show_toolbar')).toEqual([]);
    await page.close();
  });
});

describe('toolbar bar settings and panel places', () => {
  it.each([
    [{ orientation: 'horizontal', buttonSize: 'lg' }, 'horizontal', '36px', 'below'],
    [{ orientation: 'vertical', buttonSize: 'sm' }, 'vertical', '26px', 'right'],
    // Values the menu never stores: horizontal without a class of its own, and the middle size.
    [{ orientation: 'diagonal', buttonSize: 'xl' }, '', '30px', 'below'],
  ])('lays out stored settings %o', async (stored, barClass, btn, side) => {
    const page = await openShell({ window: { x: 300, y: 100, w: 56, h: 560 } }, false, stored);
    expect(await page.getAttribute('#bar', 'class')).toBe(barClass);
    expect(await page.evaluate(() => document.body.style.getPropertyValue('--btn'))).toBe(btn);
    const grip = (await page.locator('#grip').boundingBox())!;
    expect(grip.width).toBe(Number.parseInt(btn) + 12);
    await page.hover('#bar > button:nth-of-type(3)');
    await expect.poll(() => openPanelCount(page)).toBe(1);
    const panel = (await page.locator('.panel:not([hidden])').boundingBox())!;
    const bar = (await page.locator('#bar').boundingBox())!;
    expect(side === 'below' ? panel.y >= bar.y + bar.height : panel.x >= bar.x + bar.width).toBe(true);
    await page.close();
  });

  it('caps a panel taller than the monitor allows, never below 140 px, and scrolls it', async () => {
    // A horizontal bar in the middle of a low monitor: about 117 px free below and above it.
    const page = await openShell({ monitor: { w: 1920, h: 300 } }, false, { orientation: 'horizontal' });
    await frames(page);
    await page.hover('#bar > button:nth-of-type(3)'); // the fade panel, about 190 px tall
    await expect.poll(() => openPanelCount(page)).toBe(1);
    const panel = page.locator('.panel:not([hidden])');
    expect(await panel.evaluate((p) => [p.style.maxHeight, p.classList.contains('scroll')])).toEqual(['140px', true]);
    expect((await panel.boundingBox())!.height).toBe(140);
    await page.close();
  });

  it('sends the shell-only controls\' events and keeps the lens size', async () => {
    const page = await openShell();
    // The start-up's and the worksheet button's requests for the worksheet list aside.
    const emitted = async () =>
      (await calls(page))
        .filter((c) => c[0] === 'plugin:event|emit' && c[1].event !== 'vellorin://pages-sync')
        .map((c) => [c[1].event, c[1].payload]);
    await page.click('#bar > button:nth-of-type(10)'); // magnifier
    await page.click('.shot-btn');
    await page.hover('#bar > button:nth-of-type(10)');
    await expect.poll(() => openPanelCount(page)).toBe(1);
    await page.locator('.panel:not([hidden]) input[type=range]').evaluate((s: HTMLInputElement) => {
      s.value = '201'; // the slider's step of 4 from 60 makes it 200
      s.dispatchEvent(new Event('input'));
      s.dispatchEvent(new Event('change'));
    });
    await expect.poll(emitted).toEqual([
      ['vellorin://magnify', null],
      ['vellorin://shot-begin', null],
      ['vellorin://mag-size', 200],
    ]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vellorin:settings')!).magRadius)).toBe(200);
    await page.close();
  });
});

describe('toolbar settings button', () => {
  it('carries the update dot and opens the menu with the update entry', async () => {
    const page = await openShell({ answers: { update_info: { version: '9.9.9', url: 'https://example.invalid/' } } });
    const settings = page.locator('#bar > button').last();
    await expect.poll(() => settings.getAttribute('class')).toContain('has-update');
    await settings.click();
    await expect.poll(() => openPanelCount(page)).toBe(1);
    const entry = page.locator('#menu .update-btn');
    expect(await entry.isVisible()).toBe(true);
    expect(await entry.textContent()).toContain('9.9.9');
    // Every click of the settings button asks again, and a second click closes the menu.
    const asked = async () => (await names(page)).filter((n) => n === 'update_info').length;
    const before = await asked();
    await settings.click();
    await expect.poll(asked).toBe(before + 1);
    expect(await openPanelCount(page)).toBe(0);
    await page.close();
  });
});

describe('toolbar panels by the page clock', () => {
  const tick = (page: Page, ms: number) => page.clock.runFor(ms);

  async function started(): Promise<Page> {
    const page = await openShell({}, true);
    await expect.poll(async () => {
      await tick(page, 500);
      return names(page);
    }).toContain('show_toolbar');
    // From here on the page's time moves only when the test says so: on a slow machine the time
    // between two steps would otherwise run out a panel's timer.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    return page;
  }

  it('closes a hover panel 320 ms after the pointer left it', async () => {
    const page = await started();
    const board = '#bar > button:nth-of-type(8)';
    await page.hover(board);
    expect(await openPanelCount(page)).toBe(1);
    await page.mouse.move(900, 780);
    await tick(page, 300);
    expect(await openPanelCount(page)).toBe(1);
    await tick(page, 30);
    expect(await openPanelCount(page)).toBe(0);

    // Back into the anchor, out, and into the panel before the time is up: it stays.
    await page.hover(board);
    await page.mouse.move(900, 780);
    await tick(page, 200);
    await page.hover('.panel:not([hidden]) .choices button:nth-child(1)');
    await tick(page, 1000);
    expect(await openPanelCount(page)).toBe(1);

    // A tool tab closes on its own timer, its panel staying open.
    await page.hover('#bar > button:nth-of-type(4)'); // the pen group
    await page.hover('.panel:not([hidden]) .tools > button:nth-child(3)'); // its text member
    const tab = page.locator('.tool-tab:not([hidden])');
    expect(await tab.count()).toBe(1);
    await page.hover('.panel:not([hidden]) .tools > button:nth-child(1)');
    await tick(page, 300);
    expect(await tab.count()).toBe(1);
    await tick(page, 30);
    expect(await tab.count()).toBe(0);
    expect(await openPanelCount(page)).toBe(1);
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('collapses to the collapse button, and a toggle of drawing mode brings the bar back', async () => {
    const page = await started();
    const lastFrame = async () => (await calls(page)).filter((c) => c[0] === 'set_toolbar_frame').at(-1)![1];
    const emitted = async () =>
      (await calls(page)).filter((c) => c[0] === 'plugin:event|emit' && c[1].event === 'vellorin://collapse').map((c) => c[1].payload);
    const full = await lastFrame();
    await page.hover('#bar > button:nth-of-type(3)');
    expect(await openPanelCount(page)).toBe(1);
    await page.click('.collapse-btn');
    await tick(page, 50);
    expect(await openPanelCount(page)).toBe(0);
    expect(await page.getAttribute('#bar', 'class')).toContain('collapsed');
    expect(await page.getAttribute('.collapse-btn', 'title')).toBe('Bring back');
    const small = await lastFrame();
    expect(small.stripH).toBeLessThan((full.stripH as number) / 3);
    expect(small.height).toBe((small.stripH as number) + 24);
    expect(await emitted()).toEqual([true]);

    await page.evaluate(() => (window as unknown as { fakeHost: FakeHostState }).fakeHost.emit('vellorin://toggle-draw'));
    await tick(page, 50);
    expect(await page.getAttribute('#bar', 'class')).not.toContain('collapsed');
    expect((await lastFrame()).stripH).toBe(full.stripH);
    expect(await emitted()).toEqual([true, false]);
    await page.close();
  });
});
