// Toolbar page entry: wires the page up when the module loads.

import { inShell } from './bus';
import { applyLanguageSetting, checkInstallerLanguage } from './bus/i18n';
import { loadSettings } from './bus/settings';
import { applyTheme } from './bus/theme';
import { sendMenuLabels } from './toolbar/menu-labels';
import { createUpdateEntry, wireUpdates } from './toolbar/update-entry';
import './tool-icons/icons'; // the bar's buttons show the tool icons

/**
 * Inside the shell: listens to the moves of the toolbar's own window and gathers them to one
 * call of onFrame per animation frame, however many moves arrive in between. Outside the shell
 * nothing moves the window, so nothing is listened to.
 */
export function trackWindowMoves(onFrame: () => void): void {
  if (!inShell) return;
  let framePending = false;
  const moved = (): void => {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      onFrame();
    });
  };
  import('./shell/window')
    .then(({ getCurrentWindow }) => getCurrentWindow().onMoved(moved))
    .catch(() => {});
}

/** Once per animation frame after the window moved. */
function windowMoved(): void {
  // The layout publishes the strip rectangle again and refreshes the free space here.
}

/**
 * The update entry, made at load and asked for before the start-up chain. The settings
 * menu is still to be built: until it takes the entry as its sixth child and hands over its
 * button and panel, the entry waits hidden in the menu and no dot has a place.
 */
function wireUpdateEntry(): void {
  const menu = document.getElementById('menu');
  const updateButton = createUpdateEntry();
  menu?.append(updateButton);
  wireUpdates({ updateButton, settingsButton: null, menuOpen: () => false, replaceMenu: () => {} });
}

function start(): void {
  // The settings and the language first: every text the page makes is translated.
  const settings = loadSettings();
  applyLanguageSetting(settings);
  wireUpdateEntry();
  applyTheme(settings.theme);
  trackWindowMoves(windowMoved);
  // Neither waits for the other; a failure leaves the host's defaults in force.
  void sendMenuLabels().catch(() => {});
  void checkInstallerLanguage(settings);
}

start();
