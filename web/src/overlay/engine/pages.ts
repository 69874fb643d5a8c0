// Worksheets, their undo history and the clearing of the active one.

import { eventNames } from '../../bus/events';
import { undoLimit } from '../state/constants';
import type { Overlay } from '../state/overlay';
import { redraw, scheduleFade } from '../picture/render';
import type { Page, PageList, Shape, ShapeList, Snapshot } from '../state/types';
import { cancelWork } from './work';
import { dropTools, toolNodes } from './registry';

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
  for (const tool of toolNodes(o)) tool.pageChanged?.();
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

/** A snapshot of a list: the list and its length now (the list may grow later, at its end only). */
export function snapshotOf(list: ShapeList): Snapshot {
  return { list, length: list.length };
}

/** The list a snapshot was taken of. */
export function snapshotList(snapshot: Snapshot): ShapeList {
  const { list, length } = snapshot;
  return length === list.length ? list : list.slice(0, length);
}

/**
 * Adds a committed shape at the end of the active list. The list grows in place: every holder
 * of a list (the snapshots, the layers, the checkpoints) holds it with a length, and the
 * records below that length never change, so a commit costs one record, not a copy of the list.
 */
export function appendShape(o: Overlay, shape: Shape): void {
  const s = o.state;
  if (Object.isFrozen(s.activeShapes)) s.activeShapes = [...s.activeShapes, shape];
  else (s.activeShapes as Shape[]).push(shape);
}

/** Takes an undo snapshot of the active list, sharing its records. */
export function pushUndo(o: Overlay): void {
  const s = o.state;
  s.undoStack.push(snapshotOf(s.activeShapes));
  if (s.undoStack.length > undoLimit) s.undoStack.splice(0, s.undoStack.length - undoLimit);
  s.redoStack.length = 0;
}

export function applyUndo(o: Overlay): void {
  const s = o.state;
  const snapshot = s.undoStack.pop();
  if (!snapshot) return;
  s.redoStack.push(snapshotOf(s.activeShapes));
  restore(o, snapshotList(snapshot));
}

export function applyRedo(o: Overlay): void {
  const s = o.state;
  const snapshot = s.redoStack.pop();
  if (!snapshot) return;
  s.undoStack.push(snapshotOf(s.activeShapes));
  restore(o, snapshotList(snapshot));
}

/**
 * The restored shapes keep their birth times. Undo and redo repaint once and ask for no fade
 * frame: a fade frame already pending goes on, and a shape brought back after its time stays,
 * unseen, until the frame of another action removes it.
 */
function restore(o: Overlay, list: ShapeList): void {
  o.state.activeShapes = list;
  redraw(o);
}

/** Keeps the shapes of the active worksheet that satisfy keep, as one undo step. */
export function filterShapes(o: Overlay, keep: (shape: Shape) => boolean): void {
  pushUndo(o);
  o.state.activeShapes = o.state.activeShapes.filter(keep);
  redraw(o);
}

/** Empties the active worksheet (one undo step); its axis centre stays. */
export function clearAll(o: Overlay): void {
  dropTools(o);
  filterShapes(o, () => false);
}
