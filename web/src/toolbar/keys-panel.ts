// The shortcut editor's panel: a click panel anchored at the settings button, opened from the
// settings menu's entry. The editor fills it and renders its list before each opening.

import type { Layout, PanelEntry } from './layout';

export interface KeysPanel {
  panel: HTMLElement;
  entry: PanelEntry;
  /** What the menu's entry runs: render the list, then open the panel. */
  open(): void;
  /** The editor's render, run before every opening of the panel. */
  renderBeforeOpening(render: () => void): void;
}

export function createKeysPanel(panels: Pick<Layout, 'openPanel' | 'registerPanel'>, anchor: HTMLElement): KeysPanel {
  let beforeOpen: () => void = () => {};
  const panel = document.createElement('div');
  panel.className = 'panel keys-panel';
  panel.hidden = true;
  document.body.append(panel);
  const entry = panels.registerPanel(panel, anchor, false);
  return {
    panel,
    entry,
    open: () => {
      beforeOpen();
      panels.openPanel(entry);
    },
    renderBeforeOpening(render) {
      beforeOpen = render;
    },
  };
}
