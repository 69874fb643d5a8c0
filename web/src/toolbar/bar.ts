// The toolbar's bar of buttons and the flyout panels hanging from it. The toolbar holds no
// drawing state: every button or choice sends one event to the overlay, which does the work,
// and the buttons' active states follow what the overlay reports in vellorin://status.

import { eventNames, inShell, sendEvent } from '../bus';
import { defaultColor, defaultWidth, fadeOptions, magRadiusMax, magRadiusMin, palette } from '../bus/constants';
import { translate, type TranslationKey } from '../bus/i18n';
import { clampMagRadius, saveSettings } from '../bus/settings';
import { setButtonIcon, toolIcons, toolIds, type ToolId } from '../tool-icons/icons';
import { barIcons } from './icons';
import {
  closePanels,
  hideToolTab,
  isCollapsed,
  keepPanelsOpenOn,
  registerPanel,
  registerToolTab,
  setCollapsed,
  settings,
  togglePanel,
  type PanelEntry,
} from './layout';
import { startScreenshot } from './screenshot';
import { commandAccel, toolTitle, withAccel } from './titles';

/** What the toolbar mirrors of the overlay's status. */
export interface StatusMirror {
  mode: string;
  tool: string;
  axisCalibrated: boolean;
  magnifying: boolean;
  board: string;
}

export const statusMirror: StatusMirror = { mode: 'pass', tool: 'pen', axisCalibrated: false, magnifying: false, board: 'off' };

interface ToolGroup {
  ids: readonly ToolId[];
  current: ToolId;
  button: HTMLButtonElement;
}

const toolButtons = new Map<ToolId, HTMLButtonElement>();
const memberButtons = new Map<ToolId, HTMLButtonElement>();
const toolGroups: ToolGroup[] = [];
let fadeIndex = 0;
const styleToggles = { bold: false, italic: false, underline: false };
let swatchColor = defaultColor;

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

let ui: Bar | undefined;
const titleHooks: Array<() => void> = [];

/** The built bar; undefined before buildBar. */
export function bar(): Bar | undefined {
  return ui;
}

