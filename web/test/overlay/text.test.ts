import { afterEach, describe, expect, it } from 'vitest';
import { eventNames, type EventName } from '../../src/bus/events';
import { fadeTick } from '../../src/overlay/picture/render';
import { addPage, applyRedo, applyUndo, clearAll, selectPage } from '../../src/overlay/engine/pages';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { freezeShape } from '../../src/overlay/engine/shape-tools';
import { redraw, resizeCanvas } from '../../src/overlay/picture/render';
import { commitText, textAt } from '../../src/overlay/features/tools/text';
import { drawText, textBaselineOffset, textFont } from '../../src/overlay/shape/text';
import { attachTools, listenToolEvents } from '../../src/overlay/features/tools/tools';
import type { Point, Shape, TextShape } from '../../src/overlay/state/types';
import { selectTool } from '../../src/overlay/engine/work';
import { pointer, recordingContext } from './fixture';
import { toolHarness, type ToolHarness } from './tools-fixture';

const P = (x: number, y: number): Point => ({ x, y });

const textShape = (extra: Partial<TextShape> = {}): TextShape => ({
  kind: 'text', color: '#00f', width: 4, bornAt: 0, life: 0, at: P(100, 100), lines: ['abcd'], size: 20,
  bold: false, italic: false, underline: false, ...extra,
});

/** Opens the editor with a press of the text tool at (x, y), types the text and commits it. */
function type(h: ToolHarness, x: number, y: number, text: string): void {
  h.use('text');
  onPointerDown(h.o, pointer(x, y));
  onPointerUp(h.o, pointer(x, y));
  h.editor.content = text;
  commitText(h.o);
}

const texts = (h: ToolHarness) => h.o.state.activeShapes.filter((s): s is TextShape => s.kind === 'text');

