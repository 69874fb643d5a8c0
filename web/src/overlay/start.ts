// Wiring the engine to the page: the canvas's listeners, the window's resize and the start.

import { updateCursor } from './cursor';
import { listenOverlayEvents, type Listen } from './events';
import type { Layer, Overlay, OverlayEnv, PointerInput } from './overlay';
import { activatePage, newPage } from './pages';
import { onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from './pointer';
import { resizeCanvas, warmUp } from './render';
import { attachTools } from './tools';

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

/** Listeners, the canvas size and the first worksheet (which publishes the worksheet list). */
export function startOverlay(o: Overlay, canvas: HTMLElement, listen: Listen): void {
  attachCanvas(o, canvas);
  listenOverlayEvents(o, listen);
  attachTools(o, canvas, listen);
  window.addEventListener('resize', () => resizeCanvas(o));
  resizeCanvas(o);
  o.state.pageList = [newPage(o)];
  activatePage(o, 0);
  updateCursor(o);
  o.env.requestFrame(() => warmUp(o));
}
