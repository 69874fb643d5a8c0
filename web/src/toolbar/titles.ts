// The toolbar's titles with the current shortcut in parentheses, and the toolbar's own copy of
// the user's key-binding overrides (the shortcut editor replaces it).

import { inShell, invokeCommand } from '../bus';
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
import { pageStorage } from '../bus/settings';
import { translate } from '../bus/i18n';
import type { ToolId } from '../tool-icons/icons';

/**
 * A stored binding that is not used, told on the program's standard error (in the preview, on
 * the console). Only the toolbar tells it: the overlay reads the same storage.
 */
export function reportDroppedBinding(dropped: DroppedBinding): void {
  const text = droppedBindingText(dropped);
  if (inShell) void invokeCommand('log_warning', { text }).catch(() => {});
  else console.warn(text);
}

let overrides: BindingOverrides = loadOverrides(pageStorage(), reportDroppedBinding);

export function toolbarOverrides(): BindingOverrides {
  return overrides;
}

/** Takes a new set of overrides; the caller refreshes the titles. */
export function setToolbarOverrides(next: BindingOverrides): void {
  overrides = next;
}

/** "Pen (Ctrl+Shift+P)"; the label alone without a shortcut. */
export function withAccel(label: string, accel: string): string {
  return accel ? `${label} (${accel})` : label;
}

/** The shown shortcut of a command; empty when there is no such command or it is unbound. */
export function commandAccel(id: string): string {
  const spec = findCommand(id);
  if (!spec) return '';
  const accel = effectiveBinding(spec, overrides);
  return accel ? displayAccel(accel) : '';
}

export function toolTitle(tool: ToolId): string {
  return withAccel(translate(toolLabelKeys[tool]), toolAccelLabel(tool, overrides));
}
