import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Layout } from '../../src/toolbar/layout';
import { previewLayout } from './preview-layout';

// The panel framework's timers and pins, in the preview (every command resolves with nothing).

let L: Layout;

function el(tag = 'div', parent: HTMLElement = document.body): HTMLElement {
  const e = document.createElement(tag);
  parent.append(e);
  return e;
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="grip"></div><div id="bar" class="vertical"></div>';
  L = previewLayout();
});

afterEach(() => {
  vi.useRealTimers();
});

function hoverPanel() {
  const anchor = el('button', document.getElementById('bar')!);
  const panel = el();
  panel.hidden = true;
  return { anchor, panel, entry: L.registerPanel(panel, anchor, true) };
}

const enter = (e: HTMLElement) => e.dispatchEvent(new Event('pointerenter'));
const leave = (e: HTMLElement) => e.dispatchEvent(new Event('pointerleave'));

describe('toolbar panel framework', () => {
  it('opens a hover panel on its anchor and closes it 320 ms after the pointer left', () => {
    const { anchor, panel } = hoverPanel();
    enter(anchor);
    expect(panel.hidden).toBe(false);
    leave(anchor);
    vi.advanceTimersByTime(319);
    expect(panel.hidden).toBe(false);
    // Into the panel in time: the close is called off.
    enter(panel);
    vi.advanceTimersByTime(1000);
    expect(panel.hidden).toBe(false);
    leave(panel);
    vi.advanceTimersByTime(320);
    expect(panel.hidden).toBe(true);
  });

  it('keeps the panels open while pinned, and never closes a click panel by the timer', () => {
    let pinned = true;
    L.pinPanelsWhile(() => pinned);
    const { anchor, panel } = hoverPanel();
    enter(anchor);
    leave(anchor);
    vi.advanceTimersByTime(2000);
    expect(panel.hidden).toBe(false);
    pinned = false;
    enter(panel);
    leave(panel);
    vi.advanceTimersByTime(320);
    expect(panel.hidden).toBe(true);

    const clickAnchor = el('button', document.getElementById('bar')!);
    const menu = el();
    menu.hidden = true;
    const menuEntry = L.registerPanel(menu, clickAnchor, false);
    enter(clickAnchor);
    expect(menu.hidden).toBe(true); // a click panel does not open on hover
    L.togglePanel(menuEntry);
    expect(menu.hidden).toBe(false);
    // A hover panel's leave starts the timer; it does not close the click panel.
    const other = hoverPanel();
    leave(other.anchor);
    vi.advanceTimersByTime(1000);
    expect(menu.hidden).toBe(false);
    L.togglePanel(menuEntry);
    expect(menu.hidden).toBe(true);
  });

  it('opens one panel at a time and resets what lives only while a panel is open', () => {
    const reset = vi.fn();
    L.onPanelsHidden(reset);
    const a = hoverPanel();
    const b = hoverPanel();
    L.openPanel(a.entry);
    L.openPanel(b.entry);
    expect([a.panel.hidden, b.panel.hidden]).toEqual([true, false]);
    expect(reset).toHaveBeenCalledTimes(2);
    L.closePanels();
    expect(b.panel.hidden).toBe(true);
    expect(reset).toHaveBeenCalledTimes(3);
    L.closePanels(); // nothing open: nothing happens
    expect(reset).toHaveBeenCalledTimes(3);
  });

  it('closes on a press outside every panel and anchor, not on one that keeps it open, and on focus loss', () => {
    L.closePanelsOnOutsidePress();
    const { anchor, panel, entry } = hoverPanel();
    const inside = el('button', panel);
    const undo = el('button', document.getElementById('bar')!);
    L.keepPanelsOpenOn(undo);
    const elsewhere = el('button', document.getElementById('bar')!);
    const press = (target: HTMLElement) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    L.openPanel(entry);
    for (const target of [inside, anchor, undo]) {
      press(target);
      expect(panel.hidden).toBe(false);
    }
    press(elsewhere);
    expect(panel.hidden).toBe(true);
    L.openPanel(entry);
    window.dispatchEvent(new Event('blur'));
    expect(panel.hidden).toBe(true);
  });
});
