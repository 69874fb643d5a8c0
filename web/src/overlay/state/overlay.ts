// The overlay's one state and the collaborators its function modules work with.
//
// Every module of the drawing surface takes an `Overlay`: the state, the environment (canvas,
// clock, animation frames, host commands, bus), the registry of the drawing tools, the takers
// that may have a pointer event before the tool, and the hooks through which the neighbouring
// features (lens, region selection, hint and status) and the modes reach one another.
// Nothing here touches the DOM directly, so the engine runs under a fake canvas and a fake clock
// as well as in the page.
//
// This is the bottom of the overlay's modules and imports no feature: the state shapes of the
// lens and the region selection are declared here, and what one feature asks of another (the
// selection closing the lens, the lens syncing the click-through of the modes) is a hook.

import type { BindingOverrides } from '../../bus/commands';
import type { EmitEvent, EventName, InvokeCommand } from '../../bus/contract';
import { toolIds } from '../../tool-icons/icons';
import { defaultColor, defaultLensRadius, defaultWidth, defaultZoom } from './constants';
import type {
  AxisShape,
  BoardMode,
  Mode,
  Page,
  Point,
  Rect,
  Shape,
  ShapeList,
  Snapshot,
  TextShape,
  TextStyle,
  Tool,
  ToolbarRect,
} from './types';

/** The 2D context the engine paints with (the page's canvas or an offscreen layer). */
export type Ctx = CanvasRenderingContext2D;

/** What the engine needs of the canvas element. */
export interface Surface {
  width: number;
  height: number;
  style: { width: string; height: string; cursor: string };
  setPointerCapture?(pointerId: number): void;
}

/** A canvas that is not part of the document, with its context. */
export interface Layer {
  canvas: CanvasImageSource & { width: number; height: number };
  ctx: Ctx;
}

export interface Viewport {
  /** innerWidth and innerHeight, CSS pixels. */
  width: number;
  height: number;
  /** devicePixelRatio as the window gives it (0 or missing is read as 1). */
  ratio: number;
}

export interface OverlayEnv {
  canvas: Surface;
  ctx: Ctx;
  viewport(): Viewport;
  /** The page's monotonic clock in milliseconds. */
  now(): number;
  /** Runs cb on the next animation frame; returns a non-zero id. */
  requestFrame(cb: () => void): number;
  invokeCommand: InvokeCommand;
  emitEvent: EmitEvent;
  translate(key: string, params?: Record<string, string | number>): string;
  /** An offscreen layer of the given backing size; none disables the layers. */
  createLayer?(width: number, height: number): Layer | null;
  /** The page's text editor element; none: the text tool opens no editor. */
  editor?: TextEditor;
  /**
   * A canvas shown right under `canvas`, sized with it, that takes no pointer: the committed
   * shapes are shown on it. Without it everything is painted on `canvas` on every repaint.
   */
  underlay?: { canvas: Surface; ctx: Ctx };
  /** Sets or removes a class of the page's body (the mode and board classes). */
  bodyClass?(name: string, on: boolean): void;
  /** The hint bubble; none: nothing is shown (the status still carries the hint). */
  hint?: HintBubble;
}

/** What the text tool needs of the editable element it types into. */
export interface TextEditor {
  /** Shows the element with its top-left corner at (left, top), in the given colour. */
  show(left: number, top: number, color: string): void;
  /** Sets the CSS font, line height and text decoration of the whole text. */
  style(font: string, lineHeight: string, decoration: string): void;
  /** Hides and empties the element. */
  hide(): void;
  /** The rendered text (innerText) of the element. */
  text(): string;
  /** Fills the element with plain text, never markup. */
  setText(text: string): void;
  /** Focuses the element with the caret after its last character. */
  focus(): void;
  focused(): boolean;
}

/**
 * What a layer hook of the repaint answers: the box it painted in (CSS pixels), or null when
 * it painted nothing. A hook that answers nothing at all may have painted anywhere, and the
 * whole canvas is cleared before the next repaint.
 */
export type Painted = Rect | null | void;

