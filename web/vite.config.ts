import { dirname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// Multi-page build of the two pages. The host embeds exactly what lands in dist/, so the chunk
// layout is fixed: one chunk per shared module, each file name carrying a content hash.
//   assets/index-*.js, assets/toolbar-*.js   the page entries
//   assets/bus-*.js + assets/bus-*.css       src/bus/** and the one stylesheet (src/style.css) it imports
//   assets/tool-icons-*.js                   src/tool-icons/**
//   assets/core-*.js, event-*.js, window-*.js  the shell's script modules (src/shell/)
// Code that both pages share must live in src/bus/ or src/tool-icons/: anything else shared
// would become an extra chunk, which test/build/check-dist.mjs (run by `npm run build`) refuses.

const root = dirname(fileURLToPath(import.meta.url));
const src = resolve(root, 'src') + sep;
const inDir = (id: string, dir: string): boolean => id.startsWith(src + dir + sep);
const isFile = (id: string, file: string): boolean => id === src + file;

function chunkOf(id: string): string | null {
  if (isFile(id, `shell${sep}core.ts`)) return 'core';
  if (isFile(id, `shell${sep}event.ts`)) return 'event';
  if (isFile(id, `shell${sep}window.ts`)) return 'window';
  if (inDir(id, 'bus')) return 'bus';
  if (isFile(id, 'style.css')) return 'bus'; // the one stylesheet, imported by the bus
  if (inDir(id, 'tool-icons')) return 'tool-icons';
  // Vite's dynamic-import preload helper is shared by every page: keep it with the bus
  // instead of letting it become a chunk of its own.
  if (id.includes('vite/preload-helper') || id.includes('rolldown/runtime')) return 'bus';
  return null;
}

export default defineConfig({
  root,
  base: './',
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    reportCompressedSize: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        index: resolve(root, 'index.html'),
        toolbar: resolve(root, 'toolbar.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // Chunks export under their own names (emitEvent, listenEvent, ...), so that a browser
        // test can import a page's bus chunk and use it.
        minifyInternalExports: false,
        codeSplitting: {
          groups: [{ debugName: 'pages', name: (id: string) => chunkOf(id) }],
        },
      },
    },
  },
});
