import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import {
  altGraphHeld,
  bindingDisplay,
  bindingsKey,
  chordFromEvent,
  commandLabel,
  commands,
  displayAccel,
  droppedBindingText,
  effectiveBinding,
  findCommand,
  forgetModifierKeys,
  formatAccel,
  globalBindings,
  isModifierPress,
  keyLabel,
  loadKeyboardLayout,
  loadOverrides,
  matchKeyEvent,
  modifierOrder,
  noteModifierKey,
  parseAccel,
  saveOverrides,
  setKeyboardLayout,
  toolAccelLabel,
  validateBinding,
  type BindingOverrides,
  type KeyChord,
  type KeyInput,
} from '../../src/bus/commands';
import { setLang } from '../../src/bus/i18n';
import { MemoryStorage, RefusingStorage } from '../core/memory-storage';

afterEach(() => {
  setKeyboardLayout(null);
  setLang('en');
});

const cmd = (id: string) => {
  const spec = findCommand(id);
  if (!spec) throw new Error(`no command ${id}`);
  return spec;
};

describe('the registry', () => {
  it('lists the twenty commands in order with their defaults, scopes and English names', () => {
    expect(
      commands.map((c) => [
        c.id, c.group, c.scope, c.default, commandLabel(c), c.tool ?? null, c.kind ?? null, c.alias ?? null,
      ]),
    ).toEqual([
      ['tool.pen', 'tool', 'local', 'ctrl+shift+KeyP', 'Pen', 'pen', null, null],
      ['tool.highlighter', 'tool', 'local', 'ctrl+shift+KeyH', 'Highlighter', 'highlighter', null, null],
      ['tool.text', 'tool', 'local', 'ctrl+shift+KeyT', 'Text', 'text', null, null],
      ['tool.eraser', 'tool', 'local', 'ctrl+shift+KeyE', 'Eraser', 'eraser', null, null],
      ['tool.line', 'tool', 'local', 'ctrl+shift+KeyL', 'Line', 'line', null, null],
      ['tool.arrow', 'tool', 'local', 'ctrl+shift+KeyA', 'Arrow', 'arrow', null, null],
      ['tool.rect', 'tool', 'local', 'ctrl+shift+KeyR', 'Rectangle', 'rect', null, null],
      ['tool.ellipse', 'tool', 'local', 'ctrl+shift+KeyO', 'Ellipse', 'ellipse', null, null],
      ['tool.triangle', 'tool', 'local', 'ctrl+shift+KeyG', 'Triangle', 'triangle', null, null],
      ['tool.axis', 'tool', 'local', 'ctrl+shift+KeyU', 'Cardinal axis', 'axis', null, null],
      ['page.add', 'page', 'local', 'ctrl+shift+KeyN', 'New worksheet', null, null, null],
      ['page.next', 'page', 'local', 'ctrl+shift+PageDown', 'Next worksheet', null, null, null],
      ['page.prev', 'page', 'local', 'ctrl+shift+PageUp', 'Previous worksheet', null, null, null],
      ['page.goto', 'page', 'local', 'ctrl+shift', 'Jump to worksheet', null, 'prefix', null],
      ['app.screenshot', 'app', 'local', 'ctrl+shift+KeyS', 'Take screenshot', null, null, null],
      ['app.magnify', 'app', 'local', 'ctrl+shift+KeyB', 'Magnifier', null, null, null],
      ['app.undo', 'app', 'local', 'ctrl+KeyZ', 'Undo', null, null, null],
      ['app.redo', 'app', 'local', 'ctrl+KeyY', 'Redo', null, null, 'ctrl+shift+KeyZ'],
      ['app.toggleDraw', 'app', 'global', 'ctrl+shift+KeyD', 'Toggle drawing mode', null, null, null],
      ['app.clearAll', 'app', 'global', 'ctrl+shift+KeyX', 'Clear all drawings', null, null, null],
    ]);
    expect(Object.isFrozen(commands) && commands.every(Object.isFrozen)).toBe(true);
    expect(findCommand('tool.nothing')).toBeUndefined();
    expect(findCommand('constructor')).toBeUndefined();
  });
});

