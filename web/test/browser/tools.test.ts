import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { exposeBus, openPreview, type Preview } from './harness';

// The text, triangle and axis tools on the real overlay page in headless Chromium: real clicks,
// real typing into the editor element, events sent from the toolbar page over the channel.

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

interface Engine {
  state: Record<string, unknown> & {
    activeShapes: { kind: string; at?: { x: number; y: number }; lines?: string[] }[];
    pageList: { id: string; shapes: { kind: string; lines?: string[] }[] }[];
    editorAt: unknown;
  };
}
type TestWindow = { __VELLORIN_TEST__: { overlay: Engine } };

interface Pages {
  overlay: Page;
  toolbar: Page;
}

/** Both pages in a browser context of their own, the overlay in "draw" mode with the given tool. */
async function withPages(tool: string, body: (p: Pages) => Promise<void>): Promise<void> {
  const context: BrowserContext = await preview.newContext();
  try {
    const overlay = await preview.open('index.html', {
      context,
      initScript: () => {
        (window as unknown as { __VELLORIN_TEST__: object }).__VELLORIN_TEST__ = {};
      },
    });
    const toolbar = await preview.open('toolbar.html', { context });
    await exposeBus(toolbar);
    const pages = { overlay, toolbar };
    // The page starts in "pass" mode: the toolbar switches drawing on, as its tool buttons do.
    await overlay.waitForFunction(() => document.body.classList.contains('pass'));
    await send(pages, 'vellorin://toggle-draw');
    await overlay.waitForFunction(() => !document.body.classList.contains('pass'));
    await send(pages, 'vellorin://tool', tool);
    await overlay.waitForFunction((t) => (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state.currentTool === t, tool);
    await body(pages);
    expect(preview.errors).toEqual([]);
  } finally {
    await context.close();
  }
}

/** An event from the toolbar page, as its controls send them. */
function send(p: Pages, name: string, payload?: unknown): Promise<void> {
  return p.toolbar.evaluate(
    ([name, payload]) =>
      (window as unknown as { bus: { emitEvent(n: string, p: unknown): Promise<void> } }).bus.emitEvent(name as string, payload),
    [name, payload] as const,
  );
}

/** Waits until a function of the engine's state holds. */
function until(p: Pages, test: (s: Engine['state']) => boolean): Promise<unknown> {
  return p.overlay.waitForFunction(
    (src) => new Function('s', `return (${src})(s)`)((window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state),
    test.toString(),
  );
}

const engineState = (p: Pages) =>
  p.overlay.evaluate(() => {
    const s = (window as unknown as TestWindow).__VELLORIN_TEST__.overlay.state;
    return {
      shapes: s.activeShapes,
      pages: s.pageList.map((page) => ({ id: page.id, shapes: page.shapes })),
      editing: s.editorAt !== null,
    };
  });

const editor = (p: Pages) =>
  p.overlay.evaluate(() => {
    const el = document.getElementById('textinput')!;
    return { hidden: el.hidden, text: el.innerText, focused: document.activeElement === el };
  });

async function click(page: Page, x: number, y: number): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
}

/**
 * The number of pixels with any ink inside a rectangle (CSS px at ratio 1), on the canvas or on
 * the one under it that shows the committed shapes.
 */
const inked = (page: Page, x: number, y: number, w: number, h: number) =>
  page.evaluate(
    ([x, y, w, h]) => {
      const layers = ['underlay', 'canvas'].map((id) => {
        const c = document.getElementById(id) as HTMLCanvasElement;
        return c.getContext('2d')!.getImageData(x!, y!, w!, h!).data;
      });
      let n = 0;
      for (let i = 3; i < layers[0]!.length; i += 4) if (layers.some((d) => d[i]! > 0)) n++;
      return n;
    },
    [x, y, w, h],
  );

describe('text tool', () => {
  it('types lines with Enter and commits them on Escape, trailing empty lines dropped', () =>
    withPages('text', async (p) => {
      await click(p.overlay, 300, 200);
      expect(await editor(p)).toEqual({ hidden: false, text: '', focused: true });
      await p.overlay.keyboard.type('Hello');
      await p.overlay.keyboard.press('Enter');
      await p.overlay.keyboard.press('Enter');
      await p.overlay.keyboard.type('World  ');
      await p.overlay.keyboard.press('Enter');
      await p.overlay.keyboard.press('Enter');
      await p.overlay.keyboard.press('Escape');
      const s = await engineState(p);
      expect(s.shapes.map((t) => [t.at, t.lines])).toEqual([[{ x: 300, y: 200 }, ['Hello', '', 'World  ']]]);
      expect(s.editing).toBe(false);
      expect(await editor(p)).toMatchObject({ hidden: true, text: '' });
      // The painted text shows where the editor was.
      expect(await inked(p.overlay, 300, 200, 80, 20)).toBeGreaterThan(0);
    }));

  it('keeps Ctrl+Z in the editor, while the toolbar\'s undo still undoes', () =>
    withPages('pen', async (p) => {
      await p.overlay.mouse.move(100, 500);
      await p.overlay.mouse.down();
      await p.overlay.mouse.move(200, 500);
      await p.overlay.mouse.up();
      await send(p, 'vellorin://tool', 'text');
      await until(p, (s) => s.currentTool === 'text');
      await click(p.overlay, 300, 200);
      await p.overlay.keyboard.type('abc');
      await p.overlay.keyboard.press('Control+z');
      let s = await engineState(p);
      expect([s.shapes.length, s.editing]).toEqual([1, true]);
      expect((await editor(p)).focused).toBe(true);
      await send(p, 'vellorin://undo');
      await until(p, (s) => s.activeShapes.length === 0);
      s = await engineState(p);
      expect(s.editing).toBe(true);
      await p.overlay.keyboard.type('d');
      await p.overlay.keyboard.press('Escape');
      s = await engineState(p);
      expect(s.shapes).toHaveLength(1);
      expect(s.shapes[0]!.lines![0]).toMatch(/d$/);
    }));

  it('grabs a text 4 px beside its box and opens a new editor 5 px beside it; a double click re-edits', () =>
    withPages('text', async (p) => {
      await click(p.overlay, 300, 200);
      await p.overlay.keyboard.type('move me');
      await p.overlay.keyboard.press('Escape');
      // 4 px left of the box: the text is dragged by (20, 30).
      await p.overlay.mouse.move(296, 210);
      await p.overlay.mouse.down();
      await p.overlay.mouse.move(306, 220);
      await p.overlay.mouse.move(316, 240);
      await p.overlay.mouse.up();
      let s = await engineState(p);
      expect(s.shapes.map((t) => t.at)).toEqual([{ x: 320, y: 230 }]);
      expect(s.editing).toBe(false);
      // 5 px left of it: a new editor, and nothing moves.
      await click(p.overlay, 315, 240);
      s = await engineState(p);
      expect([s.editing, s.shapes[0]!.at]).toEqual([true, { x: 320, y: 230 }]);
      await p.overlay.keyboard.press('Escape');

      await p.overlay.mouse.dblclick(340, 240);
      expect(await editor(p)).toEqual({ hidden: false, text: 'move me', focused: true });
      expect((await engineState(p)).shapes).toEqual([]);
      await p.overlay.keyboard.press('End');
      await p.overlay.keyboard.type('!');
      await p.overlay.keyboard.press('Escape');
      s = await engineState(p);
      expect(s.shapes.map((t) => [t.at, t.lines])).toEqual([[{ x: 320, y: 230 }, ['move me!']]]);
    }));

  it('commits an open editor into the worksheet it was opened on when another is added', () =>
    withPages('text', async (p) => {
      await click(p.overlay, 300, 200);
      await p.overlay.keyboard.type('first sheet');
      await send(p, 'vellorin://page-add');
      await until(p, (s) => s.activePage === 1);
      const s = await engineState(p);
      expect(s.editing).toBe(false);
      expect(s.shapes).toEqual([]);
      expect(s.pages.map((page) => [page.id, page.shapes.map((t) => t.lines)])).toEqual([
        ['p1', [['first sheet']]],
        ['p2', []],
      ]);
      expect((await editor(p)).hidden).toBe(true);
    }));

  it('paints the committed text where the editor showed it, underline included', () =>
    withPages('text', async (p) => {
      await send(p, 'vellorin://color', '#000000');
      await send(p, 'vellorin://width', 8);
      await send(p, 'vellorin://text-style', { bold: false, italic: false, underline: true });
      await until(p, (s) => s.lineWidth === 8 && (s.newTextStyle as { underline: boolean }).underline);
      await click(p.overlay, 200, 150);
      await p.overlay.keyboard.type('Hgxy');
      await p.overlay.keyboard.press('Enter');
      await p.overlay.keyboard.type('Aj');
      const clip = { x: 180, y: 130, width: 200, height: 140 };
      const bbox = async () => {
        const png = await p.overlay.screenshot({ clip, caret: 'hide' });
        return p.overlay.evaluate(async (b64) => {
          const img = new Image();
          img.src = `data:image/png;base64,${b64}`;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.width;
          c.height = img.height;
          const ctx = c.getContext('2d')!;
          ctx.drawImage(img, 0, 0);
          const d = ctx.getImageData(0, 0, c.width, c.height).data;
          let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
          const rows: number[] = [];
          for (let y = 0; y < c.height; y++) {
            let n = 0;
            for (let x = 0; x < c.width; x++) {
              const i = (y * c.width + x) * 4;
              if (d[i]! + d[i + 1]! + d[i + 2]! < 3 * 128) {
                n++;
                x0 = Math.min(x0, x);
                x1 = Math.max(x1, x);
                y0 = Math.min(y0, y);
                y1 = Math.max(y1, y);
              }
            }
            rows.push(n);
          }
          // The underlines are the rows with the most ink.
          const full = rows.map((n, y) => [n, y] as const).sort((a, b) => b[0] - a[0]).slice(0, 2).map((r) => r[1]).sort((a, b) => a - b);
          return { x0, y0, x1, y1, underlines: full };
        }, png.toString('base64'));
      };
      const inEditor = await bbox();
      await p.overlay.keyboard.press('Escape');
      await until(p, (s) => s.activeShapes.length === 1);
      const onCanvas = await bbox();
      expect(inEditor.x1).toBeGreaterThan(inEditor.x0);
      for (const key of ['x0', 'y0', 'x1', 'y1'] as const) {
        expect(Math.abs(onCanvas[key] - inEditor[key]), key).toBeLessThanOrEqual(1);
      }
      for (let i = 0; i < 2; i++) {
        expect(Math.abs(onCanvas.underlines[i]! - inEditor.underlines[i]!)).toBeLessThanOrEqual(1);
      }
    }));
});

describe('triangle tool', () => {
  it('relabels every triangle when the toolbar turns the angles on', () =>
    withPages('triangle', async (p) => {
      await send(p, 'vellorin://tri-angles', false);
      await until(p, (s) => s.showTriAngles === false);
      for (const x of [100, 500]) {
        await click(p.overlay, x, 100);
        await click(p.overlay, x + 300, 100);
        await click(p.overlay, x, 400);
      }
      expect((await engineState(p)).shapes.map((t) => t.kind)).toEqual(['triangle', 'triangle']);
      // The inside of each triangle, away from its sides: only labels can ink it.
      const inside = async () => [await inked(p.overlay, 110, 110, 120, 120), await inked(p.overlay, 510, 110, 120, 120)];
      expect(await inside()).toEqual([0, 0]);
      await send(p, 'vellorin://tri-angles', true);
      await until(p, (s) => s.showTriAngles === true);
      const labelled = await inside();
      expect(labelled[0]).toBeGreaterThan(20);
      expect(labelled[1]).toBe(labelled[0]);
    }));
});

describe('cardinal axis tool', () => {
  it('draws a pair through the dial centre toward the end of each drag, and forgets the centre on reset', () =>
    withPages('axis', async (p) => {
      const drag = async (from: [number, number], to: [number, number]) => {
        await p.overlay.mouse.move(...from);
        await p.overlay.mouse.down();
        await p.overlay.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
        await p.overlay.mouse.move(...to);
        await p.overlay.mouse.up();
      };
      await drag([400, 400], [500, 400]);
      // A drag that starts away from the centre still turns round it.
      await drag([700, 100], [470, 330]);
      const s = await engineState(p);
      expect(s.shapes.map((a) => (a as unknown as { center: unknown }).center)).toEqual([
        { x: 400, y: 400 },
        { x: 400, y: 400 },
      ]);
      // Both diameters of the first pair: out to 100 px on each side of the centre.
      expect(await inked(p.overlay, 302, 399, 3, 3)).toBeGreaterThan(0);
      expect(await inked(p.overlay, 399, 497, 3, 3)).toBeGreaterThan(0);
      expect(await inked(p.overlay, 290, 380, 3, 3)).toBe(0);
      await send(p, 'vellorin://axis-reset');
      await until(p, (s) => s.activeAxisCenter === null);
      await drag([100, 600], [150, 600]);
      const after = await engineState(p);
      expect(after.shapes).toHaveLength(3);
      expect((after.shapes[2] as unknown as { center: unknown }).center).toEqual({ x: 100, y: 600 });
    }));
});
