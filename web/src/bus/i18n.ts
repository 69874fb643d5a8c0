// Translations and the interface language of a page.
//
// Each page keeps its own current language. Both start from the stored setting (else the
// engine's preferred language, else English); the toolbar reloads itself to change language,
// the overlay follows vellorin://lang without reloading.

import type { EmitEvent, InvokeCommand } from './contract';
import { eventNames } from './events';
import { emitEvent, inShell, invokeCommand, listenEvent } from './index';
import { de } from './locales/de';
import { en, type StringTable, type TranslationKey } from './locales/en';
import { es } from './locales/es';
import { fr } from './locales/fr';
import { it } from './locales/it';
import { pt } from './locales/pt';
import { ru } from './locales/ru';
import { tr } from './locales/tr';
import { loadSettings, saveSettings, type Settings, type SettingsStorage } from './settings';

export type { StringTable, TranslationKey };

export type LanguageCode = 'en' | 'de' | 'es' | 'fr' | 'it' | 'pt' | 'ru' | 'tr';

export interface LanguageInfo {
  readonly code: LanguageCode;
  /** The language's name in that language. */
  readonly native: string;
}

/** The languages in the order the language panel shows them. */
export const languages: readonly LanguageInfo[] = Object.freeze([
  { code: 'en', native: 'English' },
  { code: 'de', native: 'Deutsch' },
  { code: 'es', native: 'Español' },
  { code: 'fr', native: 'Français' },
  { code: 'it', native: 'Italiano' },
  { code: 'pt', native: 'Português' },
  { code: 'ru', native: 'Русский' },
  { code: 'tr', native: 'Türkçe' },
] as const satisfies readonly LanguageInfo[]);

export const stringTables: Readonly<Record<LanguageCode, StringTable>> = Object.freeze({
  en,
  de,
  es,
  fr,
  it,
  pt,
  ru,
  tr,
});

let langCode: LanguageCode = 'en';
let strings: StringTable = en;

/** True for exactly one of the eight language codes. */
export function isSupportedLanguage(value: unknown): value is LanguageCode {
  return typeof value === 'string' && Object.hasOwn(stringTables, value);
}

export function currentLanguage(): LanguageCode {
  return langCode;
}

/**
 * Makes `code` the page's language and writes it into the root element's lang attribute.
 * Texts already on the page stay as they are. A code that is not supported changes nothing.
 */
export function setLang(code: LanguageCode): void {
  if (!isSupportedLanguage(code)) return;
  langCode = code;
  strings = stringTables[code];
  if (typeof document !== 'undefined') document.documentElement.lang = code;
}

/** Values a text's {name} placeholders are filled with. */
export type TranslateParams = Readonly<Record<string, unknown>>;

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

function lookUp(table: StringTable, key: string): string | undefined {
  return Object.hasOwn(table, key) ? (table as Record<string, string>)[key] : undefined;
}

/**
 * The key's text in the current language, English where that is missing or empty (and the
 * key itself where no table has it). With parameters, every {name} that they hold is
 * replaced by the value's text, in one pass and literally; the others stay as they are.
 */
export function translate(key: TranslationKey | (string & {}), params?: TranslateParams): string {
  const text = lookUp(strings, key) || lookUp(en, key) || key;
  if (!params) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(params, name) && params[name] !== undefined ? String(params[name]) : whole,
  );
}

/** What detectLanguage reads of the engine. */
export type PreferredLanguages = Partial<Pick<Navigator, 'languages' | 'language'>>;

/** The first of the engine's preferred languages that is one of the eight, else "en". */
export function detectLanguage(nav: PreferredLanguages | undefined = globalThis.navigator): LanguageCode {
  const list: readonly unknown[] = Array.isArray(nav?.languages) ? nav.languages : [nav?.language];
  for (const entry of list) {
    if (typeof entry !== 'string') continue;
    const base = entry.toLowerCase().split('-', 1)[0];
    if (isSupportedLanguage(base)) return base;
  }
  return 'en';
}