describe('accelerator strings', () => {
  // Written once for the host's reader and the pages' one: each string carries both verdicts.
  interface FixtureCase {
    accel: string;
    page: KeyChord | null;
    note?: string;
  }
  const fixture = JSON.parse(
    readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/fixtures/accelerators.json'), 'utf8'),
  ) as { cases: FixtureCase[] };

  it.each(fixture.cases.map((c) => [c.accel, c] as const))('parseAccel(%j) as the shared fixture says', (_accel, c) => {
    const chord = parseAccel(c.accel);
    expect(chord).toEqual(c.page);
    // What was read is written canonically and reads back the same.
    if (chord) expect(parseAccel(formatAccel(chord))).toEqual(chord);
  });

  it('writes every subset of modifiers in canonical order and reads it back, in any order', () => {
    for (let mask = 0; mask < 16; mask++) {
      const held = modifierOrder.filter((_, i) => mask & (1 << i));
      for (const code of ['KeyD', 'F5', 'Digit3', '']) {
        const chord: KeyChord = {
          ctrl: held.includes('ctrl'),
          alt: held.includes('alt'),
          shift: held.includes('shift'),
          meta: held.includes('meta'),
          code,
        };
        const text = formatAccel(chord);
        expect(text).toBe([...held, ...(code ? [code] : [])].join('+'));
        expect(parseAccel(text)).toEqual(chord);
        const shuffled = [...(code ? [code] : []), ...[...held].reverse().map((m) => m.toUpperCase())].join(' + ');
        expect(parseAccel(shuffled)).toEqual(chord);
      }
    }
  });
});

describe('labels', () => {
  it.each([
    ['', ''],
    ['KeyD', 'D'],
    ['Digit5', '5'],
    ['Numpad5', 'Num5'],
    ['NumpadAdd', 'NumAdd'],
    ['PageDown', 'PgDn'],
    ['ArrowLeft', '←'],
    ['Backquote', '`'],
    ['Backslash', '\\'],
    ['Space', 'Space'],
    ['F5', 'F5'],
    ['Escape', 'Escape'],
    ['keyd', 'keyd'],
  ])('keyLabel(%j) without a layout map is %j', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });

  it('takes short layout texts in upper case, after the fixed table', () => {
    const layout = new Map([
      ['KeyY', 'z'],
      ['KeyQ', 'ß'],
      ['Semicolon', 'ö'],
      ['Digit2', 'é'],
      ['KeyW', 'ab'],
      ['KeyE', 'abc'],
      ['KeyR', ''],
    ]);
    setKeyboardLayout(layout);
    expect(['KeyY', 'KeyQ', 'Semicolon', 'Digit2', 'KeyW', 'KeyE', 'KeyR', 'KeyT'].map(keyLabel)).toEqual([
      'Z', 'SS', ';', 'É', 'AB', 'E', 'R', 'T',
    ]);
    expect(displayAccel('ctrl+KeyY')).toBe('Ctrl+Z');
  });

  it('loadKeyboardLayout keeps the engine map, and settles without one or on a failure', async () => {
    await loadKeyboardLayout(undefined);
    await loadKeyboardLayout({});
    await loadKeyboardLayout({ getLayoutMap: () => Promise.reject(new Error('denied')) });
    expect(keyLabel('KeyY')).toBe('Y');
    await loadKeyboardLayout({ getLayoutMap: () => Promise.resolve(new Map([['KeyY', 'z']])) });
    expect(keyLabel('KeyY')).toBe('Z');
  });

  it('shows the space key in the page language', () => {
    setLang('de');
    expect(displayAccel('ctrl+Space')).toBe('Ctrl+Leertaste');
  });

  it.each([
    ['ctrl+shift+KeyD', 'Ctrl+Shift+D'],
    ['meta+alt+Digit1', 'Alt+Win+1'],
    ['shift+ctrl+KeyP', 'Ctrl+Shift+P'],
    ['ctrl+shift', 'Ctrl+Shift'],
    ['ctrl+shift+PageUp', 'Ctrl+Shift+PgUp'],
    ['', ''],
    ['ctrl+KeyA+KeyB', ''],
  ])('displayAccel(%j) is %j', (accel, text) => {
    expect(displayAccel(accel)).toBe(text);
  });

  it('shows the editor row and tool titles from the binding in force', () => {
    const overrides: BindingOverrides = { 'tool.pen': '', 'page.goto': 'ctrl+alt', 'tool.line': 'F7' };
    expect(bindingDisplay(cmd('tool.pen'), overrides)).toBe('—');
    expect(bindingDisplay(cmd('page.goto'), {})).toBe('Ctrl+Shift+1…9');
    expect(bindingDisplay(cmd('page.goto'), overrides)).toBe('Ctrl+Alt+1…9');
    expect(bindingDisplay(cmd('app.redo'), {})).toBe('Ctrl+Y');
    expect(toolAccelLabel('pen', {})).toBe('Ctrl+Shift+P');
    expect(toolAccelLabel('pen', overrides)).toBe('');
    expect(toolAccelLabel('line', overrides)).toBe('F7');
    expect(toolAccelLabel('lens', {})).toBe('');
  });
});

