// Records of the overlay's drawing surface.

import type { ToolId } from '../../tool-icons/icons';
/** A position in overlay CSS pixels, origin at the window's top-left corner, y downward. */
export interface Point {
  x: number;
  y: number;
}

/** A box in CSS pixels: top-left corner, width and height. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The points of a path, packed two numbers a point (path.ts reads and writes them). */
export type PathPoints = Float64Array;

/** A drawing tool's id, as the toolbar and the shortcuts name it. */
export type Tool = ToolId;

export type Mode = 'draw' | 'pass';
export type BoardMode = 'off' | 'white' | 'black';

/** Fields every shape has. `life` not above 0 means permanent. */
export interface ShapeBase {
  color: string;
  width: number;
  bornAt: number;
  life: number;
}

export interface PathShape extends ShapeBase {
  kind: 'path';
  highlight: boolean;
  /** Packed (path.ts); at least one point. */
  points: PathPoints;
}

export interface LineShape extends ShapeBase {
  kind: 'line' | 'arrow';
  a: Point;
  b: Point;
}

export interface RectShape extends ShapeBase {
  kind: 'rect';
  a: Point;
  b: Point;
}

export interface EllipseShape extends ShapeBase {
  kind: 'ellipse';
  a: Point;
  b: Point;
}

export interface TriangleShape extends ShapeBase {
  kind: 'triangle';
  p: Point[];
}

export interface AxisShape extends ShapeBase {
  kind: 'axis';
  center: Point;
  angle: number;
  radius: number;
}

export interface TextShape extends ShapeBase {
  kind: 'text';
  at: Point;
  lines: string[];
  size: number;
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

export type Shape = PathShape | LineShape | RectShape | EllipseShape | TriangleShape | AxisShape | TextShape;

/** The style flags of a text, as the toolbar's three toggles send them. */
export interface TextStyle {
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

/**
 * A shape list. A list's records never change once it holds them: every other change builds a
 * new list. Only the active list grows, at its end, by a commit (see `appendShape`); whoever
 * keeps a list keeps its length with it.
 */
export type ShapeList = readonly Shape[];

/** The birth time and life spread into every new shape. */
export interface LifeStamp {
  bornAt: number;
  life: number;
}

/**
 * An undo or redo snapshot: the first `length` shapes of a list. A list can have grown since
 * (the active list grows at its end by a commit), never changed below that.
 */
export interface Snapshot {
  list: ShapeList;
  length: number;
}

/** One worksheet. */
export interface Page {
  id: string;
  name: string;
  shapes: ShapeList;
  undo: Snapshot[];
  redo: Snapshot[];
  axisCenter: Point | null;
}

export interface PageItem {
  id: string;
  name: string;
  count: number;
}

/** The payload of the worksheet list event. */
export interface PageList {
  pages: PageItem[];
  activeId: string;
}

/** The toolbar's grip and bar in overlay pixels. */
export interface ToolbarRect {
  x: number;
  y: number;
  w: number;
  h: number;
}