/** What the hint needs of its bubble element. */
export interface HintBubble {
  /** Sets the text (as text, never markup) and shows the bubble, or hides it. */
  show(text: string, visible: boolean): void;
  visible(): boolean;
  /** The rendered width and height in CSS pixels. */
  measure(): { width: number; height: number };
  /** Moves the bubble to the bottom edge, or back to the top. */
  setLow(low: boolean): void;
}

/** The pointer event fields the handlers read. */
export interface PointerInput {
  button: number;
  clientX: number;
  clientY: number;
  pointerId: number;
  preventDefault?(): void;
}

/**
 * Something that may take a pointer event before the tool (the hint, the lens, the region
 * selection, the toolbar strip). The takers are asked in the order of their rank, lowest first;
 * a handler answers true when it took the event, which ends its handling. A press or a move is
 * offered to a taker that is not `everyMode` only in "draw" mode (a press: of the primary
 * button), after those that are. `release` also runs for `pointercancel` and
 * `lostpointercapture`: it must do nothing when there is nothing to end.
 */
export interface PointerTaker {
  rank: number;
  everyMode?: boolean;
  press?(e: PointerInput, p: Point): boolean;
  move?(p: Point): boolean;
  release?(e: PointerInput): boolean;
  /** A move that no every-mode taker took, in every mode (the pointer is at `state.pointer`). */
  hover?(p: Point): void;
  /** The pointer left the canvas. */
  leave?(): void;
  /** The canvas's cursor this taker asks for, or null; the first taker that asks for one wins. */
  cursor?(): string | null;
  /**
   * Paints on the canvas above the drawings and the tools' previews; the box painted in (see
   * Painted). The takers paint in the reverse order of their rank: the one asked first is on top.
   */
  paint?(ctx: Ctx): Painted;
  /** Escape, after the text being typed: answers true when it ended something (a selection). */
  escape?(): boolean;
}

/**
 * Something that follows the overlay's mode and board (the lens), told in the order added.
 */
export interface ModeWatcher {
  /** The mode was set (also to the mode it had), before the click-through is brought in line. */
  modeSet?(mode: Mode): void;
  /** A switch to "pass" has had its click-through acknowledged. */
  passing?(): void;
  /** A board came on. */
  boardOn?(): void;
  /** The board went off; the switch settles once this has. */
  boardOff?(): Promise<void>;
}

/** The takers that paint, in the order they paint: the reverse of their rank. */
export function paintingTakers(o: Pick<Overlay, 'pointerTakers'>): PointerTaker[] {
  return o.pointerTakers.filter((t) => t.paint).reverse();
}

/** Inside the toolbar's strip, its edges included (a press there draws nothing). */
export function inToolbarStrip(o: Pick<Overlay, 'state'>, p: Point): boolean {
  const r = o.state.toolbarStrip;
  if (!r) return false;
  return r.x <= p.x && p.x <= r.x + r.w && r.y <= p.y && p.y <= r.y + r.h;
}

/** Adds a taker in the order of the ranks (one of equal rank after those there). */
export function addPointerTaker(o: Pick<Overlay, 'pointerTakers'>, taker: PointerTaker): void {
  const at = o.pointerTakers.findIndex((t) => t.rank > taker.rank);
  if (at < 0) o.pointerTakers.push(taker);
  else o.pointerTakers.splice(at, 0, taker);
}

/**
 * One drawing tool: what its pointer presses do, the drag it may start, and its own work in
 * progress (the text being typed, the corners placed). The engine gives a node the primary
 * presses in "draw" mode that no pointer taker took while it is the current tool; the moves
 * and the release of a drag go to the node whose drag is under way (`dragging`), whatever tool
 * is chosen meanwhile, and only those of the pointer that owns the drag. Every other member is
 * optional: a node without it has nothing of that kind.
 */
