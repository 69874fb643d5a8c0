import { describe, expect, it } from 'vitest';
import { addPointerTaker, type OverlayHooks, type ToolNode } from '../../src/overlay/state/overlay';
import { installTools } from '../../src/overlay/features/tools/tools';
import { installModes } from '../../src/overlay/engine/modes';
import { applyRedo, applyUndo, snapshotList } from '../../src/overlay/engine/pages';
import { packPoints, unpackPoints } from '../../src/overlay/state/path';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import type { Mode, Tool } from '../../src/overlay/state/types';
import { selectTool } from '../../src/overlay/engine/work';
import { freezeShape } from '../../src/overlay/engine/shape-tools';
import { harness, pointer } from './fixture';
import { toolHarness } from './tools-fixture';

/** Records which hooks ran, in order. */
function spyHooks(h: ReturnType<typeof harness>, names: (keyof OverlayHooks)[], log: string[] = []): string[] {
  for (const name of names) {
    const original = h.o.hooks[name] as (...a: unknown[]) => unknown;
    (h.o.hooks as unknown as Record<string, unknown>)[name] = (...args: unknown[]) => {
      log.push(name);
      return original(...args);
    };
  }
  return log;
}

/** Records which members of the tools ran ("eraser.press", "text.settle"), in order. */
function spyTools(h: ReturnType<typeof harness>, members: (keyof ToolNode)[], log: string[] = []): string[] {
  for (const [id, node] of Object.entries(h.o.tools)) {
    const spied: Record<string, unknown> = { ...node };
    for (const member of members) {
      const original = node[member] as ((...a: unknown[]) => unknown) | undefined;
      if (!original) continue;
      spied[member] = (...args: unknown[]) => {
        log.push(`${id}.${member}`);
        return original(...args);
      };
    }
    h.o.tools[id as Tool] = spied as unknown as ToolNode;
  }
  return log;
}

const raises = (h: ReturnType<typeof harness>) => h.invoked.filter((c) => c.command === 'raise_toolbar_now').length;

