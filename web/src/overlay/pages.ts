// Worksheets, their undo history and the clearing of the active one.

import { eventNames } from '../bus/events';
import { undoLimit } from './constants';
import type { Overlay } from './overlay';
import { redraw, scheduleFade } from './render';
import { prefixHolds } from './checkpoints';
import type { Page, PageList, Shape, ShapeList, Snapshot } from './types';
import { cancelWork } from './work';

export function newPage(o: Overlay): Page {
  const s = o.state;
  s.pageCounter += 1;
  return {
    id: `p${s.pageCounter}`,
    name: o.env.translate('page.name', { n: s.pageCounter }),
    shapes: [],
    undo: [],
    redo: [],
    axisCenter: null,
  };
}

/** Writes the working values back into the active worksheet's record. */
export function storeActivePage(o: Overlay): void {
  const s = o.state;
  const page = s.pageList[s.activePage];
  if (!page) return;
  page.shapes = s.activeShapes;
  page.undo = s.undoStack;
  page.redo = s.redoStack;
  page.axisCenter = s.activeAxisCenter;
}

export function pageListPayload(o: Overlay): PageList {
  const s = o.state;
  return {
    pages: s.pageList.map((p) => ({ id: p.id, name: p.name, count: p.shapes.length })),
    activeId: s.pageList[s.activePage]?.id ?? '',
  };
}

export function publishPages(o: Overlay): void {
  storeActivePage(o);
  o.env.emitEvent(eventNames.pages, pageListPayload(o)).catch(() => {});
}

/** Makes the worksheet at index the active one; its fading shapes start their life again. */
export function activatePage(o: Overlay, index: number): void {
  const s = o.state;
  const page = s.pageList[index];
  if (!page) return;
  s.activePage = index;
  const t = o.env.now();
  s.activeShapes = page.shapes.map((shape) => (shape.life > 0 ? restamped(shape, t) : shape));
  s.undoStack = page.undo;
  s.redoStack = page.redo;
  s.activeAxisCenter = page.axisCenter;
  o.hooks.clearAxisHover();
  redraw(o);
  scheduleFade(o);
  o.hooks.refreshStatus();
  publishPages(o);
}

function restamped(shape: Shape, bornAt: number): Shape {
  return Object.freeze({ ...shape, bornAt });
}

function indexOf(o: Overlay, id: string): number {
  return o.state.pageList.findIndex((p) => p.id === id);
}

export function selectPage(o: Overlay, id: string): void {
  const i = indexOf(o, id);
  if (i < 0 || i === o.state.activePage) return;
  cancelWork(o);
  storeActivePage(o);
  activatePage(o, i);
}

export function addPage(o: Overlay): void {
  cancelWork(o);
  storeActivePage(o);
  o.state.pageList.push(newPage(o));
  activatePage(o, o.state.pageList.length - 1);
}

/** Steps to the next (+1) or previous (-1) worksheet, wrapping round. */
export function stepPage(o: Overlay, delta: number): void {
  const count = o.state.pageList.length;
  if (count < 2 || (delta !== 1 && delta !== -1)) return;
  const target = (o.state.activePage + delta + count) % count;
  selectPage(o, o.state.pageList[target]!.id);
}

/** Goes to the worksheet at position n, counted from 1. */
export function gotoPage(o: Overlay, n: number): void {
  if (!Number.isInteger(n)) return;
  const page = o.state.pageList[n - 1];
  if (page) selectPage(o, page.id);
}

export function deletePage(o: Overlay, id: string): void {
  const s = o.state;
  if (s.pageList.length <= 1) return;
  const i = indexOf(o, id);
  if (i < 0) return;
  if (i !== s.activePage) {
    const active = s.pageList[s.activePage]!;
    s.pageList.splice(i, 1);
    s.activePage = s.pageList.indexOf(active);
    publishPages(o);
    return;
  }
  // An open text is committed into the worksheet first and goes with it.
  cancelWork(o);
  s.pageList.splice(i, 1);
  activatePage(o, Math.min(i, s.pageList.length - 1));
}

export function renamePage(o: Overlay, id: string, name: string): void {
  const page = o.state.pageList.find((p) => p.id === id);
  if (!page) return;
  const trimmed = name.trim();
  if (trimmed === '' || trimmed === page.name) return;
  page.name = trimmed;
  publishPages(o);
}

/**
 * Takes an undo snapshot of the active list. Lists are never changed once made, so the
 * snapshot is the list itself, sharing its records; the one below it, when it is a prefix of
 * it, is kept as its length only.
 */
export function pushUndo(o: Overlay): void {
  const s = o.state;
  pushSnapshot(s.undoStack, s.activeShapes);
  if (s.undoStack.length > undoLimit) s.undoStack.splice(0, s.undoStack.length - undoLimit);
  s.redoStack.length = 0;
}

export function applyUndo(o: Overlay): void {
  const s = o.state;
  // The top of an undo stack is always a list.
  const list = s.undoStack.pop() as ShapeList | undefined;
  if (list === undefined) return;
  // The snapshot below was counted from this one.
  const below = s.undoStack.length - 1;
  const n = s.undoStack[below];
  if (typeof n === 'number') s.undoStack[below] = list.slice(0, n);
  pushRedo(s.redoStack, s.activeShapes);
  restore(o, list);
}

export function applyRedo(o: Overlay): void {
  const s = o.state;
  const top = s.redoStack.length - 1;
  if (top < 0) return;
  const [base, length] = redoPrefix(s.redoStack, top);
  const list = length === base.length ? base : base.slice(0, length);
  s.redoStack.pop();
  pushSnapshot(s.undoStack, s.activeShapes);
  restore(o, list);
}

/** Puts list on top of an undo stack; the top it covers becomes its length. */
function pushSnapshot(stack: Snapshot[], list: ShapeList): void {
  const top = stack[stack.length - 1];
  if (top !== undefined && typeof top !== 'number' && prefixHolds(top, top.length, list)) {
    stack[stack.length - 1] = top.length;
  }
  stack.push(list);
}

/** Puts list on top of a redo stack: its length when it is a prefix of the one below. */
function pushRedo(stack: Snapshot[], list: ShapeList): void {
  const top = stack.length - 1;
  if (top >= 0) {
    const [base, length] = redoPrefix(stack, top);
    if (list.length <= length && prefixHolds(base, list.length, list)) {
      stack.push(list.length);
      return;
    }
  }
  stack.push(list);
}

/** The redo snapshot at index i as the first `length` shapes of a list (the nearest list at or below i). */
function redoPrefix(stack: Snapshot[], i: number): [ShapeList, number] {
  const own = stack[i]!;
  if (typeof own !== 'number') return [own, own.length];
  for (let j = i - 1; j >= 0; j--) {
    const base = stack[j]!;
    if (typeof base !== 'number') return [base, own];
  }
  return [[], 0];
}

/** The restored shapes keep their birth times; those still fading go on fading. */
function restore(o: Overlay, list: ShapeList): void {
  o.state.activeShapes = list;
  redraw(o);
  scheduleFade(o);
}

/** Keeps the shapes of the active worksheet that satisfy keep, as one undo step. */
export function filterShapes(o: Overlay, keep: (shape: Shape) => boolean): void {
  pushUndo(o);
  o.state.activeShapes = o.state.activeShapes.filter(keep);
  redraw(o);
}

/** Empties the active worksheet (one undo step); its axis centre stays. */
export function clearAll(o: Overlay): void {
  o.hooks.cancelTriangle();
  filterShapes(o, () => false);
}