export interface ToolNode {
  /** A press with this tool. A node that starts a drag takes the pointer (engine's holdPointer). */
  press(e: PointerInput, p: Point): void;
  /** This tool's drag is under way: a press must not interrupt it. */
  dragging?(): boolean;
  /** A move of the drag; false when the drag turned out to have ended (the move is a hover then). */
  drag?(p: Point): boolean;
  /** The end of the drag: the release, also a cancelled pointer or a lost capture. */
  release?(): void;
  /** Drops the drag under way without committing it (its undo snapshot stays). */
  abort?(): void;
  /** A move with no drag under way; every node hears it, the current tool or not. */
  hover?(p: Point): void;
  /** The pointer left the canvas. */
  leave?(): void;
  /** Finishes the work that ends with a mode change or a press of another tool (the text typed is committed). */
  settle?(): void;
  /** Drops the work that ends with a change of tool or a clearing (the corners placed so far). */
  drop?(): void;
  /** Escape, when nothing before the tools took it: answers true when it ended something. */
  escape?(): boolean;
  /** The tool takes every key meanwhile (the text editor is open). */
  typing?(): boolean;
  /** Another worksheet became active. */
  pageChanged?(): void;
  /** The canvas's cursor while this is the current tool; null: the tool's own cursor. */
  cursor?(): string | null;
  /** The hint while this is the current tool in "draw" mode. */
  hint?(translate: OverlayEnv['translate']): string;
  /** Paints the tool's previews above the shapes; the box painted in (see Painted). */
  paintPreview?(ctx: Ctx): Painted;
}

/** The tools by id. A tool whose module is not installed keeps `absentTool`: it draws nothing. */
export type ToolRegistry = Record<Tool, ToolNode>;

export const absentTool: ToolNode = Object.freeze({ press: () => {} });

/** Every tool of the registry once, in the registry's order. */
export function toolNodes(o: Pick<Overlay, 'tools'>): ToolNode[] {
  return [...new Set(Object.values(o.tools))];
}

/** The tools that paint previews. */
export function toolPreviews(o: Pick<Overlay, 'tools'>): ToolNode[] {
  return toolNodes(o).filter((tool) => tool.paintPreview);
}

export function absentTools(): ToolRegistry {
  const tools = {} as ToolRegistry;
  for (const id of toolIds) tools[id] = absentTool;
  return tools;
}

/**
 * Where the neighbouring features plug in. Each hook has a default that behaves as if the
 * feature were absent; a feature replaces the hooks it serves (`Object.assign(o.hooks, ...)`).
 * Hooks that answer a boolean answer true when they took the event, which ends its handling.
 * The release hooks also run for `pointercancel` and `lostpointercapture`, which follows every
 * `pointerup`: they must do nothing when there is nothing to end.
 */
export interface OverlayHooks {
  // Hint and status.
  placeHint(): void;
  refreshStatus(): void;

  // What the region selection asks of the lens.
  /** Closes the lens (nothing when it is closed). */
  closeMagnifier(): void;

}

export function defaultHooks(): OverlayHooks {
  const no = () => false;
  const nothing = () => {};
  return {
    placeHint: nothing,
    refreshStatus: nothing,
    closeMagnifier: nothing,
  };
}

/** The document: the worksheets, the active one's shapes, its undo history and its dial centre. */
export interface DocumentState {
  // The active worksheet's working values.
  activeShapes: ShapeList;
  undoStack: Snapshot[];
  redoStack: Snapshot[];
  activeAxisCenter: Point | null;

  // Worksheets.
  pageList: Page[];
  activePage: number;
  pageCounter: number;
}

/** The tool settings: what the next shape is drawn with. */
export interface ToolSettings {
  currentTool: Tool;
  currentColor: string;
  lineWidth: number;
  fadeMs: number;
  /** The style for new texts, the last one the toolbar sent. */
  newTextStyle: TextStyle;
  /** Triangles carry their angle labels. */
  showTriAngles: boolean;
}

/** The tools' work in progress (the tool nodes drive it; the repaint and the hint read it). */
export interface ToolWork {
  // The drag in progress.
  pendingShape: Shape | null;
  erasing: boolean;
  /** The pointer that owns the drag in progress, null when none does. */
  dragPointer: number | null;

  // Triangle and axis tools.
  /** Corners placed so far for the triangle in progress, 0 to 2. */
  triCorners: Point[];
  /** The preview's free corner, following the pointer. */
  triHover: Point | null;
  /** The pointer point of the axis preview. */
  axisHover: Point | null;

