// The text tool: typing in a real editable element above the canvas, committing what was
// typed as a text shape, dragging texts and re-editing them.
//
// The user types into the page's editor element, not into the canvas, so that the system's
// keyboard layouts, input methods, arrow keys and selection all work. When the editing ends the
// lines are committed as a `TextShape`, which the shape layer paints as the editor laid it out
// (shape/text.ts).

import { updateCursor } from '../../engine/cursor';
import { fadeAlpha, lifeStamp } from '../../shape/fade';
import { textHitMargin, textLineHeight, textSizeForWidth } from '../../state/constants';
import { forgetTextMetrics, textBox, textFont } from '../../shape/text';
import { inToolbarStrip, type Overlay, type PointerInput, type ToolNode } from '../../state/overlay';
import { appendShape, pushUndo } from '../../engine/pages';
import { holdPointer } from '../../engine/registry';
import { freezeShape } from '../../engine/shape-tools';
import { invalidateCache, redraw, scheduleFade } from '../../picture/render';
import type { Point, TextShape, TextStyle } from '../../state/types';

/** The list position of the top-most visible text whose box, grown by the hit margin, holds p. */
export function textAt(o: Overlay, p: Point): number | null {
  const list = o.state.activeShapes;
  for (let i = list.length - 1; i >= 0; i--) {
    const shape = list[i]!;
    if (shape.kind !== 'text' || fadeAlpha(o, shape) <= 0) continue;
    const box = textBox(o.env.ctx, shape);
    const m = textHitMargin;
    if (p.x >= box.x - m && p.x <= box.x + box.w + m && p.y >= box.y - m && p.y <= box.y + box.h + m) return i;
  }
  return null;
}

export function editorOpen(o: Overlay): boolean {
  return o.state.editorAt !== null;
}

/** The editor's font, line height and underline from its style and size. */
export function styleEditor(o: Overlay): void {
  const s = o.state;
  o.env.editor?.style(
    textFont({ ...s.editorStyle, size: s.editorSize }),
    String(textLineHeight),
    s.editorStyle.underline ? 'underline' : 'none',
  );
}

export function focusEditor(o: Overlay): void {
  o.env.editor?.focus();
}

function copyStyle(style: TextStyle): TextStyle {
  return { bold: style.bold, italic: style.italic, underline: style.underline };
}

/**
 * Opens the editor at p for a new text, or with a text taken off the canvas (its position,
 * size, colour, style and lines). An editor already open is committed first.
 */
export function openEditor(o: Overlay, p: Point, shape?: TextShape): void {
  commitText(o);
  const editor = o.env.editor;
  if (!editor) return;
  const s = o.state;
  s.editingExisting = shape !== undefined;
  s.editorAt = shape ? shape.at : p;
  s.editorSize = shape ? shape.size : textSizeForWidth(s.lineWidth);
  s.editorColor = shape ? shape.color : s.currentColor;
  s.editorStyle = copyStyle(shape ?? s.newTextStyle);
  editor.setText(shape ? shape.lines.join('\n') : '');
  editor.show(s.editorAt.x, s.editorAt.y, s.editorColor);
  styleEditor(o);
  focusEditor(o);
  // The press that opened it may still move the focus; take it back on the next frame.
  o.env.requestFrame(() => {
    if (editorOpen(o) && !editor.focused()) focusEditor(o);
  });
  o.hooks.refreshStatus();
}

/**
 * Closes the editor and commits its lines as a text on top of the others. Trailing blank lines
 * are dropped; nothing left adds nothing (a re-edited text emptied this way stays removed).
 */
export function commitText(o: Overlay): void {
  const s = o.state;
  const at = s.editorAt;
  if (!at) return;
  const existing = s.editingExisting;
  s.editorAt = null;
  s.editingExisting = false;
  const editor = o.env.editor;
  const text = (editor?.text() ?? '').replace(/\u00a0/g, ' ');
  editor?.hide();
  const lines = text.split('\n');
  while (lines.length > 0 && lines[lines.length - 1]!.trim() === '') lines.pop();
  if (lines.length === 0) {
    redraw(o);
    o.hooks.refreshStatus();
    return;
  }
  if (!existing) pushUndo(o);
  const style = s.editorStyle;
  const shape: TextShape = {
    kind: 'text',
    color: s.editorColor,
    width: s.lineWidth,
    ...lifeStamp(o),
    at,
    lines,
    size: s.editorSize,
    bold: style.bold,
    italic: style.italic,
    underline: style.underline,
  };
  appendShape(o, freezeShape(shape));
  redraw(o);
  scheduleFade(o);
  o.hooks.refreshStatus();
}

