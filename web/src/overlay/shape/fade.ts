// The fade clock: life stamps and the alpha of a shape at the end of its life. The repaint
// asks it for each shape's alpha and runs the fade loop (render.ts); nothing here paints.

import { fadeOutMs } from '../state/constants';
import type { Overlay } from '../state/overlay';
import type { LifeStamp, Shape, ShapeList } from '../state/types';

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

/** The list without the shapes whose life has ended at t; the same list when none has. */
export function withoutExpired(o: Overlay, list: ShapeList, t: number): ShapeList {
  const kept = list.filter((shape) => !isFading(o, shape) || t - shape.bornAt < shape.life);
  return kept.length === list.length ? list : kept;
}

export function anyFading(o: Overlay, list: ShapeList): boolean {
  return list.some((shape) => isFading(o, shape));
}
