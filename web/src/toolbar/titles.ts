// The toolbar's titles with the current shortcut in parentheses, and the toolbar's own copy of
// the user's key-binding overrides (the shortcut editor replaces it).

import type { InvokeCommand } from '../bus';
import {
  displayAccel,
  droppedBindingText,
  effectiveBinding,
  findCommand,
  loadOverrides,
  toolAccelLabel,
  toolLabelKeys,
  type BindingOverrides,
  type DroppedBinding,
} from '../bus/commands';
import { pageStorage, type SettingsStorage } from '../bus/settings';
import { translate } from '../bus/i18n';
import type { ToolId } from '../tool-icons/icons';

/** What the titles need of the page. */
export interface TitlesEnv {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  /** Where the bindings are stored; left out: the page's local storage. */
  storage?: SettingsStorage | null;
}

/** The overrides in force and the titles made from them. */
export interface Titles {
  overrides(): BindingOverrides;
  /** Takes a new set of overrides; the caller refreshes the titles. */
  setOverrides(next: BindingOverrides): void;
  /** The shown shortcut of a command; empty when there is no such command or it is unbound. */
  commandAccel(id: string): string;
  /** "Pen (Ctrl+Shift+P)". */
  toolTitle(tool: ToolId): string;
}

/**
 * A stored binding that is not used, told on the program's standard error (in the preview, on
 * the console). Only the toolbar tells it: the overlay reads the same storage.
 */
export function reportDroppedBinding(env: TitlesEnv, dropped: DroppedBinding): void {
  const text = droppedBindingText(dropped);
  if (env.inShell) void env.invokeCommand('log_warning', { text }).catch(() => {});
  else console.warn(text);
}

/** "Pen (Ctrl+Shift+P)"; the label alone without a shortcut. */
export function withAccel(label: string, accel: string): string {
  return accel ? `${label} (${accel})` : label;
}

/** Loads the stored overrides (telling those that are not used) and keeps them. */
export function createTitles(env: TitlesEnv): Titles {
  const storage = env.storage === undefined ? pageStorage() : env.storage;
  let overrides: BindingOverrides = loadOverrides(storage, (d) => reportDroppedBinding(env, d));
  return {
    overrides: () => overrides,
    setOverrides(next) {
      overrides = next;
    },
    commandAccel(id) {
      const spec = findCommand(id);
      if (!spec) return '';
      const accel = effectiveBinding(spec, overrides);
      return accel ? displayAccel(accel) : '';
    },
    toolTitle: (tool) => withAccel(translate(toolLabelKeys[tool]), toolAccelLabel(tool, overrides)),
  };
}
