import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { typedEmit, typedInvoke } from '../loose-bus';
import {
  applyLanguageSetting,
  checkInstallerLanguage,
  currentLanguage,
  detectLanguage,
  followLanguage,
  isSupportedLanguage,
  languageFromLangId,
  languages,
  setLang,
  stringTables,
  switchLanguage,
  translate,
  type LanguageCode,
  type LanguageHost,
} from '../../src/bus/i18n';
import { defaultSettings, loadSettings, type Settings } from '../../src/bus/settings';
import { MemoryStorage, RefusingStorage } from './memory-storage';

beforeEach(() => setLang('en'));

describe('translate', () => {
  it('fills the placeholders it is given and leaves the others as they are', () => {
    expect(translate('page.name', { n: 3 })).toBe('Worksheet 3');
    expect(translate('page.name')).toBe('Worksheet {n}');
    expect(translate('ui.pages.badge', { name: 'Plan' })).toBe('Worksheets — Plan ({i}/{n})');
    expect(translate('hint.magnify', { zoom: 2.5 })).toBe('Drag the lens to move it — 2.5x, wheel zooms');
    expect(translate('page.name', { n: undefined })).toBe('Worksheet {n}');
    expect(translate('page.name', { m: 1 })).toBe('Worksheet {n}');
  });

  it('inserts values literally, without scanning them again', () => {
    expect(translate('page.name', { n: '{n}' })).toBe('Worksheet {n}');
    expect(translate('ui.pages.badge', { name: '{i}', i: 2, n: 5 })).toBe('Worksheets — {i} (2/5)');
    for (const value of ['$&', '$1', '$$', "$'", '$`', '$<n>']) {
      expect(translate('ui.saved', { path: value })).toBe(`Saved: ${value}`);
    }
  });

  it('takes no placeholder names from the parameter object\'s prototype', () => {
    const params = Object.create({ n: 'inherited' }) as Record<string, unknown>;
    expect(translate('page.name', params)).toBe('Worksheet {n}');
  });

  it('uses the current language and falls back to English for a missing or empty text', () => {
    setLang('de');
    expect(translate('tray.quit')).toBe('Beenden');
    const table = stringTables.de as Record<string, string>;
    const saved = table['ui.grip'];
    try {
      table['ui.grip'] = '';
      expect(translate('ui.grip')).toBe('Move');
      delete table['ui.grip'];
      expect(translate('ui.grip')).toBe('Move');
    } finally {
      table['ui.grip'] = saved;
    }
    expect(translate('no.such.key')).toBe('no.such.key');
    expect(translate('constructor')).toBe('constructor');
  });
});

describe('the eight tables', () => {
  const english = stringTables.en as Record<string, string>;
  const keys = Object.keys(english).sort();
  const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
  const emDashKeys = keys.filter((k) => english[k].includes('—'));

  it('are listed in the menu order and hold the same keys', () => {
    expect(languages.map((l) => l.code)).toEqual(['en', 'de', 'es', 'fr', 'it', 'pt', 'ru', 'tr']);
    expect(Object.keys(stringTables).sort()).toEqual([...languages.map((l) => l.code)].sort());
    expect(keys).toHaveLength(108);
    expect(emDashKeys).toHaveLength(12);
  });

  it.each(languages.map((l) => l.code))('%s keeps keys, placeholders and symbols', (code) => {
    const table = stringTables[code] as Record<string, string>;
    expect(Object.keys(table).sort()).toEqual(keys);
    for (const key of keys) {
      const text = table[key];
      expect(typeof text === 'string' && text.trim() !== '', key).toBe(true);
      expect(placeholders(text), key).toEqual(placeholders(english[key]));
      expect(text.replace(/\{[A-Za-z0-9_]+\}/g, ''), `${key}: a stray brace`).not.toMatch(/[{}]/);
      expect(text.includes('—'), `${key}: em dash`).toBe(emDashKeys.includes(key));
    }
    expect(table['menu.keys']).toMatch(/^⌨ {2}\S.*…$/);
    expect(table['menu.quit']).toMatch(/^✕ {2}\S/);
    expect(table['menu.update']).toMatch(/^↑ {2}\S/);
    expect(table['keys.reset']).toMatch(/^↺ {2}\S/);
    expect(table['ui.pages.newLabel']).toMatch(/^\+ {2}\S/);
    expect(table['keys.pressing']).toMatch(/…$/);
    expect(table['keys.issue.digit']).toContain('1–9');
    expect(table['hint.tri.cancel']).toMatch(/^ \S/);
  });

  it.each(languages.map((l) => l.code))('%s follows its own punctuation customs', (code) => {
    const table = stringTables[code] as Record<string, string>;
    for (const [key, text] of Object.entries(table)) {
      if (code === 'fr') {
        // A space before the double punctuation marks and inside the guillemets.
        expect(text, key).not.toMatch(/[^ ][:;?!»]|«[^ ]/);
      } else {
        expect(text, key).not.toMatch(/ [:;?!]/);
      }
      expect(text, `${key}: a typewriter apostrophe`).not.toContain("'");
    }
  });
});

