// @vitest-environment node
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { checkDist } from './check-dist.mjs';

// Builds the pages into a folder of its own with the project's Vite config and checks the
// file set the host embeds.
const web = resolve(__dirname, '..', '..');
let out = '';

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'vellorin-dist-'));
  await build({
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir: out, emptyOutDir: true },
  });
}, 60_000);

afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

describe('page build', () => {
  it('gives exactly the ten files, tagged, with every reference resolving', () => {
    const { files, problems } = checkDist(out);
    expect(problems).toEqual([]);
    expect(Object.keys(files)).toHaveLength(10);
  });

  it('loads the shell modules lazily and keeps them out of the pages', () => {
    const { files } = checkDist(out);
    const text = (role: string) => readFileSync(join(out, files[role]!), 'utf8');
    for (const page of ['index.html', 'toolbar.html']) {
      for (const role of ['core script', 'event script', 'window script'])
        expect(text(page)).not.toContain(files[role]!.slice('assets/'.length));
    }
    // The toolbar reaches the window module only through a dynamic import.
    const toolbar = text('toolbar script');
    const windowFile = files['window script']!.slice('assets/'.length);
    expect(toolbar).toMatch(new RegExp(`import\\(\`\\./${windowFile.replace(/[.-]/g, '\\$&')}\``));
    expect(toolbar).not.toMatch(new RegExp(`^import[^;]*${windowFile.replace(/[.-]/g, '\\$&')}`, 'm'));
    // The window module builds on the event and command modules.
    expect(text('window script')).toContain(files['event script']!.slice('assets/'.length));
    expect(text('event script')).toContain(files['core script']!.slice('assets/'.length));
  });

  it('gives the same tags for the same sources', async () => {
    const again = mkdtempSync(join(tmpdir(), 'vellorin-dist-'));
    try {
      await build({ configFile: join(web, 'vite.config.ts'), logLevel: 'silent', build: { outDir: again, emptyOutDir: true } });
      expect(checkDist(again).files).toEqual(checkDist(out).files);
    } finally {
      rmSync(again, { recursive: true, force: true });
    }
  }, 60_000);
});
