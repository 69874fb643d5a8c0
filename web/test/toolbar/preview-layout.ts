// A toolbar layout as the preview has it: no shell, every command resolves with nothing, events
// go to `sent` when given.

import { defaultSettings, type Settings } from '../../src/bus/settings';
import { createLayout, type Layout, type LayoutEnv } from '../../src/toolbar/layout';
import { typedInvoke } from '../loose-bus';

export function previewLayout(sent: Array<[string, unknown]> = [], settings: Settings = { ...defaultSettings }): Layout {
  const env: LayoutEnv = {
    inShell: false,
    invokeCommand: typedInvoke(async () => undefined),
    sendCommand: () => {},
    sendEvent: ((name: string, payload?: unknown) => void sent.push([name, payload])) as LayoutEnv['sendEvent'],
  };
  return createLayout(env, settings);
}
