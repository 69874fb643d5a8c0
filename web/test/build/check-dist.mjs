// Checks a built page folder: exactly the ten files the host embeds, each script and the
// stylesheet named with a content tag, and every reference between them resolving.
// CLI: node test/build/check-dist.mjs [dir]   (default: dist next to package.json)

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, posix, relative, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const TAG = '[A-Za-z0-9_-]{8}';
const EXPECTED = [
  ['index.html', /^index\.html$/],
  ['toolbar.html', /^toolbar\.html$/],
  ['index script', new RegExp(`^assets/index-${TAG}\\.js$`)],
  ['toolbar script', new RegExp(`^assets/toolbar-${TAG}\\.js$`)],
  ['bus script', new RegExp(`^assets/bus-${TAG}\\.js$`)],
  ['tool-icons script', new RegExp(`^assets/tool-icons-${TAG}\\.js$`)],
  ['stylesheet', new RegExp(`^assets/bus-${TAG}\\.css$`)],
  ['core script', new RegExp(`^assets/core-${TAG}\\.js$`)],
  ['event script', new RegExp(`^assets/event-${TAG}\\.js$`)],
  ['window script', new RegExp(`^assets/window-${TAG}\\.js$`)],
];

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = join(d, name);
      if (statSync(full).isDirectory()) walk(full);
      else out.push(relative(dir, full).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

/** Returns the files by role and the list of problems (empty when the folder is right). */
export function checkDist(dir) {
  const problems = [];
  let files;
  try {
    files = listFiles(dir);
  } catch (e) {
    return { files: {}, problems: [`cannot read ${dir}: ${e.message}`] };
  }
  const byRole = {};
  const claimed = new Set();
  for (const [role, pattern] of EXPECTED) {
    const hits = files.filter((f) => pattern.test(f));
    if (hits.length !== 1) problems.push(`${role}: expected one file, found ${hits.length} (${hits.join(', ')})`);
    if (hits[0]) byRole[role] = hits[0];
    hits.forEach((f) => claimed.add(f));
  }
  for (const f of files) if (!claimed.has(f)) problems.push(`unexpected file ${f}`);
  if (problems.length) return { files: byRole, problems };

  const read = (f) => readFileSync(join(dir, f), 'utf8');
  const pages = { 'index.html': 'index script', 'toolbar.html': 'toolbar script' };
  for (const [page, entryRole] of Object.entries(pages)) {
    const html = read(page);
    const ref = (f) => `"./${f}"`;
    if (!new RegExp(`<script type="module"[^>]*src=${ref(byRole[entryRole])}`).test(html))
      problems.push(`${page} does not load ${byRole[entryRole]} as a module`);
    for (const role of ['bus script', 'tool-icons script'])
      if (!new RegExp(`<link rel="modulepreload"[^>]*href=${ref(byRole[role])}`).test(html))
        problems.push(`${page} does not preload ${byRole[role]}`);
    if (!new RegExp(`<link rel="stylesheet"[^>]*href=${ref(byRole.stylesheet)}`).test(html))
      problems.push(`${page} does not link ${byRole.stylesheet}`);
    const scripts = html.match(/<script\b[^>]*>/g) ?? [];
    if (scripts.length !== 1) problems.push(`${page} has ${scripts.length} script elements, expected 1`);
    if (/<script\b[^>]*>\s*[^<\s]/.test(html)) problems.push(`${page} has an inline script`);
  }
  for (const f of files.filter((f) => f.endsWith('.js') || f.endsWith('.css'))) {
    const text = read(f);
    if (/sourceMappingURL/.test(text)) problems.push(`${f} names a source map`);
    // Imports between scripts are relative: "./name-tag.js".
    for (const m of text.matchAll(/["'`](\.\/[^"'`]+\.js)["'`]/g)) {
      const target = posix.join(posix.dirname(f), m[1]);
      if (!files.includes(target)) problems.push(`${f} refers to missing ${m[1]}`);
    }
  }
  return { files: byRole, problems };
}

if (process.argv[1] && pathToFileURL(resolve(process.argv[1])).href === import.meta.url) {
  const here = dirname(fileURLToPath(import.meta.url));
  const dir = resolve(process.argv[2] ?? join(here, '..', '..', 'dist'));
  const { problems } = checkDist(dir);
  if (problems.length) {
    console.error(`page build check failed for ${dir}:\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`page build check: ${dir} holds the ten page files`);
}
