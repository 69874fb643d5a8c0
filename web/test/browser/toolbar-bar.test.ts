import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { exposeBus, openPreview, type Preview } from './harness';

// The toolbar's bar in the browser preview, beside the overlay page: what each control sends
// over the channel, which controls close the open panel, and the status mirrored in the buttons.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

type Bus = { listenEvent(n: string, h: (p: unknown) => void): void; emitEvent(n: string, p?: unknown): Promise<void> };
const eventsOfInterest = [
  'vellorin://toggle-draw', 'vellorin://tool', 'vellorin://fade', 'vellorin://color', 'vellorin://width',
  'vellorin://board', 'vellorin://text-style', 'vellorin://tri-angles', 'vellorin://undo', 'vellorin://redo',
  'vellorin://clear-all', 'vellorin://axis-reset', 'vellorin://shot-begin', 'vellorin://magnify',
];

/** Opens the toolbar (on the page clock, so that no hover timer fires unasked) and an overlay that records what it hears. */
async function pair(): Promise<{ toolbar: Page; overlay: Page; heard: () => Promise<unknown[][]> }> {
  const context = await preview.newContext();
  const overlay = await preview.open('index.html', { context });
  await exposeBus(overlay);
  await overlay.evaluate((names) => {
    const w = window as unknown as { heard: unknown[][]; bus: Bus };
    w.heard = [];
    for (const name of names) w.bus.listenEvent(name, (payload) => w.heard.push([name, payload ?? null]));
  }, eventsOfInterest);
  const toolbar = await preview.open('toolbar.html', { context, beforeLoad: (p) => p.clock.install() });
  await toolbar.clock.runFor(1000); // the start-up's waits
  const heard = () => overlay.evaluate(() => (window as unknown as { heard: unknown[][] }).heard);
  return { toolbar, overlay, heard };
}

const barButton = (n: number) => `#bar > button:nth-of-type(${n})`;
const inOpenPanel = (selector: string) => `.panel:not([hidden]) ${selector}`;
const openPanels = (page: Page) => page.locator('.panel:not([hidden])').count();

