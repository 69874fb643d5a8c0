import { describe, expect, it } from 'vitest';
import { setFade, setWidth } from '../../src/overlay/engine/work';
import { harness } from './fixture';

describe('drawing settings', () => {
  it.each([
    [7, 7],
    ['12', 12],
    [0, 4],
    ['wide', 4],
    [null, 4],
    [-3, 4],
    [Infinity, 4],
  ])('width %s gives %s', (payload, width) => {
    const h = harness();
    setWidth(h.o, payload);
    expect(h.o.state.lineWidth).toBe(width);
  });

  it.each([
    [2000, 2000],
    ['5000', 5000],
    [0, 0],
    ['soon', 0],
    [undefined, 0],
    [Infinity, 0],
  ])('fade %s gives %s', (payload, ms) => {
    const h = harness();
    setFade(h.o, payload);
    expect(h.o.state.fadeMs).toBe(ms);
  });
});
