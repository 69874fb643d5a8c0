import { defineConfig } from 'vitest/config';

// Unit tests of the pages: everything under test/ except the browser tests (test/browser/,
// run by `npm run test:browser` with vitest.browser.config.ts). DOM tests run in happy-dom;
// a file that needs plain Node says so with a `// @vitest-environment node` comment.
export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    exclude: ['test/browser/**', '**/node_modules/**'],
    environment: 'happy-dom',
    restoreMocks: true,
    unstubGlobals: true,
    // The suite also runs beside the desktop tests on a busy machine.
    testTimeout: 30000,
  },
});
