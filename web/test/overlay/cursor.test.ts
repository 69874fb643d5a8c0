import { describe, expect, it } from 'vitest';
import { toolCursor, updateCursor } from '../../src/overlay/engine/cursor';
import { addPointerTaker } from '../../src/overlay/state/overlay';
import { harness } from './fixture';

function decode(value: string): { svg: string; hot: string; fallback: string } {
  const m = /^url\("data:image\/svg\+xml,([^"]+)"\) (\d+ \d+), (\w+)$/.exec(value);
  if (!m) throw new Error(`not an image cursor: ${value}`);
  return { svg: decodeURIComponent(m[1]!), hot: m[2]!, fallback: m[3]! };
}

describe('tool cursors', () => {
  it.each([
    ['pen', '3 17'],
    ['highlighter', '1 18'],
    ['eraser', '5 16'],
  ])('%s: its own icon, white on a black halo, hot spot at its tip (%s)', (tool, hot) => {
    const h = harness();
    const c = decode(toolCursor(h.o, tool));
    expect([c.hot, c.fallback]).toEqual([hot, 'crosshair']);
    const doc = new DOMParser().parseFromString(c.svg, 'image/svg+xml').documentElement;
    expect([doc.getAttribute('width'), doc.getAttribute('height'), doc.getAttribute('viewBox')]).toEqual(['32', '32', '0 0 32 32']);
    expect(doc.querySelector('feDropShadow')?.getAttribute('stdDeviation')).toBe('1.1');
    const outer = doc.querySelector('g[filter="url(#d)"]')!;
    const [halo, plain] = Array.from(outer.children);
    expect(halo!.getAttribute('class')).toBe('halo');
    expect(plain!.getAttribute('transform')).toBe('scale(0.86)');
    expect(halo!.innerHTML).toBe(plain!.outerHTML);
  });

  it.each(['line', 'arrow', 'rect', 'ellipse', 'triangle', 'axis', 'no-such-tool', 'constructor', '__proto__'])(
    '%s: the crosshair with its hot spot at the centre',
    (tool) => {
      const h = harness();
      const c = decode(toolCursor(h.o, tool));
      expect(c.hot).toBe('16 16');
      expect(c.svg).toContain('M16 9V14M16 18V23M9 16H14M18 16H23');
    },
  );

  it('the text tool gets the text cursor, and values are built once per tool', () => {
    const h = harness();
    expect(toolCursor(h.o, 'text')).toBe('text');
    toolCursor(h.o, 'pen');
    h.o.state.cursorCache.set('pen', 'cached');
    expect(toolCursor(h.o, 'pen')).toBe('cached');
  });

  it('updateCursor: lens, then selection, then mode, then text hover, then the tool', () => {
    const h = harness();
    const cursor = () => (updateCursor(h.o), h.o.env.canvas.style.cursor);
    h.o.state.currentTool = 'text';
    expect(cursor()).toBe('text');
    h.o.tools.text = { press: () => {}, cursor: () => 'move' };
    expect(cursor()).toBe('move');
    h.o.state.currentMode = 'pass';
    expect(cursor()).toBe('default');
    let selecting = true;
    addPointerTaker(h.o, { rank: 20, cursor: () => (selecting ? 'crosshair' : null) });
    expect(cursor()).toBe('crosshair');
    addPointerTaker(h.o, { rank: 10, everyMode: true, cursor: () => 'grab' });
    expect(cursor()).toBe('grab');
    selecting = false;
    expect(cursor()).toBe('grab');
  });
});
