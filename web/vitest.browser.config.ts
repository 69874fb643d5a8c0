import { defineConfig } from 'vitest/config';

// Browser-preview tests: the built pages (dist/) in headless Chromium over a local static
// server; see test/browser/harness.ts. `npm run test:browser` builds dist/ first.
export default defineConfig({
  test: {
    include: ['test/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
  },
});
