import { describe, expect, it } from 'vitest';
import type { EventName } from '../../src/bus/events';
import { listenOverlayEvents } from '../../src/overlay/events';
import { fadeAlpha } from '../../src/overlay/shape/fade';
import {
  activatePage,
  addPage,
  applyRedo,
  applyUndo,
  clearAll,
  deletePage,
  filterShapes,
  gotoPage,
  newPage,
  pushUndo,
  renamePage,
  selectPage,
  snapshotList,
  stepPage,
} from '../../src/overlay/engine/pages';
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import type { Overlay } from '../../src/overlay/state/overlay';
import type { PageList, ShapeList } from '../../src/overlay/state/types';
import { harness, pointer } from './fixture';

/** A started overlay with `count` worksheets and the one at `active` active. */
function started(count = 1, active = 0) {
  const h = harness();
  h.o.state.pageList = [newPage(h.o)];
  activatePage(h.o, 0);
  for (let i = 1; i < count; i++) addPage(h.o);
  activatePage(h.o, active);
  h.emitted.length = 0;
  return h;
}

function stroke(o: Overlay, x = 0): void {
  onPointerDown(o, pointer(x, 0));
  onPointerMove(o, pointer(x + 5, 5));
  onPointerUp(o, pointer(x + 5, 5));
}

const ids = (o: Overlay) => o.state.pageList.map((p) => p.id);
const activeId = (o: Overlay) => o.state.pageList[o.state.activePage]!.id;

