// Mouse cursors of the tools.

import { toolIcons } from '../../tool-icons/icons';
import type { Overlay } from '../state/overlay';
import { currentTool } from './registry';

const svgNs = 'http://www.w3.org/2000/svg';

/** The tips of the icons that serve as cursors, on the icons' 24 x 24 grid. */
const iconTips: Record<string, [number, number]> = {
  pen: [3.8, 20.2],
  highlighter: [1.5, 20.65],
  eraser: [5.3, 18.7],
};

const iconScale = 0.86;

const iconStyle =
  '.s{fill:none;stroke:#fff;stroke-width:1.9;stroke-linecap:round;stroke-linejoin:round}' +
  '.f{fill:#fff;stroke:none}' +
  '.halo .s{stroke:#000;stroke-width:4.4}' +
  '.halo .f{fill:#000;stroke:#000;stroke-width:4.4;paint-order:stroke}' +
  '.halo .hollow{stroke-width:1.6}';

function svgDocument(body: string): string {
  return `<svg xmlns="${svgNs}" width="32" height="32" viewBox="0 0 32 32">${body}</svg>`;
}

/** A white icon with a black halo and a soft shadow. */
export function iconCursorSvg(icon: string): string {
  const copy = `<g transform="scale(${iconScale})">${icon}</g>`;
  return svgDocument(
    `<style>${iconStyle}</style>` +
      '<filter id="d" x="-50%" y="-50%" width="200%" height="200%">' +
      '<feDropShadow dx="1" dy="1.4" stdDeviation="1.1" flood-color="#000" flood-opacity="0.45"/>' +
      '</filter>' +
      `<g filter="url(#d)"><g class="halo">${copy}</g>${copy}</g>`,
  );
}

/** Four arms round the centre (16, 16), leaving a 2 px gap on each side. */
export const crosshairSvg = svgDocument(
  '<path d="M16 9V14M16 18V23M9 16H14M18 16H23" fill="none" stroke="#0a0a0a" stroke-width="2" ' +
    'shape-rendering="crispEdges"/>',
);

function cursorValue(svg: string, x: number, y: number): string {
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}") ${x} ${y}, crosshair`;
}

function buildCursor(tool: string): string {
  // Own entries only: an id such as "constructor" names no icon and gets the crosshair.
  const tip = Object.hasOwn(iconTips, tool) ? iconTips[tool] : undefined;
  const icon = Object.hasOwn(toolIcons, tool) ? toolIcons[tool] : undefined;
  if (tip && icon) {
    return cursorValue(iconCursorSvg(icon), Math.round(tip[0] * iconScale), Math.round(tip[1] * iconScale));
  }
  return cursorValue(crosshairSvg, 16, 16);
}

/** The CSS cursor of a tool, built once per tool. */
export function toolCursor(o: Overlay, tool: string): string {
  if (tool === 'text') return 'text';
  let value = o.state.cursorCache.get(tool);
  if (value === undefined) {
    value = buildCursor(tool);
    o.state.cursorCache.set(tool, value);
  }
  return value;
}

/** Sets the canvas's cursor from the page's state; the first rule that applies wins. */
export function updateCursor(o: Overlay): void {
  const s = o.state;
  let cursor: string | null = null;
  for (const taker of o.pointerTakers) if ((cursor = taker.cursor?.() ?? null) !== null) break;
  if (cursor === null) {
    if (s.currentMode !== 'draw') cursor = 'default';
    else cursor = currentTool(o)?.cursor?.() ?? toolCursor(o, s.currentTool);
  }
  o.env.canvas.style.cursor = cursor;
}
