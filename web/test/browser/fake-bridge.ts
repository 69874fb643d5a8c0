// A fake shell bridge for one page in the browser: pass `fakeBridge({...})` as the harness's
// initScript, so that the page finds it before any of its scripts runs and believes it runs in
// the shell. It records every command as [name, args] in `window.fakeHost.calls`, answers
// `toolbar_space` from a modelled window on a modelled monitor, moves that window for
// `set_toolbar_frame` and `center_toolbar_vertically` (scale 1) and then sends the page the
// shell's moved event, delivers the page's own events back to it as the shell does, and fails
// the commands named in `fail` with their text. `window.fakeHost.move(x, y)` moves the window
// from outside (a drag), `moveNow(points)` delivers a burst of moves within one task, and
// `window.fakeHost.emit(name, payload)` sends a host event. Answers can be changed while the
// page runs (`fakeHost.answers`), and the calls of the commands named in `hold` wait until
// `fakeHost.release(n, answer)` answers the n-th of them (0 = the first held; an `answer` of
// `{ error: text }` fails it), so that a test can answer overlapping calls in any order.

export interface FakeBridgeOptions {
  label?: string;
  /** The window's outer position and size at start. */
  window?: { x: number; y: number; w: number; h: number };
  monitor?: { w: number; h: number };
  /** Command name → error text. */
  fail?: Record<string, string>;
  /** Command name → its answer, for commands the model does not answer itself. */
  answers?: Record<string, unknown>;
  /** Commands whose calls wait for fakeHost.release. */
  hold?: string[];
}

export interface FakeHostState {
  calls: Array<[string, Record<string, unknown>]>;
  win: { x: number; y: number; w: number; h: number };
  monitor: { w: number; h: number };
  fail: Record<string, string>;
  answers: Record<string, unknown>;
  /** How many calls have been held so far (released or not). */
  held: number;
  visible: boolean;
  release(n: number, answer: unknown): void;
  move(x: number, y: number): void;
  moveNow(points: Array<[number, number]>): void;
  emit(name: string, payload?: unknown): void;
}

function install(o: Required<FakeBridgeOptions>): void {
  const handlers = new Map<string, Array<(payload: unknown) => void>>();
  let nextId = 1;
  const waiting: Array<(answer: unknown) => void> = [];
  const deliver = (event: string, payload: unknown): void => {
    const text = JSON.stringify(payload ?? null);
    setTimeout(() => {
      for (const h of [...(handlers.get(event) ?? [])]) h(JSON.parse(text));
    }, 0);
  };
  const host = {
    calls: [] as Array<[string, Record<string, unknown>]>,
    win: { ...o.window },
    monitor: { ...o.monitor },
    fail: { ...o.fail },
    answers: { ...o.answers },
    held: 0,
    visible: false,
    release(n: number, answer: unknown) {
      const settle = waiting[n];
      if (!settle) throw new Error(`no held call ${n}`);
      delete waiting[n];
      settle(answer);
    },
    move(x: number, y: number) {
      host.win.x = x;
      host.win.y = y;
      deliver('shell://window-moved', { x, y });
    },
    emit: deliver,
    /** Moves the window through `points` and delivers every move at once, in this task. */
    moveNow(points: Array<[number, number]>) {
      for (const [x, y] of points) {
        host.win.x = x;
        host.win.y = y;
        for (const h of [...(handlers.get('shell://window-moved') ?? [])]) h({ x, y });
      }
    },
  };
  const answer = (cmd: string, a: Record<string, unknown>): unknown => {
    const w = host.win;
    switch (cmd) {
      case 'plugin:event|listen':
        return nextId++;
      case 'plugin:event|emit':
        deliver(String(a.event), a.payload);
        return null;
      case 'set_toolbar_frame': {
        const dx = Number(a.dx);
        const dy = Number(a.dy);
        w.w = Math.max(1, Number(a.width));
        w.h = Math.max(1, Number(a.height));
        if (dx !== 0 || dy !== 0) host.move(Math.round(w.x + dx), Math.round(w.y + dy));
        return null;
      }
      case 'toolbar_space':
        return {
          left: Math.max(0, w.x),
          right: Math.max(0, host.monitor.w - w.x - w.w),
          top: Math.max(0, w.y),
          bottom: Math.max(0, host.monitor.h - w.y - w.h),
        };
      case 'center_toolbar_vertically':
        host.move(w.x, Math.floor(Math.max(0, host.monitor.h - w.h) / 2));
        return null;
      case 'show_toolbar':
        host.visible = true;
        return null;
      default:
        return Object.hasOwn(host.answers, cmd) ? host.answers[cmd] : null;
    }
  };
  (window as unknown as { fakeHost: typeof host }).fakeHost = host;
  (window as unknown as { __VELLORIN_SHELL__: unknown }).__VELLORIN_SHELL__ = {
    label: o.label,
    invoke(cmd: string, args: string | Uint8Array): Promise<unknown> {
      const a = typeof args === 'string' ? (JSON.parse(args) as Record<string, unknown>) : {};
      host.calls.push([cmd, a]);
      const failure = host.fail[cmd];
      if (failure !== undefined) return Promise.reject(failure);
      if (o.hold.includes(cmd)) {
        host.held++;
        return new Promise((ok, fail) => {
          waiting.push((value) => {
            const error = (value as { error?: unknown } | null)?.error;
            if (typeof error === 'string') fail(error);
            else ok(value);
          });
        });
      }
      return Promise.resolve(answer(cmd, a));
    },
    addListener(event: string, handler: (payload: unknown) => void) {
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
    },
    removeListener(event: string, handler: (payload: unknown) => void) {
      const list = handlers.get(event) ?? [];
      const at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
    },
  };
}

/** The init script that installs the fake bridge. */
export function fakeBridge(options: FakeBridgeOptions = {}): string {
  const o: Required<FakeBridgeOptions> = {
    label: 'toolbar',
    window: { x: 60, y: 60, w: 56, h: 560 },
    monitor: { w: 1920, h: 1080 },
    fail: {},
    answers: {},
    hold: [],
    ...options,
  };
  return `(${install.toString()})(${JSON.stringify(o)});`;
}
