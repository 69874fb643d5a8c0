// The settings menu that the gear button opens: language (through a second panel of its own),
// orientation, theme and button size, the shortcut editor's entry, the update entry and, in
// the shell, quitting. Every choice is stored at once; orientation, theme and size take
// effect on the spot, a new language reloads the page.

import { eventNames, inShell, sendCommand, sendEvent } from '../bus';
import { currentLanguage, languages, switchLanguage, translate } from '../bus/i18n';
import { saveSettings } from '../bus/settings';
import { applyTheme } from '../bus/theme';
import type { Layout, PanelEntry } from './layout';

/** The panel framework's calls that the menu makes, and the settings record it changes. */
export type MenuPanels = Pick<Layout, 'applyBarSettings' | 'closePanels' | 'openPanel' | 'registerPanel' | 'settings'>;
import { createUpdateEntry } from './update-entry';

export interface SegOption<T extends string> {
  text: string;
  value: T;
}

/** A row of the menu: its label's text, then the control. */
export function menuRow(label: string, control: HTMLElement): HTMLDivElement {
  const row = document.createElement('div');
  row.className = 'row';
  const span = document.createElement('span');
  span.className = 'label';
  span.textContent = label;
  row.append(span, control);
  return row;
}

function textButton(text: string, className = ''): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  if (className) b.className = className;
  b.textContent = text;
  b.title = text;
  return b;
}

/**
 * A segmented control: one button per option. A click hands its value to set(), then marks
 * as active exactly the button whose value get() answers; the marks are also set at build.
 */
export function segmented<T extends string>(
  options: ReadonlyArray<SegOption<T>>,
  get: () => unknown,
  set: (value: T) => void,
): HTMLDivElement {
  const seg = document.createElement('div');
  seg.className = 'seg';
  const buttons = options.map((option) => textButton(option.text));
  const mark = (): void => {
    const current = get();
    buttons.forEach((b, i) => b.classList.toggle('active', options[i].value === current));
  };
  buttons.forEach((b, i) =>
    b.addEventListener('click', () => {
      set(options[i].value);
      mark();
    }),
  );
  seg.append(...buttons);
  mark();
  return seg;
}

/** A command entry of the menu (class menu-cmd and the extra class), appended to it. */
export function addMenuCommand(
  menu: HTMLElement,
  label: string,
  onClick: () => void,
  extraClass?: string,
): HTMLButtonElement {
  const b = textButton(label, extraClass ? `menu-cmd ${extraClass}` : 'menu-cmd');
  b.addEventListener('click', onClick);
  menu.append(b);
  return b;
}

/** Stores the settings and lays the bar out again with them (the open menu is re-placed). */
export function saveAndRelayout(panels: MenuPanels): void {
  saveSettings(panels.settings);
  panels.applyBarSettings();
}

function nativeName(code: string): string {
  return languages.find((l) => l.code === code)?.native ?? code;
}

/** The language panel: one choice per language, the current one marked. */
function buildLanguagePanel(panels: MenuPanels, anchor: HTMLElement): PanelEntry {
  const { settings } = panels;
  const panel = document.createElement('div');
  panel.className = 'panel';
  panel.hidden = true;
  const list = document.createElement('div');
  list.className = 'choices';
  for (const { code, native } of languages) {
    const b = textButton(native);
    b.classList.toggle('active', code === currentLanguage());
    b.addEventListener('click', () => {
      if (code === currentLanguage()) {
        panels.closePanels();
        return;
      }
      settings.lang = code;
      saveSettings(settings);
      void switchLanguage(code);
    });
    list.append(b);
  }
  panel.append(list);
  document.body.append(panel);
  return panels.registerPanel(panel, anchor, false);
}

export interface SettingsMenu {
  menuEntry: PanelEntry;
  languageEntry: PanelEntry;
  /** The shortcut editor's entry (`menu.keys`). */
  keysButton: HTMLButtonElement;
  /** The update entry, the menu's sixth child. */
  updateButton: HTMLButtonElement;
  /** The quit entry; null outside the shell. */
  quitButton: HTMLButtonElement | null;
}

/**
 * Fills the menu panel of `menuEntry` (a click panel of the settings button) and makes the
 * language panel beside it. `openKeys` is what the shortcut editor's entry runs.
 */
export function buildSettingsMenu(panels: MenuPanels, menuEntry: PanelEntry, openKeys: () => void): SettingsMenu {
  const { settings } = panels;
  const menu = menuEntry.panel;
  const languageEntry = buildLanguagePanel(panels, menuEntry.anchor);

  const languageButton = textButton(nativeName(currentLanguage()));
  languageButton.title = translate('set.language');
  languageButton.addEventListener('click', () => panels.openPanel(languageEntry));
  const languageSeg = document.createElement('div');
  languageSeg.className = 'seg';
  languageSeg.append(languageButton);

  const orientation = segmented(
    [
      { text: translate('set.vertical'), value: 'vertical' },
      { text: translate('set.horizontal'), value: 'horizontal' },
    ] as const,
    () => settings.orientation,
    (value) => {
      settings.orientation = value;
      saveAndRelayout(panels);
    },
  );
  const theme = segmented(
    [
      { text: translate('set.dark'), value: 'dark' },
      { text: translate('set.light'), value: 'light' },
    ] as const,
    () => settings.theme,
    (value) => {
      settings.theme = value;
      applyTheme(value);
      sendEvent(eventNames.theme, value);
      saveAndRelayout(panels);
    },
  );
  // The three size letters are the same in every language.
  const size = segmented(
    [
      { text: 'S', value: 'sm' },
      { text: 'M', value: 'md' },
      { text: 'L', value: 'lg' },
    ] as const,
    () => settings.buttonSize,
    (value) => {
      settings.buttonSize = value;
      saveAndRelayout(panels);
    },
  );

  menu.replaceChildren(
    menuRow(translate('set.language'), languageSeg),
    menuRow(translate('set.orientation'), orientation),
    menuRow(translate('set.theme'), theme),
    menuRow(translate('set.size'), size),
  );
  const keysButton = addMenuCommand(menu, translate('menu.keys'), openKeys);
  const updateButton = createUpdateEntry();
  menu.append(updateButton);
  let quitButton: HTMLButtonElement | null = null;
  if (inShell) {
    const divider = document.createElement('div');
    divider.className = 'divider';
    menu.append(divider);
    // The program ends before an answer could matter.
    quitButton = addMenuCommand(menu, translate('menu.quit'), () => sendCommand('quit_app'), 'quit-btn');
  }
  return { menuEntry, languageEntry, keysButton, updateButton, quitButton };
}