describe('committing a text', () => {
  it.each([
    ['one letter, then Enter twice', 'a\n\n', ['a']],
    ['a first line left empty', '\nb', ['', 'b']],
    ['inner blank lines', 'a\n\nb', ['a', '', 'b']],
    ['spaces and tabs of a line', '  a \tb\t\n \t\n', ['  a \tb\t']],
    ['no-break spaces', 'a\u00a0b\u00a0', ['a b ']],
  ])('%s', (_, typed, lines) => {
    const h = toolHarness();
    type(h, 10, 20, typed);
    expect(texts(h).map((t) => t.lines)).toEqual([lines]);
    expect(h.o.state.undoStack).toHaveLength(1);
  });

  it.each([
    ['nothing', ''],
    ['only blank lines', '\n \n\u00a0\n\t'],
  ])('adds no shape and no undo step for %s', (_, typed) => {
    const h = toolHarness();
    let refreshed = 0;
    h.o.hooks.refreshStatus = () => refreshed++;
    type(h, 10, 20, typed);
    expect([h.o.state.activeShapes, h.o.state.undoStack]).toEqual([[], []]);
    expect([h.editor.shown, h.o.state.editorAt]).toEqual([false, null]);
    expect(refreshed).toBe(2); // opened and closed
  });

  it('opens at the press with the size for the width, the colour and the new-text style, and focuses', () => {
    const h = toolHarness();
    const handlers = new Map<EventName, (p: unknown) => void>();
    listenToolEvents(h.o, (name, fn) => handlers.set(name, fn));
    for (const [width, size] of [[1, 13], [4, 20], [24, 70]]) {
      h.o.state.lineWidth = width!;
      h.use('text');
      onPointerDown(h.o, pointer(30, 40));
      expect(h.o.state.editorSize).toBe(size);
      commitText(h.o);
    }
    h.o.state.lineWidth = 4;
    h.o.state.currentColor = '#abcdef';
    handlers.get(eventNames.textStyle)!({ bold: true, italic: true, underline: false });
    let prevented = 0;
    onPointerDown(h.o, pointer(30, 40, { preventDefault: () => prevented++ }));
    expect(prevented).toBe(1);
    expect([h.editor.shown, h.editor.left, h.editor.top, h.editor.color]).toEqual([true, 30, 40, '#abcdef']);
    expect(h.editor.css).toEqual({ font: 'italic 700 20px system-ui, sans-serif', lineHeight: '1.25', decoration: 'none' });
    expect(h.editor.hasFocus).toBe(true);

    // A restyle reaches the open editor at once; colour and width changes do not.
    handlers.get(eventNames.textStyle)!({ bold: false, italic: false, underline: true });
    expect(h.editor.css).toEqual({ font: '400 20px system-ui, sans-serif', lineHeight: '1.25', decoration: 'underline' });
    handlers.get(eventNames.textStyle)!(null); // not a style: ignored
    h.o.state.currentColor = '#000000';
    h.o.state.lineWidth = 10;

    // Focus lost before the next frame is taken back then.
    h.editor.hasFocus = false;
    h.runFrames();
    expect(h.editor.focusCalls).toBeGreaterThanOrEqual(2);
    expect(h.editor.hasFocus).toBe(true);

    h.o.state.fadeMs = 3000;
    h.clock.t = 7777;
    h.editor.content = 'Hi';
    commitText(h.o);
    const shape = h.o.state.activeShapes[0]!;
    expect(Object.keys(shape)).toEqual(['kind', 'color', 'width', 'bornAt', 'life', 'at', 'lines', 'size', 'bold', 'italic', 'underline']);
    expect(shape).toEqual({
      kind: 'text', color: '#abcdef', width: 10, bornAt: 7777, life: 3000, at: P(30, 40), lines: ['Hi'], size: 20,
      bold: false, italic: false, underline: true,
    });
    expect(Object.isFrozen(shape)).toBe(true);
    expect(h.editor.content).toBe(''); // emptied when hidden
  });

  it('is committed by a press of another tool, a change of tool, of worksheet, and before a new editor opens', () => {
    const h = toolHarness();
    const open = (x: number) => {
      h.use('text');
      onPointerDown(h.o, pointer(x, 300));
      onPointerUp(h.o, pointer(x, 300));
      h.editor.content = `t${x}`;
    };
    open(0);
    h.use('pen');
    h.drag([600, 600]);
    open(100);
    open(200); // a press elsewhere commits the first and opens a second
    selectTool(h.o, 'text');
    open(300);
    addPage(h.o); // commits into the worksheet being left
    expect(h.o.state.activeShapes).toEqual([]);
    selectPage(h.o, 'p1');
    expect(texts(h).map((t) => t.lines[0])).toEqual(['t0', 't100', 't200', 't300']);
  });

  it('a clear-all leaves the open editor alone; its text lands in the emptied list', () => {
    const h = toolHarness();
    type(h, 0, 0, 'old');
    h.use('text');
    onPointerDown(h.o, pointer(300, 300));
    h.editor.content = 'new';
    clearAll(h.o);
    expect(h.editor.shown).toBe(true);
    commitText(h.o);
    expect(texts(h).map((t) => t.lines)).toEqual([['new']]);
  });
});

