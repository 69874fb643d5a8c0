// A stand-in for the shell in page unit tests: the bridge that the shell injects into a page
// (window.__VELLORIN_SHELL__) over an in-memory host.
//
//   const host = new FakeHost();
//   host.command('toolbar_space', () => ({ left: 0, right: 10, top: 0, bottom: 0 }));
//   host.install('toolbar');          // sets globalThis.__VELLORIN_SHELL__ for the next import
//   vi.resetModules();
//   const bus = await import('../../src/bus');
//
// The shell's modules read the bridge when they load, so install it before importing page code
// (and reset the module registry between pages). Like the real host, it delivers each event to
// every page it reaches, asynchronously and in order; the page's own registry then calls the
// handlers that the shell's event module added. Commands that no handler answers fail with
// "command <name> not found"; refuse() makes any command fail with a given text.

import type { ShellBridge } from '../../src/shell/bridge';

export interface HostListener {
  label: string;
  event: string;
  target: unknown;
  handler: number;
  id: number;
}

export interface Call {
  label: string;
  cmd: string;
  /** The parsed JSON arguments, or the raw bytes. */
  args: unknown;
}

type CommandBody = (args: unknown, label: string) => unknown;

class FakePage implements ShellBridge {
  readonly handlers = new Map<string, Array<(payload: unknown) => void>>();
  deliver = (event: string, payloadText: string): void => {
    const payload: unknown = JSON.parse(payloadText);
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  };

  constructor(
    readonly label: string,
    private readonly host: FakeHost,
  ) {}

  invoke(cmd: string, args: string | Uint8Array): Promise<unknown> {
    return this.host.handle(this.label, cmd, args);
  }

  addListener(event: string, handler: (payload: unknown) => void): void {
    const list = this.handlers.get(event) ?? [];
    list.push(handler);
    this.handlers.set(event, list);
  }

  removeListener(event: string, handler: (payload: unknown) => void): void {
    const list = this.handlers.get(event) ?? [];
    const at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  }
}

export class FakeHost {
  readonly pages = new Map<string, FakePage>();
  readonly listeners: HostListener[] = [];
  readonly calls: Call[] = [];
  private readonly commands = new Map<string, CommandBody>();
  private readonly refused = new Map<string, string>();
  private nextId = 1;
  private queue: Promise<void> = Promise.resolve();

  /** The page of a window, made on first use. */
  page(label: string): FakePage {
    let page = this.pages.get(label);
    if (!page) this.pages.set(label, (page = new FakePage(label, this)));
    return page;
  }

  /** Makes the page of `label` the current page's bridge. */
  install(label: string): FakePage {
    const page = this.page(label);
    globalThis.__VELLORIN_SHELL__ = page;
    return page;
  }

  /** Answers a program command (a thrown text becomes the error). */
  command(name: string, body: CommandBody): void {
    this.commands.set(name, body);
  }

  refuse(cmd: string, error: string): void {
    this.refused.set(cmd, error);
  }

  /** Sends an event from the host to every page. */
  emit(event: string, payload: unknown = null): void {
    this.deliver([...this.pages.values()], event, payload);
  }

  /** The shell's moved event, to the moved window's page only. */
  moveWindow(label: string, x: number, y: number): void {
    this.deliver([this.page(label)], 'shell://window-moved', { x, y });
  }

  /** Resolves once every event sent so far has been delivered. */
  settled(): Promise<void> {
    return this.queue.then(() => new Promise<void>((r) => setTimeout(r, 0)));
  }

  async handle(label: string, cmd: string, raw: string | Uint8Array): Promise<unknown> {
    if (typeof raw !== 'string' && !(raw instanceof Uint8Array)) throw 'arguments must be JSON text or bytes';
    const args: unknown = typeof raw === 'string' ? JSON.parse(raw) : raw;
    this.calls.push({ label, cmd, args });
    await Promise.resolve();
    const refusal = this.refused.get(cmd);
    if (refusal !== undefined) throw refusal;
    const a = args as Record<string, unknown>;
    switch (cmd) {
      case 'plugin:event|listen': {
        const id = this.nextId++;
        this.listeners.push({ label, event: String(a.event), target: a.target, handler: Number(a.handler), id });
        return id;
      }
      case 'plugin:event|unlisten': {
        const at = this.listeners.findIndex((l) => l.label === label && l.id === a.eventId);
        if (at >= 0) this.listeners.splice(at, 1);
        return null;
      }
      case 'plugin:event|emit':
        this.emit(String(a.event), a.payload);
        return null;
      case 'plugin:event|emit_to': {
        const target = a.target as { kind: string; label?: string };
        const pages = target.kind === 'Window' ? [this.page(String(target.label))] : [...this.pages.values()];
        this.deliver(pages, String(a.event), a.payload);
        return null;
      }
    }
    const body = this.commands.get(cmd);
    if (!body) throw `command ${cmd} not found`;
    const answer = await body(args, label);
    return answer instanceof Uint8Array || answer === undefined ? answer : JSON.parse(JSON.stringify(answer));
  }

  private deliver(pages: FakePage[], event: string, payload: unknown): void {
    const text = JSON.stringify(payload ?? null);
    this.queue = this.queue.then(
      () =>
        new Promise<void>((done) =>
          setTimeout(() => {
            for (const page of pages) page.deliver(event, text);
            done();
          }, 0),
        ),
    );
  }
}

/** Waits until check() holds; gives up after a few seconds (a loaded machine loads modules slowly). */
export async function until(check: () => boolean, what = 'condition', timeoutMs = 5000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 1));
  }
  if (check()) return;
  throw new Error(`timed out waiting for ${what}`);
}
