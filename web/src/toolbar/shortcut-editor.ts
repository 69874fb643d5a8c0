// The shortcut editor: a click panel of the settings menu that lists every command of the
// registry with its combination in force and lets the user press a new one.
//
// The toolbar's overrides (titles.ts keeps them) are the only copy that is ever written: every
// change builds a new object, stores it, sends it to the overlay as vellorin://bindings,
// refreshes the toolbar's titles and has the host register the system-wide bindings again.
// The host's answer names the ids it could not register; their rows turn red.
//
// A capture runs from a click on a row until a valid combination, Delete or Backspace
// (unbound), Escape, a take-over, a confirmed reset or any closing of the panels. While it runs
// a capture-phase key handler on the window swallows every key press, so no other handler of
// the page sees one, the panels count as pinned, and the host holds no system-wide binding, so
// that their combinations are captured too. A modifier alone never ends a capture; a press with
// AltGr is refused with a note, as no accelerator string can hold AltGr.

import { eventNames, type EventName, type InvokeCommand } from '../bus';
import type { EventPayloadParam } from '../bus/contract';
import { wantKeyboard } from './keyboard';
import {
  altGraphHeld,
  bareModifierKeys,
  bindingDisplay,
  chordFromEvent,
  commandLabel,
  commands,
  displayAccel,
  effectiveBinding,
  formatAccel,
  globalBindings,
  groupLabelKeys,
  isModifierPress,
  saveOverrides,
  validateBinding,
  type BindingOverrides,
  type CommandGroup,
  type CommandSpec,
} from '../bus/commands';
import { translate } from '../bus/i18n';
import type { KeysPanel } from './keys-panel';
import type { Layout, PanelEntry } from './layout';
import type { Titles } from './titles';

/** The combination that a take-over would give to its command. */
interface PendingConflict {
  cmd: CommandSpec;
  accel: string;
}

/** KeyboardEvent.key of a modifier pressed alone: it never ends a capture. */
export const captureIgnoredKeys: readonly string[] = bareModifierKeys;

export const resetDisarmMs = 4000;

interface KeysUi {
  entry: PanelEntry;
  panel: HTMLElement;
  list: HTMLElement;
  note: HTMLElement;
  takeoverButton: HTMLButtonElement;
  resetButton: HTMLButtonElement;
}

function button(className: string, text: string, title: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = text;
  b.title = title;
  return b;
}

function el(tag: string, className: string, text = ''): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  e.textContent = text;
  return e;
}

/** What the editor needs of the page. */
export interface EditorEnv {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  send<N extends EventName>(name: N, ...payload: EventPayloadParam<N>): void;
  panels: Pick<Layout, 'layout' | 'onPanelsHidden' | 'pinPanelsWhile' | 'placePanel'>;
  /** The toolbar's overrides, the only copy that is written. */
  titles: Pick<Titles, 'overrides' | 'setOverrides'>;
  /** The bar's titles, refreshed after every change of the bindings. */
  refreshTitles(): void;
  /** Keeps the toolbar's own keys out while check() holds. */
  ignoreKeysWhile(check: () => boolean): void;
}

export interface ShortcutEditor {
  /** True while a new combination is being captured (the toolbar's own key handler then stays out). */
  capturing(): boolean;
  /**
   * Sends the system-wide bindings to the host and marks the rows of the ids it could not
   * register (a failed call marks none). Only in the shell.
   */
  registerGlobalShortcuts(): Promise<void>;
}

/**
 * Fills the keys panel (made hidden, as a click panel anchored at the settings button) once,
 * installs the capture's key handler and keeps the editor's state; the panel's opening renders
 * the list first.
 */