describe('hit test', () => {
  // The recording context: 10 px per character at 20 px, so "abcd" at (100, 100) is 40 x 25.
  it.each([
    [96, 112, true],
    [95, 112, false],
    [144, 112, true],
    [145, 112, false],
    [120, 96, true],
    [120, 95, false],
    [120, 129, true],
    [120, 130, false],
  ])('(%s, %s): %s', (x, y, hit) => {
    const h = toolHarness();
    h.o.state.activeShapes = [textShape()];
    expect(textAt(h.o, P(x, y))).toBe(hit ? 0 : null);
  });

  it('finds the top-most visible text and passes over ones faded to nothing', () => {
    const h = toolHarness();
    const faded = textShape({ bornAt: 0, life: 100 });
    h.clock.t = 5000;
    h.o.state.activeShapes = [textShape(), textShape(), faded, { kind: 'rect', color: '#f00', width: 4, bornAt: 0, life: 0, a: P(0, 0), b: P(500, 500) }];
    expect(textAt(h.o, P(110, 110))).toBe(1);
  });

  it('measures a committed text anew once a font has loaded', () => {
    const h = toolHarness();
    const fonts = new EventTarget();
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
    attachTools(h.o, document.createElement('canvas'), () => {});
    // The face that arrives sets the text twice as wide as the fallback did.
    let scale = 1;
    const inner = h.o.env.ctx;
    h.o.env.ctx = new Proxy(inner, {
      get: (t, k) =>
        k === 'measureText'
          ? (text: string) => {
              const m = t.measureText(text);
              return { ...m, width: m.width * scale, actualBoundingBoxRight: m.actualBoundingBoxRight * scale };
            }
          : Reflect.get(t, k),
    });
    h.o.state.activeShapes = [freezeShape(textShape())];
    expect(textAt(h.o, P(150, 112))).toBeNull();
    scale = 2;
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(textAt(h.o, P(150, 112))).toBe(0);
  });

  it('sets the move cursor over a text with the text tool only, and clears it on leaving', () => {
    const h = toolHarness();
    h.o.state.activeShapes = [textShape()];
    h.use('text');
    onPointerMove(h.o, pointer(110, 110));
    expect([h.o.state.overText, h.o.env.canvas.style.cursor]).toEqual([true, 'move']);
    onPointerMove(h.o, pointer(300, 300));
    expect([h.o.state.overText, h.o.env.canvas.style.cursor]).toEqual([false, 'text']);
    onPointerMove(h.o, pointer(110, 110));
    onPointerLeave(h.o);
    expect(h.o.state.overText).toBe(false);
    h.use('pen');
    onPointerMove(h.o, pointer(110, 110));
    expect(h.o.state.overText).toBe(false);
  });
});

describe('moving a text', () => {
  function held(h: ToolHarness) {
    const other: Shape = { kind: 'line', color: '#f00', width: 4, bornAt: 0, life: 0, a: P(0, 0), b: P(1, 1) };
    const text = textShape();
    h.o.state.activeShapes = [text, other];
    h.use('text');
    onPointerDown(h.o, pointer(110, 110, { pointerId: 3 }));
    return { text, other };
  }

  it('is one undo step, taken at the first real movement, and undo restores the text unchanged', () => {
    const h = toolHarness();
    const { text, other } = held(h);
    expect(h.captured).toEqual([3]);
    expect(h.editor.shown).toBe(false);
    onPointerMove(h.o, pointer(110, 110, { pointerId: 3 }));
    expect(h.o.state.undoStack).toHaveLength(0);
    onPointerMove(h.o, pointer(120, 105, { pointerId: 3 }));
    onPointerMove(h.o, pointer(150, 130, { pointerId: 3 }));
    onPointerUp(h.o, pointer(150, 130, { pointerId: 3 }));
    expect(h.o.state.undoStack).toHaveLength(1);
    const moved = h.o.state.activeShapes[0] as TextShape;
    expect(moved).toEqual({ ...text, at: P(140, 120) }); // same stamp, same place in the order
    expect(h.o.state.activeShapes[1]).toBe(other);
    expect(text.at).toEqual(P(100, 100));
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([text, other]);
    expect(h.o.state.activeShapes[0]).toBe(text);
    applyRedo(h.o);
    expect(h.o.state.activeShapes[0]).toBe(moved);
  });

  it('a press and release without movement leaves no undo step', () => {
    const h = toolHarness();
    held(h);
    onPointerUp(h.o, pointer(110, 110, { pointerId: 3 }));
    expect(h.o.state.undoStack).toHaveLength(0);
    expect([h.o.state.movingText, h.o.state.moveLast, h.o.state.moveNeedsSnapshot]).toEqual([null, null, false]);
  });

  it('ends when the held text leaves the list, instead of bringing it back', () => {
    for (const leave of [
      (h: ToolHarness) => applyUndo(h.o),
      (h: ToolHarness) => clearAll(h.o),
      (h: ToolHarness) => {
        h.clock.t += 10_000;
        fadeTick(h.o);
      },
    ]) {
      const h = toolHarness();
      h.o.state.activeShapes = [textShape({ life: 2000, bornAt: h.clock.t })];
      h.use('text');
      onPointerDown(h.o, pointer(110, 110));
      onPointerMove(h.o, pointer(115, 110));
      leave(h);
      const after = h.o.state.activeShapes;
      onPointerMove(h.o, pointer(130, 110));
      expect(h.o.state.activeShapes).toBe(after);
      expect(h.o.state.movingText).toBeNull();
      onPointerUp(h.o, pointer(130, 110));
      // The pointer is free again: the next press works.
      onPointerDown(h.o, pointer(400, 400));
      expect(h.editor.shown).toBe(true);
    }
  });

  it('keeps following the text itself when a shape below it fades away meanwhile', () => {
    const h = toolHarness();
    const fading: Shape = { kind: 'line', color: '#f00', width: 4, bornAt: h.clock.t, life: 1000, a: P(0, 0), b: P(1, 1) };
    const text = textShape();
    h.o.state.activeShapes = [fading, text];
    h.use('text');
    onPointerDown(h.o, pointer(110, 110));
    h.clock.t += 2000;
    fadeTick(h.o);
    onPointerMove(h.o, pointer(120, 110));
    expect(h.o.state.activeShapes).toEqual([{ ...text, at: P(110, 100) }]);
  });
});

