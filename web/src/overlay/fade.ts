// Life stamps and the fade of shapes at the end of their life.

import { fadeOutMs } from './constants';
import type { Overlay } from './overlay';
import { redraw } from './render';
import type { LifeStamp, Shape } from './types';

export function now(o: Overlay): number {
  return o.env.now();
}

/** The stamp spread into every new shape and, at the commit, over the pending one. */
export function lifeStamp(o: Overlay): LifeStamp {
  return { bornAt: now(o), life: o.state.fadeMs };
}

/** A committed shape with a life fades; the shape being drawn never does. */
export function isFading(o: Overlay, shape: Shape): boolean {
  return shape.life > 0 && shape !== o.state.pendingShape;
}

/** Fully opaque until the last fadeOutMs of the life, then linear down to 0. */
export function fadeAlpha(o: Overlay, shape: Shape, t: number = now(o)): number {
  if (!isFading(o, shape)) return 1;
  const remaining = shape.life - (t - shape.bornAt);
  if (remaining >= fadeOutMs) return 1;
  return Math.max(0, remaining / fadeOutMs);
}

/** One frame of the fade loop: drops the shapes whose life has ended, without an undo step. */
export function fadeTick(o: Overlay): void {
  const s = o.state;
  s.fadeFrame = 0;
  const t = now(o);
  const list = s.activeShapes;
  const kept = list.filter((shape) => !isFading(o, shape) || t - shape.bornAt < shape.life);
  if (kept.length !== list.length) s.activeShapes = kept;
  redraw(o);
  scheduleFade(o);
}

/** Asks for a fade frame unless one is pending or nothing in the active list fades. */
export function scheduleFade(o: Overlay): void {
  const s = o.state;
  if (s.fadeFrame !== 0) return;
  if (!s.activeShapes.some((shape) => isFading(o, shape))) return;
  s.fadeFrame = o.env.requestFrame(() => fadeTick(o));
}