export function createShortcutEditor(env: EditorEnv, keys: KeysPanel): ShortcutEditor {
  const { panels } = env;
  let capturingCmd: CommandSpec | null = null;
  let failedIds: ReadonlySet<string> = new Set();
  let keysIssue = '';
  let pendingConflict: PendingConflict | null = null;
  let resetArmed = false;
  let resetTimer: ReturnType<typeof setTimeout> | undefined;
  /** Registration calls made, and the newest one whose answer has been taken. */
  let registrationsSent = 0;
  let registrationTaken = 0;
  /** The host holds no system-wide binding while a capture runs (suspendGlobalShortcuts). */
  let globalsSuspended = false;

  const overrides = (): BindingOverrides => env.titles.overrides();

  /** True while a new combination is being captured (the toolbar's own key handler then stays out). */
  function capturing(): boolean {
    return capturingCmd !== null;
  }



  function row(spec: CommandSpec): HTMLElement {
    const label = el('span', 'keys-label', commandLabel(spec));
    if (spec.scope === 'global') {
      const badge = el('span', 'keys-scope', translate('keys.scope'));
      badge.title = translate('keys.scopeTitle');
      label.append(badge);
    }
    const active = capturingCmd === spec;
    const failed = failedIds.has(spec.id);
    const accel = button(
      'keys-accel',
      active ? translate('keys.pressing') : bindingDisplay(spec, overrides()),
      translate(failed ? 'keys.failed' : active ? 'keys.capture' : 'keys.change'),
    );
    accel.classList.toggle('capturing', active);
    accel.classList.toggle('failed', failed);
    accel.addEventListener('click', () => startCapture(spec));
    const r = el('div', 'keys-row');
    r.append(label, accel);
    return r;
  }

  /** Rebuilds the list, the note and both buttons from the state. */
  function renderKeys(): void {
    const items: HTMLElement[] = [];
    let group: CommandGroup | undefined;
    for (const spec of commands) {
      if (spec.group !== group) {
        group = spec.group;
        items.push(el('div', 'keys-group', translate(groupLabelKeys[group])));
      }
      items.push(row(spec));
    }
    ui.list.replaceChildren(...items);
    ui.note.textContent = keysIssue || translate('keys.note');
    ui.note.classList.toggle('warn', keysIssue !== '');
    ui.takeoverButton.hidden = pendingConflict === null;
    const n = Object.keys(overrides()).length;
    ui.resetButton.disabled = n === 0;
    ui.resetButton.classList.toggle('confirm', resetArmed);
    ui.resetButton.textContent = resetArmed ? translate('keys.resetConfirm', { n }) : translate('keys.reset');
    ui.resetButton.title = n !== 0 ? translate('keys.resetTitle', { n }) : translate('keys.resetNone');
    if (!ui.panel.hidden) {
      panels.placePanel(ui.entry);
      void panels.layout();
    }
  }

  function startCapture(spec: CommandSpec): void {
    capturingCmd = spec;
    keysIssue = '';
    pendingConflict = null;
    suspendGlobalShortcuts();
    wantKeyboard('capture', true);
    renderKeys();
  }

  function endCapture(): void {
    capturingCmd = null;
    keysIssue = '';
    pendingConflict = null;
    resumeGlobalShortcuts();
    wantKeyboard('capture', false);
    renderKeys();
  }

  /** Stores the combination (the default removes the entry), then tells everyone. */
  function applyBinding(spec: CommandSpec, accel: string, base: BindingOverrides = overrides()): void {
    const next: BindingOverrides = { ...base };
    if (accel === spec.default) delete next[spec.id];
    else next[spec.id] = accel;
    env.titles.setOverrides(next);
    overridesChanged();
    endCapture();
  }

  /** Applies the combination, or explains in the note why not; the capture goes on after an issue. */
  function tryBinding(spec: CommandSpec, accel: string): void {
    const issue = validateBinding(accel, spec, overrides());
    if (!issue) {
      applyBinding(spec, accel);
      return;
    }
    if (issue.kind === 'reserved') {
      keysIssue = translate('keys.issue.reserved');
    } else if (issue.kind === 'needs-mod') {
      keysIssue = translate(spec.scope === 'global' ? 'keys.issue.needsModGlobal' : 'keys.issue.needsMod');
    } else {
      pendingConflict = { cmd: spec, accel };
      keysIssue = translate('keys.issue.taken', { accel: displayAccel(accel), cmd: commandLabel(issue.other) });
    }
    renderKeys();
  }

  /**
   * Gives the pending combination to its command and leaves every other holder unbound. The
   * prefix command keeps its binding: the new one is matched before its digits.
   */
  function takeOver(): void {
    if (!pendingConflict) return;
    const { cmd, accel } = pendingConflict;
    const current = overrides();
    const next: BindingOverrides = { ...current };
    for (const spec of commands) {
      if (spec !== cmd && spec.kind !== 'prefix' && effectiveBinding(spec, current) === accel) next[spec.id] = '';
    }
    applyBinding(cmd, accel, next);
  }

  function stopResetTimer(): void {
    clearTimeout(resetTimer);
    resetTimer = undefined;
  }

  /** The reset button: the first click arms it for 4 s, the second clears every override. */
  function resetBindings(): void {
    stopResetTimer();
    if (!resetArmed) {
      resetArmed = true;
      keysIssue = '';
      pendingConflict = null;
      renderKeys();
      resetTimer = setTimeout(() => {
        resetTimer = undefined;
        resetArmed = false;
        renderKeys();
      }, resetDisarmMs);
      return;
    }
    resetArmed = false;
    env.titles.setOverrides({});
    overridesChanged();
    endCapture();
  }

  /** Saves, tells the overlay, refreshes the titles and registers the global bindings again. */
  function overridesChanged(): void {
    const current = overrides();
    saveOverrides(current);
    env.send(eventNames.bindings, { ...current });
    env.refreshTitles();
    void registerGlobalShortcuts();
  }

  function failedFrom(answer: unknown): Set<string> {
    return new Set(Array.isArray(answer) ? answer.filter((id): id is string => typeof id === 'string') : []);
  }

  /**
   * Sends the system-wide bindings to the host and marks the rows of the ids it could not
   * register (a failed call marks none). Only in the shell. Calls are not awaited by their
   * callers and may overlap: an answer that arrives after the answer of a later call is
   * dropped, since the host registers every set whole and in the order it was sent.
   */
  async function registerGlobalShortcuts(): Promise<void> {
    if (!env.inShell) return;
    globalsSuspended = false;
    const call = ++registrationsSent;
    let failed: Set<string>;
    try {
      failed = failedFrom(await env.invokeCommand('set_global_shortcuts', { bindings: globalBindings(overrides()) }));
    } catch {
      failed = new Set();
    }
    if (call < registrationTaken) return;
    registrationTaken = call;
    failedIds = failed;
    renderKeys();
  }

  /**
   * While a capture runs the host holds no system-wide binding: a press of one (Ctrl+Shift+X for
   * clearing the drawings, say) is then captured like any other combination instead of running
   * its action, and the host's grab of the keyboard does not take the focus from the toolbar
   * (which closes the panel). The tray's items show no accelerator text meanwhile. The answer is
   * not taken: the rows keep the marks of the bindings in force. Only in the shell.
   */
  function suspendGlobalShortcuts(): void {
    if (!env.inShell || globalsSuspended) return;
    globalsSuspended = true;
    void env.invokeCommand('set_global_shortcuts', { bindings: [] }).catch(() => {});
  }

  /** The capture is over without a change: the bindings in force are registered again. */
  function resumeGlobalShortcuts(): void {
    if (globalsSuspended) void registerGlobalShortcuts();
  }

  /** The capture-phase key handler: swallows every press while a capture runs. */
  function onCaptureKey(e: KeyboardEvent): void {
    const spec = capturingCmd;
    if (!spec) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    // A press that belongs to an input method's composition is not a combination.
    if (e.isComposing || e.key === 'Process') return;
    // A modifier alone never becomes a binding: also the logo key, whatever name the engine
    // gives it, and a modifier told only by its physical key.
    if (captureIgnoredKeys.includes(e.key) || isModifierPress(e)) return;
    if (e.key === 'Escape') {
      endCapture();
      return;
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      applyBinding(spec, '');
      return;
    }
    // Without a physical key there is nothing to bind: an empty or modifier-only combination.
    if (e.code === '' || e.code === 'Unidentified') return;
    // AltGr is held: no accelerator string can hold it, and without it the binding would be
    // another combination than the one pressed.
    if (altGraphHeld(e)) {
      keysIssue = translate('keys.issue.altGraph');
      renderKeys();
      return;
    }
    const chord = chordFromEvent(e);
    if (spec.kind === 'prefix') {
      if (!/^Digit[1-9]$/.test(chord.code)) {
        keysIssue = translate('keys.issue.digit');
        renderKeys();
        return;
      }
      tryBinding(spec, formatAccel({ ...chord, code: '' }));
      return;
    }
    tryBinding(spec, formatAccel(chord));
  }

  function resetState(): void {
    capturingCmd = null;
    keysIssue = '';
    pendingConflict = null;
    resetArmed = false;
    stopResetTimer();
    resumeGlobalShortcuts();
    wantKeyboard('capture', false);
  }

  const list = el('div', 'keys-list shrink');
  const note = el('div', 'keys-note');
  const takeoverButton = button('menu-cmd keys-takeover', translate('keys.takeover'), translate('keys.takeoverTitle'));
  takeoverButton.hidden = true;
  takeoverButton.addEventListener('click', takeOver);
  const resetButton = button('menu-cmd keys-reset', '', '');
  resetButton.addEventListener('click', resetBindings);
  keys.panel.replaceChildren(list, note, takeoverButton, resetButton);
  const ui: KeysUi = { entry: keys.entry, panel: keys.panel, list, note, takeoverButton, resetButton };
  window.addEventListener('keydown', onCaptureKey, true);
  env.ignoreKeysWhile(capturing);
  panels.pinPanelsWhile(capturing);
  // Any closing of the panels ends a capture and disarms the reset, without a render.
  panels.onPanelsHidden(resetState);
  keys.renderBeforeOpening(renderKeys);
  renderKeys();
  return { capturing, registerGlobalShortcuts };
}
