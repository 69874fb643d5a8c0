// The pages' modules import one another without a circle, and the overlay's modules keep their
// layers: each folder of src/overlay/ imports only from its own layer and those below it, and
// a feature reaches another feature only through what the state declares.

import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import madge from 'madge';
import { beforeAll, describe, expect, it } from 'vitest';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../../src');

/** The overlay's layers from the bottom up; a module outside these folders is the page's wiring. */
const layers = ['state', 'shape', 'picture', 'engine', 'features'] as const;

function layerOf(file: string): number {
  const m = /^overlay\/([^/]+)\//.exec(file);
  const i = m ? layers.indexOf(m[1] as (typeof layers)[number]) : -1;
  return i >= 0 ? i : layers.length;
}

/** A feature is one module of features/ or one folder in it. */
function featureOf(file: string): string | null {
  const m = /^overlay\/features\/([^/]+?)(?:\.ts)?(?:\/|$)/.exec(file);
  return m ? m[1]! : null;
}


describe('the imports of the pages', () => {
  let graph: Record<string, string[]>;
  let circles: string[][];
  beforeAll(async () => {
    const result = await madge(src, { fileExtensions: ['ts'] });
    graph = result.obj();
    circles = result.circular();
  }, 180_000);

  it('form no circle', () => {
    expect(Object.keys(graph)).toContain('overlay/state/overlay.ts');
    expect(circles).toEqual([]);
  });

  it('of the overlay go down its layers only, and a feature imports no other feature', () => {
    const wrong: string[] = [];
    for (const [file, deps] of Object.entries(graph)) {
      if (!file.startsWith('overlay/')) continue;
      for (const dep of deps) {
        if (!dep.startsWith('overlay/')) continue;
        const edge = `${file} > ${dep}`;
        if (layerOf(dep) > layerOf(file)) wrong.push(edge);
        const a = featureOf(file);
        const b = featureOf(dep);
        if (a && b && a !== b) wrong.push(edge);
      }
    }
    expect(wrong).toEqual([]);
  });
});
