import { afterEach, describe, expect, it, vi } from 'vitest';
import { looseEmit, looseInvoke } from '../loose-bus';

// The browser preview: no shell bridge, events between pages over the `vellorin` channel.
type Bus = typeof import('../../src/bus');

const opened: BroadcastChannel[] = [];

/** A fresh copy of the bus module, as a page of its own would have. */
async function openPage(): Promise<Bus> {
  vi.resetModules();
  const bus = await import('../../src/bus');
  return bus;
}

/** Lets the channel deliver what was posted. */
const delivered = () => new Promise((r) => setTimeout(r, 20));

afterEach(() => {
  opened.splice(0).forEach((c) => c.close());
});

function track(bus: Bus): Bus {
  opened.push(bus.getPreviewChannel());
  return bus;
}

describe('bus in a browser preview', () => {
  it('is not in the shell and resolves every command with no value', async () => {
    delete globalThis.__VELLORIN_SHELL__;
    const bus = await openPage();
    expect(bus.inShell).toBe(false);
    for (const [cmd, args] of [
      ['toolbar_space', undefined],
      ['set_click_through', { enabled: 1 }],
      ['no_such_command', {}],
      ['capture_region', new Uint8Array([1, 2])],
    ] as const) {
      await expect(looseInvoke(bus.invokeCommand)(cmd, args as Record<string, unknown> | undefined)).resolves.toBeUndefined();
    }
  });

  it('carries events to the other page only, to each handler in registration order', async () => {
    const toolbar = track(await openPage());
    const overlay = track(await openPage());
    const seen: string[] = [];
    overlay.listenEvent(overlay.eventNames.tool, (p) => seen.push(`first ${String(p)}`));
    overlay.listenEvent(overlay.eventNames.tool, (p) => seen.push(`second ${String(p)}`));
    toolbar.listenEvent(toolbar.eventNames.tool, (p) => seen.push(`sender ${String(p)}`));

    await toolbar.emitEvent(toolbar.eventNames.tool, 'pen');
    await delivered();
    expect(seen).toEqual(['first pen', 'second pen']);

    // And the other way round; a name nobody listens to is dropped quietly.
    await overlay.emitEvent(overlay.eventNames.clearAll);
    await overlay.emitEvent(overlay.eventNames.tool, 'rect');
    await delivered();
    expect(seen).toEqual(['first pen', 'second pen', 'sender rect']);
  });

  it('hands over a copy of the payload, and no value for events without one', async () => {
    const a = track(await openPage());
    const b = track(await openPage());
    const got: unknown[] = [];
    b.listenEvent(b.eventNames.textStyle, (p) => got.push(p));
    b.listenEvent(b.eventNames.undo, (p) => got.push(p));
    const style = { bold: true, size: [18] };
    await looseEmit(a.emitEvent)(a.eventNames.textStyle, style);
    a.sendEvent(a.eventNames.undo);
    await delivered();
    expect(got).toEqual([style, undefined]);
    expect(got[0]).not.toBe(style);
  });

  it('ignores foreign messages on the channel and keeps calling handlers after one throws', async () => {
    const a = track(await openPage());
    const b = track(await openPage());
    const reported: unknown[] = [];
    vi.stubGlobal('queueMicrotask', (fn: () => void) => {
      try {
        fn();
      } catch (e) {
        reported.push(e);
      }
    });
    const got: unknown[] = [];
    b.listenEvent(b.eventNames.color, () => {
      throw new Error('handler failed');
    });
    b.listenEvent(b.eventNames.color, (p) => got.push(p));

    const stranger = new BroadcastChannel('vellorin');
    opened.push(stranger);
    for (const junk of [null, 'text', 42, { payload: 1 }, { name: 7 }, { name: '__proto__' }, { name: 'constructor' }])
      stranger.postMessage(junk);
    await a.emitEvent(a.eventNames.color, '#ff0000');
    await delivered();
    expect(got).toEqual(['#ff0000']);
    expect(reported).toHaveLength(1);
    expect(String(reported[0])).toContain('handler failed');
  });

  it('rejects with a text when a payload cannot be copied', async () => {
    const a = track(await openPage());
    const failure = await looseEmit(a.emitEvent)(a.eventNames.status, { f: () => 1 }).catch((e: unknown) => e);
    expect(typeof failure).toBe('string');
  });
});