describe('setLang and the current language', () => {
  it('changes the table and the root element\'s lang attribute, and refuses unknown codes', () => {
    setLang('ru');
    expect(currentLanguage()).toBe('ru');
    expect(document.documentElement.lang).toBe('ru');
    expect(translate('page.name', { n: 2 })).toBe('Лист 2');
    setLang('xx' as LanguageCode);
    expect(currentLanguage()).toBe('ru');
  });

  it('isSupportedLanguage takes exactly the eight codes', () => {
    for (const code of ['en', 'de', 'es', 'fr', 'it', 'pt', 'ru', 'tr']) expect(isSupportedLanguage(code)).toBe(true);
    for (const value of ['EN', 'en-US', '', 'toString', '__proto__', null, undefined, 7, ['en']]) {
      expect(isSupportedLanguage(value)).toBe(false);
    }
  });
});

describe('detectLanguage', () => {
  it.each<[string, { languages?: readonly string[]; language?: string } | undefined, LanguageCode]>([
    ['pt-BR then en-US', { languages: ['pt-BR', 'en-US'] }, 'pt'],
    ['zh-CN then ja', { languages: ['zh-CN', 'ja'] }, 'en'],
    ['DE-AT', { languages: ['DE-AT'] }, 'de'],
    ['en_US is no code, the next entry is', { languages: ['en_US', 'fr-CA'] }, 'fr'],
    ['a bare code', { languages: ['tr'] }, 'tr'],
    ['an empty list', { languages: [], language: 'de' }, 'en'],
    ['no list: the single language', { language: 'it-IT' }, 'it'],
    ['neither', {}, 'en'],
    ['no navigator', undefined, 'en'],
  ])('%s', (_what, nav, expected) => {
    expect(detectLanguage(nav as Navigator | undefined)).toBe(expected);
  });

  it('reads the engine by default', () => {
    vi.stubGlobal('navigator', { languages: ['es-MX', 'en'] });
    expect(detectLanguage()).toBe('es');
  });
});

describe('applyLanguageSetting', () => {
  afterEach(() => vi.unstubAllGlobals());
  it.each<[string, string, LanguageCode]>([
    ['a stored language', 'it', 'it'],
    ['none stored: the detected one', '', 'ru'],
    ['one that is not of the eight counts as none', 'xx', 'ru'],
  ])('%s', (_what, lang, expected) => {
    vi.stubGlobal('navigator', { languages: ['ru-RU'] });
    applyLanguageSetting({ ...defaultSettings, lang });
    expect(currentLanguage()).toBe(expected);
  });
});

describe('languageFromLangId', () => {
  it.each<[unknown, LanguageCode | null]>([
    ['1033', 'en'],
    ['2057', 'en'],
    ['1031', 'de'],
    ['3082', 'es'],
    ['1036', 'fr'],
    ['1040', 'it'],
    ['1046', 'pt'],
    ['2070', 'pt'],
    ['1049', 'ru'],
    ['1055', 'tr'],
    ['1041', null],
    [' 1031', 'de'],
    ['\n\t1031\n', 'de'],
    ['+1031', 'de'],
    ['1033abc', 'en'],
    ['1031\n1033', 'de'],
    ['0x409', null],
    ['9', 'en'],
    ['', null],
    ['abc', null],
    ['-', null],
    ['-1033', null],
    [String(1031 + 2 ** 32), 'de'],
    ['10000000000000000009', 'en'],
    ['-18446744073709550585', 'de'],
    ['9'.repeat(400), null],
    [1031, null],
    [null, null],
  ])('%j gives %s', (text, expected) => {
    expect(languageFromLangId(text)).toBe(expected);
  });
});

/** A host that answers installer_language with `answer` (or fails) and records everything. */
function fakeHost(options: { answer?: unknown; fail?: string; emitFails?: boolean; inShell?: boolean; storage?: LanguageHost['storage'] }) {
  const calls: Array<[string, unknown]> = [];
  const events: Array<[string, unknown]> = [];
  let reloads = 0;
  const host: LanguageHost = {
    inShell: options.inShell ?? true,
    invokeCommand: typedInvoke(async (command, args) => {
      calls.push([command, args]);
      if (command === 'installer_language') {
        if (options.fail) throw options.fail;
        return options.answer;
      }
      return null;
    }),
    emitEvent: typedEmit(async (name, payload) => {
      if (options.emitFails) throw 'event refused';
      events.push([name, payload]);
    }),
    reload: () => void reloads++,
    storage: 'storage' in options ? options.storage : new MemoryStorage(),
  };
  return { host, calls, events, reloads: () => reloads };
}

const freshSettings = (lang = ''): Settings => ({ ...defaultSettings, lang });

