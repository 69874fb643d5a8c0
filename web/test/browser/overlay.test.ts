import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { openPreview, type Preview } from './harness';

// The overlay page in headless Chromium, read back pixel by pixel. The engine is reached through
// the test object the page picks up at load; events come from a second page over the channel.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

type TestWindow = {
  __VELLORIN_TEST__: {
    overlay: {
      state: Record<string, unknown> & { activeShapes: unknown[]; undoStack: { list: unknown[]; length: number }[] };
      cacheEnabled: boolean;
      env: Record<string, unknown>;
    };
    /** The picture's layers, which the page's test hook lets the tests look into. */
    layers(): Record<string, unknown> & { checkpoints: { items: { count: number }[] } };
  };
};

/**
 * Before the page's scripts: the test hook, and a gate before the page's resize handlers. While
 * `holdResize` is true they do not run, as when the page's next frame comes late; the engine
 * dispatches the resize event with the frame.
 */
const initScript = () => {
  const w = window as unknown as { __VELLORIN_TEST__: object; holdResize: boolean };
  w.__VELLORIN_TEST__ = {};
  w.holdResize = false;
  const add = window.addEventListener.bind(window);
  window.addEventListener = ((type: string, handler: EventListener, options?: boolean | AddEventListenerOptions) =>
    add(type, type === 'resize' ? (e: Event) => w.holdResize || handler(e) : handler, options)) as typeof add;
};

/** Until the stylesheet carries the canvas rules: a canvas fixed over the whole viewport. */
const canvasRules =
  '.overlay-body{background:transparent;overflow:hidden}' +
  '#canvas{position:fixed;top:0;right:0;bottom:0;left:0;touch-action:none}' +
  '.overlay-body.mock{background:none}';

/** Runs a test in a browser context of its own, so that no other test's pages hear its events. */
async function inContext(
  options: { width?: number; height?: number; ratio?: number; clock?: boolean },
  body: (context: BrowserContext) => Promise<void>,
): Promise<void> {
  const context = await preview.browser.browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
    deviceScaleFactor: options.ratio ?? 1,
  });
  try {
    if (options.clock) await context.clock.install({ time: 0 });
    await body(context);
  } finally {
    await context.close();
  }
}

/** Errors of the pages, leaving out the driver's own missing document. */
const pageErrors = () => preview.errors.filter((e) => !e.startsWith('driver.html:'));

const mode = (page: Page) =>
  page.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentMode);

/** The overlay page, switched to "draw" (with the pen's shortcut) unless told otherwise. */
async function openOverlay(context: BrowserContext, { draw = true } = {}): Promise<Page> {
  const page = await preview.open('index.html', { initScript, context });
  await page.addStyleTag({ content: canvasRules });
  await page.evaluate(() => window.dispatchEvent(new Event('resize')));
  await page.waitForFunction(() => document.body.classList.contains('pass'));
  if (draw) {
    await page.keyboard.press('Control+Shift+KeyP');
    await page.waitForFunction(() => !document.body.classList.contains('pass'));
  }
  return page;
}

/** A page of the same origin that only talks over the channel. */
async function openDriver(context: BrowserContext): Promise<Page> {
  const page = await preview.open('driver.html', { context });
  await page.evaluate(() => {
    const w = window as unknown as { channel: BroadcastChannel; heard: unknown[] };
    w.channel = new BroadcastChannel('vellorin');
    w.heard = [];
    w.channel.onmessage = (m) => w.heard.push(m.data);
  });
  return page;
}

function send(driver: Page, name: string, payload?: unknown): Promise<void> {
  return driver.evaluate(
    ([name, payload]) =>
      (window as unknown as { channel: BroadcastChannel }).channel.postMessage({ name, payload }),
    [name, payload] as const,
  );
}

/** Sets state of the overlay engine (the parts no event reaches yet) and repaints. */
function setState(page: Page, values: Record<string, unknown>): Promise<void> {
  return page.evaluate(async (values) => {
    const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
    Object.assign(o.state, values);
    window.dispatchEvent(new Event('resize')); // resizes and repaints
  }, values);
}

/** RGBA of the screen (the underlay, the canvas over it), row y from x0 to x1 (device pixels). */
function row(page: Page, y: number, x0: number, x1: number): Promise<number[][]> {
  return page.evaluate(
    ([y, x0, x1]) => {
      const c = document.createElement('canvas');
      c.width = x1! - x0!;
      c.height = 1;
      const x = c.getContext('2d')!;
      for (const id of ['underlay', 'canvas']) {
        const layer = document.getElementById(id) as HTMLCanvasElement;
        // A canvas without pixels (the underlay of an empty worksheet) shows nothing.
        if (layer.width > 0 && layer.height > 0) x.drawImage(layer, x0!, y!, c.width, 1, 0, 0, c.width, 1);
      }
      const d = x.getImageData(0, 0, c.width, 1).data;
      const out: number[][] = [];
      for (let i = 0; i < d.length; i += 4) out.push([d[i]!, d[i + 1]!, d[i + 2]!, d[i + 3]!]);
      return out;
    },
    [y, x0, x1],
  );
}

