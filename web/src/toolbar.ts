// Toolbar page entry: wires the page up when the module loads.

import { eventNames, inShell, listenEvent } from './bus';
import { applyLanguageSetting, checkInstallerLanguage, translate } from './bus/i18n';
import { applyTheme } from './bus/theme';
import { buildBar, reflectStatus, refreshTitles, type Bar } from './toolbar/bar';
import {
  applyBarSettings,
  closePanelsOnOutsidePress,
  layout,
  onToggleDraw,
  placePanel,
  revealToolbar,
  settings,
  windowMoved,
} from './toolbar/layout';
import { sendMenuLabels } from './toolbar/menu-labels';
import { createUpdateEntry, wireUpdates } from './toolbar/update-entry';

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

/**
 * The update entry, made at load and asked for before the start-up chain; the dot goes on the
 * settings button. The settings menu's rows are still to be built: until then the entry is
 * the menu's only child.
 */
function wireUpdateEntry(bar: Bar): void {
  const menu = bar.menuEntry.panel;
  const updateButton = createUpdateEntry();
  menu.append(updateButton);
  wireUpdates({
    updateButton,
    settingsButton: bar.settingsButton,
    menuOpen: () => !menu.hidden,
    replaceMenu: () => {
      placePanel(bar.menuEntry);
      void layout();
    },
  });
}

function start(): void {
  // The settings and the language first: every text the page makes is translated.
  applyLanguageSetting(settings);
  wireUpdateEntry(buildBar());
  closePanelsOnOutsidePress();
  listenEvent(eventNames.status, reflectStatus);
  listenEvent(eventNames.toggleDraw, onToggleDraw);
  trackWindowMoves(windowMoved);
  document.getElementById('grip')!.title = translate('ui.grip');
  applyTheme(settings.theme);
  applyBarSettings(); // the first layout: the frame, then the free room
  reflectStatus();
  refreshTitles();
  // Neither waits for the other; a failure leaves the host's defaults in force.
  void sendMenuLabels().catch(() => {});
  void checkInstallerLanguage(settings);
  void revealToolbar();
}

start();
