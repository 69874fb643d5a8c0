// The committed picture's layers and what they hold, kept by the picture for each overlay and
// reached only through `layersOf` (render.ts; the tests and the benchmarks look into it).

import { releaseLayer, type Layer, type Overlay } from '../state/overlay';
import type { Rect, Shape, ShapeList } from '../state/types';
import { CheckpointStore, type PictureKeys } from './checkpoints';

/** The layers of the picture and what they hold (render.ts paints them). */
export interface LayerState {
  /** The list whose first `count` shapes the committed picture holds, and its keys. */
  list: ShapeList;
  count: number;
  keys: PictureKeys | null;
  /** The leading shapes of `list` that do not fade, among those held. */
  fixed: number;
  /** The alpha each held shape from `fixed` on was painted with (0 for none). */
  alphas: number[];
  /** Paint cost of the fixed shapes painted since the last checkpoint. */
  costSince: number;
  checkpoints: CheckpointStore<Layer>;
  /**
   * Where a box of the committed picture, or the whole of it, is repainted before it is copied
   * to the underlay; made on first use.
   */
  scratch: Layer | null;
  /** The underlay holds the committed picture (with `hole` cleared in it). */
  shown: boolean;
  /**
   * The toolbar strip (CSS pixels) cleared on the underlay; `strip` then holds the committed
   * picture's pixels of `stripBox` (device pixels), at its own origin.
   */
  hole: Rect | null;
  strip: Layer | null;
  stripBox: DeviceBox | null;
  /**
   * The previews painted into the underlay while nothing is being drawn (render.ts): their
   * device box, and in `previewSaved` the committed picture's pixels of that box, at the
   * layer's origin. Null while the underlay holds no previews.
   */
  previewBox: DeviceBox | null;
  previewSaved: Layer | null;
  /** What of the canvas was painted since it was last cleared: device pixels, or all of it. */
  topDirty: DeviceBox | 'all' | null;
  /** The path in progress as `#canvas` shows it, and how many of its points; null when the
   * canvas shows anything else. */
  topPath: Shape | null;
  topPoints: number;
}

/** A box of device pixels: x0, y0 included, x1, y1 not. */
export interface DeviceBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/**
 * Bytes the checkpoints of the committed layer may take: two at 1920 x 1080, the topmost of
 * the worksheet in use and one more (another worksheet's topmost, or one that an undo or an
 * erase left below it; while a worksheet grows by commits it holds only its topmost). An
 * undo below the lower one repaints the box of what it changed from the board, which at
 * 10,000 shapes still takes a few milliseconds; each checkpoint more holds 8 MB.
 */
export const checkpointBudget = 16 * 1024 * 1024;


function newLayers(): LayerState {
  return {
    list: [],
    count: 0,
    keys: null,
    fixed: 0,
    alphas: [],
    costSince: 0,
    checkpoints: new CheckpointStore<Layer>(checkpointBudget, releaseLayer),
    scratch: null,
    shown: false,
    hole: null,
    strip: null,
    stripBox: null,
    previewBox: null,
    previewSaved: null,
    topDirty: null,
    topPath: null,
    topPoints: 0,
  };
}

const pictures = new WeakMap<Overlay, LayerState>();

/** The layers of an overlay's picture, made empty on first use. */
export function layersOf(o: Overlay): LayerState {
  let l = pictures.get(o);
  if (!l) pictures.set(o, (l = newLayers()));
  return l;
}
