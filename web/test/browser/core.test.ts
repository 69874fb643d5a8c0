import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, startServer, webDir, type PreviewBrowser, type StaticServer } from './harness';

// The interface core in a real engine: a small page, built for this test, that links the one
// stylesheet and puts the core modules at window.core.

const work = mkdtempSync(join(tmpdir(), 'vellorin-core-'));
const out = join(work, 'dist');
let server: StaticServer;
let browser: PreviewBrowser;

function src(path: string): string {
  return relative(work, resolve(webDir, 'src', path)).split('\\').join('/');
}

beforeAll(async () => {
  writeFileSync(
    join(work, 'index.html'),
    '<!doctype html><html><head><meta charset="UTF-8"><script type="module" src="./main.ts"></script></head>' +
      '<body></body></html>',
  );
  writeFileSync(
    join(work, 'main.ts'),
    `import './${src('style.css')}';
import * as settings from './${src('bus/settings.ts')}';
import * as theme from './${src('bus/theme.ts')}';
import * as icons from './${src('tool-icons/icons.ts')}';
(window as any).core = { ...settings, ...theme, ...icons };
`,
  );
  await build({ root: work, configFile: false, logLevel: 'silent', base: './', build: { outDir: out, emptyOutDir: true } });
  server = await startServer(out);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function open(): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => 'core' in window);
  return page;
}

type Core = typeof import('../../src/bus/settings') &
  typeof import('../../src/bus/theme') &
  typeof import('../../src/tool-icons/icons');
const core = (page: Page) => <T>(fn: (c: Core) => T) =>
  page.evaluate(`(${fn.toString()})(window.core)`) as Promise<Awaited<T>>;

describe('interface core in the browser', () => {
  it('keeps the settings across a reload', async () => {
    const page = await open();
    await core(page)((c) => {
      localStorage.clear();
      const s = c.loadSettings();
      s.theme = 'dark';
      s.lang = 'fr';
      s.magRadius = 200;
      (s as Record<string, unknown>).later = { kept: true };
      c.saveSettings(s);
    });
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => 'core' in window);
    expect(await core(page)((c) => c.loadSettings())).toEqual({
      orientation: 'vertical',
      buttonSize: 'md',
      theme: 'dark',
      triAngles: true,
      shotDir: '',
      lang: 'fr',
      magRadius: 200,
      later: { kept: true },
    });
    await page.close();
  });

  it('switches the custom properties with theme-light, the derived shadow included', async () => {
    const page = await open();
    const read = () =>
      core(page)(() => {
        const style = getComputedStyle(document.documentElement);
        const prop = (name: string) => style.getPropertyValue(name).trim();
        // The shadow as an element draws it: --panel-shadow is made of --drop and --hairline.
        const probe = document.body.appendChild(document.createElement('div'));
        probe.style.boxShadow = 'var(--panel-shadow)';
        const panelShadow = getComputedStyle(probe).boxShadow;
        probe.remove();
        return { surface: prop('--surface'), accentSoft: prop('--accent-soft'), accent: prop('--accent'), panelShadow };
      });
    const dark = await read();
    await core(page)((c) => c.applyTheme('light'));
    const light = await read();
    await core(page)((c) => c.applyTheme('Light'));
    const again = await read();

    expect(dark).toMatchObject({ surface: '#18181e', accentSoft: '#9fe0ff', accent: '#0a84ff' });
    expect(light).toMatchObject({ surface: '#f7f7fa', accentSoft: '#0a6bcc', accent: '#0a84ff' });
    expect(dark.panelShadow).toContain('rgba(0, 0, 0, 0.65)');
    expect(light.panelShadow).toContain('rgba(0, 0, 0, 0.28)');
    expect(light.panelShadow).toContain('rgba(0, 0, 0, 0.1)');
    expect(again).toEqual(dark);
    await page.close();
  });

  it('draws the highlighter in a button with its three openings open', async () => {
    const page = await open();
    const box = await core(page)((c) => {
      document.body.style.background = '#fff';
      const button = document.createElement('button');
      button.style.cssText = 'position:absolute;left:0;top:0;width:300px;height:300px;padding:0;border:0;background:#fff;color:#000';
      document.body.append(button);
      c.setButtonIcon(button, c.toolIcons.highlighter);
      const r = button.querySelector('svg')!.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    expect(box.width).toBeCloseTo(240, 0);

    const png = await page.screenshot({ clip: box });
    // Points on the 24 x 24 grid: inside each opening, and on the marker's body.
    const openings = [
      [15.5, 9.3], // the long window of the body
      [10.1, 14.6], // the band below it
      [7.3, 17.2], // the neck above the tip
    ];
    const body = [
      [18.4, 4.6], // between the outline and the window
      [6.2, 15.2], // between the band and the neck
    ];
    const grey = await page.evaluate(
      async ({ data, points, size }) => {
        const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(bitmap, 0, 0);
        const scale = bitmap.width / size;
        return points.map(([x, y]) => {
          const [r, g, b] = ctx.getImageData(Math.round(x * scale * (size / 24)), Math.round(y * scale * (size / 24)), 1, 1).data;
          return Math.round((r + g + b) / 3);
        });
      },
      { data: png.toString('base64'), points: [...openings, ...body], size: box.width },
    );
    expect(grey.slice(0, 3).every((v) => v > 230), `openings: ${grey}`).toBe(true);
    expect(grey.slice(3).every((v) => v < 25), `body: ${grey}`).toBe(true);
    await page.close();
  });
});
