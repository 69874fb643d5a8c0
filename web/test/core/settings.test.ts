import { describe, expect, it, vi } from 'vitest';
import {
  clampMagRadius,
  defaultSettings,
  loadSettings,
  saveSettings,
  settingsKey,
  type Settings,
} from '../../src/bus/settings';
import { MemoryStorage, RefusingStorage } from './memory-storage';

const defaultsText =
  '{"orientation":"vertical","buttonSize":"md","theme":"light","triAngles":true,"shotDir":"","lang":"","magRadius":108}';

const stored = (text: string | null) => new MemoryStorage(text === null ? {} : { [settingsKey]: text });

describe('loadSettings', () => {
  const defaults = { ...defaultSettings };
  it.each<[string, string | null, Record<string, unknown>]>([
    ['nothing stored', null, defaults],
    ['empty text', '', defaults],
    ['empty object', '{}', defaults],
    ['only theme', '{"theme":"dark"}', { ...defaults, theme: 'dark' }],
    ['not JSON', '{theme: dark', defaults],
    ['a number', '42', defaults],
    ['null', 'null', defaults],
    ['true', 'true', defaults],
    ['a string (adds no fields "0", "1", ...)', '"dark"', defaults],
    ['an array (adds no fields "0", "1")', '["dark",{"theme":"dark"}]', defaults],
    [
      'values outside the allowed ones, unchanged',
      '{"magRadius":"1000","theme":"blue","triAngles":0,"lang":"xx"}',
      { ...defaults, magRadius: '1000', theme: 'blue', triAngles: 0, lang: 'xx' },
    ],
    ['fields the defaults lack are kept', '{"extra":{"a":[1]},"constructor":5}', { ...defaults, extra: { a: [1] }, constructor: 5 }],
  ])('%s', (_what, text, expected) => {
    const settings = loadSettings(stored(text));
    expect(settings).toStrictEqual(expected);
    expect(Object.keys(settings).slice(0, 7)).toEqual(Object.keys(defaultSettings));
  });

  it('a "__proto__" key neither sets the prototype nor reaches other objects', () => {
    const settings = loadSettings(stored('{"__proto__":{"theme":"dark","polluted":true},"lang":"de"}'));
    expect(Object.getPrototypeOf(settings)).toBe(Object.prototype);
    expect(settings.lang).toBe('de');
    expect(settings.theme).toBe('light');
    expect((settings as Record<string, unknown>).polluted).toBeUndefined();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(settings)).not.toContain('__proto__');
  });

  it('hands out a fresh record every time', () => {
    const storage = stored('{"extra":{"n":1}}');
    const first = loadSettings(storage);
    first.theme = 'dark';
    (first.extra as { n: number }).n = 2;
    expect(loadSettings(storage)).toStrictEqual({ ...defaultSettings, extra: { n: 1 } });
    expect(defaultSettings.theme).toBe('light');
    expect(Object.isFrozen(defaultSettings)).toBe(true);
  });

  it('falls back to the defaults when storage refuses or is missing', () => {
    expect(loadSettings(new RefusingStorage())).toStrictEqual({ ...defaultSettings });
    expect(loadSettings(null)).toStrictEqual({ ...defaultSettings });
  });

  it('uses the defaults when the page may not touch its local storage at all', () => {
    vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    expect(loadSettings()).toStrictEqual({ ...defaultSettings });
    expect(() => saveSettings(loadSettings())).not.toThrow();
  });
});

describe('saveSettings', () => {
  it('writes the defaults as one compact object, fields in their fixed order', () => {
    const storage = stored(null);
    saveSettings(loadSettings(storage), storage);
    expect(storage.getItem(settingsKey)).toBe(defaultsText);
  });

  it('writes all seven fields after a partial record was stored, keeping extra fields', () => {
    const storage = stored('{"future":[1,2],"theme":"dark","constructor":"x"}');
    const settings = loadSettings(storage);
    settings.magRadius = 200;
    saveSettings(settings, storage);
    expect(storage.getItem(settingsKey)).toBe(
      '{"orientation":"vertical","buttonSize":"md","theme":"dark","triAngles":true,"shotDir":"","lang":"",' +
        '"magRadius":200,"future":[1,2],"constructor":"x"}',
    );
    expect(loadSettings(storage)).toStrictEqual(settings);
  });

  it('puts the seven fields first whatever order the record has', () => {
    const storage = stored(null);
    const settings = { extra: true, ...defaultSettings, lang: 'tr' } as Settings;
    saveSettings(settings, storage);
    expect(storage.getItem(settingsKey)).toBe(defaultsText.replace('"lang":""', '"lang":"tr"').replace(/}$/, ',"extra":true}'));
  });

  it('replaces a text that was not JSON', () => {
    const storage = stored('garbage');
    saveSettings(loadSettings(storage), storage);
    expect(storage.getItem(settingsKey)).toBe(defaultsText);
  });

  it('never fails: refused storage, or a value JSON cannot write, leaves the stored text as it was', () => {
    expect(() => saveSettings(loadSettings(), new RefusingStorage())).not.toThrow();
    const storage = stored(defaultsText);
    const settings = loadSettings(storage);
    settings.extra = 10n;
    expect(() => saveSettings(settings, storage)).not.toThrow();
    expect(storage.getItem(settingsKey)).toBe(defaultsText);
  });
});

describe('clampMagRadius', () => {
  it.each<[unknown, number]>([
    [108, 108],
    [1000, 320],
    [10, 60],
    [-5, 60],
    ['200', 200],
    [' 1e2 ', 100],
    [100.5, 101],
    [100.49, 100],
    [59.5, 60],
    [320.4, 320],
    ['abc', 108],
    ['', 60],
    [null, 60],
    [false, 60],
    [true, 60],
    [undefined, 108],
    [Number.NaN, 108],
    [Number.POSITIVE_INFINITY, 108],
    [Number.NEGATIVE_INFINITY, 108],
    [{}, 108],
    [Symbol('r'), 108],
    [{ valueOf: () => { throw new Error('no'); } }, 108],
  ])('%s gives %i', (value, expected) => {
    expect(clampMagRadius(value)).toBe(expected);
  });
});
