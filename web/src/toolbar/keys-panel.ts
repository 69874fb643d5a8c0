// The shortcut editor's panel: a click panel anchored at the settings button, opened from the
// settings menu's entry. The editor fills it and renders its list before each opening.

import { openPanel, registerPanel, type PanelEntry } from './layout';

export interface KeysPanel {
  panel: HTMLElement;
  entry: PanelEntry;
  /** What the menu's entry runs: render the list, then open the panel. */
  open(): void;
}

let beforeOpen: () => void = () => {};

/** The editor's renderKeys, run before every opening of the panel. */
export function renderKeysBeforeOpening(render: () => void): void {
  beforeOpen = render;
}

export function createKeysPanel(anchor: HTMLElement): KeysPanel {
  const panel = document.createElement('div');
  panel.className = 'panel keys-panel';
  panel.hidden = true;
  document.body.append(panel);
  const entry = registerPanel(panel, anchor, false);
  return {
    panel,
    entry,
    open: () => {
      beforeOpen();
      openPanel(entry);
    },
  };
}
