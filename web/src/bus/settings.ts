// The user's interface choices, kept from one run to the next as one compact JSON text in
// the page's local storage. Only the toolbar page writes it; both pages read it.

import { magRadiusMax, magRadiusMin } from './constants';

export type Orientation = 'vertical' | 'horizontal';
export type ButtonSize = 'sm' | 'md' | 'lg';
export type Theme = 'light' | 'dark';

/**
 * The settings record. A loaded record is not checked: a stored value of another type or
 * outside the listed ones is handed out as it was stored, so readers that depend on a value
 * cope with others (applyTheme, applyLanguageSetting, clampMagRadius). Fields that an older
 * or newer version stored besides these are kept and written back.
 */
export interface Settings {
  orientation: Orientation;
  buttonSize: ButtonSize;
  theme: Theme;
  triAngles: boolean;
  /** Folder of the last saved screenshot; empty until there is one. */
  shotDir: string;
  /** Chosen interface language; empty while none was chosen. */
  lang: string;
  /** Lens radius; always pass it through clampMagRadius before use. */
  magRadius: number;
  [other: string]: unknown;
}

/** The part of the Web Storage interface that the settings use. */
export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

export const settingsKey = 'vellorin:settings';

const defaultMagRadius = 108;

export const defaultSettings: Readonly<Settings> = Object.freeze({
  orientation: 'vertical',
  buttonSize: 'md',
  theme: 'light',
  triAngles: true,
  shotDir: '',
  lang: '',
  magRadius: defaultMagRadius,
});

const fieldOrder = Object.keys(defaultSettings);

/** The page's local storage, or null where the page may not use it. */
export function pageStorage(): SettingsStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // storage disabled: reading the property itself throws
  }
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/**
 * A new record: the stored record merged over the defaults. Never fails; whatever is stored
 * (nothing, not JSON, a JSON value that is not an object) gives at least the defaults.
 */
export function loadSettings(storage: SettingsStorage | null = pageStorage()): Settings {
  const settings: Settings = { ...defaultSettings };
  try {
    const text = storage?.getItem(settingsKey);
    if (!text) return settings;
    const stored: unknown = JSON.parse(text);
    // Only an object adds fields: a stored string or array would otherwise spread its
    // characters or elements into the record as fields "0", "1", ...
    if (!isPlainRecord(stored)) return settings;
    for (const [name, value] of Object.entries(stored)) {
      // JSON.parse makes "__proto__" an ordinary key; assigning it would replace the
      // record's prototype instead of adding a field.
      if (name === '__proto__') continue;
      settings[name] = value;
    }
  } catch {
    return { ...defaultSettings };
  }
  return settings;
}

/** Stores the whole record, its seven fields first and in their fixed order. Never fails. */
export function saveSettings(settings: Settings, storage: SettingsStorage | null = pageStorage()): void {
  try {
    // No prototype: a carried-along field named like an Object method ("constructor")
    // is written like any other.
    const ordered: Record<string, unknown> = Object.create(null);
    for (const name of fieldOrder) ordered[name] = settings[name];
    for (const [name, value] of Object.entries(settings)) {
      if (name !== '__proto__' && !fieldOrder.includes(name)) ordered[name] = value;
    }
    storage?.setItem(settingsKey, JSON.stringify(ordered));
  } catch {
    // Storage full or not available, or a value JSON cannot write: the page keeps its
    // record in memory and the next save tries again.
  }
}

/** The lens radius to use for any value: a whole number from 60 to 320, 108 for no number. */
export function clampMagRadius(value: unknown): number {
  let n: number;
  try {
    n = Number(value);
  } catch {
    n = NaN; // a symbol, or an object whose conversion throws
  }
  if (!Number.isFinite(n)) return defaultMagRadius;
  return Math.min(magRadiusMax, Math.max(magRadiusMin, Math.round(n)));
}