/** The re-edit: the text leaves the canvas (one undo step) and reappears in the editor. */
export function editText(o: Overlay, index: number): void {
  const s = o.state;
  const shape = s.activeShapes[index];
  if (!shape || shape.kind !== 'text' || !o.env.editor) return;
  pushUndo(o);
  s.activeShapes = s.activeShapes.filter((_, i) => i !== index);
  openEditor(o, shape.at, shape);
  redraw(o);
}

/** A press of the text tool: a new editor on empty canvas, else the start of a text drag. */
export function textPress(o: Overlay, p: Point, e: PointerInput): void {
  const s = o.state;
  const i = textAt(o, p);
  if (i === null) {
    // Keeps the press from taking the focus away from the editor it opens.
    e.preventDefault?.();
    openEditor(o, p);
    return;
  }
  const held = s.activeShapes[i] as TextShape;
  commitText(o);
  holdPointer(o, e);
  s.movingText = held;
  s.moveLast = p;
  s.moveNeedsSnapshot = true;
}

/** Ends a text drag; answers whether one was running. */
export function textMoveEnd(o: Overlay): boolean {
  const s = o.state;
  const running = s.movingText !== null || s.moveLast !== null || s.moveNeedsSnapshot;
  s.movingText = null;
  s.moveLast = null;
  s.moveNeedsSnapshot = false;
  if (running) s.dragPointer = null;
  return running;
}

/**
 * One step of a text drag: the held text is replaced by a copy moved by the pointer's step,
 * in its place in the drawing order. The first real step takes the drag's one undo snapshot.
 * When the held text has left the list meanwhile (it faded, or an undo or a clearing came in),
 * the drag ends rather than put back a text that is no longer there.
 */
export function textMove(o: Overlay, p: Point): boolean {
  const s = o.state;
  const held = s.movingText;
  const last = s.moveLast;
  if (!held || !last) return false;
  const index = s.activeShapes.indexOf(held);
  if (index < 0) {
    textMoveEnd(o);
    return false;
  }
  const dx = p.x - last.x;
  const dy = p.y - last.y;
  if (dx === 0 && dy === 0) return true;
  if (s.moveNeedsSnapshot) {
    pushUndo(o);
    s.moveNeedsSnapshot = false;
  }
  s.moveLast = p;
  const moved = freezeShape({ ...held, at: { x: held.at.x + dx, y: held.at.y + dy } });
  const list = [...s.activeShapes];
  list[index] = moved;
  s.activeShapes = list;
  s.movingText = moved;
  redraw(o);
  return true;
}

/**
 * The text tool: idle; editing while the editor is open (it takes every key, and a mode
 * change or a press of another tool commits it); moving while a text is dragged.
 */
export function textTool(o: Overlay): ToolNode {
  const s = o.state;
  return {
    press: (e, p) => textPress(o, p, e),
    dragging: () => s.movingText !== null,
    drag: (p) => textMove(o, p),
    release: () => void textMoveEnd(o),
    abort: () => void textMoveEnd(o),
    hover: (p) => textHover(o, p),
    leave: () => setOverText(o, false),
    settle: () => commitText(o),
    typing: () => editorOpen(o),
    cursor: () => (s.overText ? 'move' : null),
    hint: (t) => t(editorOpen(o) ? 'hint.text.editing' : 'hint.text.start'),
  };
}

/** Sets the over-a-text state; the cursor is updated only when it changes. */
export function setOverText(o: Overlay, flag: boolean): void {
  if (o.state.overText === flag) return;
  o.state.overText = flag;
  updateCursor(o);
}

/** A move with nothing pending: over a text or not (only the text tool asks). */
export function textHover(o: Overlay, p: Point): void {
  setOverText(o, o.state.currentTool === 'text' && textAt(o, p) !== null);
}

/** The canvas's double click: reopens the text under the pointer with the text tool. */
export function textDoubleClick(o: Overlay, p: Point): void {
  const s = o.state;
  if (o.shot.selecting || s.currentMode !== 'draw' || s.currentTool !== 'text') return;
  if (inToolbarStrip(o, p)) return;
  const i = textAt(o, p);
  if (i !== null) editText(o, i);
}

/** `vellorin://text-style`: the style of new texts, and of the open editor at once. */
export function setTextStyle(o: Overlay, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as Partial<Record<keyof TextStyle, unknown>>;
  const style: TextStyle = { bold: Boolean(p.bold), italic: Boolean(p.italic), underline: Boolean(p.underline) };
  o.state.newTextStyle = style;
  if (editorOpen(o)) {
    o.state.editorStyle = copyStyle(style);
    styleEditor(o);
  }
}

/** A font finished loading: texts painted in a fallback face are painted again in it. */
export function fontsLoaded(o: Overlay): void {
  forgetTextMetrics();
  invalidateCache(o);
  redraw(o);
}