describe('worksheet operations', () => {
  type Row = [string, number, number, (o: Overlay) => void, string[], string, boolean];
  const rows: Row[] = [
    // name, worksheets, active index, operation, ids after, active after, published
    ['add', 1, 0, (o) => addPage(o), ['p1', 'p2'], 'p2', true],
    ['select another', 3, 0, (o) => selectPage(o, 'p3'), ['p1', 'p2', 'p3'], 'p3', true],
    ['step +1 from the last wraps to the first', 3, 2, (o) => stepPage(o, 1), ['p1', 'p2', 'p3'], 'p1', true],
    ['step -1 from the first wraps to the last', 3, 0, (o) => stepPage(o, -1), ['p1', 'p2', 'p3'], 'p3', true],
    ['goto 2', 3, 0, (o) => gotoPage(o, 2), ['p1', 'p2', 'p3'], 'p2', true],
    ['delete the active last one: the new last', 3, 2, (o) => deletePage(o, 'p3'), ['p1', 'p2'], 'p2', true],
    ['delete the active first one: the next', 3, 0, (o) => deletePage(o, 'p1'), ['p2', 'p3'], 'p2', true],
    ['delete another: the active stays', 3, 2, (o) => deletePage(o, 'p2'), ['p1', 'p3'], 'p3', true],
    ['rename', 2, 0, (o) => renamePage(o, 'p2', '  Plan \t'), ['p1', 'p2'], 'p1', true],
    // Ignored: nothing changes and nothing is published.
    ['delete the only worksheet', 1, 0, (o) => deletePage(o, 'p1'), ['p1'], 'p1', false],
    ['delete an unknown id', 2, 0, (o) => deletePage(o, 'p9'), ['p1', 'p2'], 'p1', false],
    ['select an unknown id', 2, 0, (o) => selectPage(o, 'nope'), ['p1', 'p2'], 'p1', false],
    ['select the active one', 2, 1, (o) => selectPage(o, 'p2'), ['p1', 'p2'], 'p2', false],
    ['step with one worksheet', 1, 0, (o) => stepPage(o, 1), ['p1'], 'p1', false],
    ['step by 2', 3, 0, (o) => stepPage(o, 2), ['p1', 'p2', 'p3'], 'p1', false],
    ['step by NaN', 3, 0, (o) => stepPage(o, NaN), ['p1', 'p2', 'p3'], 'p1', false],
    ['goto 4 of 3', 3, 0, (o) => gotoPage(o, 4), ['p1', 'p2', 'p3'], 'p1', false],
    ['goto 0', 3, 0, (o) => gotoPage(o, 0), ['p1', 'p2', 'p3'], 'p1', false],
    ['goto 1.5', 3, 0, (o) => gotoPage(o, 1.5), ['p1', 'p2', 'p3'], 'p1', false],
    ['goto the active one', 3, 1, (o) => gotoPage(o, 2), ['p1', 'p2', 'p3'], 'p2', false],
    ['rename an unknown id', 1, 0, (o) => renamePage(o, 'p7', 'X'), ['p1'], 'p1', false],
    ['rename to blanks', 1, 0, (o) => renamePage(o, 'p1', ' \n '), ['p1'], 'p1', false],
    ['rename to the current name in blanks', 1, 0, (o) => renamePage(o, 'p1', ' Worksheet 1 '), ['p1'], 'p1', false],
  ];

  it.each(rows)('%s', (_, count, active, op, idsAfter, activeAfter, published) => {
    const h = started(count, active);
    op(h.o);
    expect(ids(h.o)).toEqual(idsAfter);
    expect(activeId(h.o)).toBe(activeAfter);
    const sent = h.pages() as PageList[];
    expect(sent.length).toBe(published ? 1 : 0);
    if (published) {
      expect(sent[0]!.activeId).toBe(activeAfter);
      expect(sent[0]!.pages.map((p) => p.id)).toEqual(idsAfter);
    }
  });

  it('never gives an id twice and names a worksheet in the language of its making', () => {
    const h = started();
    expect(h.o.state.pageList[0]).toMatchObject({ id: 'p1', name: 'Worksheet 1' });
    addPage(h.o);
    addPage(h.o);
    deletePage(h.o, 'p2');
    h.o.env.translate = (key, params) => `Blatt ${params?.n}`;
    addPage(h.o);
    expect(h.o.state.pageList.map((p) => [p.id, p.name])).toEqual([
      ['p1', 'Worksheet 1'],
      ['p3', 'Worksheet 3'],
      ['p4', 'Blatt 4'],
    ]);
  });

  it('renames to the trimmed text and publishes the counts, fading shapes included', () => {
    const h = started(2, 0);
    h.o.state.fadeMs = 5000;
    stroke(h.o);
    h.o.state.fadeMs = 0;
    stroke(h.o, 20);
    renamePage(h.o, 'p1', '  Plan  ');
    expect(h.pages()).toEqual([
      {
        pages: [
          { id: 'p1', name: 'Plan', count: 2 },
          { id: 'p2', name: 'Worksheet 2', count: 0 },
        ],
        activeId: 'p1',
      },
    ]);
  });

  it('answers the events, ignoring steps other than ±1 and names that are not text', () => {
    const h = started(3, 0);
    const handlers = new Map<EventName, (p: unknown) => void>();
    listenOverlayEvents(h.o, (name, handler) => handlers.set(name, handler));
    const send = (name: EventName, payload?: unknown) => handlers.get(name)!(payload);

    send('vellorin://pages-sync');
    expect(h.pages()).toHaveLength(1);
    send('vellorin://page-step', 3);
    send('vellorin://page-step', 'forward');
    send('vellorin://page-rename', { id: 'p1', name: 42 });
    send('vellorin://page-rename', null);
    send('vellorin://page-goto', 'x');
    expect(h.pages()).toHaveLength(1);
    send('vellorin://page-step', '1');
    expect(activeId(h.o)).toBe('p2');
    send('vellorin://page-goto', 3);
    expect(activeId(h.o)).toBe('p3');
    send('vellorin://page-select', 'p1');
    send('vellorin://page-rename', { id: 'p1', name: '<b>x</b>' });
    expect(h.o.state.pageList[0]!.name).toBe('<b>x</b>');
    send('vellorin://page-delete', 'p2');
    send('vellorin://page-add');
    expect(ids(h.o)).toEqual(['p1', 'p3', 'p4']);
    expect(h.pages()).toHaveLength(7);
  });

  it('activating a worksheet forgets the axis preview point before it repaints', () => {
    const h = started(2, 0);
    const log: string[] = [];
    h.o.tools.axis = {
      press: () => {},
      pageChanged: () => log.push('clear'),
      paintPreview: () => {
        log.push('preview');
        return null;
      },
    };
    for (const op of [(o: Overlay) => selectPage(o, 'p2'), addPage, (o: Overlay) => deletePage(o, 'p3')]) {
      log.length = 0;
      op(h.o);
      expect(log.slice(0, 2)).toEqual(['clear', 'preview']);
    }
    log.length = 0;
    selectPage(h.o, 'p2'); // the active one: nothing happens
    expect(log).toEqual([]);
  });

  it('a change of worksheet drops the shape being drawn and keeps its undo step', () => {
    const h = started(2, 0);
    onPointerDown(h.o, pointer(0, 0));
    selectPage(h.o, 'p2');
    expect(h.o.state.pendingShape).toBeNull();
    onPointerUp(h.o, pointer(0, 0));
    expect(h.o.state.activeShapes).toEqual([]);
    selectPage(h.o, 'p1');
    expect(h.o.state.activeShapes).toEqual([]);
    expect(h.o.state.undoStack).toHaveLength(1);
  });
});