const alphaAt = async (page: Page, x: number, y: number) => (await row(page, y, x, x + 1))[0]![3]!;

async function drag(page: Page, points: [number, number][]): Promise<void> {
  const [first, ...rest] = points;
  await page.mouse.move(first![0], first![1]);
  await page.mouse.down();
  for (const [x, y] of rest) await page.mouse.move(x, y);
  await page.mouse.up();
}

const shapeCount = (page: Page) =>
  page.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length);

/**
 * Stops the page clock a few seconds ahead of where it is now (it runs on from 0 until then):
 * a fixed time could already lie behind it when the machine is slow to open the pages.
 */
async function pauseSoon(context: BrowserContext, page: Page): Promise<void> {
  await context.clock.pauseAt((await page.evaluate(() => Date.now())) + 5000);
}

describe('overlay page', () => {
  it('paints a press without movement as a dot as wide as the line; a highlighter dot 2.5 times as wide', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      await send(driver, 'vellorin://width', 10);
      await send(driver, 'vellorin://color', '#0000ff');
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.lineWidth === 10);
      await drag(page, [[200, 200]]);
      const covered = (await row(page, 200, 180, 220)).filter((p) => p[3]! > 127);
      expect(covered.length).toBeGreaterThanOrEqual(9);
      expect(covered.length).toBeLessThanOrEqual(11);
      expect(covered[0]!.slice(0, 3)).toEqual([0, 0, 255]);

      await send(driver, 'vellorin://tool', 'highlighter');
      await page.waitForFunction(
        () => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool === 'highlighter',
      );
      await drag(page, [[400, 200]]);
      const marked = (await row(page, 200, 370, 430)).filter((p) => p[3]! > 50);
      expect(marked.length).toBeGreaterThanOrEqual(24);
      expect(marked.length).toBeLessThanOrEqual(26);
      expect(Math.abs(marked[12]![3]! - 102)).toBeLessThanOrEqual(2); // 40 % of full strength
      expect(pageErrors()).toEqual([]);
    }));

  it('keeps a self-crossing highlighter stroke even, while two strokes darken where they overlap', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context);
      await setState(page, { currentTool: 'highlighter', lineWidth: 8, currentColor: '#ff0000' });
      // A loop that crosses itself at (200, 300).
      await drag(page, [[100, 300], [300, 300], [300, 200], [200, 200], [200, 400]]);
      const once = await alphaAt(page, 150, 300);
      const crossing = await alphaAt(page, 200, 300);
      expect(Math.abs(once - 102)).toBeLessThanOrEqual(2);
      expect(crossing).toBe(once);
      // A second stroke across the first.
      await drag(page, [[150, 250], [150, 350]]);
      const overlap = await alphaAt(page, 150, 300);
      expect(Math.abs(overlap - 163)).toBeLessThanOrEqual(3); // 1 - 0.6²
    }));

  it('fills the whole backing store with the board and clears it whole again at a fractional pixel ratio', () =>
    inContext({ width: 1001, height: 601, ratio: 1.5 }, async (context) => {
      const page = await openOverlay(context);
      const size = await page.evaluate(() => {
        const c = document.getElementById('canvas') as HTMLCanvasElement;
        return [c.width, c.height, c.getBoundingClientRect().width];
      });
      expect(size).toEqual([1502, 902, 1001]);
      await setState(page, { boardMode: 'white' });
      for (const y of [0, 451, 901]) {
        const pixels = await row(page, y, 0, 1502);
        expect(pixels.every((p) => p.join() === '255,255,255,255')).toBe(true);
      }
      await setState(page, { boardMode: 'black' });
      expect((await row(page, 901, 1498, 1502)).map((p) => p.join())).toEqual(Array(4).fill('0,0,0,255'));
      await setState(page, { boardMode: 'off' });
      const inked = await page.evaluate(() => {
        let n = 0;
        for (const id of ['underlay', 'canvas']) {
          const c = document.getElementById(id) as HTMLCanvasElement;
          if (c.width === 0 || c.height === 0) continue;
          const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
          for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
        }
        return n;
      });
      expect(inked).toBe(0);
    }));

  it.each([1, 1.5])(
    'at pixel ratio %s takes whole the strokes drawn into a grown window before the page handled its resize',
    (ratio) =>
      inContext({ width: 800, height: 600, ratio }, async (context) => {
        const page = await openOverlay(context);
        await setState(page, { lineWidth: 8, currentColor: '#0000ff' });
        // The page's resize comes with its next frame, which may come late: held back here.
        await page.evaluate(() => ((window as unknown as { holdResize: boolean }).holdResize = true));
        await page.setViewportSize({ width: 1000, height: 750 });
        await page.waitForFunction(() => innerWidth === 1000 && innerHeight === 750);
        const backing = await page.evaluate(() => (document.getElementById('canvas') as HTMLCanvasElement).width);
        expect(backing).toBe(800 * ratio);
        // One stroke wholly in the area the window gained; one begun in the old area and going
        // on into the new one, across the resize.
        await drag(page, [[850, 700], [900, 700], [950, 700]]);
        await page.mouse.move(700, 500);
        await page.mouse.down();
        for (const x of [760, 820, 880]) await page.mouse.move(x, 500);
        await page.evaluate(() => {
          (window as unknown as { holdResize: boolean }).holdResize = false;
          window.dispatchEvent(new Event('resize'));
        });
        await page.mouse.move(940, 500);
        await page.mouse.up();
        expect(await shapeCount(page)).toBe(2);
        const ink = async (x: number, y: number) => alphaAt(page, Math.round(x * ratio), Math.round(y * ratio));
        for (const [x, y] of [[852, 700], [900, 700], [948, 700], [702, 500], [790, 500], [880, 500], [938, 500]]) {
          expect(await ink(x!, y!), `ink at ${x}, ${y}`).toBeGreaterThan(200);
        }
        // Where the pointer drew, not stretched from the old size.
        for (const [x, y] of [[900, 712], [900, 688], [820, 512], [960, 500], [840, 700]]) {
          expect(await ink(x!, y!), `no ink at ${x}, ${y}`).toBe(0);
        }
        expect(pageErrors()).toEqual([]);
      }),
  );

  it('fades a stroke on the page clock: opaque until 600 ms before the end, then gone and dropped', () =>
    inContext({ clock: true }, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      await send(driver, 'vellorin://fade', 2000);
      await send(driver, 'vellorin://width', 12);
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.fadeMs === 2000);
      await pauseSoon(context, page);
      await drag(page, [[300, 300], [400, 300]]);
      const alpha = () => alphaAt(page, 350, 300);
      expect(await alpha()).toBe(255);
      await context.clock.runFor(1300);
      expect(await alpha()).toBe(255);
      await context.clock.runFor(400); // 1700 ms: halfway through the fade
      expect(Math.abs((await alpha()) - 128)).toBeLessThanOrEqual(8);
      expect(await shapeCount(page)).toBe(1);
      await context.clock.runFor(320);
      expect(await alpha()).toBe(0);
      expect(await shapeCount(page)).toBe(0);
      const undo = await page.evaluate(
        () => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.undoStack as unknown[]).length,
      );
      expect(undo).toBe(1); // the press's own step; the drop adds none
    }));

  it('undoes and redoes a stroke on events from another page, and answers the worksheet list request', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      await setState(page, { lineWidth: 6 });
      await drag(page, [[500, 500], [600, 520], [700, 500]]);
      expect(await alphaAt(page, 600, 520)).toBe(255);
      await send(driver, 'vellorin://undo');
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length === 0);
      expect(await alphaAt(page, 600, 520)).toBe(0);
      await send(driver, 'vellorin://redo');
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length === 1);
      expect(await alphaAt(page, 600, 520)).toBe(255);

      await send(driver, 'vellorin://pages-sync');
      await driver.waitForFunction(() => (window as unknown as { heard: unknown[] }).heard.length > 1);
      expect(await driver.evaluate(() => (window as unknown as { heard: unknown[] }).heard)).toEqual([
        { name: 'vellorin://pages', payload: { pages: [{ id: 'p1', name: 'Worksheet 1', count: 1 }], activeId: 'p1' } },
        {
          name: 'vellorin://status',
          payload: { mode: 'draw', tool: 'pen', hint: '', axisCalibrated: false, magnifying: false, board: 'off' },
        },
      ]);
      expect(pageErrors()).toEqual([]);
    }));

  it.each(['black', 'off'])('shows the same pixels through the layers as a plain full repaint (board %s)', (board) =>
    inContext({ width: 901, height: 701, ratio: 1.25 }, async (context) => {
      const page = await openOverlay(context);
      await page.evaluate(
        ([board, fill]) => {
          const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
          // One shape in the middle fades (a very long life): it and the ones above it are
          // painted with their alpha above the shapes that never fade.
          o.state.activeShapes = new Function(`return (${fill})`)()(300, 150, 3);
          o.state.boardMode = board;
          window.dispatchEvent(new Event('resize'));
          window.dispatchEvent(new Event('resize')); // the second repaint reuses the layer
        },
        [board, fillShapes.toString()] as const,
      );
      const same = await screenDiff(page);
      expect(same.size).toBe(1126 * 876 * 4);
      expect(same.diff).toBe(0);
    }));

  it('after every step of a mixed sequence shows exactly what a plain full repaint paints', () =>
    inContext({ width: 641, height: 481, ratio: 1.25, clock: true }, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      await pauseSoon(context, page);
      const state = <T>(key: string) =>
        page.evaluate((key) => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state[key], key) as Promise<T>;
      /** The length of a list in the state (not the list: it holds every shape). */
      const length = (key: string) =>
        page.evaluate((key) => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state[key] as unknown[]).length, key);
      const undoDepth = () => length('undoStack');
      const wrong: [string, number][] = [];
      const check = async (step: string) => {
        const { diff } = await screenDiff(page);
        if (diff !== 0) wrong.push([step, diff]); // pixels that differ
      };
      /** Sends an event and waits until the overlay has handled it. */
      const event = async (name: string, payload: unknown, done: () => Promise<boolean>) => {
        await send(driver, name, payload);
        for (let i = 0; !(await done()); i++) {
          if (i > 400) throw new Error(`${name} was not handled`);
          await new Promise((ok) => setTimeout(ok, 5));
        }
      };
      // Repaints without resizing the canvases (choosing a tool repaints).
      const repaint = async () => {
        await page.evaluate(() => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool = 'none'));
        await event('vellorin://tool', 'pen', async () => (await state('currentTool')) === 'pen');
      };

      // A worksheet of 400 long strokes, each its own undo step (the last 200 kept), one of
      // them fading slowly near the top.
      await page.evaluate((fill) => {
        const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
        const shapes = new Function(`return (${fill})`)()(400, 380, 120, 600, 440);
        o.state.activeShapes = shapes;
        o.state.undoStack = Array.from({ length: 200 }, (_, i) => ({ list: shapes, length: 200 + i }));
        window.dispatchEvent(new Event('resize'));
      }, fillShapes.toString());
      await check('filled');
      const checkpoints = () =>
        page.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.layers().checkpoints.items.length);
      expect(await checkpoints()).toBeGreaterThanOrEqual(3);

      await event('vellorin://width', 9, async () => (await state('lineWidth')) === 9);
      await drag(page, [[100, 100], [300, 180], [200, 400]]);
      await check('pen stroke');
      await event('vellorin://tool', 'highlighter', async () => (await state('currentTool')) === 'highlighter');
      // While it is drawn, the stroke in progress is blended over the committed ink by the
      // engine, and each move paints it again only round its new point: the same picture
      // within the rounding of the blend, but for a few pixels at the edges of the repainted
      // box (the engine's clipped strokes differ there by a few levels).
      await page.mouse.move(120, 300);
      await page.mouse.down();
      for (const [x, y] of [[560, 320], [600, 120], [130, 310], [300, 400]]) await page.mouse.move(x!, y!);
      expect((await screenDiff(page, 16)).diff).toBe(0);
      expect((await screenDiff(page, 2)).diff).toBeLessThan(200);
      await page.mouse.up();
      await check('highlighter stroke over ink');
      await event('vellorin://tool', 'pen', async () => (await state('currentTool')) === 'pen');

      // Fading: opaque, half faded, dropped.
      await event('vellorin://fade', 2000, async () => (await state('fadeMs')) === 2000);
      await drag(page, [[400, 200], [500, 260], [450, 450]]);
      await check('fading stroke, opaque');
      await context.clock.runFor(1700);
      await repaint(); // at the clock's time now, not the last frame's
      await check('fading stroke, half gone');
      await context.clock.runFor(400);
      expect(await length('activeShapes')).toBe(402);
      await check('fading stroke dropped');
      await event('vellorin://fade', 0, async () => (await state('fadeMs')) === 0);

      // The toolbar strip is kept clear on both layers, and where it was gets its ink back.
      await page.evaluate(() => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.toolbarStrip = { x: 150, y: 90, w: 60, h: 300 }));
      await repaint();
      await check('strip');
      await drag(page, [[100, 150], [400, 160]]);
      await check('stroke under the strip');
      await page.evaluate(() => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.toolbarStrip = { x: 333, y: 111, w: 61, h: 301 }));
      await repaint();
      await check('strip moved');

      // Undo past several checkpoints, then redo.
      for (let i = 0; i < 70; i++) {
        const depth = await undoDepth();
        await event('vellorin://undo', null, async () => (await undoDepth()) === depth - 1);
        await check(`undo ${i + 1}`);
      }
      for (let i = 0; i < 15; i++) {
        const depth = await undoDepth();
        await event('vellorin://redo', null, async () => (await undoDepth()) === depth + 1);
        await check(`redo ${i + 1}`);
      }

      // Texts, triangles with their angle labels and pairs of axes put in among the strokes
      // (one undo step), an eraser stroke through the middle of the worksheet, its undo and
      // redo, a text dragged, and the labels off and on.
      await page.evaluate(() => {
        const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
        const list = o.state.activeShapes;
        const common = { bornAt: 0, life: 0 };
        const more: unknown[] = [];
        for (let i = 0; i < 12; i++) {
          const x = 40 + ((i * 97) % 500);
          const y = 40 + ((i * 61) % 360);
          const lines = Object.freeze(i % 3 ? ['Wg ÅÉ fj'] : ['two', 'lines ſ ग']);
          more.push(
            Object.freeze({ kind: 'text', color: '#0a84ff', width: 4, ...common, at: { x, y }, lines, size: 14 + 2 * i,
              bold: i % 2 === 0, italic: i % 3 === 0, underline: i % 4 === 0 }),
            Object.freeze({ kind: 'triangle', color: '#ff3b30', width: 1 + (i % 6), ...common,
              p: Object.freeze([{ x: x + 10, y: y + 30 }, { x: x + 70 + i, y: y + 40 }, { x: x + 30, y: y + 95 - i }]) }),
            Object.freeze({ kind: 'axis', color: '#34c759', width: 2, ...common, center: { x: x + 50, y: y + 50 },
              angle: i * 0.3, radius: 20 + 3 * i }),
          );
        }
        o.state.undoStack = [...o.state.undoStack, { list, length: list.length }];
        o.state.activeShapes = [...list.slice(0, 150), ...more, ...list.slice(150)];
      });
      await repaint();
      await check('texts, triangles and axes among the strokes');
      await event('vellorin://tool', 'eraser', async () => (await state('currentTool')) === 'eraser');
      const before = await length('activeShapes');
      await drag(page, [[180, 190], [240, 215], [330, 240], [350, 300]]);
      expect(await length('activeShapes')).toBeLessThan(before);
      await check('erased');
      let depth = await undoDepth();
      await event('vellorin://undo', null, async () => (await undoDepth()) === depth - 1);
      await check('erase undone');
      depth = await undoDepth();
      await event('vellorin://redo', null, async () => (await undoDepth()) === depth + 1);
      await check('erase redone');
      await event('vellorin://tool', 'text', async () => (await state('currentTool')) === 'text');
      await drag(page, [[138, 102], [150, 120], [190, 160]]); // the text at (137, 101)
      await check('text dragged');
      await event('vellorin://tri-angles', false, async () => (await state('showTriAngles')) === false);
      await check('labels off');
      await event('vellorin://tri-angles', true, async () => (await state('showTriAngles')) === true);
      await check('labels on');
      depth = await undoDepth();
      await event('vellorin://undo', null, async () => (await undoDepth()) === depth - 1);
      await check('drag undone');
      // The triangle's preview with its labels follows the pointer: each move clears what the
      // one before painted, the labels included, and the faint preview over committed ink
      // shows as one canvas paints it; choosing another tool takes it away.
      await event('vellorin://tool', 'triangle', async () => (await state('currentTool')) === 'triangle');
      // Small: the labels reach out of the corners' box.
      await page.mouse.click(90, 430);
      await check('one triangle corner');
      await page.mouse.click(112, 433);
      await check('two triangle corners');
      for (const [x, y] of [[100, 452], [96, 450], [106, 455], [200, 420]]) {
        await page.mouse.move(x!, y!);
        await check(`triangle preview to ${x}, ${y}`);
      }
      await event('vellorin://tool', 'pen', async () => (await state('currentTool')) === 'pen');
      await check('triangle preview gone');
      // The axis tool's centre mark and the faint pair a press would start, over the ink.
      await event('vellorin://tool', 'axis', async () => (await state('currentTool')) === 'axis');
      await page.mouse.click(260, 240);
      await check('axis centre');
      await drag(page, [[260, 240], [300, 270], [340, 300]]);
      await check('axis pair and centre');
      await page.mouse.move(420, 180);
      await check('faint axis pair');
      await event('vellorin://axis-reset', null, async () => (await state('activeAxisCenter')) === null);
      await check('axis centre gone');
      // The four shapes drawn by a drag, each checked while it is drawn and once committed.
      for (const [tool, from, to] of [
        ['line', [60, 60], [300, 120]],
        ['arrow', [420, 80], [250, 300]],
        ['rect', [330, 330], [90, 200]],
        ['ellipse', [480, 300], [600, 460]],
      ] as const) {
        await event('vellorin://tool', tool, async () => (await state('currentTool')) === tool);
        await page.mouse.move(from[0], from[1]);
        await page.mouse.down();
        await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
        await page.mouse.move(to[0], to[1]);
        expect((await screenDiff(page, 16)).diff).toBe(0);
        const count = await length('activeShapes');
        await page.mouse.up();
        for (let i = 0; (await length('activeShapes')) === count; i++) {
          if (i > 400) throw new Error(`the ${tool} was not committed`);
          await new Promise((ok) => setTimeout(ok, 5));
        }
        await check(`${tool} drawn`);
      }
      // A text typed into the editor and committed with Escape.
      await event('vellorin://tool', 'text', async () => (await state('currentTool')) === 'text');
      await page.mouse.click(520, 60);
      await page.keyboard.type('Ink ÅÉ');
      const typed = await length('activeShapes');
      await page.keyboard.press('Escape');
      for (let i = 0; (await length('activeShapes')) === typed; i++) {
        if (i > 400) throw new Error('the text was not committed');
        await new Promise((ok) => setTimeout(ok, 5));
      }
      await check('text typed');
      await event('vellorin://tool', 'pen', async () => (await state('currentTool')) === 'pen');

      // Another worksheet and back.
      await event('vellorin://page-add', null, async () => (await length('pageList')) === 2);
      await check('new worksheet');
      await drag(page, [[500, 100], [520, 450]]);
      await check('stroke on the new worksheet');
      await event('vellorin://page-select', 'p1', async () => (await state('activePage')) === 0);
      await check('back to the first worksheet');

      // Clear, and undo the clear.
      await event('vellorin://clear-all', null, async () => (await length('activeShapes')) === 0);
      await check('cleared');
      await event('vellorin://undo', null, async () => (await length('activeShapes')) > 0);
      await check('clear undone');

      // A board, a stroke on it, and off again.
      await page.evaluate(() => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.boardMode = 'black'));
      await repaint();
      await check('black board');
      await drag(page, [[150, 200], [500, 210]]);
      await check('stroke on the board');
      await page.evaluate(() => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.boardMode = 'off'));
      await repaint();
      await check('board off');

      expect(wrong).toEqual([]);
      expect(pageErrors()).toEqual([]);
    }), 180_000);

  it('keeps the ink under the toolbar strip in a checkpoint taken meanwhile, and shows it where the strip leaves', () =>
    inContext({ width: 641, height: 481, ratio: 1.25 }, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      const wrong: string[] = [];
      const check = async (step: string) => {
        if ((await screenDiff(page)).diff !== 0) wrong.push(step);
      };
      const strip = (rect: { x: number; y: number; w: number; h: number } | null) =>
        page.evaluate((rect) => ((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.toolbarStrip = rect), rect);
      // Choosing a tool repaints without resizing the canvases.
      let tool = 0;
      const repaint = async () => {
        const name = ++tool % 2 ? 'highlighter' : 'pen';
        await send(driver, 'vellorin://tool', name);
        await page.waitForFunction((name) => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool === name, name);
      };
      await strip({ x: 150, y: 90, w: 60, h: 300 });
      await repaint();
      await drag(page, [[100, 150], [400, 160], [120, 300]]);
      await check('strokes under the strip');
      // A stroke long enough to take a checkpoint of the picture at its commit.
      const taken = await page.evaluate(() => {
        const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
        const points = new Float64Array(2 * 2100);
        for (let i = 0; i < 2100; i++) {
          points[2 * i] = 300 + (i % 100);
          points[2 * i + 1] = 350 + 2 * Math.floor(i / 100);
        }
        const long = { kind: 'path', highlight: false, color: '#34c759', width: 3, bornAt: 0, life: 0, points };
        o.state.activeShapes = [...o.state.activeShapes, Object.freeze(long)];
        return o.state.activeShapes.length;
      });
      await repaint();
      expect(await page.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.layers().checkpoints.items.map((c) => c.count))).toEqual([taken]);
      await check('long stroke');
      // The undo of a clear repaints from that checkpoint.
      await send(driver, 'vellorin://clear-all');
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length === 0);
      await send(driver, 'vellorin://undo');
      await page.waitForFunction((n) => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length === n, taken);
      await check('clear undone');
      await strip(null);
      await repaint();
      await check('strip gone');
      await strip({ x: 380, y: 100, w: 40, h: 320 });
      await repaint();
      await check('strip elsewhere');
      // A resize repaints the whole picture from the checkpoint.
      await page.evaluate(() => window.dispatchEvent(new Event('resize')));
      await strip(null);
      await repaint();
      await check('strip gone after a resize');
      expect(wrong).toEqual([]);
    }));

  it('erasing a text or a small triangle alone takes all of its ink, its labels included; the undo brings it back', () =>
    inContext({ width: 641, height: 481, ratio: 1.25 }, async (context) => {
      const page = await openOverlay(context);
      const driver = await openDriver(context);
      await page.evaluate(() => {
        const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
        const common = { bornAt: 0, life: 0 };
        o.state.activeShapes = [
          // Labels of 20 px round corners 18 px apart reach far out of the outline.
          Object.freeze({ kind: 'triangle', color: '#af52de', width: 10, ...common,
            p: Object.freeze([{ x: 236, y: 200 }, { x: 254, y: 202 }, { x: 242, y: 216 }]) }),
          Object.freeze({ kind: 'text', color: '#0a84ff', width: 4, ...common, at: { x: 400, y: 300 },
            lines: Object.freeze(['Åjf ग', 'ſ']), size: 40, bold: true, italic: true, underline: true }),
          Object.freeze({ kind: 'path', highlight: false, color: '#ff3b30', width: 4, ...common,
            points: new Float64Array([30, 30, 60, 40]) }),
        ];
        window.dispatchEvent(new Event('resize'));
      });
      const wrong: string[] = [];
      const check = async (step: string) => {
        if ((await screenDiff(page)).diff !== 0) wrong.push(step);
      };
      const count = () => shapeCount(page);
      await send(driver, 'vellorin://tool', 'eraser');
      await page.waitForFunction(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool === 'eraser');
      await drag(page, [[240, 204], [241, 205]]);
      expect(await count()).toBe(2);
      await check('triangle erased');
      await drag(page, [[420, 320], [421, 321]]);
      expect(await count()).toBe(1);
      await check('text erased');
      for (const n of [2, 3]) {
        await send(driver, 'vellorin://undo');
        await page.waitForFunction((n) => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.activeShapes.length === n, n);
        await check(`undo to ${n}`);
      }
      expect(wrong).toEqual([]);
    }));
});

