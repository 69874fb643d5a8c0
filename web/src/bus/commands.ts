// The command registry: every action a key combination can trigger, its default combination,
// and how combinations are written, read, shown, stored and matched.
//
// A combination is kept as its accelerator string: the modifiers held, in the order ctrl, alt,
// shift, meta, then the key's KeyboardEvent.code (the physical key, whatever the layout),
// joined by "+": "ctrl+shift+KeyD". The binding of page.goto holds modifiers only and the
// digits 1 to 9 complete it; the empty string means unbound. Strings are compared as text, so
// only the canonical form (formatAccel) ever matches a key press; what the user reads is made
// from it by displayAccel.
//
// Local commands are matched by the pages' own key handlers; the global two are registered
// with the host, which turns a press anywhere on the desktop into an event.

import type { ToolId } from '../tool-icons/icons';
import { translate } from './i18n';
import type { TranslationKey } from './locales/en';
import { pageStorage, type SettingsStorage } from './settings';

export type CommandGroup = 'tool' | 'page' | 'app';
export type CommandScope = 'local' | 'global';

export interface CommandSpec {
  readonly id: string;
  readonly labelKey: TranslationKey;
  readonly group: CommandGroup;
  readonly scope: CommandScope;
  /** Only page.goto: the binding is modifiers only, a digit 1 to 9 completes it. */
  readonly kind?: 'prefix';
  readonly default: string;
  /** Tool commands: the tool the command selects. */
  readonly tool?: ToolId;
  /** Only app.redo: a second, fixed combination that also triggers it. */
  readonly alias?: string;
}

/** A combination read from text or from a key press; code is "" when there is no key. */
export interface KeyChord {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  code: string;
}

/** Command id to accelerator string; "" means the user left the command unbound. */
export type BindingOverrides = Record<string, string>;

export type BindingIssue =
  | { kind: 'needs-mod' }
  | { kind: 'reserved' }
  | { kind: 'conflict'; other: CommandSpec };

export interface KeyMatch {
  command: CommandSpec;
  /** page.goto only: the digit pressed, 1 to 9. */
  index?: number;
}

/** One system-wide binding for the host. */
export interface GlobalBinding {
  id: string;
  accel: string;
  label: string;
}

/** The key event fields the matching reads. */
export type KeyInput = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> &
  Partial<Pick<KeyboardEvent, 'getModifierState'>>;

export const bindingsKey = 'vellorin:keys';

export const toolLabelKeys: Readonly<Record<ToolId, TranslationKey>> = Object.freeze({
  pen: 'tool.pen',
  highlighter: 'tool.highlighter',
  text: 'tool.text',
  eraser: 'tool.eraser',
  line: 'tool.line',
  arrow: 'tool.arrow',
  rect: 'tool.rect',
  ellipse: 'tool.ellipse',
  triangle: 'tool.triangle',
  axis: 'tool.axis',
});

/** The key codes of the tool commands' defaults, each held with Ctrl+Shift. */
export const toolDefaultKeys: Readonly<Record<ToolId, string>> = Object.freeze({
  pen: 'KeyP',
  highlighter: 'KeyH',
  text: 'KeyT',
  eraser: 'KeyE',
  line: 'KeyL',
  arrow: 'KeyA',
  rect: 'KeyR',
  ellipse: 'KeyO',
  triangle: 'KeyG',
  axis: 'KeyU',
});

const toolCommand = (tool: ToolId): CommandSpec => ({
  id: `tool.${tool}`,
  labelKey: toolLabelKeys[tool],
  group: 'tool',
  scope: 'local',
  default: `ctrl+shift+${toolDefaultKeys[tool]}`,
  tool,
});

const command = (
  id: string,
  group: CommandGroup,
  scope: CommandScope,
  accel: string,
  extra?: Pick<CommandSpec, 'kind' | 'alias'>,
): CommandSpec => ({
  id,
  labelKey: `cmd.${id}` as TranslationKey,
  group,
  scope,
  ...(extra?.kind ? { kind: extra.kind } : {}),
  default: accel,
  ...(extra?.alias ? { alias: extra.alias } : {}),
});