describe('re-edit', () => {
  function dblclick(h: ToolHarness, x: number, y: number) {
    // The two presses of a double click each start and end a move without movement.
    for (let i = 0; i < 2; i++) {
      onPointerDown(h.o, pointer(x, y));
      onPointerUp(h.o, pointer(x, y));
    }
    const canvas = document.createElement('canvas');
    document.body.append(canvas);
    attachTools(h.o, canvas, () => {});
    canvas.dispatchEvent(new MouseEvent('dblclick', { clientX: x, clientY: y, bubbles: true }));
    canvas.remove();
  }

  it('takes the text into the editor; deleting everything removes it and one undo brings it back', () => {
    const h = toolHarness();
    const text = textShape({ lines: ['ab', 'cd'], color: '#0f0', size: 30, bold: true, underline: true });
    const other = textShape({ at: P(400, 400) });
    h.o.state.activeShapes = [text, other];
    h.use('text');
    dblclick(h, 110, 110);
    expect(h.o.state.activeShapes).toEqual([other]);
    expect(h.o.state.undoStack).toHaveLength(1);
    expect([h.editor.content, h.editor.color, h.editor.left, h.editor.top]).toEqual(['ab\ncd', '#0f0', 100, 100]);
    expect(h.editor.css.font).toBe('700 30px system-ui, sans-serif');
    expect(h.editor.css.decoration).toBe('underline');
    h.editor.content = '';
    commitText(h.o);
    expect(h.o.state.activeShapes).toEqual([other]);
    expect(h.o.state.undoStack).toHaveLength(1);
    applyUndo(h.o);
    expect(h.o.state.activeShapes).toEqual([text, other]);
  });

  it('committed unchanged, the text goes on top with a fresh stamp and no second undo step', () => {
    const h = toolHarness();
    const text = textShape({ life: 5000, bornAt: 0 });
    const other = textShape({ at: P(400, 400) });
    h.o.state.activeShapes = [text, other];
    h.o.state.fadeMs = 9000;
    h.clock.t = 1234;
    h.use('text');
    dblclick(h, 110, 110);
    commitText(h.o);
    expect(h.o.state.activeShapes).toEqual([other, { ...text, bornAt: 1234, life: 9000 }]);
    expect(h.o.state.undoStack).toHaveLength(1);
  });

  it('is ignored with another tool, in "pass" mode, during a selection and inside the toolbar strip', () => {
    for (const setUp of [
      (h: ToolHarness) => h.use('pen'),
      (h: ToolHarness) => (h.o.state.currentMode = 'pass'),
      (h: ToolHarness) => (h.o.shot.selecting = true),
      (h: ToolHarness) => (h.o.state.toolbarStrip = { x: 100, y: 100, w: 20, h: 20 }),
    ]) {
      const h = toolHarness();
      h.o.state.activeShapes = [textShape()];
      h.use('text');
      setUp(h);
      const canvas = document.createElement('canvas');
      attachTools(h.o, canvas, () => {});
      canvas.dispatchEvent(new MouseEvent('dblclick', { clientX: 110, clientY: 110 }));
      expect(h.o.state.activeShapes).toHaveLength(1);
      expect(h.editor.shown).toBe(false);
    }
  });
});