/**
 * n shapes of every kind the drag tools make, paths of `points` points, the one at `fading`
 * fading with a very long life (it stays opaque), spread over width x height. Runs in the page.
 */
function fillShapes(n: number, fading: number, points: number, width = 850, height = 650): unknown[] {
  const shapes: unknown[] = [];
  const colors = ['#ff3b30', '#34c759', '#0a84ff', '#ffcc00', '#af52de'];
  for (let i = 0; i < n; i++) {
    const x = (i * 37) % width;
    const y = (i * 53) % height;
    const common = { color: colors[i % 5], width: 1 + (i % 12), bornAt: 0, life: i === fading ? 1e9 : 0 };
    const kind = ['path', 'line', 'arrow', 'rect', 'ellipse'][i % 5];
    let shape: unknown;
    if (kind === 'path') {
      // Packed as the overlay keeps them: x0, y0, x1, y1, ...
      const xy = Array.from({ length: points }, (_, k) => [x + ((k * 13) % 40), y + ((k * 29) % 45)]).flat();
      shape = { kind, highlight: i % 2 === 0, ...common, points: new Float64Array(xy) };
    } else {
      shape = { kind, ...common, a: { x, y }, b: { x: x + 33.3, y: y + 21.7 } };
    }
    shapes.push(Object.freeze(shape));
  }
  return shapes;
}

