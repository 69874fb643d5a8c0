// The toolbar page's side of the tray menu: the four item texts in the interface language.

import { menuLabels, pageHost, type LanguageHost } from '../bus/i18n';

/**
 * Sends the tray menu's four texts, translated into the current language, with
 * set_menu_labels; the host rebuilds the menu with them. Only inside the shell: in the
 * browser preview nothing is sent. Settles when the host has answered and fails with the
 * host's error; it catches nothing itself.
 */
export async function sendMenuLabels(
  h: Pick<LanguageHost, 'inShell' | 'invokeCommand'> = pageHost(),
): Promise<void> {
  if (!h.inShell) return;
  await h.invokeCommand('set_menu_labels', { labels: menuLabels() });
}
