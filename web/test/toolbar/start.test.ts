import { readFileSync } from 'node:fs';
import { looseInvoke, typedInvoke } from '../loose-bus';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, until } from '../bus/fake-shell';

// The toolbar page's start-up: what it asks the host, in which order, and the settings menu it
// builds, in the shell and in the preview.

const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];

beforeEach(() => {
  localStorage.clear();
  document.body.className = 'toolbar-body';
  document.body.removeAttribute('data-started');
  document.body.innerHTML = skeleton;
  vi.resetModules();
});

afterEach(() => {
  delete globalThis.__VELLORIN_SHELL__;
  vi.doUnmock('../../src/bus/index');
});

const windowCommands = ['set_toolbar_frame', 'raise_toolbar_now', 'toolbar_space', 'center_toolbar_vertically', 'publish_strip_rect', 'show_toolbar'];
const background = ['set_menu_labels', 'installer_language', 'set_global_shortcuts'];

function shellHost(): FakeHost {
  const host = new FakeHost();
  for (const name of [...windowCommands, 'update_info', ...background]) host.command(name, () => null);
  host.command('compositing', () => true);
  host.command('toolbar_space', () => ({ left: 60, right: 1800, top: 200, bottom: 300 }));
  host.install('toolbar');
  return host;
}

const menuClasses = () => [...document.getElementById('menu')!.children].map((c) => c.className);

describe('toolbar start-up', () => {
  it('asks in its order in the shell, and shows itself last', async () => {
    const host = shellHost();
    await import('../../src/toolbar');
    await until(() => document.body.dataset.started === '1', 'the started mark');
    // The compositing manager's state is asked once the page listens for its changes, which
    // may be after the reveal.
    const cmds = host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && c !== 'compositing');
    const at = (name: string) => cmds.indexOf(name);
    expect(cmds.at(-1)).toBe('show_toolbar');
    expect(cmds.filter((c) => c === 'show_toolbar')).toHaveLength(1);
    // The update information before the first layout; the first frame, then the free room.
    expect(at('update_info')).toBeLessThan(at('set_toolbar_frame'));
    expect(at('set_toolbar_frame')).toBe(at('toolbar_space') - 1);
    // The background requests before the reveal's centring.
    for (const name of background) {
      expect(at(name)).toBeGreaterThan(at('toolbar_space'));
      expect(at(name)).toBeLessThan(at('center_toolbar_vertically'));
    }
    // The request for the worksheet list (the event module loads on first use: it goes out late).
    await until(() => host.calls.some((c) => c.cmd === 'plugin:event|emit'), 'the emit');
    const emits = host.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => (c.args as { event: string }).event);
    expect(emits).toEqual(['vellorin://pages-sync']);
    const shortcuts = host.calls.find((c) => c.cmd === 'set_global_shortcuts')!.args;
    expect(shortcuts).toEqual({
      bindings: [
        { id: 'app.toggleDraw', accel: 'ctrl+shift+KeyD', label: 'Ctrl+Shift+D' },
        { id: 'app.clearAll', accel: 'ctrl+shift+KeyX', label: 'Ctrl+Shift+X' },
      ],
    });
    expect(at('center_toolbar_vertically')).toBeLessThan(at('publish_strip_rect'));
    expect(menuClasses()).toEqual(['row', 'row', 'row', 'row', 'menu-cmd', 'menu-cmd update-btn', 'divider', 'menu-cmd quit-btn']);
  });

  it('lays itself out again after each change of the monitors, one after the other', async () => {
    const host = shellHost();
    await import('../../src/toolbar');
    await until(() => document.body.dataset.started === '1', 'the started mark');
    const from = host.calls.length;
    host.emit('vellorin://monitors-changed');
    host.emit('vellorin://monitors-changed');
    const steps = () =>
      host.calls
        .slice(from)
        .map((c) => c.cmd)
        .filter((c) => !c.startsWith('plugin:'));
    await until(() => steps().filter((c) => c === 'publish_strip_rect').length === 2, 'two strip publications');
    const frame = steps()[0];
    expect(['set_toolbar_frame', 'raise_toolbar_now']).toContain(frame);
    const one = [frame, 'toolbar_space', 'publish_strip_rect'];
    expect(steps()).toEqual([...one, ...one]);
  });

  it('measures the room before it places an open panel again after a change of the monitors', async () => {
    const host = shellHost();
    await import('../../src/toolbar');
    await until(() => document.body.dataset.started === '1', 'the started mark');
    document.getElementById('menu')!.hidden = false; // open, as its button opens it
    const from = host.calls.length;
    host.emit('vellorin://monitors-changed');
    const steps = () =>
      host.calls
        .slice(from)
        .map((c) => c.cmd)
        .filter((c) => !c.startsWith('plugin:'));
    await until(() => steps().includes('publish_strip_rect'), 'the strip publication');
    expect(steps()[0]).toBe('toolbar_space');
    expect(steps().at(-1)).toBe('publish_strip_rect');
  });

  it('starts its background requests without waiting for one another', async () => {
    const host = shellHost();
    // None of them answers: each would hold up a chain that waited for it.
    for (const name of background) host.command(name, () => new Promise(() => {}));
    await import('../../src/toolbar');
    await until(() => document.body.dataset.started === '1', 'the started mark');
    const cmds = host.calls.map((c) => c.cmd);
    for (const name of background) expect(cmds).toContain(name);
  });

  it('sends nothing for the shell in the preview, and has no divider or quit entry', async () => {
    const asked: string[] = [];
    vi.doMock('../../src/bus/index', async (original) => {
      const bus = await original<typeof import('../../src/bus/index')>();
      return {
        ...bus,
        invokeCommand: typedInvoke((command, args) => {
          asked.push(command);
          return looseInvoke(bus.invokeCommand)(command, args);
        }),
      };
    });
    await import('../../src/toolbar');
    await until(() => document.body.dataset.started === '1', 'the started mark');
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.filter((c) => !windowCommands.includes(c))).toEqual([]);
    expect(asked.at(-1)).toBe('show_toolbar');
    expect(menuClasses()).toEqual(['row', 'row', 'row', 'row', 'menu-cmd', 'menu-cmd update-btn']);
  });
});
