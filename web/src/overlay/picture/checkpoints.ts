// Checkpoints of the committed layer: bitmaps of the board and the first `count` shapes of a
// list, kept so that a repaint after an undo, a redo, a clear or a worksheet switch starts from
// the nearest one instead of from the board.
//
// The bookkeeping only; the pixels are the caller's (`L` is whatever holds them). A checkpoint
// serves a list when the list starts with the very records the checkpoint was painted from
// (lists are never changed in place, so record identity is content identity) and the picture's
// keys (size, pixel ratio, board, angle labels) are the same. A shape that leaves the list
// below a checkpoint's count, by fading or erasing, makes the checkpoint serve no longer that
// list, while it still serves the list an undo brings back. Only shapes that do not fade are
// ever part of a checkpoint. The store holds at most as many as its byte budget allows and
// drops the least recently used first.

import type { ShapeList } from '../state/types';

/** What a picture depends on besides its records. */
export interface PictureKeys {
  width: number;
  height: number;
  ratio: number;
  board: string | null;
  triAngles: boolean;
}

export function sameKeys(a: PictureKeys, b: PictureKeys): boolean {
  return (
    a.width === b.width &&
    a.height === b.height &&
    a.ratio === b.ratio &&
    a.board === b.board &&
    a.triAngles === b.triAngles
  );
}

/** True when list starts with the first count records of old. */
export function prefixHolds(old: ShapeList, count: number, list: ShapeList): boolean {
  if (list.length < count || old.length < count) return false;
  if (old === list) return true;
  for (let i = 0; i < count; i++) if (old[i] !== list[i]) return false;
  return true;
}

export interface Checkpoint<L> {
  layer: L;
  /** The list whose first `count` shapes the layer holds. */
  list: ShapeList;
  count: number;
  keys: PictureKeys;
  /** When it was last made or served, on the store's own counter. */
  used: number;
}

export class CheckpointStore<L> {
  readonly items: Checkpoint<L>[] = [];
  private tick = 0;

  /**
   * @param budget bytes the bitmaps may take in all
   * @param release frees a layer that is dropped and not handed on
   */
  constructor(
    readonly budget: number,
    private readonly release: (layer: L) => void = () => {},
  ) {}

  /** How many bitmaps of width x height (4 bytes a pixel) fit in the budget; at least one. */
  capacity(keys: PictureKeys): number {
    const bytes = Math.max(1, keys.width * keys.height * 4);
    return Math.max(1, Math.floor(this.budget / bytes));
  }

  /** Bytes the kept bitmaps take. */
  bytes(): number {
    return this.items.reduce((sum, c) => sum + c.keys.width * c.keys.height * 4, 0);
  }

  /** The checkpoint with the most shapes, at most `limit`, that serves list; it counts as used. */
  best(list: ShapeList, keys: PictureKeys, limit: number = list.length): Checkpoint<L> | null {
    let found: Checkpoint<L> | null = null;
    for (const c of this.items) {
      if (c.count > limit || (found && c.count <= found.count)) continue;
      if (sameKeys(c.keys, keys) && prefixHolds(c.list, c.count, list)) found = c;
    }
    if (found) found.used = ++this.tick;
    return found;
  }

  /** A checkpoint that holds exactly the first count shapes of list. */
  has(list: ShapeList, count: number, keys: PictureKeys): boolean {
    return this.items.some((c) => c.count === count && sameKeys(c.keys, keys) && prefixHolds(c.list, count, list));
  }

  /**
   * Keeps a new checkpoint. `fill` paints it into the layer it is given (a dropped one to
   * reuse, or null to make one) and returns the layer, or null when none can be had. The
   * least recently used are dropped first to stay within the budget. With `replaceBelow` the
   * new one also replaces those that hold fewer shapes of the same history (a prefix of its
   * shapes).
   */
  add(
    list: ShapeList,
    count: number,
    keys: PictureKeys,
    fill: (reuse: L | null) => L | null,
    replaceBelow = false,
  ): Checkpoint<L> | null {
    // Make room first, so that the budget holds also while the new one is painted.
    let reuse: L | null = null;
    if (replaceBelow) {
      for (let i = this.items.length - 1; i >= 0; i--) {
        const c = this.items[i]!;
        if (c.count >= count || !sameKeys(c.keys, keys) || !prefixHolds(c.list, c.count, list)) continue;
        this.items.splice(i, 1);
        if (reuse !== null) this.release(reuse);
        reuse = c.layer;
      }
    }
    const room = this.capacity(keys) - 1;
    while (this.items.length > room) {
      const dropped = this.dropOldest();
      if (reuse !== null) this.release(reuse);
      reuse = dropped;
    }
    const layer = fill(reuse);
    if (reuse !== null && layer !== reuse) this.release(reuse);
    if (layer === null) return null;
    const c: Checkpoint<L> = { layer, list, count, keys: { ...keys }, used: ++this.tick };
    this.items.push(c);
    return c;
  }

  /** Drops every checkpoint for which drop answers true. */
  dropWhere(drop: (c: Checkpoint<L>) => boolean): void {
    for (let i = this.items.length - 1; i >= 0; i--) {
      const c = this.items[i]!;
      if (drop(c)) {
        this.items.splice(i, 1);
        this.release(c.layer);
      }
    }
  }

  /**
   * Keeps of each history only its topmost checkpoint: drops those that hold a prefix of
   * another's shapes.
   */
  keepTopmost(): void {
    this.dropWhere((c) =>
      this.items.some((d) => d.count > c.count && sameKeys(d.keys, c.keys) && prefixHolds(c.list, c.count, d.list)),
    );
  }

  clear(): void {
    this.dropWhere(() => true);
  }

  private dropOldest(): L {
    let oldest = 0;
    for (let i = 1; i < this.items.length; i++) if (this.items[i]!.used < this.items[oldest]!.used) oldest = i;
    return this.items.splice(oldest, 1)[0]!.layer;
  }
}
