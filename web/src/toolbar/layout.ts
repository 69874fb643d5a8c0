// The toolbar page's layout engine and its half of the window-size protocol, and the panel
// framework that every toolbar panel goes through, made by createLayout for one page.
//
// The window is exactly as large as what it shows. Every change of content (a panel, a tool
// tab, a toast, a setting, a collapse) ends in layout(): it measures the rendered elements,
// places them (layout-core.ts does the arithmetic), and sends the host the new frame, or only
// the raise when nothing changed. The host answers how much room the monitor leaves around
// the window; that room decides on which side a panel opens and how tall it may be.

import { eventNames, type EventName, type InvokeCommand } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { buttonSizes } from '../bus/constants';
import { translate } from '../bus/i18n';
import type { Settings } from '../bus/settings';
import {
  chooseSide as sideFor,
  computeLayout,
  firstLayout,
  freeBox as edgesFor,
  hoverCloseMs,
  panelHeightLimit,
  previewSpace,
  readSpace,
  refitStrip,
  spaceAroundStrip,
  stripSize as stripSizeOf,
  type Box,
  type Edges,
  type Frame,
  type LastLayout,
  type PanelMeasure,
  type Side,
  type Size,
  type Space,
} from './layout-core';

export type { Side };

export interface PanelEntry {
  panel: HTMLElement;
  anchor: HTMLElement;
  side: Side;
  /** Opens when the pointer enters its anchor; otherwise the page opens it on a click. */
  hover: boolean;
}

interface ToolTabEntry {
  tab: HTMLElement;
  host: HTMLElement;
}

/** What the panel framework and the layout need of the page and the host. */
export interface LayoutEnv {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  sendCommand(command: 'publish_strip_rect', args: { x: number; y: number; w: number; h: number }): void;
  sendEvent<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
}

const byId = (id: string): HTMLElement | null => document.getElementById(id);
const grip = (): HTMLElement | null => byId('grip');
const bar = (): HTMLElement | null => byId('bar');

// Sizes are taken up to whole pixels, so that the window and everything in it lie on whole
// pixels and a panel opening and closing leaves the strip exactly where it was.
function size(el: Element | null): Size {
  if (!el) return { w: 0, h: 0 };
  const r = el.getBoundingClientRect();
  return { w: Math.ceil(r.width), h: Math.ceil(r.height) };
}

function place(el: HTMLElement, box: Box): void {
  el.style.left = `${box.x}px`;
  el.style.top = `${box.y}px`;
}

const underPointer = (el: Element): boolean => el.matches(':hover');

type Point = { x: number; y: number };

