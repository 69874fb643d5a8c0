// The toolbar's bar of buttons and the flyout panels hanging from it. The toolbar holds no
// drawing state: every button or choice sends one event to the overlay, which does the work,
// and the buttons' active states follow what the overlay reports in vellorin://status.
//
// The bar is made from two tables: `barSlots`, what sits on the bar in its order (buttons,
// tool groups, separators), and the buttons' specifications in createBar (class, icon, title,
// what a click does, the panel that hangs from the button). A new button is a row in each.

import { eventNames, type EventName } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { defaultColor, defaultWidth, fadeOptions, magRadiusMax, magRadiusMin, palette } from '../bus/constants';
import { translate, type TranslationKey } from '../bus/i18n';
import { clampMagRadius, type Settings } from '../bus/settings';
import { setButtonIcon, toolIcons, toolIds, type ToolId } from '../tool-icons/icons';
import { barIcons } from './icons';
import type { Layout, PanelEntry } from './layout';
import { withAccel, type Titles } from './titles';

/** What the toolbar mirrors of the overlay's status. */
export interface StatusMirror {
  mode: string;
  tool: string;
  axisCalibrated: boolean;
  magnifying: boolean;
  board: string;
}

/** The panel framework's calls that the bar makes (layout.ts). */
export type BarPanels = Pick<
  Layout,
  | 'closePanels'
  | 'hideToolTab'
  | 'isCollapsed'
  | 'keepPanelsOpenOn'
  | 'registerPanel'
  | 'registerToolTab'
  | 'setCollapsed'
  | 'togglePanel'
>;

/** What the bar needs of the page. */
export interface BarEnv {
  inShell: boolean;
  send<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  /** The toolbar's settings record; the bar changes triAngles and magRadius in it. */
  settings: Settings;
  saveSettings(settings: Settings): void;
  panels: BarPanels;
  /** The titles with the shortcuts in force. */
  titles: Pick<Titles, 'commandAccel' | 'toolTitle'>;
  startScreenshot(): void;
}

/** The controls that other parts of the toolbar reach. */
export interface Bar {
  collapseButton: HTMLButtonElement;
  cursorButton: HTMLButtonElement;
  fadeButton: HTMLButtonElement;
  fadeChoices: HTMLButtonElement[];
  styleButton: HTMLButtonElement;
  widthSlider: HTMLInputElement;
  swatches: HTMLButtonElement[];
  boardButton: HTMLButtonElement;
  boardChoices: Map<string, HTMLButtonElement>;
  /** The worksheet button; its panel and badge belong to the worksheet panel's module. */
  pagesButton: HTMLButtonElement;
  magnifierButton: HTMLButtonElement | null;
  lensSlider: HTMLInputElement | null;
  cameraButton: HTMLButtonElement | null;
  undoButton: HTMLButtonElement;
  redoButton: HTMLButtonElement;
  clearButton: HTMLButtonElement;
  settingsButton: HTMLButtonElement;
  /** The settings menu (#menu), a click panel of the settings button. */
  menuEntry: PanelEntry;
  anglesButton: HTMLButtonElement;
  axisResetButton: HTMLButtonElement;
  axisTab: HTMLElement;
  shapePanel: HTMLElement;
}

/** The built bar with the state it keeps. */
export interface ToolbarBar {
  controls: Bar;
  /** The overlay's status as last mirrored (or as the bar's own choices left it since). */
  status(): Readonly<StatusMirror>;
  /** Chooses a tool; in "pass" mode drawing is switched on first. */
  chooseTool(tool: ToolId): void;
  /** Mirrors a vellorin://status (or, without one, the status held) in the buttons' states. */
  reflectStatus(payload?: unknown): void;
  /** Every title that carries a shortcut, from the bindings in force. */
  refreshTitles(): void;
  /** Runs after every refreshTitles (the worksheet panel refreshes its own titles there). */
  onTitlesRefreshed(hook: () => void): void;
}

type ButtonId =
  | 'collapse'
  | 'cursor'
  | 'fade'
  | 'style'
  | 'board'
  | 'pages'
  | 'magnifier'
  | 'camera'
  | 'undo'
  | 'redo'
  | 'clear'
  | 'settings';

/** One place on the bar, in the bar's order; shell-only places are left out in the preview. */
type Slot = ({ button: ButtonId } | { group: readonly ToolId[] } | { tool: ToolId } | { separator: true }) & {
  shellOnly?: boolean;
};

