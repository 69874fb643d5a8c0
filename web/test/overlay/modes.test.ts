import { describe, expect, it } from 'vitest';
import { looseInvoke, typedInvoke } from '../loose-bus';
import type { EventName } from '../../src/bus/events';
import { listenOverlayEvents } from '../../src/overlay/events';
import {
  inToolbarStrip,
  installModes,
  setBoard,
  setMode,
  syncClickThrough,
  wantClickThrough,
} from '../../src/overlay/engine/modes';
import type { Overlay } from '../../src/overlay/state/overlay';
import { resizeCanvas } from '../../src/overlay/picture/render';
import { installStatus } from '../../src/overlay/features/status';
import type { BoardMode, Mode } from '../../src/overlay/state/types';
import { harness, pointer, type Harness } from './fixture';
import { onPointerDown } from '../../src/overlay/engine/pointer';

/** A host whose answers to set_click_through the test gives, one by one. */
function controlledHost(o: Overlay) {
  const requests: { enabled: boolean; answer(ok?: boolean): Promise<void> }[] = [];
  let windowValue: boolean | null = null;
  o.env.invokeCommand = typedInvoke((command, args) => {
    if (command !== 'set_click_through') return Promise.resolve(null);
    const enabled = (args as { enabled: boolean }).enabled;
    return new Promise((resolve, reject) => {
      requests.push({
        enabled,
        answer: async (ok = true) => {
          if (ok) {
            windowValue = enabled; // the host carries requests out in their order
            resolve(null);
          } else {
            reject('window is gone');
          }
          await flush();
        },
      });
    });
  });
  return { requests, sent: () => requests.map((r) => r.enabled), windowValue: () => windowValue };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/** The engine with the modes and the status wired, its host answering at once. */
function modesHarness(opts: Parameters<typeof harness>[0] = {}): Harness & { classes: Set<string>; clickThrough: () => boolean[] } {
  const h = harness(opts);
  const classes = new Set<string>();
  h.o.env.bodyClass = (name, on) => (on ? classes.add(name) : classes.delete(name));
  installModes(h.o);
  installStatus(h.o);
  return {
    ...h,
    classes,
    clickThrough: () =>
      h.invoked.filter((c) => c.command === 'set_click_through').map((c) => (c.args as { enabled: boolean }).enabled),
  };
}

const statuses = (h: Harness) =>
  h.emitted.filter((e) => e.name === 'vellorin://status').map((e) => e.payload as { mode: Mode; board: BoardMode });

function listeners(o: Overlay) {
  const handlers = new Map<EventName, (p: unknown) => void>();
  listenOverlayEvents(o, (name, handler) => handlers.set(name, handler));
  return (name: EventName, payload?: unknown) => handlers.get(name)!(payload);
}

describe('the click-through rule', () => {
  it.each<[BoardMode, Mode, boolean, boolean]>([
    ['off', 'pass', false, true],
    ['off', 'pass', true, false],
    ['off', 'draw', false, false],
    ['off', 'draw', true, false],
    ['white', 'pass', false, false],
    ['black', 'pass', false, false],
    ['white', 'draw', false, false],
    ['black', 'pass', true, false],
  ])('board %s, mode %s, lens grabbed %s: pass through %s', (board, mode, grabbed, expected) => {
    const h = modesHarness();
    h.o.state.boardMode = board;
    h.o.state.currentMode = mode;
    Object.assign(h.o.lens, { lensOn: true, lensDrag: grabbed ? { x: 0, y: 0 } : null });
    expect(wantClickThrough(h.o)).toBe(expected);
  });

  it('a lens hovered by the pointer alone does not count, only the poll or a drag', () => {
    const h = modesHarness();
    h.o.state.currentMode = 'pass';
    Object.assign(h.o.lens, { lensOn: true, lensHover: true });
    expect(wantClickThrough(h.o)).toBe(true);
    h.o.lens.lensHoverPolled = true;
    expect(wantClickThrough(h.o)).toBe(false);
  });
});

describe('the panels while drawing', () => {
  /** The set_click_through requests as sent: enabled, and whether the panels are spared. */
  const sent = (h: Harness) =>
    h.invoked
      .filter((c) => c.command === 'set_click_through')
      .map((c) => c.args as { enabled: boolean; sparePanels?: boolean });

  it('are spared only while the overlay takes the mouse for drawing', async () => {
    const h = modesHarness();
    let selecting = false;
    Object.defineProperty(h.o.shot, 'selecting', { get: () => selecting });
    const steps: [string, () => Promise<void> | void, { enabled: boolean; sparePanels?: boolean } | null][] = [
      ['pass', () => setMode(h.o, 'pass'), { enabled: true }],
      ['drawing', () => setMode(h.o, 'draw'), { enabled: false, sparePanels: true }],
      ['drawing again', () => setMode(h.o, 'draw'), null],
      // A board hides the panels; a region selection may start in one.
      ['a board', () => setBoard(h.o, 'white'), { enabled: false }],
      ['the board off, still drawing', () => setBoard(h.o, 'off'), { enabled: false, sparePanels: true }],
      [
        'a selection while drawing',
        () => {
          selecting = true;
          return syncClickThrough(h.o);
        },
        { enabled: false },
      ],
      [
        'the selection over',
        () => {
          selecting = false;
          return syncClickThrough(h.o);
        },
        { enabled: false, sparePanels: true },
      ],
      ['pass again', () => setMode(h.o, 'pass'), { enabled: true }],
    ];
    for (const [name, step, request] of steps) {
      const before = sent(h).length;
      await step();
      expect(sent(h).slice(before), name).toEqual(request ? [request] : []);
    }
  });

  it('a failed request is sent again by the next synchronisation', async () => {
    const h = modesHarness();
    await setMode(h.o, 'pass');
    let refuse = true;
    const invoke = looseInvoke(h.o.env.invokeCommand);
    h.o.env.invokeCommand = typedInvoke((command, args) =>
      refuse && command === 'set_click_through' ? Promise.reject('window is gone') : invoke(command, args),
    );
    await setMode(h.o, 'draw');
    expect(h.o.state.clickThrough.spared).toBeNull();
    refuse = false;
    await syncClickThrough(h.o);
    expect(sent(h).at(-1)).toEqual({ enabled: false, sparePanels: true });
  });
});

describe('syncClickThrough', () => {
  it('asks the host only when the wanted value differs from the acknowledged one', async () => {
    const h = modesHarness();
    await setMode(h.o, 'pass');
    await setMode(h.o, 'pass');
    expect(h.clickThrough()).toEqual([true]);
    await setMode(h.o, 'draw');
    await setMode(h.o, 'draw');
    expect(h.clickThrough()).toEqual([true, false]);
    expect(h.o.state.lastClickThrough).toBe(false);
  });

  it('ends with the value the latest synchronisation wanted, however the answers come', async () => {
    const h = modesHarness();
    const host = controlledHost(h.o);
    const first = setMode(h.o, 'pass');
    await flush();
    expect(host.sent()).toEqual([true]);
    // While the first waits: draw, pass, draw. Nothing is sent until the answer.
    void setMode(h.o, 'draw');
    void setMode(h.o, 'pass');
    const last = setMode(h.o, 'draw');
    await flush();
    expect(host.sent()).toEqual([true]);
    await host.requests[0]!.answer();
    expect(host.sent()).toEqual([true, false]);
    await host.requests[1]!.answer();
    await Promise.all([first, last]);
    expect(host.sent()).toEqual([true, false]);
    expect(host.windowValue()).toBe(false);
    expect(h.o.state.lastClickThrough).toBe(false);
  });

  it('sends nothing more when the wanted value came back to the one in flight', async () => {
    const h = modesHarness();
    const host = controlledHost(h.o);
    void setMode(h.o, 'pass');
    await flush();
    void setMode(h.o, 'draw');
    void setMode(h.o, 'pass');
    await host.requests[0]!.answer();
    expect(host.sent()).toEqual([true]);
    expect(host.windowValue()).toBe(true);
  });

  it('after a failure the next synchronisation sends again, also the same value', async () => {
    const h = modesHarness();
    const host = controlledHost(h.o);
    void setMode(h.o, 'pass');
    await flush();
    await host.requests[0]!.answer(false);
    expect(h.o.state.lastClickThrough).toBeNull();
    expect(host.sent()).toEqual([true]); // no retry on its own
    void syncClickThrough(h.o);
    await flush();
    expect(host.sent()).toEqual([true, true]);
    await host.requests[1]!.answer();
    expect(h.o.state.lastClickThrough).toBe(true);
  });

  it('a synchronisation that came while a request failed is sent at once', async () => {
    const h = modesHarness();
    const host = controlledHost(h.o);
    void setMode(h.o, 'pass');
    await flush();
    void setMode(h.o, 'draw');
    await host.requests[0]!.answer(false);
    expect(host.sent()).toEqual([true, false]);
    await host.requests[1]!.answer();
    expect(host.windowValue()).toBe(false);
    expect(h.o.state.lastClickThrough).toBe(false);
  });

  it('sets the body classes before the host is asked', () => {
    const h = modesHarness();
    const host = controlledHost(h.o);
    h.o.state.currentMode = 'pass';
    Object.assign(h.o.lens, { lensOn: true, lensHoverPolled: true });
    h.o.state.boardMode = 'black';
    void syncClickThrough(h.o);
    expect([...h.classes].sort()).toEqual(['board', 'mag-grab']);
    expect(host.sent()).toEqual([]);
  });
});

describe('setMode', () => {
  it('commits the text, resets the lens flags and the hint pointer, marks the body and publishes', async () => {
    const h = modesHarness();
    const calls: string[] = [];
    h.o.tools.text = { press: () => {}, settle: () => void calls.push('commit') };
    h.o.modeWatchers.push({ modeSet: (m: Mode) => void calls.push(`lens ${m}`), passing: () => void calls.push('poll') });
    h.o.state.pointer = { x: 1, y: 2 };
    await setMode(h.o, 'draw');
    expect(h.o.state.pointer).toEqual({ x: 1, y: 2 });
    expect(h.classes.has('pass')).toBe(false);
    await setMode(h.o, 'pass');
    expect(h.o.state.pointer).toBeNull();
    expect(h.classes.has('pass')).toBe(true);
    expect(h.o.env.canvas.style.cursor).toBe('default');
    expect(calls).toEqual(['commit', 'lens draw', 'commit', 'lens pass', 'poll']);
    expect(statuses(h).map((s) => s.mode)).toEqual(['draw', 'pass']);

    // The same mode again runs every step but asks the host nothing.
    const repaints = h.calls.filter((c) => c.op === 'clearRect').length;
    await setMode(h.o, 'pass');
    expect(calls.slice(-3)).toEqual(['commit', 'lens pass', 'poll']);
    expect(statuses(h)).toHaveLength(3);
    expect(h.calls.filter((c) => c.op === 'clearRect').length).toBeGreaterThan(repaints);
    expect(h.clickThrough()).toEqual([false, true]);
  });
});

describe('toggle-draw and collapse', () => {
  it('toggle flips the mode; while collapsed it is ignored and the expand restores the mode', async () => {
    const h = modesHarness();
    const send = listeners(h.o);
    await setMode(h.o, 'pass');
    send('vellorin://toggle-draw');
    expect(h.o.state.currentMode).toBe('draw');
    send('vellorin://collapse', true);
    expect(h.o.state.currentMode).toBe('pass');
    expect(h.o.state.drawingsHidden).toBe(true);
    send('vellorin://toggle-draw');
    expect(h.o.state.currentMode).toBe('pass');
    send('vellorin://collapse', false);
    expect(h.o.state.currentMode).toBe('draw');
    expect(h.o.state.drawingsHidden).toBe(false);
    await flush();
    // The collapse and the expand came while "false" was under way and wanted it again.
    expect(h.clickThrough()).toEqual([true, false]);
    expect(h.o.state.lastClickThrough).toBe(false);
  });

  it.each<[unknown, boolean]>([
    [false, false],
    [null, false],
    [0, false],
    ['', false],
    [undefined, false],
    [true, true],
    [1, true],
    ['no', true],
    [{}, true],
  ])('collapse payload %j counts as %s', (payload, collapsed) => {
    const h = modesHarness();
    listeners(h.o)('vellorin://collapse', payload);
    expect(h.o.state.overlayCollapsed).toBe(collapsed);
  });

  it('a repeated collapse keeps the first remembered mode; an expand during a lens grab keeps the drawings hidden', () => {
    const h = modesHarness();
    const send = listeners(h.o);
    h.o.state.currentMode = 'draw';
    send('vellorin://collapse', true);
    send('vellorin://collapse', true);
    expect(h.o.state.modeBeforeCollapse).toBe('draw');
    h.o.lens.screenGrabActive = true;
    send('vellorin://collapse', false);
    expect(h.o.state.drawingsHidden).toBe(true);
    expect(h.o.state.currentMode).toBe('draw');
  });

  it('collapsed with a board on, the overlay still takes the mouse but paints no board', async () => {
    const h = modesHarness();
    const send = listeners(h.o);
    await setBoard(h.o, 'white');
    send('vellorin://collapse', true);
    await flush();
    expect(wantClickThrough(h.o)).toBe(false);
    expect(h.clickThrough().at(-1)).toBe(false);
    h.calls.length = 0;
    send('vellorin://toolbar-rect', null);
    expect(h.calls.some((c) => c.op === 'fillRect')).toBe(false);
  });
});

describe('the board', () => {
  it('forces "draw" and takes the mouse; off keeps the mode; the same value or another text does nothing', async () => {
    const h = modesHarness();
    const send = listeners(h.o);
    const lens: string[] = [];
    h.o.modeWatchers.push({
      boardOn: () => void lens.push('drop image'),
      boardOff: async () => void lens.push('capture again'),
    });
    await setMode(h.o, 'pass');
    send('vellorin://board', 'white');
    await flush();
    expect(h.o.state.currentMode).toBe('draw');
    expect(h.classes.has('board')).toBe(true);
    expect(h.clickThrough()).toEqual([true, false]);
    const published = statuses(h).length;
    for (const payload of ['white', 'WHITE', 'grey', 1, null, undefined, { mode: 'off' }]) {
      send('vellorin://board', payload);
    }
    expect(statuses(h)).toHaveLength(published);
    expect(h.o.state.boardMode).toBe('white');

    // Toggled to "pass" with the board on: the mouse is still taken, and a press draws nothing.
    send('vellorin://toggle-draw');
    await flush();
    expect(h.o.state.currentMode).toBe('pass');
    expect(h.clickThrough()).toEqual([true, false]);
    onPointerDown(h.o, pointer(50, 50));
    expect(h.o.state.pendingShape).toBeNull();

    send('vellorin://board', 'black');
    expect(h.o.state.currentMode).toBe('draw');
    send('vellorin://board', 'off');
    await flush();
    expect(h.o.state.currentMode).toBe('draw');
    expect(h.classes.has('board')).toBe(false);
    expect(statuses(h).at(-1)?.board).toBe('off');
    expect(lens).toEqual(['drop image', 'drop image', 'capture again']);
  });

  it('paints its colour under the drawings', async () => {
    const h = modesHarness();
    await setBoard(h.o, 'black');
    const fill = h.calls.findIndex((c) => c.op === 'fillRect');
    expect(fill).toBeGreaterThan(-1);
    expect(h.calls.slice(0, fill).filter((c) => c.op === 'set fillStyle').at(-1)?.args).toEqual(['#000000']);
  });
});

describe('the toolbar strip', () => {
  const strip = { x: 100, y: 50, w: 40, h: 200 };

  it('counts its edges as inside', () => {
    const h = modesHarness();
    expect(inToolbarStrip(h.o, { x: 120, y: 60 })).toBe(false);
    listeners(h.o)('vellorin://toolbar-rect', strip);
    for (const p of [{ x: 100, y: 50 }, { x: 140, y: 250 }, { x: 120, y: 100 }]) {
      expect(inToolbarStrip(h.o, p)).toBe(true);
    }
    for (const p of [{ x: 99, y: 100 }, { x: 141, y: 100 }, { x: 120, y: 49 }, { x: 120, y: 251 }]) {
      expect(inToolbarStrip(h.o, p)).toBe(false);
    }
  });

  it('a press on its edge starts nothing, one pixel outside draws', () => {
    const h = modesHarness();
    h.o.state.toolbarStrip = strip;
    h.o.state.currentMode = 'draw';
    onPointerDown(h.o, pointer(140, 250));
    expect(h.o.state.pendingShape).toBeNull();
    expect(h.invoked.some((c) => c.command === 'raise_toolbar_now')).toBe(false);
    onPointerDown(h.o, pointer(141, 250));
    expect(h.o.state.pendingShape).not.toBeNull();
  });

  it('is kept clear by the repaint, grown by a pixel, only while no board is on', async () => {
    const h = modesHarness();
    const clears = () => h.calls.filter((c) => c.op === 'clearRect').map((c) => c.args);
    const ring = [99, 49, 42, 202];
    listeners(h.o)('vellorin://toolbar-rect', strip);
    expect(clears()).toContainEqual(ring);
    h.calls.length = 0;
    await setBoard(h.o, 'white');
    expect(clears()).not.toContainEqual(ring);
    h.calls.length = 0;
    await setBoard(h.o, 'off');
    expect(clears()).toContainEqual(ring);
  });

  it('is kept clear on the committed layer as well', () => {
    const h = modesHarness({ layers: true });
    resizeCanvas(h.o);
    h.o.state.activeShapes = [{ kind: 'line', color: '#ff0000', width: 4, bornAt: 0, life: 0, a: { x: 0, y: 0 }, b: { x: 800, y: 600 } }];
    listeners(h.o)('vellorin://toolbar-rect', strip);
    expect(h.underlayCalls.filter((c) => c.op === 'clearRect').map((c) => c.args)).toContainEqual([99, 49, 42, 202]);
  });
});

describe('tool choice', () => {
  it('selecting a tool commits the text and drops the triangle corners, and leaves the mode', async () => {
    const h = modesHarness();
    const calls: string[] = [];
    h.o.tools.text = { press: () => {}, settle: () => void calls.push('commit') };
    h.o.tools.triangle = { press: () => {}, drop: () => void calls.push('drop corners') };
    await setMode(h.o, 'pass');
    calls.length = 0;
    listeners(h.o)('vellorin://tool', 'rect');
    expect(calls).toEqual(['commit', 'drop corners']);
    expect(h.o.state.currentTool).toBe('rect');
    expect(h.o.state.currentMode).toBe('pass');
    expect(statuses(h).at(-1)).toMatchObject({ mode: 'pass', tool: 'rect' });
  });
});