function pointOf(value: unknown): Point | null {
  if (!value || typeof value !== 'object') return null;
  const { x, y } = value as Record<string, unknown>;
  return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

function fontsSettled(limitMs: number): Promise<void> {
  const fonts = (document as { fonts?: FontFaceSet }).fonts;
  if (!fonts?.ready) return Promise.resolve();
  return Promise.race([
    fonts.ready.then(
      () => {},
      () => {},
    ),
    new Promise<void>((r) => setTimeout(r, limitMs)),
  ]);
}

/**
 * The panel framework and the layout of the toolbar's window, keeping their state (the panels,
 * the tool tabs, the free room, the last layout, the hover close, the collapse). `settings` is
 * the toolbar's settings record: orientation and buttonSize are read from it.
 */
export function createLayout(env: LayoutEnv, settings: Settings) {
  let barCollapsed = false;
  const panels: PanelEntry[] = [];
  const toolTabs: ToolTabEntry[] = [];
  let freeSpace: Space = { left: 4000, right: 4000, top: 4000, bottom: 4000 };
  let last: LastLayout = { ...firstLayout };
  /** The frame of the last layout, kept to read the free room of a larger window. */
  let lastFrame: Frame | null = null;
  /** How far the next layout moves the strip on the screen, to bring it back onto the monitor. */
  let stripMove = { x: 0, y: 0 };
  let hoverCloseTimer: ReturnType<typeof setTimeout> | undefined;
  /** Counts the hover close timer's starts and stops: a late answer of the pointer's place is dropped. */
  let hoverCloseRound = 0;
  const pinChecks: Array<() => boolean> = [];
  const resetHooks: Array<() => void> = [];
  const keepOpenOn = new Set<Element>();

  function isCollapsed(): boolean {
    return barCollapsed;
  }

  /** Every orientation other than "vertical" lays out as horizontal. */
  function isVertical(): boolean {
    return settings.orientation === 'vertical';
  }

  /** Size of grip plus bar. */
  function stripSize(): Size {
    return stripSizeOf(isVertical(), size(grip()), size(bar()));
  }

  /** The monitor's edges in strip coordinates. */
  function freeBox(): Edges {
    return edgesFor(stripSize(), freeSpace);
  }

  /** The last free room around the strip. */
  function currentFreeSpace(): Space {
    return { ...freeSpace };
  }

  const isOpen = (entry: PanelEntry): boolean => !entry.panel.hidden;
  const openEntries = (): PanelEntry[] => panels.filter(isOpen);

  function measurePanel(entry: PanelEntry, barEl: HTMLElement): PanelMeasure {
    const p = entry.panel.getBoundingClientRect();
    let overhang = 0;
    for (const t of toolTabs) {
      if (t.host !== entry.panel || t.tab.hidden) continue;
      const r = t.tab.getBoundingClientRect();
      overhang = Math.max(overhang, r.bottom - p.top - p.height);
    }
    const b = barEl.getBoundingClientRect();
    const a = entry.anchor.getBoundingClientRect();
    return {
      side: entry.side,
      w: Math.ceil(p.width),
      h: Math.ceil(p.height + overhang),
      anchorX: Math.round(a.left - b.left),
      anchorY: Math.round(a.top - b.top),
    };
  }

  /**
   * Places everything, then sends the frame, or only the raise when nothing changed, and asks
   * for the free room when no panel is open. Returns the command call, not awaited here.
   */
  function layout(): Promise<unknown> {
    const g = grip();
    const b = bar();
    if (!g || !b) return Promise.resolve();
    const open = openEntries();
    const toast = byId('toast');
    const result = computeLayout(
      {
        vertical: isVertical(),
        grip: size(g),
        bar: size(b),
        panels: open.map((e) => measurePanel(e, b)),
        toast: toast ? size(toast) : null,
        freeSpace,
      },
      last,
      stripMove,
    );
    stripMove = { x: 0, y: 0 };
    place(g, result.grip);
    place(b, result.bar);
    open.forEach((e, i) => place(e.panel, result.panels[i]));
    if (toast && result.toast) place(toast, result.toast);
    last = { shiftX: result.shiftX, shiftY: result.shiftY, frameKey: result.frameKey };
    lastFrame = result.frame;
    const call = result.unchanged
      ? env.invokeCommand('raise_toolbar_now')
      : env.invokeCommand('set_toolbar_frame', { ...result.frame });
    call.catch(() => {}); // a failed frame leaves the window as the host left it
    if (open.length === 0) void refreshFreeSpace();
    return call;
  }

  /** Grip and bar as placed in the window. */
  function stripRect(): { x: number; y: number; w: number; h: number } {
    const g = grip();
    const b = bar();
    if (!g || !b) return { x: 0, y: 0, w: 0, h: 0 };
    const rects = [g.getBoundingClientRect(), b.getBoundingClientRect()];
    const x = Math.min(...rects.map((r) => r.left));
    const y = Math.min(...rects.map((r) => r.top));
    return {
      x,
      y,
      w: Math.max(...rects.map((r) => r.right)) - x,
      h: Math.max(...rects.map((r) => r.bottom)) - y,
    };
  }

  /**
   * Asks the host how much room the monitor leaves (in the preview: the page's own size); the
   * promise settles once the answer is in (or failed, which keeps the room as it was).
   */
  function refreshFreeSpace(): Promise<void> {
    if (!env.inShell) {
      freeSpace = previewSpace({ w: window.innerWidth, h: window.innerHeight }, stripSize());
      return Promise.resolve();
    }
    // The host measures around the window; with a panel or a toast open the window is larger
    // than the strip, so the answer is read against the frame the window had when asked.
    const frame = lastFrame;
    return env
      .invokeCommand('toolbar_space')
      .then((answer) => {
        const space = readSpace(answer);
        if (space) freeSpace = spaceAroundStrip(space, frame);
      })
      .catch(() => {});
  }

  /** Tells the host (and through it the overlay) where the strip lies. */
  function publishStrip(): void {
    env.sendCommand('publish_strip_rect', stripRect());
  }

  /**
   * Centres the window vertically on its monitor, then publishes the strip and asks for the free
   * room at the new place: at start-up the moved event of the centring may come before the page
   * listens to moves.
   */
  async function centerVertically(): Promise<void> {
    await env.invokeCommand('center_toolbar_vertically');
    publishStrip();
    void refreshFreeSpace();
  }

  /** After the window moved (at most once per animation frame). */
  function windowMoved(): void {
    publishStrip();
    void refreshFreeSpace();
  }

  /**
   * After the monitors or the text scale changed (the host has brought the window back onto the
   * screen where its monitor changed): the room is measured anew (by the layout itself when no
   * panel is open), an open panel takes its side and height from it, the bar is laid out again,
   * and the overlay (which may have moved) learns where the strip lies.
   */
  let monitorsFollowed: Promise<void> = Promise.resolve();
  function followMonitors(): Promise<void> {
    if (!env.inShell) return Promise.resolve();
    // One change after the other: a burst of them is followed in the order they came.
    monitorsFollowed = monitorsFollowed.then(async () => {
      // With no panel open the layout asks for the room itself.
      const open = openEntries();
      if (open.length > 0) await refreshFreeSpace();
      for (const e of open) placePanel(e);
      await layout().catch(() => {});
      publishStrip();
    });
    return monitorsFollowed;
  }

  // ---- panels ----

  /** On which side the panel opens: where it fits, else where there is more room. */
  function chooseSide(panel: HTMLElement): Side {
    return sideFor(isVertical(), size(panel), freeSpace);
  }

  /** Caps the panel's height to the room on `side`; without a side only clears the cap. */
  function limitPanelHeight(panel: HTMLElement, side: Side | null): void {
    panel.style.maxHeight = '';
    panel.classList.remove('scroll');
    if (!side) return;
    const limit = panelHeightLimit(side, stripSize(), size(bar()), freeSpace);
    if (panel.getBoundingClientRect().height > limit) {
      panel.style.maxHeight = `${limit}px`;
      if (!panel.querySelector('.shrink')) panel.classList.add('scroll');
    }
  }

  /** Measures the panel at its natural height, chooses its side and caps its height. */
  function placePanel(entry: PanelEntry): void {
    limitPanelHeight(entry.panel, null);
    entry.side = chooseSide(entry.panel);
    limitPanelHeight(entry.panel, entry.side);
  }

  function cancelHoverClose(): void {
    clearTimeout(hoverCloseTimer);
    hoverCloseTimer = undefined;
    hoverCloseRound++;
  }

  /**
   * Where the pointer is in the page, asked of the shell: the cursor less the window's corner
   * (physical pixels both), over the shell's scale of the page (with the page's zoom by the text
   * scale, which devicePixelRatio leaves out). The engine does not follow a still pointer when
   * the window moves under it (opening a panel above the bar moves the window up), so its :hover
   * then tells where the pointer was before the move. Null in the preview, where windows do not
   * move, or when the shell does not answer.
   */
  async function pointerInPage(): Promise<Point | null> {
    if (!env.inShell) return null;
    try {
      const [cursor, corner, scale] = await Promise.all([
        env.invokeCommand('plugin:window|cursor_position'),
        env.invokeCommand('plugin:window|inner_position'),
        env.invokeCommand('plugin:window|scale_factor'),
      ]);
      const c = pointOf(cursor);
      const w = pointOf(corner);
      if (!c || !w) return null;
      const r = typeof scale === 'number' && Number.isFinite(scale) && scale > 0 ? scale : 1;
      return { x: (c.x - w.x) / r, y: (c.y - w.y) / r };
    } catch {
      return null;
    }
  }

  /**
   * Calls `then` with whether any of `elements` is under the pointer: where the shell says it is
   * (later), else by :hover (at once, as in the preview).
   */
  function whenPointerKnown(elements: readonly Element[], then: (over: boolean) => void): void {
    const byHover = (): boolean => elements.some(underPointer);
    if (!env.inShell) {
      then(byHover());
      return;
    }
    void pointerInPage().then((p) => {
      if (!p) return then(byHover());
      then(
        elements.some((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        }),
      );
    });
  }

  /** True while something keeps the panels from closing on a hover timeout. */
  function panelsPinned(): boolean {
    return pinChecks.some((check) => check());
  }

  /** Keeps the panels open on hover timeouts while check() holds (a rename, an armed delete, ...). */
  function pinPanelsWhile(check: () => boolean): void {
    pinChecks.push(check);
  }

  /** Runs reset() whenever the panels are hidden: for states that live only while a panel is open. */
  function onPanelsHidden(reset: () => void): void {
    resetHooks.push(reset);
  }

  /** A press on this element does not close the open panel (undo, redo, clear). */
  function keepPanelsOpenOn(el: Element): void {
    keepOpenOn.add(el);
  }

  function scheduleHoverClose(): void {
    cancelHoverClose();
    const round = hoverCloseRound;
    hoverCloseTimer = setTimeout(() => {
      hoverCloseTimer = undefined;
      hoverCloseDue(round);
    }, hoverCloseMs);
  }

  /** The hover close timer fired: a hover panel closes unless it or its anchor is under the pointer. */
  function hoverCloseDue(round: number): void {
    if (panelsPinned()) return;
    const open = openEntries();
    if (!open.some((e) => e.hover)) return;
    whenPointerKnown(
      open.flatMap((e) => [e.panel, e.anchor]),
      (over) => {
        // The pointer came or went again meanwhile (that start or stop decides), or the panels changed.
        if (round !== hoverCloseRound || hoverCloseTimer !== undefined) return;
        const now = openEntries();
        if (now.length !== open.length || now.some((e, i) => e !== open[i])) return;
        if (over || panelsPinned()) return;
        closePanels();
      },
    );
  }

  function registerPanel(panel: HTMLElement, anchor: HTMLElement, hover: boolean): PanelEntry {
    const entry: PanelEntry = { panel, anchor, side: 'right', hover };
    panels.push(entry);
    if (hover) {
      anchor.addEventListener('pointerenter', () => {
        cancelHoverClose();
        // Coming back to the anchor of the panel that is open keeps it as it is. After the window
        // moved under a still pointer, the engine takes the pointer to be where it was in the
        // page and enters whatever lies there now: in the shell the pointer's place decides.
        if (isOpen(entry)) return;
        if (!env.inShell) {
          openPanel(entry);
          return;
        }
        whenPointerKnown([anchor], (over) => {
          if (over && !isOpen(entry)) openPanel(entry);
        });
      });
      anchor.addEventListener('pointerleave', scheduleHoverClose);
      panel.addEventListener('pointerenter', cancelHoverClose);
      panel.addEventListener('pointerleave', scheduleHoverClose);
    }
    return entry;
  }

  /** Opens the panel alone. */
  function openPanel(entry: PanelEntry): void {
    hideAllPanels();
    entry.panel.hidden = false;
    placePanel(entry);
    void layout();
  }

  function togglePanel(entry: PanelEntry): void {
    if (isOpen(entry)) closePanels();
    else openPanel(entry);
  }

  /** Closes every panel and lays out, when any was open. */
  function closePanels(): void {
    if (openEntries().length === 0) return;
    hideAllPanels();
    void layout();
  }

  /** Hides panels and tabs and resets what lives only while a panel is open; does not lay out. */
  function hideAllPanels(): void {
    cancelHoverClose();
    for (const e of panels) e.panel.hidden = true;
    for (const t of toolTabs) {
      t.tab.hidden = true;
      t.host.classList.remove('has-tab');
    }
    for (const reset of resetHooks) reset();
  }

  /** Closes one tab, when it is shown. */
  function hideToolTab(tab: HTMLElement, host: HTMLElement): void {
    if (tab.hidden) return;
    tab.hidden = true;
    host.classList.remove('has-tab');
    void layout();
  }

  function showToolTab(button: HTMLElement, tab: HTMLElement, host: HTMLElement): void {
    if (!tab.hidden) return;
    for (const t of toolTabs) if (t.host === host && t.tab !== tab) t.tab.hidden = true;
    tab.hidden = false;
    host.classList.add('has-tab');
    // The tab's first control sits under the button.
    const pad = Number.parseFloat(getComputedStyle(tab).paddingLeft);
    const left = button.getBoundingClientRect().left - host.getBoundingClientRect().left;
    tab.style.left = `${left - (Number.isFinite(pad) ? pad : 0)}px`;
    void layout();
  }

  /** A tab under a group panel that opens while the pointer is on one of its member buttons. */
  function registerToolTab(
    button: HTMLElement,
    tab: HTMLElement,
    host: HTMLElement,
    condition: () => boolean = () => true,
  ): void {
    toolTabs.push({ tab, host });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = (): void => {
      clearTimeout(timer);
      timer = undefined;
    };
    const enter = (): void => {
      stop();
      cancelHoverClose();
    };
    const leave = (): void => {
      stop();
      const mine = (timer = setTimeout(() => {
        whenPointerKnown([button, tab], (over) => {
          if (timer !== mine) return; // the pointer came back or left again meanwhile
          timer = undefined;
          if (!over) hideToolTab(tab, host);
        });
      }, hoverCloseMs));
    };
    button.addEventListener('pointerenter', () => {
      enter();
      if (condition()) showToolTab(button, tab, host);
    });
    tab.addEventListener('pointerenter', enter);
    button.addEventListener('pointerleave', leave);
    tab.addEventListener('pointerleave', leave);
  }

  /** A press outside every panel and anchor, and the window losing the focus, close the panels. */
  function closePanelsOnOutsidePress(): void {
    document.addEventListener(
      'pointerdown',
      (e) => {
        const target = e.target;
        if (!(target instanceof Node)) return;
        const inside = (el: Element): boolean => el.contains(target);
        if (panels.some((p) => inside(p.panel) || inside(p.anchor))) return;
        if ([...keepOpenOn].some(inside)) return;
        closePanels();
      },
      true,
    );
    window.addEventListener('blur', () => closePanels());
  }

  // ---- the bar's settings ----

  /** Orientation, collapse and button size from the settings; re-places open panels and lays out. */
  function applyBarSettings(): void {
    const b = bar();
    // As laid out now: the settings may already name the new orientation.
    const before = b ? stripSizeOf(b.classList.contains('vertical'), size(grip()), size(b)) : stripSize();
    if (b) {
      b.classList.toggle('vertical', settings.orientation === 'vertical');
      b.classList.toggle('horizontal', settings.orientation === 'horizontal');
      b.classList.toggle('collapsed', barCollapsed);
    }
    const px = Object.hasOwn(buttonSizes, settings.buttonSize) ? buttonSizes[settings.buttonSize] : buttonSizes.md;
    document.body.style.setProperty('--btn', `${px}px`);
    const collapse = b?.querySelector<HTMLElement>('.collapse-btn');
    if (collapse) collapse.title = translate(barCollapsed ? 'ui.collapse.show' : 'ui.collapse.hide');
    refitToMonitor(before);
    for (const e of openEntries()) placePanel(e);
    void layout();
  }

  /**
   * After the strip changed its size: the free room is reckoned anew around the new strip (the
   * room last measured was around the old one; with a panel open it is not measured again until
   * the window moves), and a strip that now reaches past the monitor's edge is moved back onto
   * it by the next layout, so that it and the panels placed with that room lie on the monitor.
   */
  function refitToMonitor(before: Size): void {
    const now = stripSize();
    if (!env.inShell || (now.w === before.w && now.h === before.h)) return;
    const fit = refitStrip(before, now, freeSpace);
    freeSpace = fit.space;
    stripMove = { x: stripMove.x + fit.moveX, y: stripMove.y + fit.moveY };
  }

  /** Collapses the bar to its collapse button, or brings it back; the overlay hides its drawings meanwhile. */
  function setCollapsed(flag: boolean): void {
    if (flag === barCollapsed) return;
    barCollapsed = flag;
    hideAllPanels();
    applyBarSettings();
    env.sendEvent(eventNames.collapse, flag);
  }

  /** While collapsed, a toggle of drawing mode (which the overlay then ignores) expands the bar. */
  function onToggleDraw(): void {
    if (barCollapsed) setCollapsed(false);
  }

  // ---- the end of start-up ----

  /**
   * The last step of the page's start-up: once the fonts are in (at most 400 ms), lays out,
   * centres the window vertically and publishes the strip, then shows the window, whatever
   * failed before.
   */
  async function revealToolbar(): Promise<void> {
    try {
      await fontsSettled(400);
      await layout();
      await centerVertically();
    } catch {
      // The window is shown as the host has it.
    }
    await env.invokeCommand('show_toolbar').catch(() => {});
  }

  return {
    settings,
    isCollapsed,
    stripSize,
    freeBox,
    currentFreeSpace,
    layout,
    stripRect,
    refreshFreeSpace,
    publishStrip,
    centerVertically,
    windowMoved,
    followMonitors,
    chooseSide,
    limitPanelHeight,
    placePanel,
    panelsPinned,
    pinPanelsWhile,
    onPanelsHidden,
    keepPanelsOpenOn,
    registerPanel,
    openPanel,
    togglePanel,
    closePanels,
    hideAllPanels,
    hideToolTab,
    registerToolTab,
    closePanelsOnOutsidePress,
    applyBarSettings,
    setCollapsed,
    onToggleDraw,
    revealToolbar,
    openEntries,
  };
}

/** The panel framework and layout of one toolbar page. */
export type Layout = ReturnType<typeof createLayout>;
