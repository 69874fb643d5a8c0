import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../../src/bus/settings';
import { createBar, type BarEnv, type BarPanels } from '../../src/toolbar/bar';
import type { PanelEntry } from '../../src/toolbar/layout';
import { createTitles } from '../../src/toolbar/titles';
import { typedInvoke } from '../loose-bus';

// The bar as its tables make it, against a panel framework of its own: the order of its
// places, which buttons carry which kind of panel, and the state each bar keeps to itself.

const skeleton = /<body[^>]*>([\s\S]*)<\/body>/.exec(readFileSync(resolve(__dirname, '../../toolbar.html'), 'utf8'))![1];

function fakeEnv(inShell: boolean) {
  const sent: Array<[string, unknown]> = [];
  const registered: PanelEntry[] = [];
  const panels: BarPanels = {
    closePanels: vi.fn(),
    hideToolTab: vi.fn(),
    isCollapsed: () => false,
    keepPanelsOpenOn: vi.fn(),
    registerPanel: (panel, anchor, hover) => {
      const entry: PanelEntry = { panel, anchor, side: 'right', hover };
      registered.push(entry);
      return entry;
    },
    registerToolTab: vi.fn(),
    setCollapsed: vi.fn(),
    togglePanel: vi.fn(),
  };
  const env: BarEnv = {
    inShell,
    send: ((name: string, payload?: unknown) => void sent.push([name, payload])) as BarEnv['send'],
    settings: { ...defaultSettings },
    saveSettings: vi.fn(),
    panels,
    titles: createTitles({ inShell, invokeCommand: typedInvoke(async () => null), storage: null }),
    startScreenshot: vi.fn(),
  };
  return { env, sent, registered, panels };
}

beforeEach(() => {
  document.body.innerHTML = skeleton;
});

const places = () =>
  [...document.getElementById('bar')!.children].map((el) =>
    el.classList.contains('sep') ? '|' : el.classList.contains('group-btn') ? 'group' : el.className,
  );

describe('the bar from its tables', () => {
  it.each([
    [
      'the preview',
      false,
      ['collapse-btn svg-icon', 'tool-btn cursor-btn', 'tool-btn svg-icon', '|', 'group', 'tool-btn svg-icon', 'group', 'style-btn', '|',
        'tool-btn svg-icon', 'pages-btn svg-icon', 'svg-icon', 'svg-icon', 'dim-icon svg-icon', 'dim-icon svg-icon'],
    ],
    [
      'the shell',
      true,
      ['collapse-btn svg-icon', 'tool-btn cursor-btn', 'tool-btn svg-icon', '|', 'group', 'tool-btn svg-icon', 'group', 'style-btn', '|',
        'tool-btn svg-icon', 'pages-btn svg-icon', 'tool-btn svg-icon', 'svg-icon shot-btn', '|', 'svg-icon', 'svg-icon', 'dim-icon svg-icon', 'dim-icon svg-icon'],
    ],
  ])('puts the places in their order in %s', (_, inShell, expected) => {
    const { env, registered, panels } = fakeEnv(inShell);
    const { controls } = createBar(env);
    expect(places()).toEqual(expected);
    // Hover panels from fade, the two groups, style, board (and the lens); the menu is a click panel.
    const anchors = registered.map((e) => [e.anchor, e.hover]);
    expect(anchors.filter(([, hover]) => hover)).toHaveLength(inShell ? 6 : 5);
    expect(anchors.at(-1)).toEqual([controls.settingsButton, false]);
    expect(controls.menuEntry.panel).toBe(document.getElementById('menu'));
    controls.settingsButton.click();
    expect(panels.togglePanel).toHaveBeenCalledWith(controls.menuEntry);
    expect(panels.keepPanelsOpenOn).toHaveBeenCalledTimes(3);
    expect([controls.magnifierButton !== null, controls.cameraButton !== null, controls.lensSlider !== null]).toEqual([
      inShell,
      inShell,
      inShell,
    ]);
  });

  it('keeps its mirror of the status to itself: one toggle per intention, per bar', () => {
    const a = fakeEnv(false);
    const barA = createBar(a.env);
    document.body.innerHTML = skeleton;
    const b = fakeEnv(false);
    const barB = createBar(b.env);
    barA.chooseTool('rect');
    barA.chooseTool('line');
    expect(a.sent).toEqual([
      ['vellorin://toggle-draw', undefined],
      ['vellorin://tool', 'rect'],
      ['vellorin://tool', 'line'],
    ]);
    expect(barA.status().mode).toBe('draw');
    expect(barB.status().mode).toBe('pass');
    barB.reflectStatus({ mode: 'draw', tool: 'arrow', axisCalibrated: true, magnifying: false, board: 'black' });
    expect(barB.status()).toEqual({ mode: 'draw', tool: 'arrow', axisCalibrated: true, magnifying: false, board: 'black' });
    barB.controls.cursorButton.click();
    expect(b.sent).toEqual([['vellorin://toggle-draw', undefined]]);
    expect(barB.status().mode).toBe('pass');
    expect(barA.status().mode).toBe('draw');
  });
});
