// Painting a text as the text tool's editor laid it out, and measuring it.
//
// Every line box is size × 1.25 high with the font's box in its middle, as CSS lays out a line
// height of 1.25, so the painted text lands where the editor showed it.

import { fontFamily, textLineHeight } from '../state/constants';
import type { Ctx } from '../state/overlay';
import type { Rect, TextShape, TextStyle } from '../state/types';

/** The CSS font of a text: "italic 700 20px system-ui, sans-serif" and the like. */
export function textFont(style: TextStyle & { size: number }): string {
  return `${style.italic ? 'italic ' : ''}${style.bold ? '700' : '400'} ${style.size}px ${fontFamily}`;
}

/**
 * From the top of a line box to its baseline: the font's box centred in the line box. Sets the
 * context's font. Kept for each font until a font loads (`fontsLoaded`).
 */
export function textBaselineOffset(ctx: Ctx, font: string, size: number): number {
  ctx.font = font;
  const key = `${size}|${font}`;
  let kept = baselines.get(ctx);
  if (!kept) baselines.set(ctx, (kept = new Map()));
  const known = kept.get(key);
  if (known !== undefined) return known;
  const m = ctx.measureText('Hg');
  const ascent = Number.isFinite(m?.fontBoundingBoxAscent) ? m.fontBoundingBoxAscent : 0.8 * size;
  const descent = Number.isFinite(m?.fontBoundingBoxDescent) ? m.fontBoundingBoxDescent : 0.2 * size;
  const offset = (size * textLineHeight - (ascent + descent)) / 2 + ascent;
  kept.set(key, offset);
  return offset;
}

/** The offsets measured, by context and font (contexts may measure differently under tests). */
let baselines = new WeakMap<Ctx, Map<string, number>>();

function measuredWidth(ctx: Ctx, line: string): number {
  const w = ctx.measureText(line)?.width;
  return Number.isFinite(w) ? w : 0;
}

/**
 * The box of a text's lines: as wide as the widest line (at least 1), one line box per line.
 * Kept for each committed text until a font loads: the hit tests ask it of every text on the
 * worksheet at every press, and of the text tool at every move.
 */
export function textBox(ctx: Ctx, shape: TextShape): Rect {
  const known = boxes.get(shape);
  if (known) return known;
  ctx.save();
  ctx.font = textFont(shape);
  let w = 1;
  for (const line of shape.lines) w = Math.max(w, measuredWidth(ctx, line));
  ctx.restore();
  const box = { x: shape.at.x, y: shape.at.y, w, h: shape.lines.length * shape.size * textLineHeight };
  if (Object.isFrozen(shape)) boxes.set(shape, box);
  return box;
}

let boxes = new WeakMap<TextShape, Rect>();

/** A text's line step and its underline: the line's thickness and its drop below the baseline. */
function lineGeometry(shape: TextShape): { step: number; thickness: number; drop: number } {
  const thickness = Math.max(1, shape.size * 0.06);
  return { step: shape.size * textLineHeight, thickness, drop: shape.size * 0.12 + thickness / 2 };
}

/** Paints a text inside the state the shape painting set up (alpha, round caps). */
export function drawText(ctx: Ctx, shape: TextShape): void {
  const font = textFont(shape);
  const offset = textBaselineOffset(ctx, font, shape.size);
  ctx.fillStyle = shape.color;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'start';
  const { step, thickness, drop } = lineGeometry(shape);
  const { x } = shape.at;
  shape.lines.forEach((line, i) => {
    const y = shape.at.y + offset + i * step;
    ctx.fillText(line, x, y);
    if (shape.underline) {
      ctx.lineWidth = thickness;
      ctx.beginPath();
      ctx.moveTo(x, y + drop);
      ctx.lineTo(x + measuredWidth(ctx, line), y + drop);
      ctx.stroke();
    }
  });
}

/**
 * A box that holds every pixel drawText paints of a text: each line's inked extent as the
 * engine measures it (glyphs of any face it falls back to included), its advance and its
 * underline, grown for the smoothed edges. Null when the engine gives no inked extents.
 */
export function textBounds(ctx: Ctx, shape: TextShape): Rect | null {
  ctx.save();
  try {
    const offset = textBaselineOffset(ctx, textFont(shape), shape.size);
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'start';
    const { step, thickness, drop } = lineGeometry(shape);
    const { x } = shape.at;
    let x0 = x;
    let x1 = x + 1;
    let y0 = shape.at.y;
    let y1 = shape.at.y + shape.lines.length * step;
    for (let i = 0; i < shape.lines.length; i++) {
      const y = shape.at.y + offset + i * step;
      const m = ctx.measureText(shape.lines[i]!);
      const ink = [m?.actualBoundingBoxLeft, m?.actualBoundingBoxRight, m?.actualBoundingBoxAscent, m?.actualBoundingBoxDescent];
      if (!ink.every((v) => Number.isFinite(v))) return null;
      const [left, right, ascent, descent] = ink as number[];
      const width = measuredWidth(ctx, shape.lines[i]!);
      x0 = Math.min(x0, x - left!);
      x1 = Math.max(x1, x + right!, x + width);
      y0 = Math.min(y0, y - ascent!);
      y1 = Math.max(y1, y + descent!);
      if (shape.underline) {
        // Stroked with round caps: half the thickness beyond each end.
        x0 = Math.min(x0, x - thickness / 2);
        x1 = Math.max(x1, x + width + thickness / 2);
        y1 = Math.max(y1, y + drop + thickness / 2);
      }
    }
    const pad = 2 + shape.size * 0.1;
    return { x: x0 - pad, y: y0 - pad, w: x1 - x0 + 2 * pad, h: y1 - y0 + 2 * pad };
  } finally {
    ctx.restore();
  }
}

/** A font finished loading: the measures kept of every text are taken again. */
export function forgetTextMetrics(): void {
  baselines = new WeakMap();
  boxes = new WeakMap();
}
