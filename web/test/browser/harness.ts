// Browser-preview test harness: the built pages (dist/) served by a static server on
// 127.0.0.1 and opened in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core). Without the shell's bridge the pages run as a browser preview: events go
// over the `vellorin` BroadcastChannel between the open pages and commands resolve with nothing.
//
// Use from a test under test/browser/ (run them with `npm run test:browser`, which builds dist/
// first; vitest.browser.config.ts gives them a node environment and long timeouts):
//
//   import { afterAll, beforeAll, expect, it } from 'vitest';
//   import { openPreview, type Preview } from './harness';
//
//   let preview: Preview;
//   beforeAll(async () => { preview = await openPreview(); });
//   afterAll(() => preview?.close());
//
//   it('...', async () => {
//     const toolbar = await preview.open('toolbar.html');   // a Playwright Page
//     const overlay = await preview.open('index.html');
//     await overlay.evaluate(() => document.body.classList.contains('mock'));
//     expect(preview.errors).toEqual([]);                  // page errors and console errors
//   });
//
// Everything runs in one browser context, so the pages share one origin, localStorage and the
// channel; use `preview.newContext()` for pages that must not see each other. `exposeBus(page)`
// puts the page's bus module (its exports) at `window.bus` for later `page.evaluate` calls (see
// preview.test.ts). Write any `import()` inside page code as a string: the test runner rewrites
// dynamic imports in functions that it compiles.
// To test a page with a fake host bridge, pass `initScript` (run before any page script), e.g.
// one that defines `window.__VELLORIN_SHELL__`. `startServer` and `launchBrowser` can also be
// used on their own. Nothing is fetched from outside the machine; each launch gets a fresh
// profile folder of its own, removed on close.

import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { chromium, type Browser as PlaywrightBrowser, type BrowserContext, type Page } from 'playwright-core';

export const webDir = resolve(__dirname, '..', '..');
export const distDir = join(webDir, 'dist');
export const chromiumPath = '/usr/bin/chromium';

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

export interface StaticServer {
  /** Base address with a trailing slash, e.g. http://127.0.0.1:41234/ */
  url: string;
  close(): Promise<void>;
}

/** Serves root (default: dist/) on 127.0.0.1 at a free port. Only files inside root are served. */
export async function startServer(root = distDir): Promise<StaticServer> {
  const base = resolve(root);
  if (!existsSync(join(base, 'index.html'))) {
    throw new Error(`${base} holds no built pages: run \`npm run build\` in web/ first`);
  }
  const server: Server = createServer((req, res) => {
    let path: string;
    try {
      path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path === '/favicon.ico') {
      res.writeHead(204).end(); // the pages have none; keep the browser's request from failing
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(base, path));
    if (!file.startsWith(base + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    res.writeHead(200, {
      'content-type': contentTypes[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => ok());
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export interface PreviewBrowser {
  browser: PlaywrightBrowser;
  /** A context made at launch; the preview opens its pages in it. */
  context: BrowserContext;
  close(): Promise<void>;
}

/** Starts headless Chromium; Playwright gives it a fresh profile folder of its own. */
export async function launchBrowser(): Promise<PreviewBrowser> {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing (apt-get install chromium)`);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    return { browser, context, close: () => browser.close().catch(() => {}) };
  } catch (e) {
    await browser.close().catch(() => {});
    throw e;
  }
}

export interface OpenOptions {
  /** Script run in the page before any of its own scripts. */
  initScript?: string | (() => void);
  /** Context to open the page in (default: the preview's main one). */
  context?: BrowserContext;
  /** Runs on the new page before it loads (e.g. `(page) => page.clock.install()`). */
  beforeLoad?: (page: Page) => Promise<void>;
}

export interface Preview {
  server: StaticServer;
  browser: PreviewBrowser;
  /** Page errors and console errors of every page opened so far, as "<page>: <text>". */
  errors: string[];
  /** Opens a page of dist/ ("index.html", "toolbar.html", maybe with a query) and waits for its load. */
  open(path: string, options?: OpenOptions): Promise<Page>;
  /** A further browser context of its own (other storage, no shared channel). */
  newContext(): Promise<BrowserContext>;
  close(): Promise<void>;
}

/**
 * Imports the page's bus module (the file its preload link names) and keeps its exports in
 * `window[name]`, so that later `page.evaluate` calls can use them.
 */
export async function exposeBus(page: Page, name = 'bus'): Promise<void> {
  // A string, so that the test runner leaves the dynamic import alone.
  await page.evaluate(`(async () => {
    const link = document.querySelector('link[rel=modulepreload][href*="/bus-"]');
    if (!link) throw new Error('the page preloads no bus module');
    window[${JSON.stringify(name)}] = await import(link.href);
  })()`);
}

export async function openPreview(root = distDir): Promise<Preview> {
  const server = await startServer(root);
  let browser: PreviewBrowser;
  try {
    browser = await launchBrowser();
  } catch (e) {
    await server.close();
    throw e;
  }
  const errors: string[] = [];
  const extra: BrowserContext[] = [];
  return {
    server,
    browser,
    errors,
    async open(path, options = {}) {
      const page = await (options.context ?? browser.context).newPage();
      page.on('pageerror', (e) => errors.push(`${path}: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() !== 'error') return;
        const where = m.location().url;
        errors.push(`${path}: ${m.text()}${where ? ` (${where})` : ''}`);
      });
      if (options.beforeLoad) await options.beforeLoad(page);
      if (options.initScript) await page.addInitScript(options.initScript);
      await page.goto(new URL(path, server.url).href, { waitUntil: 'load' });
      return page;
    },
    async newContext() {
      const context = await browser.browser.newContext({ viewport: { width: 1280, height: 800 } });
      extra.push(context);
      return context;
    },
    async close() {
      for (const c of extra) await c.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
}
