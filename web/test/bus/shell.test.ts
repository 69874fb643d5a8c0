import { afterEach, describe, expect, it, vi } from 'vitest';
import { looseInvoke } from '../loose-bus';
import { FakeHost, until } from './fake-shell';

// The bus and the shell's script modules inside the shell, over a fake bridge.
type Bus = typeof import('../../src/bus');

async function openPage(host: FakeHost, label: string): Promise<Bus> {
  host.install(label);
  vi.resetModules();
  return import('../../src/bus');
}

afterEach(() => {
  delete globalThis.__VELLORIN_SHELL__;
});

describe('commands in the shell', () => {
  it('sends the arguments as JSON text and resolves with the answer', async () => {
    const host = new FakeHost();
    host.command('toolbar_space', () => ({ left: 1, right: 2, top: 3, bottom: 4 }));
    host.command('publish_strip_rect', () => null);
    const sent: unknown[] = [];
    const page = host.page('toolbar');
    const invoke = page.invoke.bind(page);
    page.invoke = (cmd, args) => (sent.push(args), invoke(cmd, args));
    const bus = await openPage(host, 'toolbar');

    expect(bus.inShell).toBe(true);
    await expect(bus.invokeCommand('toolbar_space')).resolves.toEqual({ left: 1, right: 2, top: 3, bottom: 4 });
    await expect(bus.invokeCommand('publish_strip_rect', { x: 1.5, y: -2, w: 30, h: 400 })).resolves.toBeNull();
    expect(sent).toEqual(['{}', '{"x":1.5,"y":-2,"w":30,"h":400}']);
  });

  it('passes bytes through unchanged, both ways', async () => {
    const host = new FakeHost();
    const frame = new Uint8Array([0, 255, 7, 128]);
    let received: unknown;
    host.command('capture_region', (args) => ((received = args), frame));
    const bus = await openPage(host, 'overlay');
    const raw = new Uint8Array([9, 8, 7]);
    const answer = await looseInvoke(bus.invokeCommand)('capture_region', raw as unknown as Record<string, unknown>);
    expect(answer).toBe(frame);
    expect(received).toBe(raw);
  });

  it.each([
    ['a body error', (h: FakeHost) => h.command('show_toolbar', () => Promise.reject('toolbar window not found')), 'show_toolbar', 'toolbar window not found'],
    ['an unknown command', () => {}, 'Quit_app', 'command Quit_app not found'],
    ['a refused shell command', (h: FakeHost) => h.refuse('plugin:window|show', 'Command plugin:window|show not allowed by ACL'), 'plugin:window|show', 'Command plugin:window|show not allowed by ACL'],
  ])('rejects with the plain error text for %s', async (_what, arrange, cmd, text) => {
    const host = new FakeHost();
    arrange(host);
    const bus = await openPage(host, 'toolbar');
    const reason = await looseInvoke(bus.invokeCommand)(cmd).catch((e: unknown) => e);
    expect(reason).toBe(text);
  });

  it('turns an Error from the bridge back into its text', async () => {
    const host = new FakeHost();
    host.install('toolbar').invoke = () => Promise.reject(new Error('bad url'));
    vi.resetModules();
    const bus = await import('../../src/bus');
    await expect(bus.invokeCommand('open_download').catch((e: unknown) => e)).resolves.toBe('bad url');
  });

  it('rejects with a text for arguments that are not JSON', async () => {
    const host = new FakeHost();
    const bus = await openPage(host, 'toolbar');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const reason = await looseInvoke(bus.invokeCommand)('set_toolbar_frame', cyclic).catch((e: unknown) => e);
    expect(typeof reason).toBe('string');
    expect(host.calls).toEqual([]);
  });
});

