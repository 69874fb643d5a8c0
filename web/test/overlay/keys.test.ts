import { describe, expect, it } from 'vitest';
import { parseAccel, type BindingOverrides } from '../../src/bus/commands';
import type { EventName } from '../../src/bus/events';
import { listenOverlayEvents } from '../../src/overlay/events';
import { onKeyDown } from '../../src/overlay/keys';
import { installModes, setMode } from '../../src/overlay/engine/modes';
import { addPointerTaker, type Overlay } from '../../src/overlay/state/overlay';
import { activatePage, addPage, newPage, selectPage } from '../../src/overlay/engine/pages';
import { onPointerDown, onPointerUp } from '../../src/overlay/engine/pointer';
import { installStatus } from '../../src/overlay/features/status';
import { harness, pointer } from './fixture';

/** The overlay with three worksheets, a shape on the first, in "draw" mode, and stand-in tools. */
function keysHarness(pages = 3) {
  const h = harness();
  installModes(h.o);
  installStatus(h.o);
  const tools = {
    editing: false,
    corners: 0,
    log: [] as string[],
    get selecting() {
      return h.o.shot.selecting;
    },
    set selecting(on: boolean) {
      h.o.shot.selecting = on;
    },
  };
  h.o.tools.text = {
    press: () => {},
    typing: () => tools.editing,
    settle: () => {
      if (tools.editing) tools.log.push('commit');
      tools.editing = false;
    },
  };
  h.o.tools.triangle = {
    press: () => {},
    escape: () => {
      if (tools.corners === 0) return false;
      tools.log.push('drop corners');
      tools.corners = 0;
      return true;
    },
    drop: () => {
      if (tools.corners > 0) tools.log.push('drop corners');
      tools.corners = 0;
    },
  };
  // A region selection that Escape ends, and the two commands of the selection and the lens.
  addPointerTaker(h.o, {
    rank: 20,
    escape: () => {
      if (!tools.selecting) return false;
      tools.log.push('end selection');
      tools.selecting = false;
      return true;
    },
  });
  h.o.commands['app.screenshot'] = () => void tools.log.push('screenshot');
  h.o.commands['app.magnify'] = () => void tools.log.push('magnifier');
  h.o.state.pageList = [newPage(h.o)];
  activatePage(h.o, 0);
  onPointerDown(h.o, pointer(10, 10));
  onPointerUp(h.o, pointer(20, 20));
  for (let i = 1; i < pages; i++) addPage(h.o);
  selectPage(h.o, 'p1');
  return { ...h, tools };
}

/** A key press: "ctrl+shift+KeyP", or "Escape". */
function press(o: Overlay, accel: string, key?: string): boolean {
  const c = parseAccel(accel)!;
  let prevented = false;
  onKeyDown(o, {
    key: key ?? (c.code === 'Escape' ? 'Escape' : c.code.replace(/^Key|^Digit/, '')),
    code: c.code,
    ctrlKey: c.ctrl,
    altKey: c.alt,
    shiftKey: c.shift,
    metaKey: c.meta,
    preventDefault: () => {
      prevented = true;
    },
  });
  return prevented;
}

const active = (o: Overlay) => o.state.pageList[o.state.activePage]!.id;

