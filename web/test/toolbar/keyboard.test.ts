import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The toolbar's keyboard: the host hears of the first holder and of the last one letting go.

const calls: Array<[string, unknown]> = [];
let K: typeof import('../../src/toolbar/keyboard');

beforeEach(async () => {
  calls.length = 0;
  vi.resetModules();
  vi.doMock('../../src/bus/index', async (original) => ({
    ...(await original<typeof import('../../src/bus/index')>()),
    inShell: true,
    invokeCommand: async (command: string, args?: unknown) => void calls.push([command, args]),
  }));
  K = await import('../../src/toolbar/keyboard');
});

afterEach(() => {
  vi.doUnmock('../../src/bus/index');
});

describe('wantKeyboard', () => {
  it.each<[string, Array<[string, boolean]>, boolean[]]>([
    ['one holder in and out', [['capture', true], ['capture', false]], [true, false]],
    ['taken twice by one holder: asked once', [['capture', true], ['capture', true], ['capture', false]], [true, false]],
    ['let go without holding: nothing', [['rename', false]], []],
    [
      'two holders: kept until both let go',
      [['rename', true], ['capture', true], ['rename', false], ['capture', false]],
      [true, false],
    ],
  ])('%s', (_name, steps, wanted) => {
    for (const [holder, on] of steps) K.wantKeyboard(holder, on);
    expect(calls).toEqual(wanted.map((w) => ['toolbar_keyboard', { wanted: w }]));
  });
});