/**
 * The screen (the underlay and the canvas over it, blended the way the engine lays them one
 * over the other) against a plain full repaint of the same state, painted on a canvas of its
 * own without touching the page's: the number of pixels that differ by more than `tolerance`
 * in a channel.
 */
function screenDiff(page: Page, tolerance = 0): Promise<{ diff: number; size: number }> {
  return page.evaluate((tolerance) => {
    const o = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay;
    const canvas = document.getElementById('canvas') as HTMLCanvasElement;
    const underlay = document.getElementById('underlay') as HTMLCanvasElement;
    const blend = (...layers: HTMLCanvasElement[]) => {
      const c = document.createElement('canvas');
      c.width = canvas.width;
      c.height = canvas.height;
      const x = c.getContext('2d')!;
      for (const l of layers) if (l.width > 0 && l.height > 0) x.drawImage(l, 0, 0);
      return x.getImageData(0, 0, c.width, c.height).data;
    };
    const screen = blend(underlay, canvas);

    const env = o.env;
    const kept = { canvas: env.canvas, ctx: env.ctx, underlay: env.underlay };
    const held = (window as unknown as TestWindow).__VELLORIN_TEST__.layers();
    const layers = { shown: held.shown, hole: held.hole, topDirty: held.topDirty };
    const plain = document.createElement('canvas');
    Object.assign(env, { canvas: plain, ctx: plain.getContext('2d'), underlay: undefined });
    try {
      window.dispatchEvent(new Event('resize')); // sizes the plain canvas and paints all on it
    } finally {
      Object.assign(env, kept);
      Object.assign(held, layers);
    }
    const reference = blend(plain);
    const a = new Uint32Array(reference.buffer);
    const b = new Uint32Array(screen.buffer);
    let diff = 0;
    for (let i = 0; i < a.length; i++) {
      if (a[i] === b[i]) continue;
      // Compared premultiplied, as the pixels are blended: a faint pixel's colour reads back
      // coarsely.
      const alpha = (d: Uint8ClampedArray, k: number) => (k % 4 === 3 ? 255 : d[i * 4 + 3]!) / 255;
      for (let k = i * 4; k < i * 4 + 4; k++) {
        if (Math.abs(reference[k]! * alpha(reference, k) - screen[k]! * alpha(screen, k)) > tolerance) {
          diff++;
          break;
        }
      }
    }
    return { diff, size: reference.length };
  }, tolerance);
}