/** What sits on the bar, in its order. */
export const barSlots: readonly Slot[] = [
  { button: 'collapse' },
  { button: 'cursor' },
  { button: 'fade' },
  { separator: true },
  { group: ['pen', 'highlighter', 'text'] },
  { tool: 'eraser' },
  { group: ['line', 'arrow', 'rect', 'ellipse', 'triangle', 'axis'] },
  { button: 'style' },
  { separator: true },
  { button: 'board' },
  { button: 'pages' },
  { button: 'magnifier', shellOnly: true },
  { button: 'camera', shellOnly: true },
  { separator: true, shellOnly: true },
  { button: 'undo' },
  { button: 'redo' },
  { button: 'clear' },
  { button: 'settings' },
];

interface ButtonSpec {
  className: string;
  icon: string;
  /** The icon drawn as an svg of the button's own (the cursor and style buttons' art). */
  ownSvg?: boolean;
  /** A fixed title. */
  title?: TranslationKey;
  /** A title with the shortcut of the command, set by refreshTitles (until then none). */
  accelTitle?: [TranslationKey, string];
  /** A press on the button leaves an open panel open. */
  keepsPanelsOpen?: boolean;
  click?(): void;
  /** The panel hanging from the button: a hover panel, or (hover false) one its click toggles. */
  panel?(): { element: HTMLElement; hover: boolean };
}

/** A tab under a tool group's panel, shown while the pointer is on its member button. */
interface ToolTabSpec {
  content(): HTMLElement;
  /** Shown only while this holds. */
  shown?(): boolean;
}

interface ToolGroup {
  ids: readonly ToolId[];
  current: ToolId;
  button: HTMLButtonElement;
  panel: HTMLElement;
}

// ---- element makers ----

const svgNs = 'http://www.w3.org/2000/svg';

function svgOf(markup: string): SVGSVGElement {
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.innerHTML = markup; // the program's own icon art
  return svg;
}

function makeButton(className: string, title = '', icon?: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  if (icon !== undefined) setButtonIcon(b, icon);
  b.title = title;
  return b;
}

function textButton(className: string, text: string): HTMLButtonElement {
  const b = makeButton(className, text);
  b.textContent = text;
  return b;
}

function div(className: string, ...children: Node[]): HTMLDivElement {
  const d = document.createElement('div');
  d.className = className;
  d.append(...children);
  return d;
}

function newPanel(...children: Node[]): HTMLElement {
  const p = div('panel', ...children);
  p.hidden = true;
  document.body.append(p);
  return p;
}

function slider(min: number, max: number, value: number, title: string, step?: string): HTMLInputElement {
  const s = document.createElement('input');
  s.type = 'range';
  s.min = String(min);
  s.max = String(max);
  if (step) s.step = step;
  s.value = String(value);
  s.title = title;
  return s;
}

function labelled(key: TranslationKey, control: HTMLElement): HTMLDivElement {
  const label = document.createElement('span');
  label.className = 'label';
  label.textContent = translate(key);
  return div('row stack', label, control);
}

const tr = (key: TranslationKey): string => translate(key);