describe('press', () => {
  type Row = {
    tool: Tool;
    button?: number;
    mode?: Mode;
    strip?: boolean;
    raise: boolean;
    pending: string | null;
    undo: number;
    capture: boolean;
    /** The tool's own node takes the press. */
    node?: boolean;
  };
  const rows: Row[] = [
    { tool: 'pen', raise: true, pending: 'path', undo: 1, capture: true },
    { tool: 'highlighter', raise: true, pending: 'path+highlight', undo: 1, capture: true },
    { tool: 'line', raise: true, pending: 'line', undo: 1, capture: true },
    { tool: 'arrow', raise: true, pending: 'arrow', undo: 1, capture: true },
    { tool: 'rect', raise: true, pending: 'rect', undo: 1, capture: true },
    { tool: 'ellipse', raise: true, pending: 'ellipse', undo: 1, capture: true },
    { tool: 'eraser', raise: true, pending: null, undo: 1, capture: true, node: true },
    { tool: 'triangle', raise: true, pending: null, undo: 0, capture: true, node: true },
    { tool: 'axis', raise: true, pending: 'axis', undo: 0, capture: true, node: true },
    { tool: 'text', raise: true, pending: null, undo: 0, capture: false, node: true },
    { tool: 'no-such-tool' as Tool, raise: true, pending: null, undo: 0, capture: true },
    { tool: 'pen', button: 2, raise: false, pending: null, undo: 0, capture: false },
    { tool: 'pen', button: 1, raise: false, pending: null, undo: 0, capture: false },
    { tool: 'eraser', button: 2, raise: false, pending: null, undo: 0, capture: false },
    { tool: 'pen', mode: 'pass', raise: false, pending: null, undo: 0, capture: false },
    { tool: 'pen', strip: true, raise: false, pending: null, undo: 0, capture: false },
  ];

  it.each(rows)('$tool, button $button, mode $mode, strip $strip', (row) => {
    const h = harness();
    h.o.state.currentTool = row.tool;
    if (row.mode) h.o.state.currentMode = row.mode;
    if (row.strip) {
      // A press on the toolbar's strip, as the modes take it.
      installModes(h.o);
      h.o.state.toolbarStrip = { x: 0, y: 0, w: 100, h: 100 };
    }
    installTools(h.o);
    const log = spyTools(h, ['press', 'settle']);
    h.o.state.redoStack.push({ list: [], length: 0 });

    onPointerDown(h.o, pointer(30, 40, { button: row.button ?? 0, pointerId: 7 }));

    expect(raises(h)).toBe(row.raise ? 1 : 0);
    const p = h.o.state.pendingShape;
    const kind = p ? (p.kind === 'path' && p.highlight ? 'path+highlight' : p.kind) : null;
    expect(kind).toBe(row.pending);
    expect(h.o.state.undoStack).toHaveLength(row.undo);
    // A snapshot empties the redo list; a press that takes none leaves it.
    expect(h.o.state.redoStack).toHaveLength(row.undo ? 0 : 1);
    expect(h.captured).toEqual(row.capture ? [7] : []);
    if (row.node) expect(log).toContain(`${row.tool}.press`);
    // Every drawing press but the text one commits an open text first.
    expect(log.includes('text.settle')).toBe(row.capture);
    expect(h.o.state.erasing).toBe(row.tool === 'eraser' && row.undo === 1);
  });

  it('makes the new shape from the colour, width and stamp of the press', () => {
    const h = harness();
    h.o.state.currentColor = '#00c7be';
    h.o.state.lineWidth = 9;
    h.o.state.fadeMs = 2000;
    h.clock.t = 4242;
    h.o.state.currentTool = 'rect';
    onPointerDown(h.o, pointer(5, 6));
    expect(h.o.state.pendingShape).toEqual({
      kind: 'rect',
      color: '#00c7be',
      width: 9,
      bornAt: 4242,
      life: 2000,
      a: { x: 5, y: 6 },
      b: { x: 5, y: 6 },
    });
    expect(Object.keys(h.o.state.pendingShape!)).toEqual(['kind', 'color', 'width', 'bornAt', 'life', 'a', 'b']);
    h.o.state.currentTool = 'pen';
    h.o.state.pendingShape = null;
    h.o.state.dragPointer = null;
    onPointerDown(h.o, pointer(1, 2));
    expect(Object.keys(h.o.state.pendingShape!)).toEqual([
      'kind',
      'highlight',
      'color',
      'width',
      'bornAt',
      'life',
      'points',
    ]);
  });

  it('takes nothing past a taker that takes the press, and asks the takers by rank', () => {
    for (const everyMode of [true, false]) {
      const h = harness();
      addPointerTaker(h.o, { rank: 1, everyMode, press: () => true });
      onPointerDown(h.o, pointer(1, 1));
      expect([raises(h), h.o.state.pendingShape, h.o.state.undoStack.length]).toEqual([0, null, 0]);
    }
    // In "pass" mode and for another button only the takers of every mode are asked.
    const h = harness();
    const asked: string[] = [];
    addPointerTaker(h.o, { rank: 20, press: () => asked.push('draw only') < 0 });
    addPointerTaker(h.o, { rank: 10, everyMode: true, press: () => asked.push('every mode') < 0 });
    onPointerDown(h.o, pointer(1, 1, { button: 2 }));
    expect(asked).toEqual(['every mode']);
    asked.length = 0;
    onPointerDown(h.o, pointer(1, 1));
    expect(asked).toEqual(['every mode', 'draw only']);
    expect(h.o.state.pendingShape?.kind).toBe('path');
  });
});

