import { describe, expect, it } from 'vitest';
import { CheckpointStore, type PictureKeys } from '../../src/overlay/picture/checkpoints';
import type { Shape, ShapeList } from '../../src/overlay/state/types';

const keys: PictureKeys = { width: 100, height: 100, ratio: 1, board: null, triAngles: true };
const bitmap = keys.width * keys.height * 4;

const shape = (i: number): Shape =>
  Object.freeze({ kind: 'line', color: '#f00', width: 2, bornAt: 0, life: 0, a: { x: i, y: 0 }, b: { x: i, y: 9 } });

/** A store whose layers are names, and a record of the layers it let go. */
function store(slots: number) {
  const released: string[] = [];
  const s = new CheckpointStore<string>(slots * bitmap, (layer) => released.push(layer));
  let made = 0;
  const add = (list: ShapeList, count: number, k: PictureKeys = keys) =>
    s.add(list, count, k, (reuse) => reuse ?? `layer${++made}`);
  return { s, add, released };
}

const counts = (s: CheckpointStore<string>) => s.items.map((c) => c.count).sort((a, b) => a - b);

describe('checkpoint store', () => {
  const list = Array.from({ length: 40 }, (_, i) => shape(i));

  it.each([
    ['the list itself', list, 30],
    ['an undo snapshot (a shorter copy of the list)', list.slice(0, 25), 20],
    ['a snapshot right at a checkpoint', list.slice(0, 20), 20],
    ['a longer list (a redo, a new stroke)', [...list, shape(99)], 30],
    ['a list below the first checkpoint', list.slice(0, 9), null],
    ['a list that shares no record', list.map((s) => ({ ...s })), null],
  ])('serves %s from the checkpoint with the most shapes it starts with', (_, wanted, count) => {
    const { s, add } = store(8);
    for (const n of [10, 20, 30]) add(list, n);
    expect(s.best(wanted, keys)?.count ?? null).toBe(count);
  });

  it('serves no list that lost a shape below a checkpoint, but still the list an undo brings back', () => {
    const { s, add } = store(8);
    for (const n of [10, 20, 30]) add(list, n);
    const erased = list.filter((_, i) => i !== 15); // by the eraser, or by the end of a fade
    expect(s.best(erased, keys)?.count).toBe(10);
    expect(s.best(list, keys)?.count).toBe(30);
    expect(s.has(erased, 20, keys)).toBe(false);
    expect(s.has(list, 20, keys)).toBe(true);
  });

  it.each([
    ['size', { width: 50 }],
    ['pixel ratio', { ratio: 1.25 }],
    ['board', { board: '#000000' }],
    ['angle labels', { triAngles: false }],
  ])('serves nothing painted for another %s', (_, change) => {
    const { s, add } = store(8);
    add(list, 20);
    expect(s.best(list, { ...keys, ...change })).toBeNull();
    expect(s.best(list, keys)?.count).toBe(20);
  });

  it('keeps within its budget, dropping the least recently used and handing its layer on', () => {
    const { s, add, released } = store(3);
    add(list, 10);
    add(list, 20);
    add(list, 30);
    expect(s.bytes()).toBe(3 * bitmap);
    s.best(list.slice(0, 15), keys); // the one at 10 is used again
    const fourth = add(list, 35)!;
    expect(counts(s)).toEqual([10, 30, 35]);
    expect(fourth.layer).toBe('layer2'); // the one at 20 went, its layer was reused
    expect(released).toEqual([]);
    expect(s.bytes()).toBeLessThanOrEqual(s.budget);
  });

  it('replaces, when asked, the checkpoints below it in its own history and keeps those of others', () => {
    const { s, add, released } = store(8);
    const other = [shape(50), shape(51), shape(52)]; // another worksheet
    const erased = list.filter((_, i) => i !== 5); // lost a shape below the checkpoint at 10
    add(list, 10);
    add(list, 20);
    add(other, 3);
    add(erased, 30);
    const top = s.add(list, 30, keys, (reuse) => reuse ?? 'new', true)!;
    expect(s.items.map((c) => [c.list, c.count])).toEqual([
      [other, 3],
      [erased, 30],
      [list, 30],
    ]);
    expect(top.layer).toBe('layer1'); // one of the replaced ones' layers, the other let go
    expect(released).toEqual(['layer2']);
    // Only lower ones go: an equal or higher count of the same history stays.
    const higher = s.add(list.slice(0, 25), 25, keys, (reuse) => reuse ?? 'new', true)!;
    expect(counts(s)).toEqual([3, 25, 30, 30]);
    expect(higher.layer).toBe('new');
  });

  it('holds at least one bitmap however small the budget, and lets go of layers it cannot use', () => {
    const released: string[] = [];
    const s = new CheckpointStore<string>(bitmap / 2, (layer) => released.push(layer));
    expect(s.capacity(keys)).toBe(1);
    s.add(list, 10, keys, () => 'a');
    s.add(list, 20, keys, () => 'b'); // offered 'a' to reuse, made its own
    expect(counts(s)).toEqual([20]);
    expect(released).toEqual(['a']);
    s.add(list, 30, keys, () => null); // no layer to be had: nothing kept
    expect(s.items).toEqual([]);
    expect(released).toEqual(['a', 'b']);
  });

  it('keeps only the topmost checkpoint of each history once the worksheet is emptied', () => {
    const { s, add, released } = store(8);
    const other = list.map((x) => ({ ...x })); // another worksheet's records
    const erased = list.filter((_, i) => i !== 15); // a history that split off below 20
    add(list, 10);
    add(list, 20);
    add(erased, 30);
    add(other, 10);
    add(other, 20);
    add(list, 25, { ...keys, board: '#000000' }); // painted on a board: a picture of its own
    s.keepTopmost();
    // list's 10 is below erased's 30 (they share their first 15); list's 20 is not.
    expect(s.items.map((c) => [c.list === list ? 'list' : c.list === erased ? 'erased' : 'other', c.count])).toEqual([
      ['list', 20],
      ['erased', 30],
      ['other', 20],
      ['list', 25],
    ]);
    expect(released.sort()).toEqual(['layer1', 'layer4']);
  });

  it('drops what a test names, releasing the layers', () => {
    const { s, add, released } = store(8);
    for (const n of [10, 20, 30]) add(list, n);
    s.dropWhere((c) => c.count > 15);
    expect(counts(s)).toEqual([10]);
    expect(released).toEqual(['layer3', 'layer2']);
    s.clear();
    expect(s.items).toEqual([]);
    expect(released).toHaveLength(3);
  });
});