describe('painting a text', () => {
  it('centres the font box in lines of 1.25 × the size and underlines 0.12 × size plus half the thickness below', () => {
    const { ctx, calls } = recordingContext();
    drawText(ctx, textShape({ lines: ['ab', '', 'abc'], underline: true, italic: true, bold: true }));
    expect(calls.find((c) => c.op === 'set font')!.args[0]).toBe('italic 700 20px system-ui, sans-serif');
    // The recording context: ascent 18, descent 4 at 20 px; (25 - 22) / 2 + 18 = 19.5.
    expect(calls.filter((c) => c.op === 'fillText').map((c) => c.args)).toEqual([
      ['ab', 100, 119.5],
      ['', 100, 144.5],
      ['abc', 100, 169.5],
    ]);
    expect(calls.find((c) => c.op === 'set lineWidth')!.args[0]).toBeCloseTo(1.2, 12);
    const ends = calls.filter((c) => c.op === 'moveTo' || c.op === 'lineTo').map((c) => c.args);
    expect(ends[0]).toEqual([100, 122.5]);
    expect(ends[1]).toEqual([120, 122.5]);
    expect(ends[5]).toEqual([130, 172.5]);
  });

  it('falls back to 0.8 and 0.2 of the size when the font box is not measured', () => {
    const { ctx } = recordingContext();
    const unmeasured = new Proxy(ctx, {
      get: (t, k) => (k === 'measureText' ? () => ({ width: 3 }) : Reflect.get(t, k)),
    });
    expect(textBaselineOffset(unmeasured, textFont({ ...textShape(), size: 20 }), 20)).toBe(18.5);
  });

  it('paints a text again, layer included, once a font has loaded', () => {
    const h = toolHarness({ layers: true });
    const fonts = new EventTarget();
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
    const canvas = document.createElement('canvas');
    attachTools(h.o, canvas, () => {});
    h.o.state.activeShapes = [textShape()];
    resizeCanvas(h.o);
    redraw(h.o);
    const painted = () =>
      [h.underlayCalls, ...h.layers.map((l) => l.calls)].flat().filter((c) => c.op === 'fillText').length;
    expect(painted()).toBe(1); // the second repaint kept the picture
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(painted()).toBe(2);
  });
});

describe("the editor's keys", () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('Escape commits, Tab keeps the focus; no key reaches the window while typing', () => {
    const h = toolHarness();
    document.body.innerHTML = '<canvas id="canvas"></canvas><div id="textinput" contenteditable="plaintext-only" hidden></div>';
    const el = document.getElementById('textinput')!;
    const seen: string[] = [];
    const onWindow = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener('keydown', onWindow);
    try {
      h.o.env.editor = undefined; // the page's own element
      attachTools(h.o, document.getElementById('canvas')!, () => {});
      h.use('text');
      onPointerDown(h.o, pointer(50, 60));
      expect([el.hidden, el.style.left, el.style.top]).toEqual([false, '50px', '60px']);
      el.textContent = '<b>x</b>';
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
      expect(h.o.state.editorAt).not.toBeNull();
      // Tab would take the focus out of the editor: it stays, the editor stays open.
      for (const shiftKey of [false, true]) {
        const tab = new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab', shiftKey, bubbles: true, cancelable: true });
        el.dispatchEvent(tab);
        expect(tab.defaultPrevented).toBe(true);
      }
      expect([el.hidden, h.o.state.editorAt]).toEqual([false, { x: 50, y: 60 }]);
      const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      el.dispatchEvent(escape);
      expect(escape.defaultPrevented).toBe(true);
      expect(seen).toEqual([]);
      expect([el.hidden, el.textContent]).toEqual([true, '']);
      expect(texts(h).map((t) => t.lines)).toEqual([['<b>x</b>']]);

      // Re-editing fills the element as text, never as markup.
      const canvas = document.getElementById('canvas')!;
      canvas.dispatchEvent(new MouseEvent('dblclick', { clientX: 52, clientY: 62 }));
      expect([el.textContent, el.children.length]).toEqual(['<b>x</b>', 0]);
    } finally {
      window.removeEventListener('keydown', onWindow);
    }
  });
});