/** Runs after every refreshTitles (the worksheet panel refreshes its own titles there). */
export function onTitlesRefreshed(hook: () => void): void {
  titleHooks.push(hook);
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

// ---- choices ----

/** Chooses a tool; in "pass" mode drawing is switched on first. */
export function chooseTool(tool: ToolId): void {
  if (statusMirror.mode === 'pass') {
    sendEvent(eventNames.toggleDraw);
    // Until the overlay's status comes back: a second quick choice must not toggle again.
    statusMirror.mode = 'draw';
  }
  sendEvent(eventNames.tool, tool);
}

export function refreshGroup(group: ToolGroup): void {
  setButtonIcon(group.button, toolIcons[group.current]);
  group.button.title = toolTitle(group.current);
  for (const id of group.ids) memberButtons.get(id)?.classList.toggle('active', id === group.current);
}

export function refreshFade(): void {
  if (!ui) return;
  const option = fadeOptions[fadeIndex];
  ui.fadeButton.title = translate('ui.fade.title', { label: translate(option.labelKey) });
  ui.fadeButton.classList.toggle('active', option.ms > 0);
  ui.fadeChoices.forEach((b, i) => b.classList.toggle('active', i === fadeIndex));
}

export function refreshAngles(): void {
  if (!ui) return;
  const on = settings.triAngles === true;
  ui.anglesButton.classList.toggle('active', on);
  ui.anglesButton.title = tr(on ? 'ui.angles.on' : 'ui.angles.off');
}

/**
 * The style button's line: the chosen colour, drawn as many screen pixels thick as the width
 * whatever the button's size (a stroke that does not scale with the icon; one wider than the
 * icon fills it).
 */
export function refreshStyleIcon(): void {
  if (!ui) return;
  const w = Number(ui.widthSlider.value);
  // In view-box units, so that the line is w screen pixels thick on the drawing as it is shown
  // now, and at most the drawing's full height.
  const shown = ui.styleButton.querySelector('svg')?.getBoundingClientRect().width ?? 0;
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
  ui.styleButton.replaceChildren(svg);
}

// ---- building ----

function buildGroup(
  barEl: HTMLElement,
  ids: readonly ToolId[],
): { group: ToolGroup; panel: HTMLElement; entry: PanelEntry } {
  const button = makeButton('tool-btn svg-icon group-btn');
  const group: ToolGroup = { ids, current: ids[0], button };
  const row = div('tools');
  for (const id of ids) {
    const member = makeButton('tool-btn svg-icon', toolTitle(id), toolIcons[id]);
    member.addEventListener('click', () => {
      group.current = id;
      refreshGroup(group);
      closePanels();
      chooseTool(id);
    });
    memberButtons.set(id, member);
    row.append(member);
  }
  button.addEventListener('click', () => {
    closePanels();
    chooseTool(group.current);
  });
  barEl.append(button);
  const panel = newPanel(row);
  toolGroups.push(group);
  refreshGroup(group);
  return { group, panel, entry: registerPanel(panel, button, true) };
}

function toolTab(host: HTMLElement, content: HTMLElement): HTMLElement {
  const tab = div('tool-tab', content);
  tab.hidden = true;
  host.append(tab);
  return tab;
}

/** Builds the bar and its panels once, in the bar's order. */
export function buildBar(): Bar {
  const barEl = document.getElementById('bar')!;
  const sep = (): void => void barEl.append(div('sep'));

  // 1 collapse, 2 cursor, 3 fade, 4 separator
  const collapseButton = makeButton('collapse-btn svg-icon', tr('ui.collapse.hide'), barIcons.chevron);
  collapseButton.addEventListener('click', () => setCollapsed(!isCollapsed()));
  const cursorButton = makeButton('tool-btn cursor-btn');
  cursorButton.append(svgOf(barIcons.arrow));
  cursorButton.addEventListener('click', () => {
    closePanels();
    if (statusMirror.mode === 'draw') {
      sendEvent(eventNames.toggleDraw);
      statusMirror.mode = 'pass'; // as chooseTool: one toggle per intention until the status comes back
    }
  });
  const fadeButton = makeButton('tool-btn svg-icon', '', barIcons.clock);
  barEl.append(collapseButton, cursorButton, fadeButton);
  const fadeChoices = fadeOptions.map((option, i) => {
    const b = textButton(option.ms === 0 ? 'off' : '', tr(option.labelKey));
    b.addEventListener('click', () => {
      fadeIndex = i;
      refreshFade();
      sendEvent(eventNames.fade, option.ms);
      closePanels();
    });
    return b;
  });
  registerPanel(newPanel(div('choices', ...fadeChoices)), fadeButton, true);
  sep();

  // 5 pen group with the text tab, 6 eraser, 7 shape group with the triangle and axis tabs
  const pen = buildGroup(barEl, ['pen', 'highlighter', 'text']);
  const toggles = (['bold', 'italic', 'underline'] as const).map((flag) => {
    const b = makeButton('tool-btn svg-icon', tr(`ui.fmt.${flag}`), barIcons[flag]);
    b.addEventListener('click', () => {
      styleToggles[flag] = !styleToggles[flag];
      b.classList.toggle('active', styleToggles[flag]);
      sendEvent(eventNames.textStyle, { ...styleToggles });
    });
    return b;
  });
  registerToolTab(memberButtons.get('text')!, toolTab(pen.panel, div('tools col', ...toggles)), pen.panel);

  const eraser = makeButton('tool-btn svg-icon', toolTitle('eraser'), toolIcons.eraser);
  eraser.addEventListener('click', () => {
    closePanels();
    chooseTool('eraser');
  });
  toolButtons.set('eraser', eraser);
  barEl.append(eraser);

  const shapes = buildGroup(barEl, ['line', 'arrow', 'rect', 'ellipse', 'triangle', 'axis']);
  const anglesButton = makeButton('tool-btn svg-icon', '', barIcons.angle);
  anglesButton.addEventListener('click', () => {
    settings.triAngles = settings.triAngles !== true;
    saveSettings(settings);
    sendEvent(eventNames.triAngles, settings.triAngles);
    refreshAngles();
  });
  registerToolTab(memberButtons.get('triangle')!, toolTab(shapes.panel, div('tools', anglesButton)), shapes.panel);
  const axisResetButton = makeButton('tool-btn svg-icon crosshair-btn', tr('ui.axisReset'), barIcons.crosshair);
  axisResetButton.addEventListener('click', () => {
    closePanels();
    sendEvent(eventNames.axisReset);
  });
  const axisTab = toolTab(shapes.panel, div('tools', axisResetButton));
  registerToolTab(memberButtons.get('axis')!, axisTab, shapes.panel, () => statusMirror.axisCalibrated);

  // 8 style button with the flyout (swatches and width), 9 separator
  const styleButton = makeButton('style-btn', tr('ui.style'));
  styleButton.append(svgOf(''));
  barEl.append(styleButton);
  const swatches = palette.map((color) => {
    const s = makeButton('swatch', color);
    s.style.background = color;
    s.classList.toggle('active', color === defaultColor);
    s.addEventListener('click', () => {
      swatchColor = color;
      sendEvent(eventNames.color, color);
      for (const other of swatches) other.classList.toggle('active', other === s);
      refreshStyleIcon();
      closePanels();
    });
    return s;
  });
  const widthSlider = slider(1, 24, defaultWidth, tr('ui.width'));
  widthSlider.addEventListener('input', () => {
    sendEvent(eventNames.width, Number(widthSlider.value));
    refreshStyleIcon();
  });
  const flyout = document.getElementById('flyout')!;
  flyout.replaceChildren(div('swatches', ...swatches), labelled('ui.widthLabel', widthSlider));
  registerPanel(flyout, styleButton, true);
  sep();

  // 10 board, 11 worksheets
  const boardButton = makeButton('tool-btn svg-icon', tr('ui.board'), barIcons.board);
  barEl.append(boardButton);
  const boardChoices = new Map<string, HTMLButtonElement>();
  for (const mode of ['off', 'white', 'black'] as const) {
    const b = textButton(mode === 'off' ? 'off' : '', tr(`board.${mode}`));
    b.addEventListener('click', () => {
      sendEvent(eventNames.board, mode);
      closePanels();
    });
    boardChoices.set(mode, b);
  }
  registerPanel(newPanel(div('choices', ...boardChoices.values())), boardButton, true);
  const pagesButton = makeButton('pages-btn svg-icon', tr('ui.pages.title'), barIcons.pages);
  barEl.append(pagesButton);

  // 12 magnifier with the lens size, 13 camera, 14 separator: only in the shell
  let magnifierButton: HTMLButtonElement | null = null;
  let lensSlider: HTMLInputElement | null = null;
  let cameraButton: HTMLButtonElement | null = null;
  if (inShell) {
    const mag = makeButton('tool-btn svg-icon', '', barIcons.magnifier);
    mag.addEventListener('click', () => sendEvent(eventNames.magnify));
    const lens = slider(magRadiusMin, magRadiusMax, clampMagRadius(settings.magRadius), tr('ui.magSize'), '4');
    lens.addEventListener('input', () => {
      settings.magRadius = clampMagRadius(lens.value);
      sendEvent(eventNames.magSize, settings.magRadius);
    });
    lens.addEventListener('change', () => saveSettings(settings));
    const camera = makeButton('svg-icon shot-btn', '', barIcons.camera);
    camera.addEventListener('click', startScreenshot);
    barEl.append(mag);
    registerPanel(newPanel(labelled('ui.magSize', lens)), mag, true);
    barEl.append(camera);
    sep();
    [magnifierButton, lensSlider, cameraButton] = [mag, lens, camera];
  }

  // 15 undo, 16 redo, 17 clear: they leave an open panel open. 18 settings.
  const undoButton = makeButton('svg-icon', '', barIcons.undo);
  undoButton.addEventListener('click', () => sendEvent(eventNames.undo));
  const redoButton = makeButton('svg-icon', '', barIcons.redo);
  redoButton.addEventListener('click', () => sendEvent(eventNames.redo));
  const clearButton = makeButton('dim-icon svg-icon', '', barIcons.bin);
  clearButton.addEventListener('click', () => sendEvent(eventNames.clearAll));
  for (const b of [undoButton, redoButton, clearButton]) keepPanelsOpenOn(b);
  const settingsButton = makeButton('dim-icon svg-icon', tr('ui.settings'), barIcons.gear);
  barEl.append(undoButton, redoButton, clearButton, settingsButton);
  const menuEntry = registerPanel(document.getElementById('menu')!, settingsButton, false);
  settingsButton.addEventListener('click', () => togglePanel(menuEntry));

  ui = {
    collapseButton,
    cursorButton,
    fadeButton,
    fadeChoices,
    styleButton,
    widthSlider,
    swatches,
    boardButton,
    boardChoices,
    pagesButton,
    magnifierButton,
    lensSlider,
    cameraButton,
    undoButton,
    redoButton,
    clearButton,
    settingsButton,
    menuEntry,
    anglesButton,
    axisResetButton,
    axisTab,
    shapePanel: shapes.panel,
  };
  refreshFade();
  refreshAngles();
  refreshStyleIcon();
  return ui;
}

// ---- the overlay's status ----

function readStatus(payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as Record<string, unknown>;
  if (typeof p.mode === 'string') statusMirror.mode = p.mode;
  if (typeof p.tool === 'string') statusMirror.tool = p.tool;
  statusMirror.axisCalibrated = p.axisCalibrated === true;
  statusMirror.magnifying = p.magnifying === true;
  if (typeof p.board === 'string') statusMirror.board = p.board;
}

/** Mirrors a vellorin://status (or, without one, the status held) in the buttons' states. */
export function reflectStatus(payload?: unknown): void {
  if (payload !== undefined) readStatus(payload);
  if (!ui) return;
  const draw = statusMirror.mode === 'draw';
  const tool = statusMirror.tool;
  for (const [id, b] of toolButtons) b.classList.toggle('active', draw && id === tool);
  for (const group of toolGroups) {
    const member = group.ids.find((id) => id === tool);
    if (member && member !== group.current) {
      group.current = member;
      refreshGroup(group);
    }
    group.button.classList.toggle('active', draw && member !== undefined);
  }
  ui.cursorButton.classList.toggle('active', !draw);
  ui.magnifierButton?.classList.toggle('active', statusMirror.magnifying);
  ui.boardButton.classList.toggle('active', statusMirror.board !== 'off');
  for (const [mode, b] of ui.boardChoices) b.classList.toggle('active', mode === statusMirror.board);
  ui.axisResetButton.classList.toggle('active', statusMirror.axisCalibrated);
  if (!statusMirror.axisCalibrated) hideToolTab(ui.axisTab, ui.shapePanel);
}

// ---- titles ----

/** Every title that carries a shortcut, from the bindings in force. */
export function refreshTitles(): void {
  if (!ui) return;
  for (const id of toolIds) {
    const b = toolButtons.get(id) ?? memberButtons.get(id);
    if (b) b.title = toolTitle(id);
  }
  for (const group of toolGroups) group.button.title = toolTitle(group.current);
  const pairs: Array<[HTMLButtonElement | null, TranslationKey, string]> = [
    [ui.cursorButton, 'ui.cursor', 'app.toggleDraw'],
    [ui.undoButton, 'cmd.app.undo', 'app.undo'],
    [ui.redoButton, 'cmd.app.redo', 'app.redo'],
    [ui.clearButton, 'cmd.app.clearAll', 'app.clearAll'],
    [ui.cameraButton, 'cmd.app.screenshot', 'app.screenshot'],
    [ui.magnifierButton, 'cmd.app.magnify', 'app.magnify'],
  ];
  for (const [b, key, id] of pairs) if (b) b.title = withAccel(tr(key), commandAccel(id));
  for (const hook of titleHooks) hook();
}
