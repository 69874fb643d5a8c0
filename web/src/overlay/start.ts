// Wiring the engine to the page: the canvas's listeners, the window's keys and resize, and the
// start-up.

import { inShell } from '../bus';
import { loadOverrides } from '../bus/commands';
import type { EventName } from '../bus/events';
import { applyLanguageSetting, currentLanguage, isSupportedLanguage, setLang } from '../bus/i18n';
import { clampMagRadius, loadSettings } from '../bus/settings';
import { applyTheme } from '../bus/theme';
import { listenOverlayEvents } from './events';
import { installLens } from './features/lens';
import { onKeyDown } from './keys';
import { installModes, setMode } from './engine/modes';
import type { Layer, Listen, Overlay, OverlayEnv, PointerInput } from './state/overlay';
import { activatePage, newPage, publishPages } from './engine/pages';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from './engine/pointer';
import { redraw, resizeCanvas, warmUp } from './picture/render';
import { installShapeTools } from './engine/shape-tools';
import { installSelection } from './features/selection';
import { domHint, installStatus } from './features/status';
import { attachTools } from './features/tools/tools';

/**
 * The environment of the page's own canvas, and of the canvas under it that shows the committed
 * shapes (without one, everything is painted on the canvas).
 */
export function pageEnv(
  canvas: HTMLCanvasElement,
  ctx: CanvasRenderingContext2D,
  bus: Pick<OverlayEnv, 'invokeCommand' | 'emitEvent' | 'translate'>,
  underlay?: HTMLCanvasElement | null,
): OverlayEnv {
  const underlayCtx = underlay?.getContext('2d');
  return {
    canvas,
    ctx,
    underlay: underlay && underlayCtx ? { canvas: underlay, ctx: underlayCtx } : undefined,
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio }),
    now: () => performance.now(),
    requestFrame: (cb) => window.requestAnimationFrame(cb),
    invokeCommand: bus.invokeCommand,
    emitEvent: bus.emitEvent,
    translate: bus.translate,
    createLayer: (width, height): Layer | null => {
      const layer = document.createElement('canvas');
      layer.width = width;
      layer.height = height;
      const layerCtx = layer.getContext('2d');
      return layerCtx ? { canvas: layer, ctx: layerCtx } : null;
    },
  };
}

/** The canvas's pointer listeners. A cancelled pointer or a lost capture ends the drag. */
export function attachCanvas(o: Overlay, canvas: HTMLElement): void {
  const on = (type: string, handler: (e: PointerInput) => void) =>
    canvas.addEventListener(type, (e) => handler(e as PointerEvent));
  on('pointerdown', (e) => onPointerDown(o, e));
  on('pointermove', (e) => onPointerMove(o, e));
  on('pointerup', (e) => onPointerUp(o, e));
  on('pointercancel', (e) => onPointerUp(o, e));
  on('lostpointercapture', (e) => onPointerUp(o, e));
  canvas.addEventListener('pointerleave', () => onPointerLeave(o));
}

/** What the start-up reads of the page besides the canvas. */
export interface StartOptions {
  /** The page runs without the host (a browser preview). */
  preview?: boolean;
  /** Where the keys and the resizes come from. */
  win?: Pick<Window, 'addEventListener'>;
}

/**
 * The start-up, in order: the elements, the load values, every listener, the settings (theme,
 * language), the preview mark, the canvas size, worksheet 1 (the first status, with "draw",
 * and the first worksheet list) and the switch to "pass" (the second status, and the host is
 * asked to let the mouse through). The promise settles once the page has caught up with the
 * settings changes that arrived while its listeners were being registered.
 */
export function startOverlay(
  o: Overlay,
  canvas: HTMLElement,
  listen: Listen,
  { preview = !inShell, win = window }: StartOptions = {},
): Promise<void> {
  const doc = canvas.ownerDocument;
  const hint = doc.getElementById('hint');
  if (hint && !o.env.hint) o.env.hint = domHint(hint);
  o.env.bodyClass ??= (name, on) => doc.body.classList.toggle(name, on);
  installShapeTools(o);
  installModes(o);
  installStatus(o);

  o.state.showTriAngles = Boolean(loadSettings().triAngles);
  o.state.overlayOverrides = loadOverrides();

  attachCanvas(o, canvas);
  const registrations: Promise<unknown>[] = [];
  const on: Listen = (name: EventName, handler) => {
    const r = listen(name, handler);
    if (r instanceof Promise) registrations.push(r);
    return r;
  };
  listenOverlayEvents(o, on);
  attachTools(o, canvas, on);
  installLens(o, canvas, on);
  installSelection(o, on);
  win.addEventListener('keydown', (e) => onKeyDown(o, e as KeyboardEvent));
  win.addEventListener('resize', () => resizeCanvas(o));

  const settings = loadSettings();
  applyTheme(settings.theme);
  applyLanguageSetting(settings);
  o.lens.lensRadius = clampMagRadius(settings.magRadius);

  if (preview) o.env.bodyClass('mock', true);
  resizeCanvas(o);
  o.state.pageList = [newPage(o)];
  activatePage(o, 0);
  void setMode(o, 'pass');
  o.env.requestFrame(() => warmUp(o));

  return Promise.allSettled(registrations).then(() => catchUp(o));
}

/**
 * Settings the toolbar changed while the listeners were being registered came with events
 * this page did not hear: take them from the storage, which the toolbar writes first.
 */
function catchUp(o: Overlay): void {
  const s = o.state;
  const settings = loadSettings();
  applyTheme(settings.theme);
  o.state.overlayOverrides = loadOverrides();
  o.lens.lensRadius = clampMagRadius(settings.magRadius);
  const triAngles = Boolean(settings.triAngles);
  if (triAngles !== s.showTriAngles) {
    s.showTriAngles = triAngles;
    redraw(o);
  }
  const lang = settings.lang;
  if (!isSupportedLanguage(lang) || lang === currentLanguage()) return;
  // Worksheet 1, still as the start made it, is named in the language it would have had.
  const first = s.pageList[0];
  const startName = o.env.translate('page.name', { n: 1 });
  const untouched = s.pageList.length === 1 && s.pageCounter === 1 && first?.name === startName;
  setLang(lang);
  o.hooks.refreshStatus();
  if (untouched && first) {
    first.name = o.env.translate('page.name', { n: 1 });
    publishPages(o);
  }
}
