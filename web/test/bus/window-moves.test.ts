import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, until } from './fake-shell';

// The toolbar page gathers the moves of its window to one handling per animation frame.

// The page's skeleton, which its start-up builds the bar into.
const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];

beforeEach(() => {
  document.body.className = 'toolbar-body';
  document.body.innerHTML = skeleton;
});

afterEach(() => {
  delete globalThis.__VELLORIN_SHELL__;
});

// Animation frames by hand: each runFrame() is one frame.
let frames: FrameRequestCallback[] = [];
function stubFrames(): void {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
}
function runFrame(): void {
  const due = frames;
  frames = [];
  due.forEach((cb) => cb(performance.now()));
}

describe('toolbar window moves', () => {
  it('handles a burst of moves once per animation frame', async () => {
    stubFrames();
    const host = new FakeHost();
    host.install('toolbar');
    vi.resetModules();
    const { trackWindowMoves } = await import('../../src/toolbar');
    const onFrame = vi.fn();
    trackWindowMoves(onFrame);
    // The page's own start-up listens too: two listeners on the moved event.
    await until(() => host.listeners.filter((l) => l.event === 'shell://window-moved').length === 2, 'listeners');

    for (let i = 0; i < 5; i++) host.moveWindow('toolbar', 10 * i, 0);
    host.moveWindow('overlay', 1, 1);
    await host.settled();
    expect(onFrame).not.toHaveBeenCalled();
    runFrame();
    expect(onFrame).toHaveBeenCalledTimes(1);

    // A move after the frame asks for the next one.
    host.moveWindow('toolbar', 70, 0);
    await host.settled();
    runFrame();
    runFrame();
    expect(onFrame).toHaveBeenCalledTimes(2);
  });

  it('listens to nothing outside the shell', async () => {
    delete globalThis.__VELLORIN_SHELL__;
    vi.resetModules();
    const { trackWindowMoves } = await import('../../src/toolbar');
    // A bridge appearing after the page loaded does not count: the page is a preview.
    const host = new FakeHost();
    host.install('toolbar');
    trackWindowMoves(vi.fn());
    await new Promise((r) => setTimeout(r, 10));
    host.moveWindow('toolbar', 1, 1);
    await host.settled();
    expect(host.calls).toEqual([]);
    expect(host.page('toolbar').handlers.size).toBe(0);
  });
});
