// What the shell injects into each of its pages at document start (see src/shell/bridge.md in
// the host sources). Absent in a plain browser.

export interface ShellBridge {
  /** Label of the page's window: "overlay" or "toolbar". */
  readonly label: string;
  /** args: the JSON text of the argument object, or raw bytes. Resolves with the parsed JSON
   * answer or the answer's bytes; rejects with the error text. */
  invoke(cmd: string, args: string | Uint8Array): Promise<unknown>;
  /** Set by the shell; called by the host to hand an event to the page. */
  deliver?: (event: string, payloadText: string) => void;
  addListener(event: string, handler: (payload: unknown) => void): void;
  removeListener(event: string, handler: (payload: unknown) => void): void;
}

declare global {
  // eslint-disable-next-line no-var
  var __VELLORIN_SHELL__: ShellBridge | undefined;
}
