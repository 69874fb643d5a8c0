// Toolbar page entry: wires the page up when the module loads.

import { eventNames, inShell, invokeCommand, listenEvent, markStarted, refuseEngineMenu, sendEvent } from './bus';
import { loadKeyboardLayout, trackModifierKeys } from './bus/commands';
import { applyLanguageSetting, checkInstallerLanguage, translate } from './bus/i18n';
import { saveSettings } from './bus/settings';
import { applyTheme } from './bus/theme';
import { createBar } from './toolbar/bar';
import { wireCompositorNotice } from './toolbar/compositor-notice';
import * as panels from './toolbar/layout';
import {
  applyBarSettings,
  closePanelsOnOutsidePress,
  layout,
  onToggleDraw,
  placePanel,
  publishStrip,
  revealToolbar,
  settings,
  windowMoved,
} from './toolbar/layout';
import { createToolbarKeys } from './toolbar/keys';
import { createKeysPanel } from './toolbar/keys-panel';
import { buildSettingsMenu } from './toolbar/menu';
import { sendMenuLabels } from './toolbar/menu-labels';
import { createPagesPanel } from './toolbar/pages';
import { listenShotExchange, startScreenshot } from './toolbar/screenshot';
import { createShortcutEditor } from './toolbar/shortcut-editor';
import { createTitles } from './toolbar/titles';
import { showToast } from './toolbar/toast';
import { wireUpdates } from './toolbar/update-entry';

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
 * The page's start-up, in its fixed order. Only the last step waits for the host; it always
 * ends with show_toolbar, and then the body is marked `data-started`.
 */
function start(): void {
  // Before any key handler of the page: the logo key and AltGr as the key handlers read them.
  trackModifierKeys();
  // 1. The settings (read when the layout module loaded) and the language: every text the
  // page makes is translated. 2. The key overrides (a stored binding that is not used is told).
  applyLanguageSetting(settings);
  const titles = createTitles({ inShell, invokeCommand });

  // 3. The bar and its panels.
  const toolbarBar = createBar({ inShell, send: sendEvent, settings, saveSettings, panels, titles, startScreenshot });
  const bar = toolbarBar.controls;
  const { reflectStatus, refreshTitles } = toolbarBar;
  const pages = createPagesPanel(
    { send: sendEvent, panels, titles, onTitlesRefreshed: toolbarBar.onTitlesRefreshed },
    bar.pagesButton,
  );
  const toolbarKeys = createToolbarKeys({
    send: sendEvent,
    overrides: titles.overrides,
    chooseTool: toolbarBar.chooseTool,
    closePanels: panels.closePanels,
    startScreenshot,
  });
  const keys = createKeysPanel(panels, bar.settingsButton);
  const editor = createShortcutEditor(
    { inShell, invokeCommand, send: sendEvent, panels, titles, refreshTitles, ignoreKeysWhile: toolbarKeys.ignoreWhile },
    keys,
  );
  const menu = buildSettingsMenu(bar.menuEntry, keys.open);

  // 4. In the shell: the update information now, on every update event and on every click of
  // the settings button (after the click that opens or closes the menu).
  wireUpdates({
    updateButton: menu.updateButton,
    settingsButton: bar.settingsButton,
    menuOpen: () => !bar.menuEntry.panel.hidden,
    replaceMenu: () => {
      placePanel(bar.menuEntry);
      void layout();
    },
  });

  // In the shell: the notice while no compositing manager runs, from now on.
  wireCompositorNotice();

  // 5. The page-wide listeners.
  refuseEngineMenu();
  closePanelsOnOutsidePress();
  window.addEventListener('keydown', toolbarKeys.onKeyDown);
  listenEvent(eventNames.status, reflectStatus);
  listenEvent(eventNames.toggleDraw, onToggleDraw);
  // The overlay's worksheet list also comes when its page has started, which is after this
  // page's: it then learns where the strip is, which it was not yet there to hear.
  listenEvent(eventNames.pages, (payload) => {
    pages.onPagesList(payload);
    if (inShell) publishStrip();
  });
  listenShotExchange(
    {
      invoke: invokeCommand,
      emit: sendEvent,
      translate,
      toast: showToast,
      settings,
      saveSettings: (s) => saveSettings(s),
    },
    listenEvent,
  );
  trackWindowMoves(windowMoved);

  // 6. The grip's title and the theme; 7. the first layout: the frame, then the free room.
  document.getElementById('grip')!.title = translate('ui.grip');
  applyTheme(settings.theme);
  applyBarSettings();

  // 8. The mirrored status and the titles with their shortcuts.
  reflectStatus();
  refreshTitles();

  // 9. Background requests, none waiting for another; a failure leaves the host's defaults.
  void loadKeyboardLayout().then(refreshTitles);
  if (inShell) void sendMenuLabels().catch(() => {});
  void checkInstallerLanguage(settings);
  void editor.registerGlobalShortcuts(); // the system-wide bindings in force replace the host's defaults

  // 10. The overlay answers with its worksheet list.
  sendEvent(eventNames.pagesSync);

  // 11. Centred, published and shown.
  void revealToolbar().then(markStarted);
}

start();