  // Text tool. The editor is open exactly while editorAt is set.
  editorAt: Point | null;
  editorSize: number;
  editorColor: string;
  editorStyle: TextStyle;
  /** The open editor holds a text taken off the canvas for a re-edit. */
  editingExisting: boolean;
  /** The text being dragged: the record itself, replaced by its moved copy at each step. */
  movingText: TextShape | null;
  moveLast: Point | null;
  moveNeedsSnapshot: boolean;
  /** With the text tool, the pointer is over a text. */
  overText: boolean;
}

/** The interface: the mode, the board, the hint, the cursor, the click-through, the strip. */
export interface InterfaceState {
  currentMode: Mode;
  boardMode: BoardMode;
  drawingsHidden: boolean;
  toolbarStrip: ToolbarRect | null;

  // Fading and cursors.
  fadeFrame: number;
  cursorCache: Map<string, string>;

  // Collapse, click-through and the overlay's key bindings.
  overlayCollapsed: boolean;
  modeBeforeCollapse: Mode;
  /** The click-through value the host last acknowledged; null while unset. */
  lastClickThrough: boolean | null;
  clickThrough: ClickThroughSync;
  overlayOverrides: BindingOverrides;

  // The hint bubble.
  hintText: string;
  hintTimer: ReturnType<typeof setTimeout> | null;
  hintSize: { width: number; height: number };
  /** The last pointer position over the canvas; null once it left or the mode became "pass". */
  pointer: Point | null;
}

/** The overlay's state: its four parts in one record (`o.state`). */
export interface OverlayState extends DocumentState, ToolSettings, ToolWork, InterfaceState {}

/** Registers a handler of a bus event. The bus answers a promise that settles once the handler is registered. */
export type Listen = (name: EventName, handler: (payload: unknown) => void) => unknown;

/** The magnifier lens's state (features/lens.ts drives it). */
export interface LensState {
  lensOn: boolean;
  /** Overlay pixels; kept when the lens closes and used again at the next opening. */
  lensCenter: Point | null;
  lensZoom: number;
  lensRadius: number;
  /** While dragged: the pointer's offset from the centre at the press. */
  lensDrag: Point | null;
  lensHover: boolean;
  lensHoverPolled: boolean;
  /**
   * While the poll has the overlay take the mouse: whether the page's own last pointer event was
   * over the lens (null: none came since the mouse was taken).
   */
  lensPointerOver: boolean | null;
  hoverPollRunning: boolean;
  /** The captured pixels at their screen positions, physical pixels. */
  lensLayer: Layer | null;
  lensHasImage: boolean;
  screenGrabActive: boolean;
  windowCaptureOk: boolean;
  refreshLoopRunning: boolean;
  foregroundWatchRunning: boolean;
  /** The last foreign foreground window seen; 0 while none was. */
  lastForeground: number;
}

/** The lens is on and is being dragged or the pass-mode cursor poll finds the pointer over it. */
export function lensGrabbed(L: LensState): boolean {
  return L.lensOn && (L.lensDrag !== null || L.lensHoverPolled);
}

/** The lens zoom while the lens is on and the pointer is over it or drags it, else null. */
export function lensHintZoom(L: LensState): number | null {
  return L.lensOn && (L.lensHover || L.lensDrag) ? L.lensZoom : null;
}

/** The lens circle while the lens is on and has a centre. */
export function lensCircle(L: LensState): { x: number; y: number; r: number } | null {
  return L.lensOn && L.lensCenter ? { ...L.lensCenter, r: L.lensRadius } : null;
}

export function initialLensState(): LensState {
  return {
    lensOn: false,
    lensCenter: null,
    lensZoom: defaultZoom,
    lensRadius: defaultLensRadius,
    lensDrag: null,
    lensHover: false,
    lensHoverPolled: false,
    lensPointerOver: null,
    hoverPollRunning: false,
    lensLayer: null,
    lensHasImage: false,
    screenGrabActive: false,
    windowCaptureOk: false,
    refreshLoopRunning: false,
    foregroundWatchRunning: false,
    lastForeground: 0,
  };
}