describe('overlay modes, keys and start-up', () => {
  const heard = (driver: Page) =>
    driver.evaluate(() => (window as unknown as { heard: { name: string; payload: unknown }[] }).heard);

  it('starts with status "draw", the worksheet list and status "pass", as a page opened first hears it', () =>
    inContext({}, async (context) => {
      const driver = await openDriver(context);
      const page = await openOverlay(context, { draw: false });
      await driver.waitForFunction(() => (window as unknown as { heard: unknown[] }).heard.length >= 3);
      const got = await heard(driver);
      expect(got.map((m) => [m.name, (m.payload as { mode?: string }).mode ?? null])).toEqual([
        ['vellorin://status', 'draw'],
        ['vellorin://pages', null],
        ['vellorin://status', 'pass'],
      ]);
      expect(got[1]!.payload).toEqual({ pages: [{ id: 'p1', name: 'Worksheet 1', count: 0 }], activeId: 'p1' });
      expect(await page.evaluate(() => document.body.className.split(' ').sort())).toEqual(['mock', 'overlay-body', 'pass']);
      expect(pageErrors()).toEqual([]);
    }));

  it('in "pass" a real press draws nothing; toggle-draw from another page makes it draw', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context, { draw: false });
      const driver = await openDriver(context);
      await drag(page, [[300, 300], [400, 320]]);
      expect(await shapeCount(page)).toBe(0);
      expect(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')!).pointerEvents)).toBe('none');
      await send(driver, 'vellorin://toggle-draw');
      await page.waitForFunction(() => !document.body.classList.contains('pass'));
      await drag(page, [[300, 300], [400, 320]]);
      expect(await shapeCount(page)).toBe(1);
      // A board in "pass" takes the mouse, but nothing is drawn.
      await send(driver, 'vellorin://board', 'white');
      await send(driver, 'vellorin://toggle-draw');
      await page.waitForFunction(() => document.body.classList.contains('pass') && document.body.classList.contains('board'));
      expect(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')!).pointerEvents)).toBe('auto');
      await drag(page, [[500, 300], [600, 320]]);
      expect(await shapeCount(page)).toBe(1);
    }));

  it('Escape returns to "pass"; tool keys switch to "draw"; no key of the host reaches the page', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.body.classList.contains('pass'));
      await page.keyboard.press('Control+Shift+KeyR');
      await page.waitForFunction(() => !document.body.classList.contains('pass'));
      expect(await page.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool)).toBe('rect');
      await page.keyboard.press('Control+Shift+KeyD'); // system-wide: the host's, not the page's
      expect(await mode(page)).toBe('draw');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      expect(await mode(page)).toBe('pass');
    }));

  it('Escape commits the open text, then drops the triangle corners, then ends drawing', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context);
      const state = () =>
        page.evaluate(() => {
          const s = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state;
          return { editing: s.editorAt !== null, corners: (s.triCorners as unknown[]).length, shapes: s.activeShapes.length };
        });
      await page.keyboard.press('Control+Shift+KeyG');
      await drag(page, [[200, 200]]);
      expect((await state()).corners).toBe(1);
      await page.keyboard.press('Control+Shift+KeyT'); // drops the corner: a tool change
      await drag(page, [[400, 300]]);
      await page.keyboard.type('Hi');
      await page.keyboard.press('Control+KeyZ'); // the editor's, not an undo
      expect(await state()).toMatchObject({ editing: true, shapes: 0 });
      await page.keyboard.press('Escape');
      expect(await state()).toMatchObject({ editing: false });
      await page.keyboard.press('Control+Shift+KeyG');
      await drag(page, [[100, 500]]);
      await drag(page, [[300, 500]]);
      expect((await state()).corners).toBe(2);
      await page.keyboard.press('Escape');
      expect((await state()).corners).toBe(0);
      expect(await mode(page)).toBe('draw');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.body.classList.contains('pass'));
      expect(pageErrors()).toEqual([]);
    }));

  it('obeys a rebinding that another page stored and announced, and reads it at its next load', () =>
    inContext({}, async (context) => {
      const page = await openOverlay(context, { draw: false });
      const driver = await openDriver(context);
      const overrides = { 'tool.line': 'alt+KeyL', 'tool.pen': '' };
      await driver.evaluate((o) => localStorage.setItem('vellorin:keys', JSON.stringify(o)), overrides);
      await send(driver, 'vellorin://bindings', overrides);
      await page.waitForFunction(
        () => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.overlayOverrides !== undefined &&
          Object.keys((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.overlayOverrides as object).length === 2,
      );
      await page.keyboard.press('Control+Shift+KeyP');
      expect(await mode(page)).toBe('pass');
      await page.keyboard.press('Alt+KeyL');
      await page.waitForFunction(() => !document.body.classList.contains('pass'));
      const again = await openOverlay(context, { draw: false });
      await again.keyboard.press('Alt+KeyL');
      await again.waitForFunction(() => !document.body.classList.contains('pass'));
      expect(await again.evaluate(() => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool)).toBe('line');
    }));
});