describe('drag', () => {
  it('a press and release without movement commits a dot or a shape with a = b', () => {
    for (const tool of ['pen', 'line', 'rect', 'ellipse', 'arrow'] as Tool[]) {
      const h = harness();
      h.o.state.currentTool = tool;
      onPointerDown(h.o, pointer(3, 4));
      onPointerUp(h.o, pointer(3, 4));
      const [shape] = h.o.state.activeShapes;
      if (shape!.kind === 'path') expect(unpackPoints(shape!.points)).toEqual([{ x: 3, y: 4 }]);
      else expect(shape).toMatchObject({ kind: tool, a: { x: 3, y: 4 }, b: { x: 3, y: 4 } });
      expect(h.o.state.pendingShape).toBeNull();
    }
  });

  it('every move of a path adds its point; other kinds move b', () => {
    const h = harness();
    onPointerDown(h.o, pointer(0, 0));
    for (const x of [1, 1, 2, 50]) onPointerMove(h.o, pointer(x, x));
    onPointerUp(h.o, pointer(50, 50));
    const [path] = h.o.state.activeShapes;
    expect(path!.kind === 'path' && unpackPoints(path!.points)).toEqual([0, 1, 1, 2, 50].map((x) => ({ x, y: x })));
    // The committed points are a copy of their own, without the spare room of the stroke's.
    expect(path!.kind === 'path' && path!.points.buffer.byteLength).toBe(5 * 16);

    h.o.state.currentTool = 'line';
    onPointerDown(h.o, pointer(0, 0));
    onPointerMove(h.o, pointer(10, 0));
    onPointerMove(h.o, pointer(20, 5));
    onPointerUp(h.o, pointer(20, 5));
    expect(h.o.state.activeShapes[1]).toMatchObject({ a: { x: 0, y: 0 }, b: { x: 20, y: 5 } });
  });

  it('a tool chosen mid-drag does not change the stroke; the release commits it', () => {
    const h = harness();
    onPointerDown(h.o, pointer(0, 0));
    selectTool(h.o, 'rect');
    onPointerMove(h.o, pointer(5, 5));
    onPointerUp(h.o, pointer(5, 5));
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.activeShapes[0]).toMatchObject({ kind: 'path', points: packPoints([{ x: 0, y: 0 }, { x: 5, y: 5 }]) });

    onPointerDown(h.o, pointer(0, 0)); // a rectangle now
    selectTool(h.o, 'pen');
    onPointerMove(h.o, pointer(9, 9));
    onPointerUp(h.o, pointer(9, 9));
    expect(h.o.state.activeShapes[1]).toMatchObject({ kind: 'rect', b: { x: 9, y: 9 } });
  });

  it('a switch to "pass" mid-drag stops extending, and the release still commits', () => {
    const h = harness();
    onPointerDown(h.o, pointer(0, 0));
    onPointerMove(h.o, pointer(1, 1));
    h.o.state.currentMode = 'pass';
    onPointerMove(h.o, pointer(2, 2));
    onPointerUp(h.o, pointer(2, 2));
    expect(h.o.state.activeShapes[0]).toMatchObject({ points: packPoints([{ x: 0, y: 0 }, { x: 1, y: 1 }]) });
  });

  it('one drag at a time: a second pointer neither starts, extends nor ends it', () => {
    const h = harness();
    onPointerDown(h.o, pointer(0, 0, { pointerId: 1 }));
    onPointerDown(h.o, pointer(50, 50, { pointerId: 2 }));
    onPointerMove(h.o, pointer(60, 60, { pointerId: 2 }));
    onPointerUp(h.o, pointer(60, 60, { pointerId: 2 }));
    expect(raises(h)).toBe(1);
    expect(h.o.state.undoStack).toHaveLength(1);
    expect(h.o.state.activeShapes).toHaveLength(0);
    onPointerMove(h.o, pointer(5, 5, { pointerId: 1 }));
    onPointerUp(h.o, pointer(5, 5, { pointerId: 1 }));
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.activeShapes[0]).toMatchObject({ points: packPoints([{ x: 0, y: 0 }, { x: 5, y: 5 }]) });
    // The lost capture that follows the release finds nothing to end.
    onPointerUp(h.o, pointer(5, 5, { pointerId: 1 }));
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.undoStack).toHaveLength(1);
    // And the next press draws again.
    onPointerDown(h.o, pointer(9, 9, { pointerId: 2 }));
    expect(h.o.state.pendingShape).not.toBeNull();
  });

  it.each([
    // The eraser over a line at y = 50: the owner's moves erase it, a second pointer's do not.
    { tool: 'eraser' as Tool, from: [0, 0], to: [100, 50], shapes: ['rect'] },
    { tool: 'axis' as Tool, from: [0, 0], to: [100, 0], shapes: ['line', 'rect', 'axis'] },
    { tool: 'pen' as Tool, from: [0, 0], to: [100, 0], shapes: ['line', 'rect', 'path'] },
    // The text at (200, 200) follows its owner's step only.
    { tool: 'text' as Tool, from: [210, 210], to: [260, 210], shapes: ['line', 'rect', 'text@250'] },
  ])('a $tool drag goes on with its own tool and pointer while another tool is chosen', ({ tool, from, to, shapes }) => {
    const h = toolHarness();
    h.o.state.activeShapes = [
      freezeShape({ kind: 'line', color: '#000', width: 4, bornAt: 0, life: 0, a: { x: 50, y: 50 }, b: { x: 150, y: 50 } }),
      freezeShape({ kind: 'rect', color: '#000', width: 4, bornAt: 0, life: 0, a: { x: 400, y: 400 }, b: { x: 500, y: 500 } }),
    ];
    if (tool === 'text') {
      h.o.state.activeShapes = [
        ...h.o.state.activeShapes,
        freezeShape({
          kind: 'text', color: '#000', width: 4, bornAt: 0, life: 0, at: { x: 200, y: 200 }, lines: ['ab'], size: 20,
          bold: false, italic: false, underline: false,
        }),
      ];
    }
    h.use(tool);
    onPointerDown(h.o, pointer(from[0]!, from[1]!, { pointerId: 1 }));
    selectTool(h.o, 'ellipse');
    onPointerMove(h.o, pointer(100, 50, { pointerId: 2 })); // over the line
    onPointerMove(h.o, pointer(to[0]!, to[1]!, { pointerId: 1 }));
    onPointerUp(h.o, pointer(to[0]!, to[1]!, { pointerId: 2 })); // not the owner's: nothing ends
    onPointerMove(h.o, pointer(to[0]!, to[1]!, { pointerId: 1 }));
    onPointerUp(h.o, pointer(to[0]!, to[1]!, { pointerId: 1 }));
    const kinds = h.o.state.activeShapes.map((s) => (s.kind === 'text' ? `text@${s.at.x}` : s.kind));
    expect(kinds).toEqual(shapes);
    expect([h.o.state.pendingShape, h.o.state.erasing, h.o.state.movingText, h.o.state.dragPointer]).toEqual([null, false, null, null]);
    expect(h.o.state.undoStack).toHaveLength(1);
    // Idle again: the next press is the ellipse's.
    onPointerDown(h.o, pointer(300, 300));
    expect(h.o.state.pendingShape?.kind).toBe('ellipse');
  });

  it('a cancelled pointer ends an erase drag like a release, once', () => {
    const h = harness();
    installTools(h.o);
    const erased: unknown[] = [];
    const eraser = h.o.tools.eraser;
    h.o.tools.eraser = {
      ...eraser,
      press: (e, p) => (erased.push(p), eraser.press(e, p)),
      drag: (p) => (erased.push(p), eraser.drag!(p)),
    };
    h.o.state.currentTool = 'eraser';
    onPointerDown(h.o, pointer(1, 1));
    onPointerMove(h.o, pointer(2, 2));
    onPointerUp(h.o, pointer(2, 2)); // pointercancel
    onPointerUp(h.o, pointer(2, 2)); // lostpointercapture
    onPointerMove(h.o, pointer(3, 3));
    expect(erased).toEqual([
      { x: 1, y: 1 },
      { x: 2, y: 2 },
    ]);
    expect(h.o.state.erasing).toBe(false);
    expect(h.o.state.undoStack).toHaveLength(1);
  });

  it('an axis below 12 px is dropped without a trace; a longer one gets its snapshot at the release', () => {
    const h = harness();
    installTools(h.o);
    h.o.state.currentTool = 'axis';
    h.o.state.activeAxisCenter = { x: 0, y: 0 };
    onPointerDown(h.o, pointer(0, 0));
    onPointerMove(h.o, pointer(11, 0));
    onPointerUp(h.o, pointer(11, 0));
    expect([h.o.state.activeShapes.length, h.o.state.undoStack.length, h.o.state.pendingShape]).toEqual([0, 0, null]);
    onPointerDown(h.o, pointer(0, 0));
    onPointerMove(h.o, pointer(12, 0));
    onPointerUp(h.o, pointer(12, 0));
    expect([h.o.state.activeShapes.length, h.o.state.undoStack.length]).toEqual([1, 1]);
    expect(snapshotList(h.o.state.undoStack[0]!)).toEqual([]);
  });

  it('moves with nothing pending only update the hover states; leaving runs the leave hooks in order', () => {
    const h = harness();
    installTools(h.o);
    const log: string[] = [];
    const taker = (name: string, rank: number, everyMode?: boolean) =>
      addPointerTaker(h.o, {
        rank,
        everyMode,
        hover: (p) => void log.push(`${name}.hover ${p.x},${h.o.state.pointer?.x}`),
        leave: () => void log.push(`${name}.leave ${h.o.state.pointer}`),
      });
    taker('lens', 10, true);
    taker('hint', 0, true);
    taker('strip', 30);
    spyTools(h, ['hover', 'leave', 'drag'], log);
    onPointerMove(h.o, pointer(4, 4));
    expect(log).toEqual(['hint.hover 4,4', 'lens.hover 4,4', 'strip.hover 4,4', 'text.hover', 'triangle.hover', 'axis.hover']);
    log.length = 0;
    onPointerLeave(h.o);
    expect(log).toEqual(['hint.leave null', 'lens.leave null', 'strip.leave null', 'text.leave', 'triangle.leave', 'axis.leave']);
  });

  it('undo right after a stroke removes exactly that stroke; redo brings it back', () => {
    const h = harness();
    onPointerDown(h.o, pointer(0, 0));
    onPointerUp(h.o, pointer(0, 0));
    const first = [...h.o.state.activeShapes]; // a copy: the list grows in place by the next commit
    onPointerDown(h.o, pointer(9, 9));
    onPointerMove(h.o, pointer(19, 9));
    onPointerUp(h.o, pointer(19, 9));
    const second = [...h.o.state.activeShapes];
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual(first);
    applyRedo(h.o);
    expect(h.o.state.activeShapes).toEqual(second);
  });
});