describe('toolbar bar in the preview', () => {
  it('sends a tool chosen in "pass" mode after switching drawing on, once', async () => {
    const { toolbar, overlay, heard } = await pair();
    await toolbar.hover(barButton(6)); // the shape group
    await toolbar.click(inOpenPanel('.tools > button:nth-child(2)')); // arrow
    await expect.poll(heard).toEqual([['vellorin://toggle-draw', null], ['vellorin://tool', 'arrow']]);
    expect(await openPanels(toolbar)).toBe(0);
    // The group now shows its new member; a second choice before any status does not toggle again.
    expect(await toolbar.getAttribute(barButton(6), 'title')).toBe('Arrow (Ctrl+Shift+A)');
    await toolbar.click(barButton(5)); // eraser
    await toolbar.click(barButton(6)); // the group's current member
    await expect.poll(async () => (await heard()).length).toBe(4);
    expect((await heard()).slice(2)).toEqual([['vellorin://tool', 'eraser'], ['vellorin://tool', 'arrow']]);
    await toolbar.close();
    await overlay.close();
  });

  it('mirrors the overlay status in the buttons', async () => {
    const { toolbar, overlay } = await pair();
    const emit = (payload: unknown) =>
      overlay.evaluate((p) => (window as unknown as { bus: Bus }).bus.emitEvent('vellorin://status', p), payload);
    const state = () =>
      toolbar.evaluate(() => {
        const b = [...document.querySelectorAll<HTMLElement>('#bar > button')];
        const on = (e: Element | undefined) => !!e?.classList.contains('active');
        return {
          cursor: on(b[1]),
          eraser: on(b[4]),
          shapes: [on(b[5]), b[5].title],
          board: on(b[7]),
          boardChoices: [...document.querySelectorAll('.panel .choices')].at(-1)!.querySelectorAll('.active').length,
        };
      });
    await emit({ mode: 'pass', tool: 'ellipse', hint: '', axisCalibrated: false, magnifying: false, board: 'off' });
    await expect.poll(state).toEqual({ cursor: true, eraser: false, shapes: [false, 'Ellipse (Ctrl+Shift+O)'], board: false, boardChoices: 1 });
    await emit({ mode: 'draw', tool: 'ellipse', hint: '', axisCalibrated: true, magnifying: false, board: 'white' });
    await expect.poll(state).toEqual({ cursor: false, eraser: false, shapes: [true, 'Ellipse (Ctrl+Shift+O)'], board: true, boardChoices: 1 });
    await emit({ mode: 'draw', tool: 'eraser', hint: '', axisCalibrated: false, magnifying: false, board: 'off' });
    await expect.poll(state).toEqual({ cursor: false, eraser: true, shapes: [false, 'Ellipse (Ctrl+Shift+O)'], board: false, boardChoices: 1 });
    // A tool that is none of the ten: no tool button is active.
    await emit({ mode: 'draw', tool: 'laser', hint: '', axisCalibrated: false, magnifying: false, board: 'off' });
    await expect.poll(async () => (await state()).eraser).toBe(false);
    expect((await state()).shapes[0]).toBe(false);

    // The axis tab opens only while the dial centre is set, and closes when it goes.
    const axisTab = toolbar.locator('.tool-tab:not([hidden]) .crosshair-btn');
    await toolbar.hover(barButton(6));
    await toolbar.hover(inOpenPanel('.tools > button:nth-child(6)'));
    expect(await axisTab.count()).toBe(0);
    await emit({ mode: 'draw', tool: 'axis', hint: '', axisCalibrated: true, magnifying: false, board: 'off' });
    await expect.poll(() => toolbar.getAttribute(barButton(6), 'title')).toBe('Cardinal axis (Ctrl+Shift+U)');
    await toolbar.hover(inOpenPanel('.tools > button:nth-child(5)'));
    await toolbar.hover(inOpenPanel('.tools > button:nth-child(6)'));
    expect(await axisTab.count()).toBe(1);
    expect(await axisTab.getAttribute('class')).toContain('active');
    await emit({ mode: 'draw', tool: 'axis', hint: '', axisCalibrated: false, magnifying: false, board: 'off' });
    await expect.poll(() => axisTab.count()).toBe(0);
    await toolbar.close();
    await overlay.close();
  });

  it('closes the open panel on a choice, and leaves it open for sliders, toggles, undo, redo and clear', async () => {
    const { toolbar, overlay, heard } = await pair();
    type Case = [string, string | null, string, 'click' | 'slide', boolean, [string, unknown] | null];
    const cases: Case[] = [
      // [what, anchor to hover (null: the settings button's click panel), control, how, closes, event sent]
      ['fade choice', barButton(3), inOpenPanel('.choices button:nth-child(3)'), 'click', true, ['vellorin://fade', 5000]],
      ['swatch', barButton(7), inOpenPanel('.swatch:nth-child(8)'), 'click', true, ['vellorin://color', '#0a84ff']],
      ['width slider', barButton(7), inOpenPanel('input[type=range]'), 'slide', false, ['vellorin://width', 24]],
      ['board choice', barButton(8), inOpenPanel('.choices button:nth-child(3)'), 'click', true, ['vellorin://board', 'black']],
      ['group member', barButton(4), inOpenPanel('.tools > button:nth-child(2)'), 'click', true, ['vellorin://tool', 'highlighter']],
      ['text style toggle', barButton(4), '.tool-tab:not([hidden]) button:nth-child(2)', 'click', false,
        ['vellorin://text-style', { bold: false, italic: true, underline: false }]],
      ['angles button', barButton(6), '.tool-tab:not([hidden]) button', 'click', false, ['vellorin://tri-angles', false]],
      ['undo', null, barButton(10), 'click', false, ['vellorin://undo', null]],
      ['redo', null, barButton(11), 'click', false, ['vellorin://redo', null]],
      ['clear', null, barButton(12), 'click', false, ['vellorin://clear-all', null]],
      ['settings button again', null, barButton(13), 'click', true, null],
      ['cursor button', barButton(3), barButton(2), 'click', true, ['vellorin://toggle-draw', null]],
    ];
    for (const [what, anchor, control, how, closes, event] of cases) {
      await toolbar.mouse.click(900, 780); // nothing open
      expect(await openPanels(toolbar), what).toBe(0);
      if (anchor) await toolbar.hover(anchor);
      else await toolbar.click(barButton(13)); // the settings menu
      if (what === 'text style toggle') await toolbar.hover(inOpenPanel('.tools > button:nth-child(3)'));
      if (what === 'angles button') await toolbar.hover(inOpenPanel('.tools > button:nth-child(5)'));
      expect(await openPanels(toolbar), what).toBe(1);
      const before = (await heard()).length;
      if (how === 'click') await toolbar.click(control);
      else {
        const box = (await toolbar.locator(control).boundingBox())!;
        await toolbar.mouse.click(box.x + box.width - 1, box.y + box.height / 2);
      }
      expect(await openPanels(toolbar), what).toBe(closes ? 0 : 1);
      if (event) await expect.poll(async () => [what, (await heard()).slice(before).at(-1)]).toEqual([what, event]);
    }
    // The fade choice made above shows in the fade button.
    expect(await toolbar.getAttribute(barButton(3), 'title')).toBe('Fade delay — Short');
    expect(await toolbar.getAttribute(barButton(3), 'class')).toContain('active');
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });

  it('has no shell-only controls, and draws the style icon as thick as the width', async () => {
    const { toolbar, overlay } = await pair();
    const classes = await toolbar.$$eval('#bar > *', (els) => els.map((e) => e.className));
    expect(classes).toEqual([
      'collapse-btn svg-icon', 'tool-btn cursor-btn active', 'tool-btn svg-icon', 'sep',
      'tool-btn svg-icon group-btn', 'tool-btn svg-icon', 'tool-btn svg-icon group-btn', 'style-btn', 'sep',
      'tool-btn svg-icon', 'pages-btn svg-icon', 'svg-icon', 'svg-icon', 'dim-icon svg-icon', 'dim-icon svg-icon',
    ]);
    const line = () => toolbar.evaluate(() => {
      const l = document.querySelector('#bar .style-btn line')!;
      return [l.getAttribute('stroke-width'), l.getAttribute('stroke'), l.getAttribute('vector-effect')];
    });
    const width = (value: string) => toolbar.evaluate((v) => {
      const s = document.querySelector<HTMLInputElement>('#flyout input[type=range]')!;
      s.value = v;
      s.dispatchEvent(new Event('input'));
    }, value);
    // Size M: the drawing is 24 px wide, one view-box unit a pixel.
    expect(await line()).toEqual(['4.00', '#ff3b30', null]);
    await width('24');
    expect(await line()).toEqual(['24.00', '#ff3b30', null]);
    // Size L: a drawing of 28.8 px takes fewer units for as many pixels, up to its full height.
    await toolbar.evaluate(() => document.body.style.setProperty('--btn', '36px'));
    await width('4');
    expect(await line()).toEqual(['3.33', '#ff3b30', null]);
    await width('24');
    expect(await line()).toEqual(['20.00', '#ff3b30', null]);
    // Size S: 20.8 px; the line never gets thicker than the drawing is high.
    await toolbar.evaluate(() => document.body.style.setProperty('--btn', '26px'));
    await width('4');
    expect(await line()).toEqual(['4.62', '#ff3b30', null]);
    await width('24');
    expect(await line()).toEqual(['24.00', '#ff3b30', null]);
    await toolbar.close();
    await overlay.close();
  });
});
