// The toolbar page, made by createToolbar from what it needs of the page and the host: the bar,
// its panels, the keys, the shortcut editor, the panel framework and layout, and the toast, each
// keeping its own state, and the page's start-up in its fixed order.

import { eventNames, refuseEngineMenu, type EventName, type InvokeCommand } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { loadKeyboardLayout, trackModifierKeys } from '../bus/commands';
import { applyLanguageSetting, checkInstallerLanguage, translate } from '../bus/i18n';
import { loadSettings, saveSettings } from '../bus/settings';
import { applyTheme } from '../bus/theme';
import { createBar, type ToolbarBar } from './bar';
import { pageNoticeHost, wireCompositorNotice } from './compositor-notice';
import { createLayout, type Layout } from './layout';
import { createToolbarKeys, type ToolbarKeys } from './keys';
import { createKeysPanel } from './keys-panel';
import { buildSettingsMenu } from './menu';
import { sendMenuLabels } from './menu-labels';
import { createPagesPanel, type PagesPanel } from './pages';
import { listenShotExchange, startScreenshot } from './screenshot';
import { createShortcutEditor, type ShortcutEditor } from './shortcut-editor';
import { createTitles, type Titles } from './titles';
import { createToast, type Toast } from './toast';
import { wireUpdates } from './update-entry';

/** What the toolbar needs of the page and the host. */
export interface ToolbarEnv {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  sendEvent<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  sendCommand(command: 'publish_strip_rect', args: { x: number; y: number; w: number; h: number }): void;
  listenEvent(name: EventName, handler: (payload: unknown) => void): unknown;
  /** Marks the page's start-up as finished. */
  markStarted(): void;
  /** Calls onFrame at most once per animation frame after the page's window moved. */
  trackWindowMoves(onFrame: () => void): void;
}

export interface Toolbar {
  layout: Layout;
  toast: Toast;
  titles: Titles;
  bar: ToolbarBar;
  pages: PagesPanel;
  keys: ToolbarKeys;
  editor: ShortcutEditor;
  /**
   * The rest of the page's start-up, in its fixed order. Only the last step waits for the host;
   * it always ends with show_toolbar, and then the page is marked started.
   */
  start(): void;
}

/**
 * Makes the toolbar in #bar and its panels. Of the host only a stored binding that is not used
 * is told here; everything else waits for start().
 */
export function createToolbar(env: ToolbarEnv): Toolbar {
  // Before any key handler of the page: the logo key and AltGr as the key handlers read them.
  trackModifierKeys();
  // 1. The settings and the language: every text the page makes is translated. 2. The key
  // overrides (a stored binding that is not used is told).
  const settings = loadSettings();
  applyLanguageSetting(settings);
  const panels = createLayout(
    { inShell: env.inShell, invokeCommand: env.invokeCommand, sendCommand: env.sendCommand, sendEvent: env.sendEvent },
    settings,
  );
  const toast = createToast(panels.layout);
  const startShot = (): void => startScreenshot(panels);
  const titles = createTitles({ inShell: env.inShell, invokeCommand: env.invokeCommand });

  // 3. The bar and its panels.
  const toolbarBar = createBar({
    inShell: env.inShell,
    send: env.sendEvent,
    settings,
    saveSettings,
    panels,
    titles,
    startScreenshot: startShot,
  });
  const bar = toolbarBar.controls;
  const { reflectStatus, refreshTitles } = toolbarBar;
  const pages = createPagesPanel(
    { send: env.sendEvent, panels, titles, onTitlesRefreshed: toolbarBar.onTitlesRefreshed },
    bar.pagesButton,
  );
  const toolbarKeys = createToolbarKeys({
    send: env.sendEvent,
    overrides: titles.overrides,
    chooseTool: toolbarBar.chooseTool,
    closePanels: panels.closePanels,
    startScreenshot: startShot,
  });
  const keys = createKeysPanel(panels, bar.settingsButton);
  const editor = createShortcutEditor(
    {
      inShell: env.inShell,
      invokeCommand: env.invokeCommand,
      send: env.sendEvent,
      panels,
      titles,
      refreshTitles,
      ignoreKeysWhile: toolbarKeys.ignoreWhile,
    },
    keys,
  );
  const menu = buildSettingsMenu(panels, bar.menuEntry, keys.open);

  function start(): void {
    // 4. In the shell: the update information now, on every update event and on every click of
    // the settings button (after the click that opens or closes the menu).
    wireUpdates({
      updateButton: menu.updateButton,
      settingsButton: bar.settingsButton,
      menuOpen: () => !bar.menuEntry.panel.hidden,
      replaceMenu: () => {
        panels.placePanel(bar.menuEntry);
        void panels.layout();
      },
    });

    // In the shell: the notice while no compositing manager runs, from now on.
    wireCompositorNotice(pageNoticeHost(toast.setLasting));

    // 5. The page-wide listeners.
    refuseEngineMenu();
    panels.closePanelsOnOutsidePress();
    window.addEventListener('keydown', toolbarKeys.onKeyDown);
    env.listenEvent(eventNames.status, reflectStatus);
    env.listenEvent(eventNames.toggleDraw, panels.onToggleDraw);
    // The overlay's worksheet list also comes when its page has started, which is after this
    // page's: it then learns where the strip is, which it was not yet there to hear.
    env.listenEvent(eventNames.pages, (payload) => {
      pages.onPagesList(payload);
      if (env.inShell) panels.publishStrip();
    });
    listenShotExchange(
      {
        invoke: env.invokeCommand,
        emit: env.sendEvent,
        translate,
        toast: toast.show,
        settings,
        saveSettings: (s) => saveSettings(s),
      },
      env.listenEvent,
    );
    env.trackWindowMoves(panels.windowMoved);
    env.listenEvent(eventNames.monitorsChanged, () => void panels.followMonitors());

    // 6. The grip's title and the theme; 7. the first layout: the frame, then the free room.
    document.getElementById('grip')!.title = translate('ui.grip');
    applyTheme(settings.theme);
    panels.applyBarSettings();

    // 8. The mirrored status and the titles with their shortcuts.
    reflectStatus();
    refreshTitles();

    // 9. Background requests, none waiting for another; a failure leaves the host's defaults.
    void loadKeyboardLayout().then(refreshTitles);
    if (env.inShell) void sendMenuLabels().catch(() => {});
    void checkInstallerLanguage(settings);
    void editor.registerGlobalShortcuts(); // the system-wide bindings in force replace the host's defaults

    // 10. The overlay answers with its worksheet list.
    env.sendEvent(eventNames.pagesSync);

    // 11. Centred, published and shown.
    void panels.revealToolbar().then(env.markStarted);
  }

  return { layout: panels, toast, titles, bar: toolbarBar, pages, keys: toolbarKeys, editor, start };
}