/** The screenshot's region selection (features/selection.ts drives it). */
export interface Selection {
  a: Point;
  b: Point;
}

export interface ShotState {
  selecting: boolean;
  selection: Selection | null;
  modeBeforeShot: Mode;
}

export function initialShotState(): ShotState {
  return { selecting: false, selection: null, modeBeforeShot: 'pass' };
}

/** The click-through request under way, for the rule that the last value wanted wins. */
export interface ClickThroughSync {
  /** The value the latest synchronisation wanted. */
  wanted: boolean | null;
  /** Whether it wanted the panels' room left to the panels (sparePanels). */
  wantedSpare: boolean;
  /** The sparePanels value the host last acknowledged, null when unknown. */
  spared: boolean | null;
  /** The request waiting for its answer, null when none is. */
  running: Promise<void> | null;
  /** Counts synchronisations, so that a failed request knows whether a newer one came. */
  serial: number;
}

export function initialDocument(): DocumentState {
  return {
    activeShapes: [],
    undoStack: [],
    redoStack: [],
    activeAxisCenter: null,
    pageList: [],
    activePage: 0,
    pageCounter: 0,
  };
}

export function initialToolSettings(): ToolSettings {
  return {
    currentTool: 'pen',
    currentColor: defaultColor,
    lineWidth: defaultWidth,
    fadeMs: 0,
    newTextStyle: { bold: false, italic: false, underline: false },
    showTriAngles: true,
  };
}

export function initialToolWork(): ToolWork {
  return {
    pendingShape: null,
    erasing: false,
    dragPointer: null,
    triCorners: [],
    triHover: null,
    axisHover: null,
    editorAt: null,
    editorSize: 0,
    editorColor: defaultColor,
    editorStyle: { bold: false, italic: false, underline: false },
    editingExisting: false,
    movingText: null,
    moveLast: null,
    moveNeedsSnapshot: false,
    overText: false,
  };
}

export function initialInterface(): InterfaceState {
  return {
    currentMode: 'draw',
    boardMode: 'off',
    drawingsHidden: false,
    toolbarStrip: null,
    fadeFrame: 0,
    cursorCache: new Map(),
    overlayCollapsed: false,
    modeBeforeCollapse: 'pass',
    lastClickThrough: null,
    clickThrough: { wanted: null, wantedSpare: false, spared: null, running: null, serial: 0 },
    overlayOverrides: {},
    hintText: '',
    hintTimer: null,
    hintSize: { width: 0, height: 0 },
    pointer: null,
  };
}

export function initialState(): OverlayState {
  return { ...initialDocument(), ...initialToolSettings(), ...initialToolWork(), ...initialInterface() };
}

export interface Overlay {
  state: OverlayState;
  env: OverlayEnv;
  hooks: OverlayHooks;
  /** The drawing tools. */
  tools: ToolRegistry;
  /** What may take a pointer event before the tool, in the order it is asked. */
  pointerTakers: PointerTaker[];
  /** What follows the mode and the board. */
  modeWatchers: ModeWatcher[];
  /** The page's commands that features run, by command id ("app.magnify", "app.screenshot"). */
  commands: Partial<Record<string, () => void>>;
  /** The layers may be turned off: everything is then painted anew on every repaint. */
  cacheEnabled: boolean;
  /** The device pixel ratio the canvas was last sized for. */
  ratio: number;
  /** The magnifier lens. */
  lens: LensState;
  /** The screenshot's region selection. */
  shot: ShotState;
}

/** Lets go of a layer's pixels. */
export function releaseLayer(layer: Layer): void {
  // A canvas without pixels gives its memory back at once, not at the next collection.
  layer.canvas.width = 0;
  layer.canvas.height = 0;
}

export function createOverlay(env: OverlayEnv): Overlay {
  return {
    state: initialState(),
    env,
    hooks: defaultHooks(),
    tools: absentTools(),
    pointerTakers: [],
    modeWatchers: [],
    commands: {},
    cacheEnabled: true,
    ratio: 1,
    lens: initialLensState(),
    shot: initialShotState(),
  };
}