describe('events in the shell', () => {
  it('lets the sender hear its own event, with the payload rather than the envelope', async () => {
    const host = new FakeHost();
    const bus = await openPage(host, 'toolbar');
    const got: unknown[] = [];
    bus.listenEvent(bus.eventNames.toggleDraw, (p) => got.push(['toggle', p]));
    bus.listenEvent(bus.eventNames.width, (p) => got.push(['width', p]));
    await until(() => host.listeners.length === 2, 'listeners');
    expect(host.listeners.map((l) => l.target)).toEqual([{ kind: 'Any' }, { kind: 'Any' }]);

    await bus.emitEvent(bus.eventNames.toggleDraw);
    await bus.emitEvent(bus.eventNames.width, 12);
    host.emit(bus.eventNames.toggleDraw); // from the host: the tray, a shortcut
    await host.settled();
    expect(got).toEqual([
      ['toggle', null],
      ['width', 12],
      ['toggle', null],
    ]);
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args)).toEqual([
      { event: 'vellorin://toggle-draw', payload: null },
      { event: 'vellorin://width', payload: 12 },
    ]);
  });

  it('runs a handler registered twice twice per event', async () => {
    const host = new FakeHost();
    const bus = await openPage(host, 'overlay');
    const handler = vi.fn();
    bus.listenEvent(bus.eventNames.pagesSync, handler);
    bus.listenEvent(bus.eventNames.pagesSync, handler);
    await until(() => host.listeners.length === 2, 'listeners');
    host.emit(bus.eventNames.pagesSync);
    await host.settled();
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it('rejects a refused emit with its text; sendEvent drops it quietly', async () => {
    const host = new FakeHost();
    host.refuse('plugin:event|emit', 'event name invalid');
    const bus = await openPage(host, 'toolbar');
    await expect(bus.emitEvent(bus.eventNames.undo).catch((e: unknown) => e)).resolves.toBe('event name invalid');
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      bus.sendEvent(bus.eventNames.undo);
      bus.sendCommand('no_such_command' as 'quit_app');
      await host.settled();
      await new Promise((r) => setTimeout(r, 10));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|emit')).toHaveLength(2);
  });

  it('keeps a handler whose registration was refused silent for good', async () => {
    const host = new FakeHost();
    host.refuse('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    const bus = await openPage(host, 'toolbar');
    const handler = vi.fn();
    bus.listenEvent(bus.eventNames.status, handler);
    await until(() => host.calls.length === 1, 'the listen call');
    host.emit(bus.eventNames.status, { mode: 'draw' });
    await host.settled();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("the shell's event and window modules", () => {
  it('unlisten stops the handler and tells the host', async () => {
    const host = new FakeHost();
    host.install('overlay');
    vi.resetModules();
    const events = await import('../../src/shell/event');
    const handler = vi.fn();
    const stop = await events.listen('vellorin://fade', handler);
    host.emit('vellorin://fade', 3000);
    await host.settled();
    expect(handler).toHaveBeenCalledWith({ event: 'vellorin://fade', id: host.listeners[0]!.id, payload: 3000 });

    await stop();
    host.emit('vellorin://fade', 0);
    await host.settled();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(host.listeners).toEqual([]);
  });

  it('emitTo names its target window', async () => {
    const host = new FakeHost();
    host.page('overlay');
    host.install('toolbar');
    vi.resetModules();
    const events = await import('../../src/shell/event');
    await events.emitTo('overlay', 'vellorin://magnify');
    await events.emitTo({ kind: 'Any' }, 'vellorin://magnify', 1);
    expect(host.calls.map((c) => c.args)).toEqual([
      { target: { kind: 'Window', label: 'overlay' }, event: 'vellorin://magnify', payload: null },
      { target: { kind: 'Any' }, event: 'vellorin://magnify', payload: 1 },
    ]);
  });

  it("onMoved listens to its own window's moved event only", async () => {
    const host = new FakeHost();
    host.page('overlay');
    host.install('toolbar');
    vi.resetModules();
    const { getCurrentWindow } = await import('../../src/shell/window');
    const win = getCurrentWindow();
    expect(win.label).toBe('toolbar');
    const moves: unknown[] = [];
    await win.onMoved((e) => moves.push(e.payload));
    expect(host.listeners.map((l) => [l.event, l.target])).toEqual([
      ['shell://window-moved', { kind: 'Window', label: 'toolbar' }],
    ]);
    host.moveWindow('overlay', 5, 5);
    host.moveWindow('toolbar', 100, -20);
    await host.settled();
    expect(moves).toEqual([{ x: 100, y: -20 }]);
  });
});
