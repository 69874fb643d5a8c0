// The toolbar's side of the update check: the update entry of the settings menu and the dot
// on the settings button.
//
// The entry is made hidden and empty when the page loads, also in the browser preview, and
// the settings menu takes it as its sixth child (after the shortcuts entry, before the
// divider and the quit entry). In the shell the page asks the host for the stored record at
// load and on every click of the settings button, and listens to vellorin://update; the
// first record with a version shows the entry and the dot for the rest of the page's life,
// and every later one only rewrites the text. The version reaches the page as text only.

import { eventNames, inShell, invokeCommand, listenEvent, type EventName, type InvokeCommand } from '../bus';
import { translate } from '../bus/i18n';

/** What the host reports of a newer version. */
export interface UpdateInfo {
  version: string;
  url: string;
}

/** The parts of the bus the update entry uses. */
export interface UpdateHost {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  listenEvent(name: EventName, handler: (payload: unknown) => void): void;
}

/** The real page's bus. */
export function pageUpdateHost(): UpdateHost {
  return {
    inShell,
    invokeCommand,
    listenEvent: (name, handler) => listenEvent(name, handler),
  };
}

/** Where the entry and the dot live. */
export interface UpdatePlaces {
  /** The update entry (createUpdateEntry). */
  updateButton: HTMLButtonElement;
  /** The settings button that carries the dot; null while the bar has none. */
  settingsButton: HTMLElement | null;
  /** True while the settings menu is open. */
  menuOpen(): boolean;
  /** Re-places the open menu and lays the toolbar out again. */
  replaceMenu(): void;
}

/**
 * The update entry: a hidden button without text and with an empty title. A click asks the
 * host to open the download; neither its answer nor its error is looked at.
 */
export function createUpdateEntry(host: UpdateHost = pageUpdateHost()): HTMLButtonElement {
  const entry = document.createElement('button');
  entry.type = 'button';
  entry.className = 'menu-cmd update-btn';
  entry.title = '';
  entry.hidden = true;
  entry.addEventListener('click', () => {
    host.invokeCommand('open_download').catch(() => {});
  });
  return entry;
}

/**
 * Shows `info`: sets the entry's text, shows it and marks the settings button; re-places the
 * menu when it is open. Nothing without a version text.
 */
export function showUpdate(places: UpdatePlaces, info: unknown): void {
  if (!info || typeof info !== 'object') return;
  const version = (info as Partial<UpdateInfo>).version;
  if (typeof version !== 'string' || version === '') return;
  places.updateButton.textContent = translate('menu.update', { version });
  places.updateButton.hidden = false;
  places.settingsButton?.classList.add('has-update');
  if (places.menuOpen()) places.replaceMenu();
}

/** Asks the host for the stored record and shows it; a failing call changes nothing. */
export function fetchUpdateInfo(places: UpdatePlaces, host: UpdateHost = pageUpdateHost()): void {
  host
    .invokeCommand('update_info')
    .then((info) => showUpdate(places, info))
    .catch(() => {});
}

/**
 * In the shell only: asks for the record now, listens to vellorin://update and asks again on
 * every click of the settings button. Call it after the settings button's own click
 * listener (the one that opens and closes the menu) is in place, so that this one runs
 * after it. In the browser preview nothing is asked or listened to.
 */
export function wireUpdates(places: UpdatePlaces, host: UpdateHost = pageUpdateHost()): void {
  if (!host.inShell) return;
  fetchUpdateInfo(places, host);
  host.listenEvent(eventNames.update, (info) => showUpdate(places, info));
  places.settingsButton?.addEventListener('click', () => fetchUpdateInfo(places, host));
}