/** The registry, in its fixed order (the shortcut editor lists it so; earlier entries win). */
export const commands: readonly CommandSpec[] = Object.freeze(
  [
    ...(Object.keys(toolDefaultKeys) as ToolId[]).map(toolCommand),
    command('page.add', 'page', 'local', 'ctrl+shift+KeyN'),
    command('page.next', 'page', 'local', 'ctrl+shift+PageDown'),
    command('page.prev', 'page', 'local', 'ctrl+shift+PageUp'),
    command('page.goto', 'page', 'local', 'ctrl+shift', { kind: 'prefix' }),
    command('app.screenshot', 'app', 'local', 'ctrl+shift+KeyS'),
    command('app.magnify', 'app', 'local', 'ctrl+shift+KeyB'),
    command('app.undo', 'app', 'local', 'ctrl+KeyZ'),
    command('app.redo', 'app', 'local', 'ctrl+KeyY', { alias: 'ctrl+shift+KeyZ' }),
    command('app.toggleDraw', 'app', 'global', 'ctrl+shift+KeyD'),
    command('app.clearAll', 'app', 'global', 'ctrl+shift+KeyX'),
  ].map((spec) => Object.freeze(spec)),
);

export const groupLabelKeys: Readonly<Record<CommandGroup, TranslationKey>> = Object.freeze({
  tool: 'group.tool',
  page: 'group.page',
  app: 'group.app',
});

export const modifierOrder = Object.freeze(['ctrl', 'alt', 'shift', 'meta'] as const);
type Modifier = (typeof modifierOrder)[number];

export const modifierLabels: Readonly<Record<Modifier, string>> = Object.freeze({
  ctrl: 'Ctrl',
  alt: 'Alt',
  shift: 'Shift',
  meta: 'Win',
});

/** Labels that come before the keyboard layout map. */
export const keyLabels: Readonly<Record<string, string>> = Object.freeze({
  PageUp: 'PgUp',
  PageDown: 'PgDn',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Enter: 'Enter',
  Tab: 'Tab',
  Home: 'Home',
  End: 'End',
  Insert: 'Insert',
  Backquote: '`',
  Backslash: '\\',
  Slash: '/',
  Comma: ',',
  Period: '.',
  Semicolon: ';',
  Quote: "'",
  BracketLeft: '[',
  BracketRight: ']',
  Minus: '-',
  Equal: '=',
});

/** Combinations the web engine keeps for itself: they never reach a page. */
export const reservedAccels: readonly string[] = Object.freeze([
  'ctrl+shift+KeyC',
  'ctrl+shift+KeyI',
  'ctrl+shift+KeyJ',
  'ctrl+shift+KeyM',
  'ctrl+KeyP',
  'ctrl+KeyF',
  'ctrl+KeyR',
  'ctrl+shift+KeyR',
]);

