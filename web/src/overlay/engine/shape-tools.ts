// The six tools whose drag draws one shape of their own kind (pen, highlighter, line, arrow,
// rectangle, ellipse), and the commit of a shape drawn by a drag.

import { lifeStamp } from '../shape/fade';
import type { Overlay, ToolNode } from '../state/overlay';
import { appendPoint, compactPoints, packPoints } from '../state/path';
import { redraw, scheduleFade } from '../picture/render';
import type { Point, Shape } from '../state/types';
import { appendShape, pushUndo } from './pages';
import { holdPointer } from './registry';

/**
 * Appends a shape drawn by a drag with a fresh life stamp (its life counts from now) and ends
 * the drag.
 */
export function commitShape(o: Overlay, shape: Shape): void {
  const s = o.state;
  Object.assign(shape, lifeStamp(o));
  appendShape(o, freezeShape(shape));
  s.pendingShape = null;
  redraw(o);
  scheduleFade(o);
}

/**
 * A committed record is never changed again; freezing makes a stray write fail loudly. A path
 * keeps a compact copy of its points (a typed array, which cannot be frozen).
 */
export function freezeShape<T extends Shape>(shape: T): T {
  if (shape.kind === 'path') shape.points = compactPoints(shape.points);
  else if (shape.kind === 'triangle') Object.freeze(shape.p);
  else if (shape.kind === 'text') Object.freeze(shape.lines);
  return Object.freeze(shape);
}

type DragTool = 'pen' | 'highlighter' | 'line' | 'arrow' | 'rect' | 'ellipse';

/** Whether a shape in progress is of the tool's kind (the drag's owner, whatever tool is chosen meanwhile). */
function drawnBy(tool: DragTool, shape: Shape | null): boolean {
  if (!shape) return false;
  if (shape.kind === 'path') return shape.highlight === (tool === 'highlighter');
  return shape.kind === tool;
}

/**
 * A tool that draws one shape by a drag: idle until a press starts the shape (with its undo
 * snapshot), drawing while the moves follow the pointer, and idle again once the release
 * commits it.
 */
export function shapeTool(o: Overlay, tool: DragTool): ToolNode {
  const s = o.state;
  return {
    press(e, p) {
      holdPointer(o, e);
      pushUndo(o);
      const stamp = lifeStamp(o);
      s.pendingShape =
        tool === 'pen' || tool === 'highlighter'
          ? {
              kind: 'path',
              highlight: tool === 'highlighter',
              color: s.currentColor,
              width: s.lineWidth,
              ...stamp,
              points: packPoints([p]),
            }
          : { kind: tool, color: s.currentColor, width: s.lineWidth, ...stamp, a: p, b: p };
      redraw(o);
    },
    dragging: () => drawnBy(tool, s.pendingShape),
    drag(p: Point) {
      const shape = s.pendingShape!;
      if (shape.kind === 'path') shape.points = appendPoint(shape.points, p);
      else if ('b' in shape) shape.b = p;
      redraw(o);
      return true;
    },
    release() {
      s.dragPointer = null;
      commitShape(o, s.pendingShape!);
    },
  };
}

/** Puts the six shape tools into the registry. */
export function installShapeTools(o: Overlay): void {
  const tools: DragTool[] = ['pen', 'highlighter', 'line', 'arrow', 'rect', 'ellipse'];
  for (const tool of tools) o.tools[tool] = shapeTool(o, tool);
}
