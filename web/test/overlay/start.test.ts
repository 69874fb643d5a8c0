import { describe, expect, it } from 'vitest';
import type { EventName } from '../../src/bus/events';
import { startOverlay } from '../../src/overlay/start';
import { harness } from './fixture';

describe('start-up', () => {
  it('sizes the canvas, makes worksheet p1 and publishes it, and answers events and pointer input', () => {
    const h = harness({ width: 640, height: 480, ratio: 2 });
    const canvas = document.createElement('canvas');
    const handlers = new Map<EventName, (p: unknown) => void>();
    startOverlay(h.o, canvas, (name, handler) => handlers.set(name, handler));

    expect([h.o.env.canvas.width, h.o.env.canvas.height]).toEqual([1280, 960]);
    expect(h.pages()).toEqual([{ pages: [{ id: 'p1', name: 'Worksheet 1', count: 0 }], activeId: 'p1' }]);
    expect(h.o.env.canvas.style.cursor).toContain('data:image/svg+xml');
    for (const key of ['tool', 'color', 'width', 'fade', 'undo', 'redo', 'clear-all', 'pages-sync', 'page-add',
      'page-select', 'page-delete', 'page-step', 'page-goto', 'page-rename']) {
      expect(handlers.has(`vellorin://${key}` as EventName)).toBe(true);
    }

    const fire = (type: string, x: number, y: number) =>
      canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1 }));
    fire('pointerdown', 10, 10);
    fire('pointermove', 20, 20);
    fire('lostpointercapture', 20, 20);
    fire('pointerup', 20, 20);
    expect(h.o.state.activeShapes).toHaveLength(1);
    expect(h.o.state.undoStack).toHaveLength(1);
    fire('pointerdown', 30, 30);
    fire('pointercancel', 30, 30);
    expect(h.o.state.activeShapes).toHaveLength(2);

    window.dispatchEvent(new Event('resize'));
    expect(h.o.env.canvas.width).toBe(1280);
  });
});