/** Sets the page's language from the settings: the stored one when it is one of the eight. */
export function applyLanguageSetting(settings: Pick<Settings, 'lang'>): void {
  // A stored value that is not one of the eight counts as not chosen.
  setLang(isSupportedLanguage(settings.lang) ? settings.lang : detectLanguage());
}

const primaryLanguages: Readonly<Record<number, LanguageCode>> = Object.freeze({
  9: 'en',
  7: 'de',
  10: 'es',
  12: 'fr',
  16: 'it',
  22: 'pt',
  25: 'ru',
  31: 'tr',
});

/**
 * The language of a Windows language identifier written in decimal ("1031", " 2057x"): only
 * its primary language (the low 10 bits) counts. Null when the text starts with no number or
 * names none of the eight.
 */
export function languageFromLangId(text: unknown): LanguageCode | null {
  if (typeof text !== 'string') return null;
  const m = /^\s*([+-]?)(\d+)/.exec(text);
  if (!m) return null;
  // The low 10 bits straight from the digits: a number read whole loses them beyond 2^53.
  let low = 0;
  for (const digit of m[2]!) low = (low * 10 + Number(digit)) % 1024;
  if (m[1] === '-') low = (1024 - low) % 1024;
  return primaryLanguages[low] ?? null;
}

/** The four tray texts, in the current language. */
export function menuLabels(): { toggle: string; toolbar: string; clear: string; quit: string } {
  return {
    toggle: translate('cmd.app.toggleDraw'),
    toolbar: translate('tray.toolbar'),
    clear: translate('cmd.app.clearAll'),
    quit: translate('tray.quit'),
  };
}

/** What the toolbar's language flows need of the page and the host. */
export interface LanguageHost {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  emitEvent: EmitEvent;
  /** Reloads the page. */
  reload(): void;
  /** Where the settings live; left out: the page's local storage. */
  storage?: SettingsStorage | null;
}

/** The real page and host. */
export function pageHost(): LanguageHost {
  return {
    inShell,
    invokeCommand,
    emitEvent,
    reload: () => location.reload(),
  };
}

/**
 * Toolbar page: switches to `code`, which the caller has already stored. Sets the page's
 * language, tells the overlay, sends the tray texts (in the shell) and reloads the page. A
 * failure of the event or the tray texts ends the switch there, without the reload; nothing
 * is reported.
 */
export async function switchLanguage(code: LanguageCode, h: LanguageHost = pageHost()): Promise<void> {
  setLang(code);
  try {
    await h.emitEvent(eventNames.lang, code);
    if (h.inShell) await h.invokeCommand('set_menu_labels', { labels: menuLabels() });
  } catch {
    return;
  }
  h.reload();
}

/**
 * Toolbar page, at start: while no language is chosen, asks the host for the language the
 * installer recorded, stores it and switches to it when it is not the current one.
 */
export async function checkInstallerLanguage(settings: Settings, h: LanguageHost = pageHost()): Promise<void> {
  if (isSupportedLanguage(settings.lang) || !h.inShell) return;
  let answer: unknown;
  try {
    answer = await h.invokeCommand('installer_language');
  } catch {
    return; // as if nothing was recorded: the check runs again at the next start
  }
  const code = typeof answer === 'string' && answer !== '' ? languageFromLangId(answer) : null;
  if (!code) return;
  settings.lang = code;
  saveSettings(settings, h.storage);
  // Switch only when the choice was kept: the reloaded page would otherwise find no
  // language stored, ask again and reload again, for ever.
  if (loadSettings(h.storage).lang !== code) return;
  if (code !== langCode) await switchLanguage(code, h);
}

/**
 * Overlay page: follows the toolbar's changes of language. `onChange` runs after the page's
 * language has changed (the overlay rebuilds its hint there). Payloads that are not one of
 * the eight codes are ignored.
 */
export function followLanguage(
  onChange?: (code: LanguageCode) => void,
  listen: (name: typeof eventNames.lang, handler: (payload: unknown) => void) => void = listenEvent,
): void {
  const handler = (payload: unknown): void => {
    if (!isSupportedLanguage(payload)) return;
    setLang(payload);
    onChange?.(payload);
  };
  listen(eventNames.lang, handler);
}