describe('stored overrides', () => {
  const load = (text: string | null) => loadOverrides(new MemoryStorage(text === null ? {} : { [bindingsKey]: text }));

  it.each<[string, string | null, BindingOverrides]>([
    ['nothing stored', null, {}],
    ['the empty text', '', {}],
    ['not JSON', '{tool.pen: F5', {}],
    ['null', 'null', {}],
    ['a number', '7', {}],
    ['a string', '"ctrl+KeyP"', {}],
    ['an array', '["ctrl+KeyP"]', {}],
    ['an array of pairs', '[["tool.pen","F5"]]', {}],
    ['own entries of registry ids', '{"tool.pen":"F5","app.clearAll":""}', { 'tool.pen': 'F5', 'app.clearAll': '' }],
    [
      'foreign ids and non-string values dropped',
      '{"tool.lens":"F1","app.undo":5,"app.redo":null,"page.add":{"a":1},"toString":"F2","tool.rect":"shift+ctrl+KeyP"}',
      { 'tool.rect': 'shift+ctrl+KeyP' },
    ],
  ])('%s', (_what, text, expected) => {
    const overrides = load(text);
    expect(overrides).toStrictEqual(expected);
  });

  // What the editor would never store, written by hand, by another version or by damage: each
  // record is dropped for its command alone (which keeps its default) and reported once.
  it.each<[string, string, string, string]>([
    ['a plain key for a system-wide command', 'app.clearAll', 'KeyB', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['Space', 'app.toggleDraw', 'Space', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['Enter', 'app.toggleDraw', 'Enter', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['Escape', 'app.clearAll', 'Escape', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['Shift and a key', 'app.toggleDraw', 'shift+KeyA', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['Shift and a key, spelt otherwise', 'app.clearAll', ' SHIFT + keyx ', 'a system-wide shortcut must include Ctrl, Alt or Win'],
    ['a modifier key alone', 'app.clearAll', 'ShiftLeft', 'a modifier key alone is no shortcut'],
    ['a modifier key with Ctrl', 'tool.pen', 'ctrl+ControlLeft', 'a modifier key alone is no shortcut'],
    ['a modifier by its key name', 'app.undo', 'Control', 'a modifier key alone is no shortcut'],
    ['modifiers alone', 'tool.pen', 'ctrl+shift', 'modifiers alone are no shortcut'],
    ['Shift alone', 'app.redo', 'shift', 'modifiers alone are no shortcut'],
    ['AltGr with a key', 'app.toggleDraw', 'altgr+KeyQ', 'AltGr cannot be part of a shortcut'],
    ['AltGr alone', 'tool.text', 'AltGraph', 'AltGr cannot be part of a shortcut'],
    ['two keys', 'tool.line', 'ctrl+KeyA+KeyB', 'it cannot be read'],
    ['no key code', 'tool.rect', 'any text', 'it cannot be read'],
    ['signs', 'app.clearAll', 'ctrl+%%', 'it cannot be read'],
    ['a letter of another script', 'tool.pen', 'ctrl+\u00fc', 'it cannot be read'],
    ['a key on the worksheet jump', 'page.goto', 'ctrl+shift+Digit3', 'the worksheet jump holds modifiers only'],
    ['Shift alone on the worksheet jump', 'page.goto', 'shift', 'it must include Ctrl, Alt or Win'],
  ])('drops %s', (_what, id, accel, reason) => {
    const dropped: Array<[string, string, string]> = [];
    const overrides = loadOverrides(
      new MemoryStorage({ [bindingsKey]: JSON.stringify({ [id]: accel, 'tool.eraser': 'F6' }) }),
      (d) => dropped.push([d.spec.id, d.accel, d.reason]),
    );
    expect(overrides).toStrictEqual({ 'tool.eraser': 'F6' });
    expect(dropped).toEqual([[id, accel, reason]]);
    expect(effectiveBinding(cmd(id), overrides)).toBe(cmd(id).default);
  });

  it.each<[string, string, string]>([
    ['a system-wide command with Alt', 'app.toggleDraw', 'alt+shift+KeyD'],
    ['a system-wide command with Win', 'app.clearAll', 'meta+F9'],
    ['a system-wide command left unbound', 'app.clearAll', ''],
    ['a plain key for a local command', 'tool.pen', 'KeyB'],
    ['a function key for a local command', 'app.undo', 'F5'],
    ['Shift and a key for a local command', 'tool.rect', 'shift+KeyA'],
    ['modifiers in another order', 'tool.line', 'shift+ctrl+KeyP'],
    ['the worksheet jump with Alt', 'page.goto', 'alt'],
  ])('keeps %s', (_what, id, accel) => {
    const dropped: unknown[] = [];
    const overrides = loadOverrides(new MemoryStorage({ [bindingsKey]: JSON.stringify({ [id]: accel }) }), (d) =>
      dropped.push(d),
    );
    expect(overrides).toStrictEqual({ [id]: accel });
    expect(dropped).toEqual([]);
  });

  it('reports a dropped record on one line with its command and the default in force', () => {
    const lines: string[] = [];
    const stored = { 'app.clearAll': 'KeyB', 'app.toggleDraw': 'x'.repeat(100) + '\n', 'tool.pen': 'KeyB' };
    const overrides = loadOverrides(new MemoryStorage({ [bindingsKey]: JSON.stringify(stored) }), (d) =>
      lines.push(droppedBindingText(d)),
    );
    expect(overrides).toStrictEqual({ 'tool.pen': 'KeyB' });
    expect(lines).toEqual([
      `the stored shortcut "${'x'.repeat(64)}…" of app.toggleDraw is not used (a system-wide shortcut must include Ctrl, Alt or Win); its default ctrl+shift+KeyD is used`,
      'the stored shortcut "KeyB" of app.clearAll is not used (a system-wide shortcut must include Ctrl, Alt or Win); its default ctrl+shift+KeyX is used',
    ]);
    expect(globalBindings(overrides)).toEqual([
      { id: 'app.toggleDraw', accel: 'ctrl+shift+KeyD', label: 'Ctrl+Shift+D' },
      { id: 'app.clearAll', accel: 'ctrl+shift+KeyX', label: 'Ctrl+Shift+X' },
    ]);
    // Without a reporter the records are dropped all the same.
    expect(loadOverrides(new MemoryStorage({ [bindingsKey]: JSON.stringify(stored) }))).toStrictEqual({ 'tool.pen': 'KeyB' });
  });

  it('a "__proto__" entry reaches no prototype', () => {
    const overrides = load('{"__proto__":{"tool.pen":"F5"},"tool.eraser":"F6"}');
    expect(overrides).toStrictEqual({ 'tool.eraser': 'F6' });
    expect(Object.getPrototypeOf(overrides)).toBe(Object.prototype);
    expect(effectiveBinding(cmd('tool.pen'), overrides)).toBe('ctrl+shift+KeyP');
    expect(({} as Record<string, unknown>)['tool.pen']).toBeUndefined();
  });

  it('survives storage that refuses, and round-trips through one that works', () => {
    expect(loadOverrides(new RefusingStorage())).toStrictEqual({});
    expect(() => saveOverrides({ 'tool.pen': 'F5' }, new RefusingStorage())).not.toThrow();
    expect(() => saveOverrides({ 'tool.pen': 'F5' }, null)).not.toThrow();
    const storage = new MemoryStorage();
    saveOverrides({ 'tool.pen': 'F5', 'app.clearAll': '' }, storage);
    expect(storage.items.get(bindingsKey)).toBe('{"tool.pen":"F5","app.clearAll":""}');
    expect(loadOverrides(storage)).toStrictEqual({ 'tool.pen': 'F5', 'app.clearAll': '' });
  });

  it('effectiveBinding takes only own string entries of what the bus delivered', () => {
    const pen = cmd('tool.pen');
    const inherited: unknown = Object.create({ 'tool.pen': 'F5' });
    for (const delivered of [null, undefined, 'F5', 42, ['F5'], { 'tool.pen': 5 }, inherited]) {
      expect(effectiveBinding(pen, delivered as BindingOverrides)).toBe('ctrl+shift+KeyP');
    }
    expect(effectiveBinding(pen, { 'tool.pen': '' })).toBe('');
  });
});

describe('validateBinding', () => {
  it.each<[string, string, BindingOverrides, string | null]>([
    ['app.clearAll', 'ctrl+KeyA+KeyB', {}, null], // unreadable: nothing to refuse
    // the prefix command: a primary modifier, nothing else is checked
    ['page.goto', 'ctrl+alt', {}, null],
    ['page.goto', 'shift', {}, 'needs-mod'],
    ['page.goto', 'ctrl+KeyP', {}, null],
    // global commands need Ctrl, Alt or Win; reserved combinations are theirs to take
    ['app.clearAll', 'shift+KeyA', {}, 'needs-mod'],
    ['app.clearAll', 'F5', {}, 'needs-mod'],
    ['app.clearAll', 'ctrl+KeyP', {}, null],
    ['app.toggleDraw', 'meta+KeyD', {}, null],
    // local commands: bare keys are fine, reserved ones are not
    ['tool.pen', 'shift+KeyA', {}, null],
    ['tool.pen', 'F5', {}, null],
    ['tool.pen', 'ctrl+KeyP', {}, 'reserved'],
    ['tool.pen', 'ctrl+shift+KeyI', {}, 'reserved'],
    ['tool.pen', 'shift+ctrl+KeyI', {}, null], // compared as text
    // digits under the prefix's modifiers
    ['tool.pen', 'ctrl+shift+Digit3', {}, 'conflict:page.goto'],
    ['tool.pen', 'ctrl+shift+Digit0', {}, null],
    ['tool.pen', 'ctrl+alt+shift+Digit3', {}, null],
    ['tool.pen', 'ctrl+shift+Digit3', { 'page.goto': '' }, null],
    ['tool.pen', 'alt+Digit3', { 'page.goto': 'alt' }, 'conflict:page.goto'],
    // the first other command holding the text
    ['tool.pen', 'ctrl+shift+KeyD', {}, 'conflict:app.toggleDraw'],
    ['tool.pen', 'ctrl+shift+KeyP', {}, null], // its own binding
    ['tool.pen', 'ctrl+shift+KeyH', { 'tool.highlighter': '' }, null],
    // no binding is held by an unbound command, so leaving two unbound is no conflict
    ['tool.pen', '', { 'tool.line': '' }, null],
    ['app.undo', '', { 'tool.axis': '', 'app.redo': '' }, null],
    ['tool.pen', 'F9', { 'app.undo': 'F9', 'tool.axis': 'F9' }, 'conflict:tool.axis'],
    ['app.undo', 'ctrl+shift+KeyZ', {}, null], // the redo alias takes no part
    // rule order: reserved before conflict, needs-mod before conflict
    ['tool.pen', 'ctrl+KeyF', { 'tool.line': 'ctrl+KeyF' }, 'reserved'],
    ['app.clearAll', 'F4', { 'tool.line': 'F4' }, 'needs-mod'],
    ['app.clearAll', 'ctrl+shift+Digit2', {}, 'conflict:page.goto'],
  ])('%s ← %j %j gives %s', (id, accel, overrides, expected) => {
    const issue = validateBinding(accel, cmd(id), overrides);
    const verdict = issue === null ? null : issue.kind === 'conflict' ? `conflict:${issue.other.id}` : issue.kind;
    expect(verdict).toBe(expected);
  });
});

describe('matchKeyEvent', () => {
  const press = (accel: string, key = 'x'): KeyInput => {
    const c = parseAccel(accel) as KeyChord;
    return { key, code: c.code, ctrlKey: c.ctrl, altKey: c.alt, shiftKey: c.shift, metaKey: c.meta };
  };
  const match = (accel: string, overrides: BindingOverrides = {}, key?: string) => {
    const m = matchKeyEvent(press(accel, key), overrides);
    return m === null ? null : m.index !== undefined ? `${m.command.id}:${m.index}` : m.command.id;
  };

  it.each<[string, BindingOverrides, string | null]>([
    ['ctrl+shift+KeyP', {}, 'tool.pen'],
    ['ctrl+shift+KeyU', {}, 'tool.axis'],
    ['ctrl+shift+PageDown', {}, 'page.next'],
    ['ctrl+KeyZ', {}, 'app.undo'],
    ['ctrl+KeyY', {}, 'app.redo'],
    ['ctrl+shift+KeyZ', {}, 'app.redo'],
    ['ctrl+shift+KeyZ', { 'app.redo': '' }, 'app.redo'],
    ['ctrl+shift+KeyZ', { 'app.redo': 'F8' }, 'app.redo'],
    ['ctrl+shift+KeyZ', { 'tool.pen': 'ctrl+shift+KeyZ' }, 'tool.pen'],
    ['ctrl+shift+KeyD', {}, null],
    ['ctrl+shift+KeyX', {}, null],
    ['ctrl+shift+KeyP', { 'tool.pen': '' }, null],
    ['F5', { 'tool.pen': 'F5' }, 'tool.pen'],
    ['ctrl+shift+KeyP', { 'tool.pen': 'shift+ctrl+KeyP' }, null], // stored out of order
    ['ctrl+shift+Digit3', {}, 'page.goto:3'],
    ['ctrl+shift+Digit9', {}, 'page.goto:9'],
    ['ctrl+shift+Digit0', {}, null],
    ['ctrl+alt+shift+Digit3', {}, null],
    ['ctrl+shift+Numpad3', {}, null],
    ['ctrl+shift+Digit3', { 'tool.pen': 'ctrl+shift+Digit3' }, 'tool.pen'],
    ['alt+Digit2', { 'page.goto': 'alt' }, 'page.goto:2'],
    ['ctrl+shift+Digit2', { 'page.goto': '' }, null],
    ['ctrl+shift+Digit2', { 'page.goto': 'ctrl+KeyA+KeyB' }, null],
    ['ctrl+KeyQ', {}, null],
  ])('%s with %j matches %s', (accel, overrides, expected) => {
    expect(match(accel, overrides)).toBe(expected);
  });

  it('ignores a modifier pressed alone, also when something is bound to its text', () => {
    const overrides = { 'tool.pen': 'shift+ShiftLeft', 'tool.line': 'shift' };
    expect(match('shift+ShiftLeft', overrides, 'Shift')).toBeNull();
    const shiftAlone = { key: 'Shift', code: '', ctrlKey: false, altKey: false, shiftKey: true, metaKey: false };
    expect(matchKeyEvent(shiftAlone, overrides)).toBeNull();
    for (const key of ['Control', 'Alt', 'Meta', 'AltGraph']) expect(match('ctrl+shift+KeyP', {}, key)).toBeNull();
  });
});

describe('the logo key and AltGr as the engine reports them', () => {
  // The engine the program runs in names the logo key "Super" (code OSLeft or OSRight) and sets
  // no metaKey while it is held; AltGr comes as "AltGraph" with no modifier state either.
  const key = (type: string, k: string, code: string) => ({ type, key: k, code });
  const plain = (code: string, extra: Partial<KeyInput> = {}): KeyInput => ({
    key: 'k',
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...extra,
  });
  afterEach(forgetModifierKeys);

  it('takes every modifier key for a modifier, by its name or by its physical key', () => {
    for (const [k, code] of [
      ['Super', 'OSLeft'],
      ['Super', 'OSRight'],
      ['Meta', 'MetaLeft'],
      ['OS', 'OSLeft'],
      ['AltGraph', 'Unidentified'],
      ['AltGraph', 'AltRight'],
      ['Control', 'ControlRight'],
      ['Unidentified', 'ShiftLeft'],
    ]) {
      expect(isModifierPress({ key: k, code }), `${k} ${code}`).toBe(true);
    }
    expect(isModifierPress({ key: 'k', code: 'KeyK' })).toBe(false);
    expect(isModifierPress({ key: 'F5', code: 'F5' })).toBe(false);
  });

  it('counts the logo key as meta while it is held, until its release or the loss of the focus', () => {
    expect(chordFromEvent(plain('KeyK', { altKey: true })).meta).toBe(false);
    noteModifierKey(key('keydown', 'Super', 'OSLeft'));
    expect(formatAccel(chordFromEvent(plain('KeyK', { altKey: true })))).toBe('alt+meta+KeyK');
    noteModifierKey(key('keydown', 'Super', 'OSRight'));
    noteModifierKey(key('keyup', 'Super', 'OSLeft'));
    expect(chordFromEvent(plain('KeyK')).meta).toBe(true); // the right one is still down
    noteModifierKey(key('keyup', 'Super', 'OSRight'));
    expect(chordFromEvent(plain('KeyK')).meta).toBe(false);
    noteModifierKey(key('keydown', 'Super', 'OSLeft'));
    forgetModifierKeys();
    expect(chordFromEvent(plain('KeyK')).meta).toBe(false);
    // An engine that sets metaKey itself needs no tracking.
    expect(chordFromEvent(plain('KeyK', { metaKey: true })).meta).toBe(true);
  });

  it('matches a stored logo binding when the engine says nothing of the logo key', () => {
    const overrides = { 'tool.pen': 'meta+KeyP' };
    expect(matchKeyEvent(plain('KeyP', { key: 'p' }), overrides)).toBeNull();
    noteModifierKey(key('keydown', 'Super', 'OSLeft'));
    expect(matchKeyEvent(plain('KeyP', { key: 'p' }), overrides)?.command.id).toBe('tool.pen');
    expect(matchKeyEvent({ ...plain('OSLeft'), key: 'Super' }, { 'tool.pen': 'meta+OSLeft' })).toBeNull();
  });

  it('tells AltGr held, and a press with it matches no binding', () => {
    const at = plain('KeyQ', { key: '@' });
    const overrides = { 'tool.pen': 'KeyQ' };
    expect(altGraphHeld(at)).toBe(false);
    expect(matchKeyEvent(at, overrides)?.command.id).toBe('tool.pen');
    noteModifierKey(key('keydown', 'AltGraph', 'Unidentified'));
    expect(altGraphHeld(at)).toBe(true);
    expect(matchKeyEvent(at, overrides)).toBeNull();
    noteModifierKey(key('keyup', 'AltGraph', 'Unidentified'));
    expect(altGraphHeld(at)).toBe(false);
    // An engine that reports the state.
    expect(altGraphHeld({ getModifierState: (m: string) => m === 'AltGraph' })).toBe(true);
  });
});

describe('globalBindings', () => {
  it('lists the global commands in force, unbound ones left out', () => {
    expect(globalBindings({})).toEqual([
      { id: 'app.toggleDraw', accel: 'ctrl+shift+KeyD', label: 'Ctrl+Shift+D' },
      { id: 'app.clearAll', accel: 'ctrl+shift+KeyX', label: 'Ctrl+Shift+X' },
    ]);
    expect(globalBindings({ 'app.clearAll': '', 'app.toggleDraw': 'meta+alt+F9', 'tool.pen': '' })).toEqual([
      { id: 'app.toggleDraw', accel: 'meta+alt+F9', label: 'Alt+Win+F9' },
    ]);
  });
});
