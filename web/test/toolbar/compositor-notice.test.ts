import { beforeEach, describe, expect, it } from 'vitest';
import { setLang } from '../../src/bus/i18n';
import { wireCompositorNotice, type NoticeHost } from '../../src/toolbar/compositor-notice';
import { typedInvoke } from '../loose-bus';

/** A host whose `compositing` answers `answer`, recording the calls and the notice shown. */
function fakeHost(answer: () => Promise<unknown>, inShell = true) {
  const calls: Array<[string, unknown]> = [];
  const notices: Array<string | null> = [];
  let handler: ((payload: unknown) => void) | null = null;
  const host: NoticeHost = {
    inShell,
    invokeCommand: typedInvoke((command, args) => {
      calls.push([command, args]);
      return command === 'compositing' ? answer() : Promise.reject('no service');
    }),
    listenEvent(name, h) {
      calls.push(['listen', name]);
      handler = h;
      return Promise.resolve();
    },
    notice: (text) => void notices.push(text),
  };
  return { host, calls, notices, fire: (payload: unknown) => handler!(payload) };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('the notice while no compositing manager runs', () => {
  beforeEach(() => setLang('en'));

  it('listens before it asks; none running shows the notice and asks for one notification', async () => {
    const h = fakeHost(() => Promise.resolve(false));
    wireCompositorNotice(h.host);
    await settle();
    const text = 'No compositing manager is running: drawing waits until one starts';
    expect(h.calls).toEqual([
      ['listen', 'vellorin://compositing'],
      ['compositing', undefined],
      ['notify_no_compositor', { summary: 'Vellorin cannot draw yet', body: text }],
    ]);
    expect(h.notices).toEqual([text]);
    // One starts: the notice goes. It stops again: back, in the page's language.
    h.fire(true);
    setLang('de');
    h.fire(false);
    await settle();
    expect(h.notices).toEqual([text, null, 'Kein Compositing-Manager aktiv: Zeichnen geht erst, wenn einer läuft']);
    expect(h.calls.at(-1)).toEqual([
      'notify_no_compositor',
      { summary: 'Vellorin kann noch nicht zeichnen', body: h.notices.at(-1) },
    ]);
  });

  it.each<[string, () => Promise<unknown>]>([
    ['one runs', () => Promise.resolve(true)],
    ['an answer that is no boolean', () => Promise.resolve(null)],
    ['a failing call', () => Promise.reject('unknown command')],
  ])('%s: no notice and no notification', async (_, answer) => {
    const h = fakeHost(answer);
    wireCompositorNotice(h.host);
    await settle();
    expect(h.notices.filter((n) => n !== null)).toEqual([]);
    expect(h.calls.map(([c]) => c)).not.toContain('notify_no_compositor');
  });

  it('does nothing outside the shell', async () => {
    const h = fakeHost(() => Promise.resolve(false), false);
    wireCompositorNotice(h.host);
    await settle();
    expect(h.calls).toEqual([]);
  });
});