describe('checkInstallerLanguage', () => {
  it('stores a recorded language and switches to it: the overlay, the tray, then a reload', async () => {
    const f = fakeHost({ answer: '1031' });
    const settings = freshSettings();
    await checkInstallerLanguage(settings, f.host);
    expect(settings.lang).toBe('de');
    expect(loadSettings(f.host.storage).lang).toBe('de');
    expect(currentLanguage()).toBe('de');
    expect(f.events).toEqual([['vellorin://lang', 'de']]);
    expect(f.calls).toEqual([
      ['installer_language', undefined],
      ['set_menu_labels', { labels: { toggle: 'Zeichenmodus umschalten', toolbar: 'Werkzeugleiste ein-/ausblenden', clear: 'Alle Zeichnungen löschen', quit: 'Beenden' } }],
    ]);
    expect(f.reloads()).toBe(1);
  });

  it('stores the language but neither switches nor reloads when it is the current one', async () => {
    setLang('pt');
    const f = fakeHost({ answer: '2070' });
    await checkInstallerLanguage(freshSettings(), f.host);
    expect(loadSettings(f.host.storage).lang).toBe('pt');
    expect(f.events).toEqual([]);
    expect(f.calls.map(([c]) => c)).toEqual(['installer_language']);
    expect(f.reloads()).toBe(0);
  });

  it.each<[string, Parameters<typeof fakeHost>[0]]>([
    ['a number', { answer: 1031 }],
    ['null', { answer: null }],
    ['no answer', { answer: undefined }],
    ['an empty text', { answer: '' }],
    ['no digits', { answer: 'de' }],
    ['another language', { answer: '1041' }],
    ['a failing command', { fail: 'command installer_language not found' }],
  ])('stores nothing for %s', async (_what, options) => {
    const storage = new MemoryStorage();
    const f = fakeHost({ ...options, storage });
    const settings = freshSettings();
    await checkInstallerLanguage(settings, f.host);
    expect(settings.lang).toBe('');
    expect(storage.writes).toBe(0);
    expect(f.events).toEqual([]);
    expect(f.reloads()).toBe(0);
  });

  it.each<[string, Settings, boolean]>([
    ['a language is stored', freshSettings('fr'), true],
    ['outside the shell', freshSettings(), false],
  ])('asks nothing when %s', async (_what, settings, inShell) => {
    const f = fakeHost({ answer: '1031', inShell });
    await checkInstallerLanguage(settings, f.host);
    expect(f.calls).toEqual([]);
    expect(f.reloads()).toBe(0);
  });

  it('treats a stored value that is not one of the eight as no choice', async () => {
    const f = fakeHost({ answer: '1049' });
    const settings = freshSettings('xx');
    await checkInstallerLanguage(settings, f.host);
    expect(settings.lang).toBe('ru');
    expect(f.reloads()).toBe(1);
  });

  it.each<[string, LanguageHost['storage']]>([
    ['refuses', new RefusingStorage()],
    ['is missing', null],
  ])('does not switch when storage %s: the reloaded page would ask again for ever', async (_what, storage) => {
    const f = fakeHost({ answer: '1031', storage });
    await checkInstallerLanguage(freshSettings(), f.host);
    expect(currentLanguage()).toBe('en');
    expect(f.events).toEqual([]);
    expect(f.reloads()).toBe(0);
  });
});

describe('switchLanguage', () => {
  it('in the preview tells the other page and reloads, sending no tray texts', async () => {
    const f = fakeHost({ inShell: false });
    await switchLanguage('tr', f.host);
    expect(currentLanguage()).toBe('tr');
    expect(document.documentElement.lang).toBe('tr');
    expect(f.events).toEqual([['vellorin://lang', 'tr']]);
    expect(f.calls).toEqual([]);
    expect(f.reloads()).toBe(1);
  });

  it('stops without a reload when the event or the tray texts fail', async () => {
    const refused = fakeHost({ emitFails: true });
    await expect(switchLanguage('es', refused.host)).resolves.toBeUndefined();
    expect(currentLanguage()).toBe('es');
    expect(refused.calls).toEqual([]);
    expect(refused.reloads()).toBe(0);

    const f = fakeHost({});
    f.host.invokeCommand = async () => {
      throw 'poisoned lock: another task failed inside';
    };
    await switchLanguage('fr', f.host);
    expect(f.events).toEqual([['vellorin://lang', 'fr']]);
    expect(f.reloads()).toBe(0);
  });
});

describe('followLanguage', () => {
  it('sets the language of each supported payload, then calls back; ignores the rest', () => {
    let handler: ((payload: unknown) => void) | undefined;
    const changed: string[] = [];
    followLanguage(
      (code) => changed.push(`${code}:${translate('tray.quit')}`),
      (name, h) => {
        expect(name).toBe('vellorin://lang');
        handler = h;
      },
    );
    handler!('it');
    handler!('xx');
    handler!(null);
    handler!({ code: 'de' });
    expect(currentLanguage()).toBe('it');
    expect(changed).toEqual(['it:Esci']);
  });
});
