#!/usr/bin/env node
// Figures of the overlay's drawing cost: the median time of one pointer move while a stroke is
// drawn, and of one commit (the release), with 100, 1,000 and 10,000 committed shapes below,
// through the layers and through a plain full repaint of every record.
//
// The built overlay page (web/dist) runs in headless Chromium; the figures are taken inside the
// page with its own clock. Each timed step ends with a one-pixel read of the canvas, which makes
// the browser finish painting before the clock is read.
//
//   node bench/overlay/run.mjs [--no-build] [--sizes 100,1000,10000]
//
// With --scenario it runs instead the drawing scenario of scenario.js at 1920 x 1080 and prints
// its results as JSON (engine.py prints them beside the real program's):
//
//   node bench/overlay/run.mjs --scenario [--sizes 100,1000,10000] [--seconds 10] [--mix pen|all]

import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(here, '..', '..', 'web');
const distDir = join(webDir, 'dist');
const require = createRequire(join(webDir, 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const sizesArg = args.indexOf('--sizes');
const sizes = sizesArg >= 0 ? args[sizesArg + 1].split(',').map(Number) : [100, 1000, 10000];
const secondsArg = args.indexOf('--seconds');
const seconds = secondsArg >= 0 ? Number(args[secondsArg + 1]) : 10;
const scenario = args.includes('--scenario');
const mixArg = args.indexOf('--mix');
const mix = mixArg >= 0 ? args[mixArg + 1] : 'pen';

if (!args.includes('--no-build') || !existsSync(join(distDir, 'index.html'))) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], { cwd: webDir, stdio: scenario ? 'ignore' : 'inherit' });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  let path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
  if (path.endsWith('/')) path += 'index.html';
  const file = normalize(join(distDir, path));
  if (!file.startsWith(distDir + sep) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

/** Runs in the page: fills the worksheet with n strokes and times moves and commits. */
function measure({ n, cached, moves, commits }) {
  const o = window.__VELLORIN_TEST__.overlay;
  const canvas = document.getElementById('canvas');
  const ctx = canvas.getContext('2d');
  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const W = innerWidth;
  const H = innerHeight;
  const shapes = [];
  for (let i = 0; i < n; i++) {
    let x = rand() * W;
    let y = rand() * H;
    const points = new Float64Array(32); // packed as the overlay keeps them: x0, y0, x1, y1, ...
    for (let k = 0; k < 16; k++) {
      points[2 * k] = x;
      points[2 * k + 1] = y;
      x += (rand() - 0.5) * 30;
      y += (rand() - 0.5) * 30;
    }
    shapes.push(
      Object.freeze({
        kind: 'path',
        highlight: i % 7 === 0,
        color: ['#ff3b30', '#0a84ff', '#34c759', '#ffcc00'][i % 4],
        width: 2 + (i % 7),
        bornAt: 0,
        life: 0,
        points,
      }),
    );
  }
  o.cacheEnabled = cached;
  o.state.activeShapes = shapes;
  o.state.undoStack.length = 0;
  o.state.redoStack.length = 0;
  window.dispatchEvent(new Event('resize'));
  ctx.getImageData(0, 0, 1, 1);

  const fire = (type, x, y) =>
    canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true }));
  const under = document.getElementById('underlay')?.getContext('2d');
  const settle = () => {
    ctx.getImageData(0, 0, 1, 1);
    under?.getImageData(0, 0, 1, 1);
  };
  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };

  // Moves of one stroke in progress, timed in batches of five (the page clock ticks in 0.1 ms).
  const moveTimes = [];
  const batch = 5;
  fire('pointerdown', 100, 100);
  for (let i = 0; i < moves; i += batch) {
    const t0 = performance.now();
    for (let k = i; k < i + batch; k++) {
      fire('pointermove', 100 + k * 2, 100 + ((k * 7) % 300));
      settle();
    }
    moveTimes.push((performance.now() - t0) / batch);
  }
  fire('pointerup', 100, 100);
  settle();

  // Commits: a short stroke each, the release timed.
  const commitTimes = [];
  for (let i = 0; i < commits; i++) {
    const x = 200 + ((i * 13) % 800);
    fire('pointerdown', x, 300);
    for (let k = 1; k <= 4; k++) fire('pointermove', x + k * 5, 300 + k * 3);
    settle();
    const t0 = performance.now();
    fire('pointerup', x + 20, 312);
    settle();
    commitTimes.push(performance.now() - t0);
  }
  return { move: median(moveTimes), commit: median(commitTimes), shapes: o.state.activeShapes.length };
}

/** The scenario of scenario.js, step by step; the results as the real program's driver keeps them. */
async function runScenario() {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__VELLORIN_TEST__ = {};
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.started === '1');
  // The overlay starts letting the mouse through: switch drawing on, as the toolbar's pen does
  // (another channel object of the same name hears what this one posts).
  await page.evaluate(() => new BroadcastChannel('vellorin').postMessage({ name: 'vellorin://toggle-draw', payload: null }));
  await page.waitForFunction(() => !document.body.classList.contains('pass'));
  await page.evaluate(readFileSync(join(here, 'scenario.js'), 'utf8'));
  const results = [];
  const plan = await page.evaluate(([s, n, m]) => window.__bench.plan(s, n, m), [sizes, seconds, mix]);
  for (const [name, ...rest] of plan) {
    if (name === 'memory') continue;
    const value = await page.evaluate(([name, rest]) => window.__bench[name](...rest), [name, rest]);
    results.push([name, ...rest, value]);
  }
  await context.close();
  return results;
}

if (scenario) {
  try {
    console.log(JSON.stringify(await runScenario()));
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(0);
}

const rows = [];
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__VELLORIN_TEST__ = {};
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.addStyleTag({ content: '#canvas{position:fixed;inset:0}' });
  for (const n of sizes) {
    const row = { n };
    for (const cached of [true, false]) {
      const heavy = !cached && n >= 10000;
      const r = await page.evaluate(measure, { n, cached, moves: heavy ? 15 : 200, commits: heavy ? 9 : 40 });
      row[cached ? 'cached' : 'plain'] = r;
    }
    rows.push(row);
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
}

const ms = (v) => `${v.toFixed(v < 10 ? 2 : 1)} ms`.padStart(10);
console.log('Overlay drawing cost, headless Chromium, 1280 x 800 at pixel ratio 1 (medians; page clock 0.1 ms)');
console.log('');
console.log('| committed shapes | move, layers | move, full repaint | commit, layers | commit, full repaint |');
console.log('|---:|---:|---:|---:|---:|');
for (const r of rows) {
  console.log(
    `| ${String(r.n).padStart(6)} | ${ms(r.cached.move)} | ${ms(r.plain.move)} | ${ms(r.cached.commit)} | ${ms(r.plain.commit)} |`,
  );
}