/** Builds the bar (#bar) and its panels once, in the bar's order, and keeps its state. */
export function createBar(env: BarEnv): ToolbarBar {
  const { panels, settings, send } = env;
  const { commandAccel, toolTitle } = env.titles;
  const status: StatusMirror = { mode: 'pass', tool: 'pen', axisCalibrated: false, magnifying: false, board: 'off' };
  const toolButtons = new Map<ToolId, HTMLButtonElement>();
  const memberButtons = new Map<ToolId, HTMLButtonElement>();
  const toolGroups: ToolGroup[] = [];
  const titleHooks: Array<() => void> = [];
  const accelTitles: Array<[HTMLButtonElement, TranslationKey, string]> = [];
  let fadeIndex = 0;
  const styleToggles = { bold: false, italic: false, underline: false };
  let swatchColor = defaultColor;

  function chooseTool(tool: ToolId): void {
    if (status.mode === 'pass') {
      send(eventNames.toggleDraw);
      // Until the overlay's status comes back: a second quick choice must not toggle again.
      status.mode = 'draw';
    }
    send(eventNames.tool, tool);
  }

  function refreshGroup(group: ToolGroup): void {
    setButtonIcon(group.button, toolIcons[group.current]);
    group.button.title = toolTitle(group.current);
    for (const id of group.ids) memberButtons.get(id)?.classList.toggle('active', id === group.current);
  }

  // ---- the panels' contents ----

  const fadeChoices = fadeOptions.map((option, i) => {
    const b = textButton(option.ms === 0 ? 'off' : '', tr(option.labelKey));
    b.addEventListener('click', () => {
      fadeIndex = i;
      refreshFade();
      send(eventNames.fade, option.ms);
      panels.closePanels();
    });
    return b;
  });

  const swatches = palette.map((color) => {
    const s = makeButton('swatch', color);
    s.style.background = color;
    s.classList.toggle('active', color === defaultColor);
    s.addEventListener('click', () => {
      swatchColor = color;
      send(eventNames.color, color);
      for (const other of swatches) other.classList.toggle('active', other === s);
      refreshStyleIcon();
      panels.closePanels();
    });
    return s;
  });
  const widthSlider = slider(1, 24, defaultWidth, tr('ui.width'));
  widthSlider.addEventListener('input', () => {
    send(eventNames.width, Number(widthSlider.value));
    refreshStyleIcon();
  });

  const boardChoices = new Map<string, HTMLButtonElement>();
  for (const mode of ['off', 'white', 'black'] as const) {
    const b = textButton(mode === 'off' ? 'off' : '', tr(`board.${mode}`));
    b.addEventListener('click', () => {
      send(eventNames.board, mode);
      panels.closePanels();
    });
    boardChoices.set(mode, b);
  }

  const lensSlider = env.inShell
    ? slider(magRadiusMin, magRadiusMax, clampMagRadius(settings.magRadius), tr('ui.magSize'), '4')
    : null;
  lensSlider?.addEventListener('input', () => {
    settings.magRadius = clampMagRadius(lensSlider.value);
    send(eventNames.magSize, settings.magRadius);
  });
  lensSlider?.addEventListener('change', () => env.saveSettings(settings));

  const styleFlags = ['bold', 'italic', 'underline'] as const;
  const styleToggleButtons = styleFlags.map((flag) => {
    const b = makeButton('tool-btn svg-icon', tr(`ui.fmt.${flag}`), barIcons[flag]);
    b.addEventListener('click', () => {
      styleToggles[flag] = !styleToggles[flag];
      b.classList.toggle('active', styleToggles[flag]);
      send(eventNames.textStyle, { ...styleToggles });
    });
    return b;
  });

  const anglesButton = makeButton('tool-btn svg-icon', '', barIcons.angle);
  anglesButton.addEventListener('click', () => {
    settings.triAngles = settings.triAngles !== true;
    env.saveSettings(settings);
    send(eventNames.triAngles, settings.triAngles);
    refreshAngles();
  });
  const axisResetButton = makeButton('tool-btn svg-icon crosshair-btn', tr('ui.axisReset'), barIcons.crosshair);
  axisResetButton.addEventListener('click', () => {
    panels.closePanels();
    send(eventNames.axisReset);
  });

  // ---- the tables ----

  const buttonSpecs: Record<ButtonId, ButtonSpec> = {
    collapse: {
      className: 'collapse-btn svg-icon',
      icon: barIcons.chevron,
      title: 'ui.collapse.hide',
      click: () => panels.setCollapsed(!panels.isCollapsed()),
    },
    cursor: {
      className: 'tool-btn cursor-btn',
      icon: barIcons.arrow,
      ownSvg: true,
      accelTitle: ['ui.cursor', 'app.toggleDraw'],
      click: () => {
        panels.closePanels();
        if (status.mode === 'draw') {
          send(eventNames.toggleDraw);
          status.mode = 'pass'; // as chooseTool: one toggle per intention until the status comes back
        }
      },
    },
    fade: {
      className: 'tool-btn svg-icon',
      icon: barIcons.clock,
      panel: () => ({ element: newPanel(div('choices', ...fadeChoices)), hover: true }),
    },
    style: {
      className: 'style-btn',
      icon: '',
      ownSvg: true,
      title: 'ui.style',
      panel: () => {
        const flyout = document.getElementById('flyout')!;
        flyout.replaceChildren(div('swatches', ...swatches), labelled('ui.widthLabel', widthSlider));
        return { element: flyout, hover: true };
      },
    },
    board: {
      className: 'tool-btn svg-icon',
      icon: barIcons.board,
      title: 'ui.board',
      panel: () => ({ element: newPanel(div('choices', ...boardChoices.values())), hover: true }),
    },
    pages: { className: 'pages-btn svg-icon', icon: barIcons.pages, title: 'ui.pages.title' },
    magnifier: {
      className: 'tool-btn svg-icon',
      icon: barIcons.magnifier,
      accelTitle: ['cmd.app.magnify', 'app.magnify'],
      click: () => send(eventNames.magnify),
      panel: () => ({ element: newPanel(labelled('ui.magSize', lensSlider!)), hover: true }),
    },
    camera: {
      className: 'svg-icon shot-btn',
      icon: barIcons.camera,
      accelTitle: ['cmd.app.screenshot', 'app.screenshot'],
      click: () => env.startScreenshot(),
    },
    undo: {
      className: 'svg-icon',
      icon: barIcons.undo,
      accelTitle: ['cmd.app.undo', 'app.undo'],
      keepsPanelsOpen: true,
      click: () => send(eventNames.undo),
    },
    redo: {
      className: 'svg-icon',
      icon: barIcons.redo,
      accelTitle: ['cmd.app.redo', 'app.redo'],
      keepsPanelsOpen: true,
      click: () => send(eventNames.redo),
    },
    clear: {
      className: 'dim-icon svg-icon',
      icon: barIcons.bin,
      accelTitle: ['cmd.app.clearAll', 'app.clearAll'],
      keepsPanelsOpen: true,
      click: () => send(eventNames.clearAll),
    },
    settings: {
      className: 'dim-icon svg-icon',
      icon: barIcons.gear,
      title: 'ui.settings',
      panel: () => ({ element: document.getElementById('menu')!, hover: false }),
    },
  };

  const toolTabs: Partial<Record<ToolId, ToolTabSpec>> = {
    text: { content: () => div('tools col', ...styleToggleButtons) },
    triangle: { content: () => div('tools', anglesButton) },
    axis: { content: () => div('tools', axisResetButton), shown: () => status.axisCalibrated },
  };

  // ---- building ----

  const barEl = document.getElementById('bar')!;
  const buttons = new Map<ButtonId, HTMLButtonElement>();
  const entries = new Map<ButtonId, PanelEntry>();
  const tabs = new Map<ToolId, HTMLElement>();

  function addButton(id: ButtonId): void {
    const spec = buttonSpecs[id];
    const b = makeButton(spec.className, spec.title ? tr(spec.title) : '', spec.ownSvg ? undefined : spec.icon);
    if (spec.ownSvg) b.append(svgOf(spec.icon));
    if (spec.accelTitle) accelTitles.push([b, ...spec.accelTitle]);
    if (spec.keepsPanelsOpen) panels.keepPanelsOpenOn(b);
    if (spec.click) b.addEventListener('click', spec.click);
    barEl.append(b);
    buttons.set(id, b);
    if (spec.panel) {
      const { element, hover } = spec.panel();
      const entry = panels.registerPanel(element, b, hover);
      if (!hover) b.addEventListener('click', () => panels.togglePanel(entry));
      entries.set(id, entry);
    }
  }

  function addTool(id: ToolId): void {
    const b = makeButton('tool-btn svg-icon', toolTitle(id), toolIcons[id]);
    b.addEventListener('click', () => {
      panels.closePanels();
      chooseTool(id);
    });
    toolButtons.set(id, b);
    barEl.append(b);
  }

  function addGroup(ids: readonly ToolId[]): void {
    const button = makeButton('tool-btn svg-icon group-btn');
    const row = div('tools');
    const panel = newPanel(row);
    const group: ToolGroup = { ids, current: ids[0], button, panel };
    for (const id of ids) {
      const member = makeButton('tool-btn svg-icon', toolTitle(id), toolIcons[id]);
      member.addEventListener('click', () => {
        group.current = id;
        refreshGroup(group);
        panels.closePanels();
        chooseTool(id);
      });
      memberButtons.set(id, member);
      row.append(member);
    }
    button.addEventListener('click', () => {
      panels.closePanels();
      chooseTool(group.current);
    });
    barEl.append(button);
    toolGroups.push(group);
    refreshGroup(group);
    panels.registerPanel(panel, button, true);
    for (const id of ids) {
      const tabSpec = toolTabs[id];
      if (!tabSpec) continue;
      const tab = div('tool-tab', tabSpec.content());
      tab.hidden = true;
      panel.append(tab);
      tabs.set(id, tab);
      panels.registerToolTab(memberButtons.get(id)!, tab, panel, tabSpec.shown);
    }
  }

  for (const slot of barSlots) {
    if (slot.shellOnly && !env.inShell) continue;
    if ('button' in slot) addButton(slot.button);
    else if ('group' in slot) addGroup(slot.group);
    else if ('tool' in slot) addTool(slot.tool);
    else barEl.append(div('sep'));
  }

  const controls: Bar = {
    collapseButton: buttons.get('collapse')!,
    cursorButton: buttons.get('cursor')!,
    fadeButton: buttons.get('fade')!,
    fadeChoices,
    styleButton: buttons.get('style')!,
    widthSlider,
    swatches,
    boardButton: buttons.get('board')!,
    boardChoices,
    pagesButton: buttons.get('pages')!,
    magnifierButton: buttons.get('magnifier') ?? null,
    lensSlider,
    cameraButton: buttons.get('camera') ?? null,
    undoButton: buttons.get('undo')!,
    redoButton: buttons.get('redo')!,
    clearButton: buttons.get('clear')!,
    settingsButton: buttons.get('settings')!,
    menuEntry: entries.get('settings')!,
    anglesButton,
    axisResetButton,
    axisTab: tabs.get('axis')!,
    shapePanel: toolGroups.find((g) => g.ids.includes('axis'))!.panel,
  };

  // ---- refreshing ----

  function refreshFade(): void {
    const option = fadeOptions[fadeIndex];
    controls.fadeButton.title = translate('ui.fade.title', { label: translate(option.labelKey) });
    controls.fadeButton.classList.toggle('active', option.ms > 0);
    fadeChoices.forEach((b, i) => b.classList.toggle('active', i === fadeIndex));
  }

  function refreshAngles(): void {
    const on = settings.triAngles === true;
    anglesButton.classList.toggle('active', on);
    anglesButton.title = tr(on ? 'ui.angles.on' : 'ui.angles.off');
  }

  /**
   * The style button's line: the chosen colour, drawn as many screen pixels thick as the width
   * whatever the button's size (a stroke that does not scale with the icon; one wider than the
   * icon fills it).
   */
  function refreshStyleIcon(): void {
    const w = Number(widthSlider.value);
    // In view-box units, so that the line is w screen pixels thick on the drawing as it is shown
    // now, and at most the drawing's full height.
    const shown = controls.styleButton.querySelector('svg')?.getBoundingClientRect().width ?? 0;
    const e = shown > 0 ? shown : 24;
    const n = Math.min((w * 24) / e, 24);
    const svg = svgOf('');
    const line = document.createElementNS(svgNs, 'line');
    line.setAttribute('class', 'w');
    line.setAttribute('x1', '0.8');
    line.setAttribute('y1', '12');
    line.setAttribute('x2', '23.2');
    line.setAttribute('y2', '12');
    line.setAttribute('stroke-width', n.toFixed(2));
    line.setAttribute('stroke', swatchColor);
    svg.append(line);
    controls.styleButton.replaceChildren(svg);
  }

  function readStatus(payload: unknown): void {
    if (!payload || typeof payload !== 'object') return;
    const p = payload as Record<string, unknown>;
    if (typeof p.mode === 'string') status.mode = p.mode;
    if (typeof p.tool === 'string') status.tool = p.tool;
    status.axisCalibrated = p.axisCalibrated === true;
    status.magnifying = p.magnifying === true;
    if (typeof p.board === 'string') status.board = p.board;
  }

  function reflectStatus(payload?: unknown): void {
    if (payload !== undefined) readStatus(payload);
    const draw = status.mode === 'draw';
    const tool = status.tool;
    for (const [id, b] of toolButtons) b.classList.toggle('active', draw && id === tool);
    for (const group of toolGroups) {
      const member = group.ids.find((id) => id === tool);
      if (member && member !== group.current) {
        group.current = member;
        refreshGroup(group);
      }
      group.button.classList.toggle('active', draw && member !== undefined);
    }
    controls.cursorButton.classList.toggle('active', !draw);
    controls.magnifierButton?.classList.toggle('active', status.magnifying);
    controls.boardButton.classList.toggle('active', status.board !== 'off');
    for (const [mode, b] of boardChoices) b.classList.toggle('active', mode === status.board);
    axisResetButton.classList.toggle('active', status.axisCalibrated);
    if (!status.axisCalibrated) panels.hideToolTab(controls.axisTab, controls.shapePanel);
  }

  function refreshTitles(): void {
    for (const id of toolIds) {
      const b = toolButtons.get(id) ?? memberButtons.get(id);
      if (b) b.title = toolTitle(id);
    }
    for (const group of toolGroups) group.button.title = toolTitle(group.current);
    for (const [b, key, id] of accelTitles) b.title = withAccel(tr(key), commandAccel(id));
    for (const hook of titleHooks) hook();
  }

  refreshFade();
  refreshAngles();
  refreshStyleIcon();
  return {
    controls,
    status: () => status,
    chooseTool,
    reflectStatus,
    refreshTitles,
    onTitlesRefreshed: (hook) => void titleHooks.push(hook),
  };
}