/** KeyboardEvent.key of a modifier pressed alone. */
export const bareModifierKeys: readonly string[] = Object.freeze(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph']);

// The logo key as the engines name it: "Meta" with the code MetaLeft or MetaRight in most, but
// "Super" (or "OS") with OSLeft or OSRight in the one the program runs in, which also sets no
// metaKey while it is held. AltGr ("AltGraph") is a modifier that no accelerator string can
// hold; that engine reports no modifier state for it either.
const logoKeyNames: readonly string[] = ['Meta', 'Super', 'OS'];
const logoCodes: readonly string[] = ['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight'];
const modifierCodes: readonly string[] = [
  ...logoCodes,
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'AltLeft',
  'AltRight',
];

/** What the modifier tracking reads of a key event. */
export type KeyTrackInput = Pick<KeyboardEvent, 'type' | 'key' | 'code'>;

const logoKeysDown = new Set<string>();
let altGraphDown = false;

const isLogoKey = (e: Pick<KeyboardEvent, 'key' | 'code'>): boolean =>
  logoKeyNames.includes(e.key) || logoCodes.includes(e.code);

/** True for a press of a modifier key alone, by its name or by its physical key. */
export function isModifierPress(e: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return bareModifierKeys.includes(e.key) || isLogoKey(e) || modifierCodes.includes(String(e.code ?? ''));
}

/** Follows the logo key and AltGr going down and up (a keydown or keyup of the page). */
export function noteModifierKey(e: KeyTrackInput): void {
  const down = e.type === 'keydown';
  if (e.type !== 'keydown' && e.type !== 'keyup') return;
  if (isLogoKey(e)) {
    const which = e.code || e.key;
    if (down) logoKeysDown.add(which);
    else logoKeysDown.delete(which);
  }
  if (e.key === 'AltGraph') altGraphDown = down;
}

/** Forgets the held modifiers: the page lost the keyboard, their releases go elsewhere. */
export function forgetModifierKeys(): void {
  logoKeysDown.clear();
  altGraphDown = false;
}

/**
 * Follows the logo key and AltGr on a page's window, before the page's own key handlers (the
 * capture phase, registered first), for chordFromEvent and the AltGr test.
 */
export function trackModifierKeys(target: Pick<Window, 'addEventListener'> = window): void {
  const note = (e: Event): void => noteModifierKey(e as KeyboardEvent);
  target.addEventListener('keydown', note, true);
  target.addEventListener('keyup', note, true);
  target.addEventListener('blur', forgetModifierKeys);
}

/** True while AltGr is held, as the event or the tracking tells. */
export function altGraphHeld(e: Partial<Pick<KeyboardEvent, 'getModifierState'>>): boolean {
  let state = false;
  try {
    state = typeof e.getModifierState === 'function' && e.getModifierState('AltGraph');
  } catch {
    state = false;
  }
  return state || altGraphDown;
}

/** What the engine's keyboard layout map offers: the text a physical key types. */
export interface LayoutMap {
  get(code: string): string | undefined;
}

/** What loadKeyboardLayout reads of the engine (navigator.keyboard). */
export interface KeyboardSource {
  getLayoutMap?(): Promise<LayoutMap>;
}

let keyboardLayout: LayoutMap | null = null;

/** The loaded layout map, null while none is. */
export function currentKeyboardLayout(): LayoutMap | null {
  return keyboardLayout;
}

/** Replaces the layout map (loadKeyboardLayout's result; tests set their own). */
export function setKeyboardLayout(map: LayoutMap | null): void {
  keyboardLayout = map;
}

/** Loads the layout map when the engine has one; settles in every case, reporting nothing. */
export async function loadKeyboardLayout(
  source: KeyboardSource | undefined = (globalThis.navigator as { keyboard?: KeyboardSource } | undefined)?.keyboard,
): Promise<void> {
  try {
    if (typeof source?.getLayoutMap !== 'function') return;
    const map = await source.getLayoutMap();
    if (map && typeof map.get === 'function') keyboardLayout = map;
  } catch {
    // No map: the keys keep their code labels.
  }
}

export function commandLabel(spec: CommandSpec): string {
  return translate(spec.labelKey);
}

export function findCommand(id: string): CommandSpec | undefined {
  return commands.find((c) => c.id === id);
}

const isModifier = (word: string): word is Modifier => (modifierOrder as readonly string[]).includes(word);

/**
 * Reads an accelerator string leniently: modifiers in any case and order, each counted once,
 * blank parts skipped, the key kept as written. Null for a text with two keys. The empty text
 * gives a chord with nothing in it.
 */
export function parseAccel(text: string): KeyChord | null {
  const chord: KeyChord = { ctrl: false, alt: false, shift: false, meta: false, code: '' };
  if (typeof text !== 'string') return null;
  let haveKey = false;
  for (const raw of text.split('+')) {
    const part = raw.trim();
    if (part === '') continue;
    const lower = part.toLowerCase();
    if (isModifier(lower)) {
      chord[lower] = true;
    } else {
      if (haveKey) return null;
      haveKey = true;
      chord.code = part;
    }
  }
  return chord;
}

export function formatAccel(chord: KeyChord): string {
  const parts: string[] = modifierOrder.filter((m) => chord[m]);
  if (chord.code) parts.push(chord.code);
  return parts.join('+');
}

/** The chord of a key press; the logo key counts as held also where the engine does not say so. */
export function chordFromEvent(e: KeyInput): KeyChord {
  const meta = !!e.metaKey || logoKeysDown.size > 0;
  return { ctrl: !!e.ctrlKey, alt: !!e.altKey, shift: !!e.shiftKey, meta, code: String(e.code ?? '') };
}

export function sameModifiers(a: KeyChord, b: KeyChord): boolean {
  return modifierOrder.every((m) => a[m] === b[m]);
}

/** Ctrl, Alt or the logo key: Shift alone does not count. */
export function hasPrimaryModifier(chord: KeyChord): boolean {
  return chord.ctrl || chord.alt || chord.meta;
}

/** The text shown for a key: fixed labels first, then the layout map, then the code rules. */
export function keyLabel(code: string): string {
  if (code === '') return '';
  if (code === 'Space') return translate('key.space');
  if (Object.hasOwn(keyLabels, code)) return keyLabels[code];
  const typed = keyboardLayout?.get(code);
  if (typeof typed === 'string' && typed !== '' && [...typed].length <= 2) return typed.toUpperCase();
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  if (code.startsWith('Numpad')) return `Num${code.slice(6)}`;
  return code;
}

/** "ctrl+shift+KeyD" → "Ctrl+Shift+D"; the empty text when the string cannot be read. */
export function displayAccel(accel: string): string {
  const chord = parseAccel(accel);
  if (!chord) return '';
  const parts: string[] = modifierOrder.filter((m) => chord[m]).map((m) => modifierLabels[m]);
  if (chord.code) parts.push(keyLabel(chord.code));
  return parts.join('+');
}

/** The binding in force: the user's entry (also "", unbound) or the default. */
export function effectiveBinding(spec: CommandSpec, overrides: BindingOverrides | null | undefined): string {
  // The overlay takes the bus's payload as it comes: only an own string entry overrides.
  const entry =
    overrides !== null && typeof overrides === 'object' && Object.hasOwn(overrides, spec.id)
      ? (overrides as Record<string, unknown>)[spec.id]
      : undefined;
  return typeof entry === 'string' ? entry : spec.default;
}

/** The editor row's text: "—" for unbound; the prefix command shows its digits. */
export function bindingDisplay(spec: CommandSpec, overrides: BindingOverrides | null | undefined): string {
  const accel = effectiveBinding(spec, overrides);
  if (accel === '') return '—';
  const text = displayAccel(accel);
  return spec.kind === 'prefix' ? `${text}+1…9` : text;
}

/** The shown binding of a tool's command; empty when the tool has none or it is unbound. */
export function toolAccelLabel(tool: string, overrides: BindingOverrides | null | undefined): string {
  const spec = commands.find((c) => c.tool !== undefined && c.tool === tool);
  if (!spec) return '';
  const accel = effectiveBinding(spec, overrides);
  return accel === '' ? '' : displayAccel(accel);
}

/** A stored binding that is not used: its command, the stored text and why. */
export interface DroppedBinding {
  spec: CommandSpec;
  accel: string;
  reason: string;
}

// Names of modifier keys (KeyboardEvent.key and .code, lower case): none of them is the key of
// a combination. AltGr is a modifier that no accelerator string can hold.
const modifierKeyNames: ReadonlySet<string> = new Set(
  [...bareModifierKeys, ...modifierCodes, 'AltGr', 'Super', 'OS', 'Hyper'].map((n) => n.toLowerCase()),
);

// A KeyboardEvent.code: letters and digits, starting with a letter (KeyA, F5, NumpadAdd).
const keyCodePattern = /^[A-Za-z][A-Za-z0-9]*$/;

/**
 * Why a stored binding cannot be in force for its command, or null when it can: the rules the
 * shortcut editor applies to what it stores. The empty text (unbound) is always fine. A text
 * with two keys or a word that is no key code cannot be read; a modifier key, AltGr or
 * modifiers alone are no binding (but the prefix command's, which holds modifiers only); a
 * system-wide command and the prefix command need Ctrl, Alt or Win.
 */
export function storedBindingProblem(accel: string, spec: CommandSpec): string | null {
  if (accel === '') return null;
  const parts = accel.split('+').map((p) => p.trim().toLowerCase());
  if (parts.some((p) => p === 'altgr' || p === 'altgraph')) return 'AltGr cannot be part of a shortcut';
  const chord = parseAccel(accel);
  if (!chord) return 'it cannot be read';
  if (modifierKeyNames.has(chord.code.toLowerCase())) return 'a modifier key alone is no shortcut';
  if (chord.code !== '' && !keyCodePattern.test(chord.code)) return 'it cannot be read';
  if (spec.kind === 'prefix') {
    if (chord.code !== '') return 'the worksheet jump holds modifiers only';
    return hasPrimaryModifier(chord) ? null : 'it must include Ctrl, Alt or Win';
  }
  if (chord.code === '') return 'modifiers alone are no shortcut';
  if (spec.scope === 'global' && !hasPrimaryModifier(chord)) return 'a system-wide shortcut must include Ctrl, Alt or Win';
  return null;
}

/** The line that reports a stored binding that is not used. */
export function droppedBindingText({ spec, accel, reason }: DroppedBinding): string {
  const shown = accel.length > 64 ? `${accel.slice(0, 64)}…` : accel;
  const fallback = spec.default === '' ? 'it stays unbound' : `its default ${spec.default} is used`;
  return `the stored shortcut ${JSON.stringify(shown)} of ${spec.id} is not used (${reason}); ${fallback}`;
}

/**
 * The stored overrides: entries of registry ids with string values that pass
 * storedBindingProblem. A value that does not is left out, so that the command keeps its
 * default, and handed to `report`. Anything unreadable (no storage, not JSON, not an object)
 * gives none.
 */
export function loadOverrides(
  storage: SettingsStorage | null = pageStorage(),
  report?: (dropped: DroppedBinding) => void,
): BindingOverrides {
  const overrides: BindingOverrides = {};
  const dropped: DroppedBinding[] = [];
  try {
    const text = storage?.getItem(bindingsKey);
    if (!text) return overrides;
    const stored: unknown = JSON.parse(text);
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return overrides;
    for (const spec of commands) {
      if (!Object.hasOwn(stored, spec.id)) continue;
      const value = (stored as Record<string, unknown>)[spec.id];
      if (typeof value !== 'string') continue;
      const reason = storedBindingProblem(value, spec);
      if (reason === null) overrides[spec.id] = value;
      else dropped.push({ spec, accel: value, reason });
    }
  } catch {
    return {};
  }
  if (report) for (const d of dropped) report(d);
  return overrides;
}

/** Stores the overrides; a storage that refuses leaves them in the page only. */
export function saveOverrides(overrides: BindingOverrides, storage: SettingsStorage | null = pageStorage()): void {
  try {
    storage?.setItem(bindingsKey, JSON.stringify(overrides));
  } catch {
    // The change holds in the pages until they reload.
  }
}

const prefixCommand = (): CommandSpec => commands.find((c) => c.kind === 'prefix') as CommandSpec;

/** A digit key 1 to 9: its number, else 0. */
function digitOf(code: string): number {
  const m = /^Digit([1-9])$/.exec(code);
  return m ? Number(m[1]) : 0;
}

/** The prefix binding's chord when it is bound and readable. */
function prefixChord(overrides: BindingOverrides | null | undefined): KeyChord | null {
  const accel = effectiveBinding(prefixCommand(), overrides);
  return accel === '' ? null : parseAccel(accel);
}

/** Why `accel` cannot go to `spec`, or null when it can. The first rule that applies decides. */
export function validateBinding(
  accel: string,
  spec: CommandSpec,
  overrides: BindingOverrides | null | undefined,
): BindingIssue | null {
  const chord = parseAccel(accel);
  if (!chord) return null;
  if (spec.kind === 'prefix') return hasPrimaryModifier(chord) ? null : { kind: 'needs-mod' };
  if (spec.scope === 'global' && !hasPrimaryModifier(chord)) return { kind: 'needs-mod' };
  if (spec.scope === 'local' && reservedAccels.includes(accel)) return { kind: 'reserved' };
  if (digitOf(chord.code) !== 0) {
    const prefix = prefixChord(overrides);
    if (prefix && sameModifiers(prefix, chord)) return { kind: 'conflict', other: prefixCommand() };
  }
  // An unbound command holds no combination, so "" never conflicts.
  const other = commands.find(
    (c) => c !== spec && c.kind !== 'prefix' && accel !== '' && effectiveBinding(c, overrides) === accel,
  );
  return other ? { kind: 'conflict', other } : null;
}

/** The local command a key press triggers, or null. Global commands never match in a page. */
export function matchKeyEvent(e: KeyInput, overrides: BindingOverrides | null | undefined): KeyMatch | null {
  if (isModifierPress(e)) return null;
  // With AltGr held the press is another combination than any binding can name.
  if (altGraphHeld(e)) return null;
  const chord = chordFromEvent(e);
  const accel = formatAccel(chord);
  for (const spec of commands) {
    if (spec.scope === 'global' || spec.kind === 'prefix') continue;
    if (spec.alias === accel) return { command: spec };
    const bound = effectiveBinding(spec, overrides);
    if (bound !== '' && bound === accel) return { command: spec };
  }
  const digit = digitOf(chord.code);
  if (digit !== 0) {
    const prefix = prefixChord(overrides);
    if (prefix && sameModifiers(prefix, chord)) return { command: prefixCommand(), index: digit };
  }
  return null;
}

/** The system-wide bindings for the host, unbound ones left out. */
export function globalBindings(overrides: BindingOverrides | null | undefined): GlobalBinding[] {
  const list: GlobalBinding[] = [];
  for (const spec of commands) {
    if (spec.scope !== 'global') continue;
    const accel = effectiveBinding(spec, overrides);
    if (accel !== '') list.push({ id: spec.id, accel, label: displayAccel(accel) });
  }
  return list;
}
