import { beforeEach, describe, expect, it } from 'vitest';
import { typedInvoke } from '../loose-bus';
import { setLang } from '../../src/bus/i18n';
import {
  createUpdateEntry,
  pageUpdateHost,
  wireUpdates,
  type UpdateHost,
  type UpdatePlaces,
} from '../../src/toolbar/update-entry';

/** A host whose update_info answers `answer()`, with the listeners the page registered. */
function fakeHost(inShell = true) {
  const sent: string[] = [];
  const listeners = new Map<string, Array<(payload: unknown) => void>>();
  let answer: () => Promise<unknown> = () => Promise.resolve(null);
  const host: UpdateHost = {
    inShell,
    invokeCommand: typedInvoke((command) => {
      sent.push(command);
      return command === 'update_info' ? answer() : Promise.reject('bad url');
    }),
    listenEvent(name, handler) {
      listeners.set(name, [...(listeners.get(name) ?? []), handler]);
    },
  };
  return {
    host,
    sent,
    listeners,
    answers(next: () => Promise<unknown>) {
      answer = next;
    },
    fire(payload: unknown) {
      for (const handler of listeners.get('vellorin://update') ?? []) handler(payload);
    },
  };
}

/** The menu with the entry as its sixth child, the settings button with the menu's own toggle. */
function toolbar(h: ReturnType<typeof fakeHost>) {
  document.body.innerHTML = '<div id="bar"><button id="settings"></button></div><div id="menu" hidden></div>';
  const menu = document.getElementById('menu')!;
  const settingsButton = document.getElementById('settings')!;
  for (let i = 0; i < 5; i++) menu.append(document.createElement('div'));
  const entry = createUpdateEntry(h.host);
  menu.append(entry);
  const order: string[] = [];
  settingsButton.addEventListener('click', () => {
    order.push('toggle');
    menu.hidden = !menu.hidden;
  });
  const replaced: string[] = [];
  const places: UpdatePlaces = {
    updateButton: entry,
    settingsButton,
    menuOpen: () => !menu.hidden,
    replaceMenu: () => replaced.push(menu.hidden ? 'closed' : 'open'),
  };
  return { menu, entry, settingsButton, places, replaced, order };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const info = (version: string) => ({ version, url: 'https://dl.example.org/v' + version });

beforeEach(() => setLang('en'));

describe('the update entry', () => {
  it('is made hidden, empty and untitled, as the menu sixth child', () => {
    const t = toolbar(fakeHost());
    expect(t.menu.children[5]).toBe(t.entry);
    expect(t.entry.hidden).toBe(true);
    expect(t.entry.textContent).toBe('');
    expect(t.entry.title).toBe('');
    expect(t.entry.className).toBe('menu-cmd update-btn');
  });

  it('wires nothing in the browser preview', async () => {
    expect(pageUpdateHost().inShell).toBe(false);
    const h = fakeHost(false);
    const t = toolbar(h);
    wireUpdates(t.places, h.host);
    t.settingsButton.click();
    await settle();
    expect(h.sent).toEqual([]);
    expect(h.listeners.size).toBe(0);
    expect(t.entry.hidden).toBe(true);
  });

  it('asks at load and shows a stored record with its dot', async () => {
    const h = fakeHost();
    h.answers(() => Promise.resolve(info('1.1.0')));
    const t = toolbar(h);
    wireUpdates(t.places, h.host);
    expect(h.sent).toEqual(['update_info']);
    await settle();
    expect(t.entry.hidden).toBe(false);
    expect(t.entry.textContent).toBe('↑  New version 1.1.0 — download');
    expect(t.settingsButton.classList.contains('has-update')).toBe(true);
    expect(t.replaced).toEqual([]); // the menu is closed: nothing to re-place
  });

  it('ignores no record, an empty or missing version and a failing request', async () => {
    const h = fakeHost();
    const t = toolbar(h);
    wireUpdates(t.places, h.host);
    for (const answer of [null, undefined, {}, { version: '', url: 'x' }, { version: 3 }, 'text']) {
      h.answers(() => Promise.resolve(answer));
      t.settingsButton.click();
      h.fire(answer);
    }
    h.answers(() => Promise.reject('no update'));
    t.settingsButton.click();
    await settle();
    expect(t.entry.hidden).toBe(true);
    expect(t.entry.textContent).toBe('');
    expect(t.settingsButton.classList.contains('has-update')).toBe(false);
  });

  it('shows an event while the menu is open, re-places the menu, and takes later versions as text', async () => {
    const h = fakeHost();
    const t = toolbar(h);
    wireUpdates(t.places, h.host);
    await settle();
    t.settingsButton.click(); // opens the menu
    await settle();
    h.fire(info('1.1.0'));
    expect(t.entry.hidden).toBe(false);
    expect(t.settingsButton.classList.contains('has-update')).toBe(true);
    expect(t.replaced).toEqual(['open']);

    setLang('de');
    h.fire(info('1.2.0-beta'));
    expect(t.entry.textContent).toBe('↑  Neue Version 1.2.0-beta — herunterladen');
    h.fire(info('')); // ignored: the last version stays
    expect(t.entry.textContent).toBe('↑  Neue Version 1.2.0-beta — herunterladen');

    h.fire(info('<img src=x onerror="globalThis.hacked=1">'));
    expect(t.entry.textContent).toContain('<img src=x');
    expect(t.entry.querySelector('img')).toBeNull();
    expect(t.replaced).toEqual(['open', 'open', 'open']);
  });

  it('asks again on every click of the settings button, after the menu has toggled', async () => {
    const h = fakeHost();
    const t = toolbar(h);
    t.settingsButton.addEventListener('click', () => t.order.push(`ask ${h.sent.length}`));
    wireUpdates(t.places, h.host);
    h.sent.length = 0;
    t.settingsButton.click(); // opens
    t.settingsButton.click(); // closes
    expect(h.sent).toEqual(['update_info', 'update_info']);
    expect(t.order).toEqual(['toggle', 'ask 0', 'toggle', 'ask 1']);
    // The answer to the click that closed the menu arrives with the menu closed.
    h.answers(() => Promise.resolve(info('1.1.0')));
    t.settingsButton.click();
    t.settingsButton.click();
    await settle();
    expect(t.entry.hidden).toBe(false);
    expect(t.replaced).toEqual([]);
  });

  it('asks the host to open the download on a click and ignores its error', async () => {
    const h = fakeHost();
    const t = toolbar(h);
    t.entry.click();
    await settle();
    expect(h.sent).toEqual(['open_download']);
  });
});