describe('undo', () => {
  it('keeps each worksheet its own history across switches', () => {
    const h = started(2, 0);
    stroke(h.o);
    stroke(h.o, 10);
    applyUndo(h.o); // p1: one stroke, one undo, one redo
    selectPage(h.o, 'p2');
    stroke(h.o);
    expect([h.o.state.undoStack.length, h.o.state.redoStack.length]).toEqual([1, 0]);
    selectPage(h.o, 'p1');
    expect([h.o.state.activeShapes.length, h.o.state.undoStack.length, h.o.state.redoStack.length]).toEqual([1, 1, 1]);
    applyRedo(h.o);
    expect(h.o.state.activeShapes).toHaveLength(2);
    selectPage(h.o, 'p2');
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([]);
    selectPage(h.o, 'p1');
    expect(h.o.state.activeShapes).toHaveLength(2);
  });

  it('keeps at most 200 snapshots: 201 strokes allow 200 undos and the first stroke stays', () => {
    const h = started();
    for (let i = 0; i < 201; i++) stroke(h.o, i);
    const first = h.o.state.activeShapes[0];
    expect(h.o.state.undoStack).toHaveLength(200);
    for (let i = 0; i < 200; i++) applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([first]);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([first]);
    expect(h.o.state.undoStack.length + h.o.state.redoStack.length).toBe(200);
  });

  it('undo and redo give back every list exactly, while strokes in a row share one list', () => {
    const h = started();
    const s = h.o.state;
    // Each step and the list it leaves, copied: the lists are compared by their records.
    const states: ShapeList[] = [[...s.activeShapes]];
    const steps: [string, () => void][] = [
      ...Array.from({ length: 6 }, (_, i): [string, () => void] => [`stroke ${i}`, () => stroke(h.o, i * 10)]),
      ['erase the second', () => filterShapes(h.o, (shape) => shape !== s.activeShapes[1])],
      // As a text moved: the last record replaced by another, the list as long as before.
      ['replace the last', () => {
        pushUndo(h.o);
        s.activeShapes = [...s.activeShapes.slice(0, -1), Object.freeze({ ...s.activeShapes.at(-1)!, color: '#000' })];
      }],
      ...Array.from({ length: 4 }, (_, i): [string, () => void] => [`stroke ${6 + i}`, () => stroke(h.o, 60 + i * 10)]),
      ['clear', () => clearAll(h.o)],
      ['stroke on the cleared', () => stroke(h.o, 200)],
    ];
    for (const [, step] of steps) {
      step();
      states.push([...s.activeShapes]);
    }
    // The six strokes grew one list in place: their snapshots are lengths of it.
    expect(new Set(s.undoStack.slice(0, 6).map((e) => e.list)).size).toBe(1);
    expect(s.undoStack.slice(0, 6).map((e) => e.length)).toEqual([0, 1, 2, 3, 4, 5]);

    const same = (a: ShapeList, b: ShapeList) => a.length === b.length && a.every((x, i) => x === b[i]);
    const wrong: string[] = [];
    for (let i = states.length - 2; i >= 0; i--) {
      applyUndo(h.o);
      if (!same(s.activeShapes, states[i]!)) wrong.push(`undo to ${i}`);
    }
    for (let i = 1; i < states.length; i++) {
      applyRedo(h.o);
      if (!same(s.activeShapes, states[i]!)) wrong.push(`redo to ${i}`);
    }
    // Half way down and up again, then a new stroke.
    for (let i = 0; i < 7; i++) applyUndo(h.o);
    for (let i = 0; i < 3; i++) applyRedo(h.o);
    if (!same(s.activeShapes, states[states.length - 5]!)) wrong.push('down 7, up 3');
    stroke(h.o, 300);
    applyUndo(h.o);
    if (!same(s.activeShapes, states[states.length - 5]!)) wrong.push('undo of the new stroke');
    for (let i = states.length - 6; i >= 0; i--) {
      applyUndo(h.o);
      if (!same(s.activeShapes, states[i]!)) wrong.push(`undo again to ${i}`);
    }
    expect(wrong).toEqual([]);
  });

  it('a new stroke after undos empties the redo list', () => {
    const h = started();
    for (let i = 0; i < 4; i++) stroke(h.o, i * 10);
    applyUndo(h.o);
    applyUndo(h.o);
    applyUndo(h.o);
    stroke(h.o, 99);
    applyRedo(h.o);
    expect(h.o.state.activeShapes).toHaveLength(2);
    expect(h.o.state.redoStack).toEqual([]);
  });

  it('clearing is one undo step, also on an empty worksheet, and keeps the axis centre and other worksheets', () => {
    const h = started(2, 0);
    h.o.state.activeAxisCenter = { x: 5, y: 5 };
    stroke(h.o);
    applyUndo(h.o);
    applyRedo(h.o);
    applyUndo(h.o); // one redo entry pending
    clearAll(h.o);
    expect([h.o.state.activeShapes.length, h.o.state.undoStack.length, h.o.state.redoStack.length]).toEqual([0, 1, 0]);
    selectPage(h.o, 'p2');
    stroke(h.o);
    selectPage(h.o, 'p1');
    stroke(h.o);
    clearAll(h.o);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.activeAxisCenter).toEqual({ x: 5, y: 5 });
    selectPage(h.o, 'p2');
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.emitted.filter((e) => e.name === 'vellorin://pages')).toHaveLength(3); // the switches only
  });

  it('snapshots keep their records exactly as they were taken', () => {
    const h = started(2, 0);
    h.o.state.fadeMs = 2000;
    stroke(h.o);
    h.o.state.fadeMs = 0;
    stroke(h.o, 20);
    stroke(h.o, 40);
    const entry = h.o.state.undoStack[2]!; // the list before the third stroke
    const snapshot = snapshotList(entry);
    const taken = structuredClone(snapshot);
    expect(snapshot.every((s) => Object.isFrozen(s))).toBe(true);

    selectPage(h.o, 'p2'); // the fading stroke is stamped anew on the way back
    h.clock.t += 500;
    selectPage(h.o, 'p1');
    h.clock.t += 5000;
    h.runFrames(); // the fade drops it
    clearAll(h.o);
    applyUndo(h.o);
    expect(() => {
      (h.o.state.activeShapes[0] as { color: string }).color = '#000';
    }).toThrow(TypeError);
    expect(snapshot).toEqual(taken);
    expect(snapshotList(entry)).toEqual(taken);
    expect(snapshot[0]!.bornAt).toBe(taken[0]!.bornAt);
  });

  it('activating a worksheet restarts the life of its fading shapes in full', () => {
    const h = started(2, 0);
    h.o.state.fadeMs = 2000;
    stroke(h.o);
    h.clock.t += 1700; // half faded
    expect(fadeAlpha(h.o, h.o.state.activeShapes[0]!)).toBeCloseTo(0.5, 9);
    selectPage(h.o, 'p2');
    h.clock.t += 60_000; // time stands still for a worksheet not shown
    selectPage(h.o, 'p1');
    const shape = h.o.state.activeShapes[0]!;
    expect(shape.bornAt).toBe(h.clock.t);
    expect(fadeAlpha(h.o, shape)).toBe(1);
  });
});