describe('the overlay keyboard', () => {
  it('Escape: first commits the text, then drops the triangle corners, then switches to "pass"', async () => {
    const h = keysHarness();
    h.tools.editing = true;
    h.tools.corners = 2;
    expect(press(h.o, 'Escape')).toBe(true);
    expect(h.tools.log).toEqual(['commit']);
    expect(press(h.o, 'Escape')).toBe(false);
    expect(h.tools.log).toEqual(['commit', 'drop corners']);
    expect(h.o.state.currentMode).toBe('draw');
    press(h.o, 'Escape');
    expect(h.o.state.currentMode).toBe('pass');
  });

  it('while the editor is open every key is the editor\'s', () => {
    const h = keysHarness();
    h.tools.editing = true;
    const shapes = h.o.state.activeShapes;
    for (const accel of ['ctrl+KeyZ', 'ctrl+shift+KeyN', 'ctrl+shift+Digit2', 'ctrl+shift+KeyR']) {
      expect(press(h.o, accel)).toBe(false);
    }
    expect(h.o.state.activeShapes).toBe(shapes);
    expect(h.o.state.pageList).toHaveLength(3);
    expect(h.o.state.currentTool).toBe('pen');
    // The toolbar's undo still undoes.
    const send = new Map<EventName, (p: unknown) => void>();
    listenOverlayEvents(h.o, (name, handler) => send.set(name, handler));
    send.get('vellorin://undo')!(undefined);
    expect(h.o.state.activeShapes).toHaveLength(0);
  });

  it('during a selection Escape ends it and no shortcut works', () => {
    const h = keysHarness();
    h.tools.selecting = true;
    h.tools.corners = 1;
    expect(press(h.o, 'ctrl+shift+KeyN')).toBe(false);
    expect(press(h.o, 'ctrl+shift+KeyS')).toBe(false);
    expect(h.o.state.pageList).toHaveLength(3);
    press(h.o, 'Escape');
    expect(h.tools.log).toEqual(['end selection']);
    expect(h.tools.corners).toBe(1);
    expect(h.o.state.currentMode).toBe('draw');
  });

  it('a tool shortcut in "pass" switches to "draw" first; in "draw" it only selects', async () => {
    const h = keysHarness();
    await setMode(h.o, 'pass');
    expect(press(h.o, 'ctrl+shift+KeyP')).toBe(true);
    expect([h.o.state.currentMode, h.o.state.currentTool]).toEqual(['draw', 'pen']);
    const statuses = h.emitted.filter((e) => e.name === 'vellorin://status').map((e) => e.payload);
    expect(statuses.at(-1)).toMatchObject({ mode: 'draw', tool: 'pen' });
    press(h.o, 'ctrl+shift+KeyU');
    expect([h.o.state.currentMode, h.o.state.currentTool]).toEqual(['draw', 'axis']);
  });

  it.each<[string, string, { pages?: number; tool?: string; log?: string[] }]>([
    ['ctrl+shift+Digit2', 'p2', {}],
    ['ctrl+shift+Digit4', 'p1', {}],
    ['ctrl+shift+Digit9', 'p1', {}],
    ['ctrl+shift+PageDown', 'p2', {}],
    ['ctrl+shift+PageUp', 'p3', {}],
    ['ctrl+shift+KeyN', 'p4', { pages: 4 }],
    ['ctrl+shift+KeyS', 'p1', { log: ['screenshot'] }],
    ['ctrl+shift+KeyB', 'p1', { log: ['magnifier'] }],
    ['ctrl+shift+KeyO', 'p1', { tool: 'ellipse' }],
  ])('%s ends on worksheet %s', (accel, page, expected) => {
    const h = keysHarness();
    expect(press(h.o, accel)).toBe(true);
    expect(active(h.o)).toBe(page);
    expect(h.o.state.pageList).toHaveLength(expected.pages ?? 3);
    expect(h.o.state.currentTool).toBe(expected.tool ?? 'pen');
    expect(h.tools.log).toEqual(expected.log ?? []);
  });

  it('undo and redo, with the redo alias', () => {
    const h = keysHarness(1);
    press(h.o, 'ctrl+KeyZ');
    expect(h.o.state.activeShapes).toHaveLength(0);
    press(h.o, 'ctrl+KeyY');
    expect(h.o.state.activeShapes).toHaveLength(1);
    press(h.o, 'ctrl+KeyZ');
    press(h.o, 'ctrl+shift+KeyZ');
    expect(h.o.state.activeShapes).toHaveLength(1);
  });

  it('keys that match nothing, the global ones included, keep their default action', () => {
    const h = keysHarness();
    for (const accel of ['ctrl+shift+KeyD', 'ctrl+shift+KeyX', 'KeyA', 'ctrl+KeyQ', 'ctrl+shift+Digit0']) {
      expect(press(h.o, accel)).toBe(false);
    }
    expect(press(h.o, 'ctrl+shift', 'Shift')).toBe(false);
    expect(active(h.o)).toBe('p1');
    expect(h.o.state.currentMode).toBe('draw');
  });

  it('obeys the overrides of vellorin://bindings as they come', () => {
    const h = keysHarness();
    const send = new Map<EventName, (p: unknown) => void>();
    listenOverlayEvents(h.o, (name, handler) => send.set(name, handler));
    const overrides: BindingOverrides = { 'tool.pen': '', 'tool.rect': 'ctrl+shift+Digit3', 'page.goto': 'alt' };
    send.get('vellorin://bindings')!(overrides);
    expect(press(h.o, 'ctrl+shift+KeyP')).toBe(false);
    press(h.o, 'ctrl+shift+Digit3');
    expect([h.o.state.currentTool, active(h.o)]).toEqual(['rect', 'p1']);
    press(h.o, 'alt+Digit3');
    expect(active(h.o)).toBe('p3');
    // A payload that is no object of strings leaves the defaults in force.
    send.get('vellorin://bindings')!(null);
    press(h.o, 'ctrl+shift+KeyP');
    expect(h.o.state.currentTool).toBe('pen');
  });
});
