import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { fakeBridge, type FakeBridgeOptions, type FakeHostState } from './fake-bridge';
import { exposeBus, openPreview, type Preview } from './harness';

// The shortcut editor with real clicks and key presses: in the preview beside the overlay page
// (what is stored and what the overlay hears), and with a fake host bridge (the rows of the
// bindings the host could not register).

let preview: Preview;
beforeAll(async () => {
  preview = await openPreview();
});
afterAll(async () => {
  await preview?.close();
});

type Bus = { listenEvent(n: string, h: (p: unknown) => void): void };

/** The registry's ids in the editor's order. */
const ids = [
  'tool.pen', 'tool.highlighter', 'tool.text', 'tool.eraser', 'tool.line', 'tool.arrow', 'tool.rect', 'tool.ellipse',
  'tool.triangle', 'tool.axis', 'page.add', 'page.next', 'page.prev', 'page.goto', 'app.screenshot', 'app.magnify',
  'app.undo', 'app.redo', 'app.toggleDraw', 'app.clearAll',
];

const settingsButton = '#bar > button:last-of-type';
const accelButton = (page: Page, id: string) => page.locator('.keys-panel .keys-row').nth(ids.indexOf(id)).locator('.keys-accel');
const keysPanel = (page: Page) => page.locator('.keys-panel');

/** Opens the editor from the settings menu, as the user does. */
async function openEditor(page: Page): Promise<void> {
  await page.click(settingsButton);
  await page.locator('#menu .menu-cmd', { hasText: 'Shortcuts' }).click();
  expect(await keysPanel(page).isVisible()).toBe(true);
}

/** A row's button: its text, its state classes and its title. */
const rowOf = (page: Page, id: string) =>
  accelButton(page, id).evaluate((b) => [b.textContent, [...b.classList].filter((c) => c !== 'keys-accel').join(' '), (b as HTMLElement).title]);

const note = (page: Page) =>
  page.locator('.keys-note').evaluate((n) => [n.textContent, n.classList.contains('warn')]);

const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('vellorin:keys') ?? 'null'));

const takeoverShown = (page: Page) => page.locator('.keys-takeover').isVisible();

const hint = 'Click a row, press a new combination. Esc cancels, Delete clears it.';

/** The toolbar on the page clock and an overlay that records the bindings it hears. */
async function pair(keys?: object): Promise<{ toolbar: Page; overlay: Page; heard: () => Promise<unknown[]> }> {
  const context = await preview.newContext();
  const overlay = await preview.open('index.html', { context });
  await exposeBus(overlay);
  await overlay.evaluate(() => {
    const w = window as unknown as { heard: unknown[]; bus: Bus };
    w.heard = [];
    w.bus.listenEvent('vellorin://bindings', (p) => w.heard.push(p));
  });
  const seed = keys ? `localStorage.setItem('vellorin:keys', ${JSON.stringify(JSON.stringify(keys))});` : undefined;
  const toolbar = await preview.open('toolbar.html', { context, initScript: seed, beforeLoad: (p) => p.clock.install() });
  await toolbar.clock.runFor(1000); // the start-up's waits
  // From here on the page's time moves only when a test says so.
  await toolbar.clock.pauseAt((await toolbar.evaluate(() => Date.now())) + 1000);
  const heard = () => overlay.evaluate(() => (window as unknown as { heard: unknown[] }).heard);
  return { toolbar, overlay, heard };
}

describe('shortcut editor in the preview', () => {
  it('lists every command by group and captures a new combination on a click', async () => {
    const { toolbar, overlay, heard } = await pair();
    await openEditor(toolbar);
    expect(await toolbar.locator('.keys-group').allTextContents()).toEqual(['Tools', 'Worksheets', 'General']);
    expect(await toolbar.locator('.keys-row').count()).toBe(20);
    expect(await rowOf(toolbar, 'page.goto')).toEqual(['Ctrl+Shift+1…9', '', 'Click to change']);
    const badges = toolbar.locator('.keys-scope');
    expect(await badges.allTextContents()).toEqual(['system', 'system']);
    expect(await badges.first().getAttribute('title')).toBe('Works even when the app is not focused');
    expect(await note(toolbar)).toEqual([hint, false]);
    const reset = toolbar.locator('.keys-reset');
    expect([await reset.isDisabled(), await reset.getAttribute('title')]).toEqual([true, 'All shortcuts are already at their defaults']);

    await accelButton(toolbar, 'tool.pen').click();
    expect(await rowOf(toolbar, 'tool.pen')).toEqual(['press a key…', 'capturing', 'Press a new combination — Esc cancels, Delete clears']);
    await toolbar.keyboard.down('Control'); // a modifier alone waits for more
    await toolbar.keyboard.up('Control');
    expect((await rowOf(toolbar, 'tool.pen'))[1]).toBe('capturing');
    await toolbar.keyboard.press('Control+Alt+KeyQ');
    expect(await rowOf(toolbar, 'tool.pen')).toEqual(['Ctrl+Alt+Q', '', 'Click to change']);
    expect(await stored(toolbar)).toEqual({ 'tool.pen': 'ctrl+alt+KeyQ' });
    await expect.poll(heard).toEqual([{ 'tool.pen': 'ctrl+alt+KeyQ' }]);
    expect(await toolbar.getAttribute('#bar > button:nth-of-type(4)', 'title')).toBe('Pen (Ctrl+Alt+Q)');
    expect(await reset.getAttribute('title')).toBe('1 shortcuts differ from the defaults');

    // Escape keeps the old binding; Delete and Backspace unbind, a global command too.
    await accelButton(toolbar, 'app.undo').click();
    await toolbar.keyboard.press('Escape');
    expect(await rowOf(toolbar, 'app.undo')).toEqual(['Ctrl+Z', '', 'Click to change']);
    for (const [id, key] of [['app.undo', 'Delete'], ['app.toggleDraw', 'Shift+Backspace']]) {
      await accelButton(toolbar, id).click();
      await toolbar.keyboard.press(key);
      expect(await rowOf(toolbar, id), key).toEqual(['—', '', 'Click to change']);
    }
    const unbound = { 'tool.pen': 'ctrl+alt+KeyQ', 'app.undo': '', 'app.toggleDraw': '' };
    expect(await stored(toolbar)).toEqual(unbound);
    await expect.poll(async () => (await heard()).at(-1)).toEqual(unbound);
    expect(await heard()).toHaveLength(3);
    expect(await toolbar.getAttribute('#bar > button:nth-of-type(2)', 'title')).toBe('Normal mouse');

    // Presses without a physical key, or inside an input method's composition, are no combination.
    await accelButton(toolbar, 'page.add').click();
    await toolbar.evaluate(() => {
      const presses: KeyboardEventInit[] = [
        { key: 'a', code: '', ctrlKey: true },
        { key: 'Unidentified', code: 'Unidentified', ctrlKey: true, shiftKey: true },
        { key: 'n', code: 'KeyN', ctrlKey: true, isComposing: true },
        { key: 'Process', code: 'KeyN', altKey: true },
      ];
      for (const init of presses) document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    });
    expect((await rowOf(toolbar, 'page.add'))[1]).toBe('capturing');
    expect(await note(toolbar)).toEqual([hint, false]);
    // Choosing the default again removes the entry.
    await toolbar.keyboard.press('Control+Shift+KeyA');
    expect(await note(toolbar)).toEqual(['Ctrl+Shift+A is already used by "Arrow".', true]);
    await toolbar.keyboard.press('Control+Shift+KeyN');
    expect(await rowOf(toolbar, 'page.add')).toEqual(['Ctrl+Shift+N', '', 'Click to change']);
    expect(await stored(toolbar)).toEqual(unbound);
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });

  it('takes a digit for the worksheet jump and stores only its modifiers', async () => {
    const { toolbar, overlay, heard } = await pair();
    await openEditor(toolbar);
    await accelButton(toolbar, 'page.goto').click();
    for (const [key, issue] of [
      ['Control+Shift+KeyA', 'Press a digit (1–9) together with the modifiers.'],
      ['Shift+Digit5', 'At least one modifier is required.'],
    ]) {
      await toolbar.keyboard.press(key);
      expect(await note(toolbar), key).toEqual([issue, true]);
      expect((await rowOf(toolbar, 'page.goto'))[1], key).toBe('capturing');
    }
    await toolbar.keyboard.press('Control+Alt+Digit5');
    expect(await rowOf(toolbar, 'page.goto')).toEqual(['Ctrl+Alt+1…9', '', 'Click to change']);
    expect(await stored(toolbar)).toEqual({ 'page.goto': 'ctrl+alt' });
    expect(await note(toolbar)).toEqual([hint, false]);
    // Ctrl+Shift with any digit is the default again: the entry goes.
    await accelButton(toolbar, 'page.goto').click();
    await toolbar.keyboard.press('Control+Shift+Digit9');
    expect(await rowOf(toolbar, 'page.goto')).toEqual(['Ctrl+Shift+1…9', '', 'Click to change']);
    expect(await stored(toolbar)).toEqual({});
    await expect.poll(heard).toEqual([{ 'page.goto': 'ctrl+alt' }, {}]);
    await toolbar.close();
    await overlay.close();
  });

  it('reads the logo key as Win whatever the engine calls it, never binds a modifier alone and refuses AltGr', async () => {
    const { toolbar, overlay, heard } = await pair();
    await openEditor(toolbar);
    // The presses as the program's engine reports them: the logo key as "Super" (code OSLeft or
    // OSRight) with no metaKey while it is held, AltGr as "AltGraph" with no modifier state.
    type Key = { key: string; code: string; altKey?: boolean };
    type Press = [type: 'keydown' | 'keyup', init: Key];
    const superL: Key = { key: 'Super', code: 'OSLeft' };
    const superR: Key = { key: 'Super', code: 'OSRight' };
    const altGr: Key = { key: 'AltGraph', code: 'AltRight' };
    const capturing = ['press a key…', 'capturing', 'Press a new combination — Esc cancels, Delete clears'];
    const cases: Array<[what: string, id: string, presses: Press[], row: unknown[], note: unknown[], stored: unknown]> = [
      ['the logo key alone', 'tool.pen', [['keydown', superL], ['keyup', superL]], capturing, [hint, false], null],
      ['the right logo key alone', 'tool.pen', [['keydown', superR], ['keyup', superR]], capturing, [hint, false], null],
      [
        'Win+Alt+K',
        'app.toggleDraw',
        [
          ['keydown', superL],
          ['keydown', { key: 'Alt', code: 'AltLeft', altKey: true }],
          ['keydown', { key: 'k', code: 'KeyK', altKey: true }],
        ],
        ['Alt+Win+K', '', 'Click to change'],
        [hint, false],
        { 'app.toggleDraw': 'alt+meta+KeyK' },
      ],
      [
        'AltGr+Q on a German layout',
        'tool.pen',
        [['keydown', altGr], ['keydown', { key: '@', code: 'KeyQ' }]],
        capturing,
        ['AltGr cannot be part of a shortcut; use Ctrl, Alt, Shift or Win.', true],
        { 'app.toggleDraw': 'alt+meta+KeyK' },
      ],
    ];
    for (const [what, id, presses, row, shown, kept] of cases) {
      await accelButton(toolbar, id).click();
      await toolbar.evaluate((list) => {
        for (const [type, init] of list) window.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
      }, presses);
      expect(await rowOf(toolbar, id), what).toEqual(row);
      expect(await note(toolbar), what).toEqual(shown);
      expect(await stored(toolbar), what).toEqual(kept);
      // Every key let go, the capture (if still running) ended.
      await toolbar.evaluate(() => {
        for (const init of [{ key: 'Super', code: 'OSLeft' }, { key: 'Alt', code: 'AltLeft' }, { key: 'AltGraph', code: 'AltRight' }]) {
          window.dispatchEvent(new KeyboardEvent('keyup', init));
        }
      });
      if (row === capturing) await toolbar.keyboard.press('Escape');
    }
    await expect.poll(heard).toEqual([{ 'app.toggleDraw': 'alt+meta+KeyK' }]);
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });

  it('refuses combinations in a red note and takes a conflicting one over', async () => {
    const { toolbar, overlay, heard } = await pair();
    await openEditor(toolbar);
    for (const [id, key, issue] of [
      ['tool.pen', 'Control+KeyP', 'The browser engine reserves this combination; it never reaches the page.'],
      ['app.toggleDraw', 'Shift+KeyD', 'A system-wide shortcut must include Ctrl, Alt or Win.'],
      ['app.undo', 'Control+Shift+Digit2', 'Ctrl+Shift+2 is already used by "Jump to worksheet".'],
    ]) {
      await accelButton(toolbar, id).click();
      await toolbar.keyboard.press(key);
      expect(await note(toolbar), key).toEqual([issue, true]);
      expect((await rowOf(toolbar, id))[1], key).toBe('capturing');
      expect(await takeoverShown(toolbar), key).toBe(issue.includes('already used'));
      await toolbar.keyboard.press('Escape');
      expect(await note(toolbar), key).toEqual([hint, false]);
    }
    expect(await stored(toolbar)).toBeNull();

    await accelButton(toolbar, 'tool.highlighter').click();
    await toolbar.keyboard.press('Control+Shift+KeyP');
    expect(await note(toolbar)).toEqual(['Ctrl+Shift+P is already used by "Pen".', true]);
    // A later refusal keeps the offer, which still takes the combination that raised it.
    await toolbar.keyboard.press('Control+KeyF');
    expect((await note(toolbar))[0]).toBe('The browser engine reserves this combination; it never reaches the page.');
    expect(await takeoverShown(toolbar)).toBe(true);
    await toolbar.locator('.keys-takeover').click();
    expect(await rowOf(toolbar, 'tool.pen')).toEqual(['—', '', 'Click to change']);
    expect(await rowOf(toolbar, 'tool.highlighter')).toEqual(['Ctrl+Shift+P', '', 'Click to change']);
    expect(await takeoverShown(toolbar)).toBe(false);
    const taken = { 'tool.pen': '', 'tool.highlighter': 'ctrl+shift+KeyP' };
    expect(await stored(toolbar)).toEqual(taken);
    await expect.poll(heard).toEqual([taken]);

    // The system-wide toggle takes Alt+Shift+D.
    await accelButton(toolbar, 'app.toggleDraw').click();
    await toolbar.keyboard.press('Alt+Shift+KeyD');
    expect((await rowOf(toolbar, 'app.toggleDraw'))[0]).toBe('Alt+Shift+D');
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });

  it('restores the defaults only on a second click within 4 s', async () => {
    const { toolbar, overlay, heard } = await pair({ 'tool.pen': 'F5', 'app.clearAll': '' });
    await openEditor(toolbar);
    const reset = toolbar.locator('.keys-reset');
    const state = () => reset.evaluate((b: HTMLButtonElement) => [b.textContent, b.classList.contains('confirm'), b.disabled, b.title]);
    const idle = ['↺  Restore defaults', false, false, '2 shortcuts differ from the defaults'];
    const armed = ['2 custom shortcuts will be deleted — click again', true, false, '2 shortcuts differ from the defaults'];
    expect(await state()).toEqual(idle);
    await reset.click();
    expect(await state()).toEqual(armed);
    await toolbar.clock.runFor(3990);
    expect(await state()).toEqual(armed);
    await toolbar.clock.runFor(20);
    expect(await state()).toEqual(idle);
    expect(await stored(toolbar)).toEqual({ 'tool.pen': 'F5', 'app.clearAll': '' });

    await reset.click();
    await toolbar.clock.runFor(3900);
    await reset.click();
    expect(await state()).toEqual(['↺  Restore defaults', false, true, 'All shortcuts are already at their defaults']);
    expect(await stored(toolbar)).toEqual({});
    expect(await rowOf(toolbar, 'tool.pen')).toEqual(['Ctrl+Shift+P', '', 'Click to change']);
    await expect.poll(heard).toEqual([{}]);
    await toolbar.clock.runFor(5000); // the first arming's timer is gone
    expect((await state())[2]).toBe(true);
    await toolbar.close();
    await overlay.close();
  });

  it('ends a capture without a change whenever the panels close', async () => {
    const { toolbar, overlay } = await pair();
    const closers: Array<[string, () => Promise<unknown>]> = [
      ['a press outside', () => toolbar.mouse.click(900, 780)],
      ['the window losing the focus', () => toolbar.evaluate(() => window.dispatchEvent(new Event('blur')))],
      ['another panel opening', () => toolbar.hover('#bar > button:nth-of-type(3)')], // the fade panel
      ['the settings button', () => toolbar.click(settingsButton)], // the menu opens in its place
    ];
    for (const [what, close] of closers) {
      await openEditor(toolbar);
      await accelButton(toolbar, 'tool.text').click();
      await toolbar.keyboard.press('Control+Shift+KeyP');
      expect((await note(toolbar))[0], what).toContain('is already used by');
      await close();
      expect(await keysPanel(toolbar).isVisible(), what).toBe(false);
      await toolbar.keyboard.press('Control+Alt+KeyW');
      await toolbar.mouse.click(900, 780);
      await openEditor(toolbar);
      expect(await rowOf(toolbar, 'tool.text'), what).toEqual(['Ctrl+Shift+T', '', 'Click to change']);
      expect([await note(toolbar), await takeoverShown(toolbar)], what).toEqual([[hint, false], false]);
      await toolbar.mouse.click(900, 780);
    }
    expect(await stored(toolbar)).toBeNull();
    await toolbar.close();
    await overlay.close();
  });

  it('the overlay obeys a binding changed in the editor', async () => {
    const { toolbar, overlay, heard } = await pair();
    // The toolbar page's own bus records the worksheet lists that the overlay publishes.
    await exposeBus(toolbar);
    await toolbar.evaluate(() => {
      const w = window as unknown as { lists: unknown[]; bus: Bus };
      w.lists = [];
      w.bus.listenEvent('vellorin://pages', (p) => w.lists.push((p as { pages: unknown[] }).pages.length));
    });
    const lists = () => toolbar.evaluate(() => (window as unknown as { lists: unknown[] }).lists);
    await openEditor(toolbar);
    await accelButton(toolbar, 'page.add').click();
    await toolbar.keyboard.press('F7');
    await expect.poll(heard).toEqual([{ 'page.add': 'F7' }]);
    // A worksheet-list request is answered after everything the overlay sent before it; the
    // lists of one worksheet are the answers to the start-up's requests.
    const sync = () =>
      toolbar.evaluate(() => (window as unknown as { bus: { emitEvent(n: string): Promise<void> } }).bus.emitEvent('vellorin://pages-sync'));
    await overlay.keyboard.press('F7');
    await sync();
    await expect.poll(async () => (await lists()).filter((n) => n !== 1)).toEqual([2, 2]);
    await overlay.keyboard.press('Control+Shift+KeyN'); // the old combination: nothing
    await sync();
    await expect.poll(async () => (await lists()).filter((n) => n !== 1)).toEqual([2, 2, 2]);
    expect(preview.errors).toEqual([]);
    await toolbar.close();
    await overlay.close();
  });
});

// ---- with the host ----

const fakeHost = (page: Page) => page.evaluate(() => (window as unknown as { fakeHost: FakeHostState }).fakeHost);
const registrations = async (page: Page) =>
  (await fakeHost(page)).calls.filter((c) => c[0] === 'set_global_shortcuts').map((c) => c[1].bindings);
const failedRows = (page: Page) =>
  page.$$eval('.keys-panel .keys-row .keys-accel', (bs) => bs.filter((b) => b.classList.contains('failed')).map((b) => (b as HTMLElement).title));
const failedIdsShown = async (page: Page) => {
  const marked: string[] = [];
  for (const id of ['app.toggleDraw', 'app.clearAll']) if ((await rowOf(page, id))[1] === 'failed') marked.push(id);
  return marked;
};

async function openShell(options: FakeBridgeOptions, keys?: object): Promise<Page> {
  const seed = keys ? `localStorage.setItem('vellorin:keys', ${JSON.stringify(JSON.stringify(keys))});` : '';
  const page = await preview.open('toolbar.html', { context: await preview.newContext(), initScript: seed + fakeBridge(options) });
  await page.waitForSelector('body[data-started="1"]', { state: 'attached' });
  return page;
}

/** Gives tool.pen a new combination through the editor (a local change registers again too). */
async function rebindPen(page: Page, key: string): Promise<void> {
  await accelButton(page, 'tool.pen').click();
  await page.keyboard.press(key);
}

const defaults = [
  { id: 'app.toggleDraw', accel: 'ctrl+shift+KeyD', label: 'Ctrl+Shift+D' },
  { id: 'app.clearAll', accel: 'ctrl+shift+KeyX', label: 'Ctrl+Shift+X' },
];

describe('shortcut editor with the host', () => {
  it('has the host hold no system-wide binding while a capture runs, and the set in force again after', async () => {
    const page = await openShell({ answers: { set_global_shortcuts: ['app.toggleDraw'] } });
    await openEditor(page);
    expect(await failedIdsShown(page)).toEqual(['app.toggleDraw']);
    await accelButton(page, 'tool.pen').click();
    await expect.poll(async () => (await registrations(page)).at(-1)).toEqual([]);
    // The empty set's answer leaves the marks of the bindings in force; switching rows asks nothing more.
    await accelButton(page, 'tool.line').click();
    expect(await registrations(page)).toEqual([defaults, []]);
    expect(await failedIdsShown(page)).toEqual(['app.toggleDraw']);
    // The global combination is captured like any other: the note says who holds it.
    await page.keyboard.press('Control+Shift+KeyX');
    await expect.poll(() => page.textContent('.keys-panel .keys-note')).toBe('Ctrl+Shift+X is already used by "Clear all drawings".');
    expect(await registrations(page)).toEqual([defaults, []]);
    // Escape: no change, the same set again.
    await page.keyboard.press('Escape');
    await expect.poll(() => registrations(page)).toEqual([defaults, [], defaults]);
    expect(await failedIdsShown(page)).toEqual(['app.toggleDraw']);
    // A capture that stores a binding registers once, the new set.
    await accelButton(page, 'app.clearAll').click();
    await page.keyboard.press('Control+Alt+KeyK');
    const changed = [defaults[0], { id: 'app.clearAll', accel: 'ctrl+alt+KeyK', label: 'Ctrl+Alt+K' }];
    await expect.poll(() => registrations(page)).toEqual([defaults, [], defaults, [], changed]);
    // The panels closing ends a capture the same way.
    await accelButton(page, 'tool.pen').click();
    await expect.poll(async () => (await registrations(page)).length).toBe(6);
    await page.mouse.click(2, 2); // outside every panel
    await expect.poll(async () => (await registrations(page)).at(-1)).toEqual(changed);
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('marks the rows whose binding the host could not register, until an answer without them', async () => {
    const page = await openShell({ answers: { set_global_shortcuts: ['app.toggleDraw'] } });
    await openEditor(page);
    expect(await failedIdsShown(page)).toEqual(['app.toggleDraw']);
    expect(await failedRows(page)).toEqual(['Another application is using this combination; not registered']);
    expect(await registrations(page)).toEqual([defaults]);

    const answer = (value: unknown) =>
      page.evaluate((v) => void ((window as unknown as { fakeHost: FakeHostState }).fakeHost.answers.set_global_shortcuts = v), value);
    await answer(['app.clearAll', 'app.toggleDraw']);
    await accelButton(page, 'app.clearAll').click();
    await page.keyboard.press('Control+Alt+KeyK');
    await expect.poll(() => failedIdsShown(page)).toEqual(['app.toggleDraw', 'app.clearAll']);
    expect((await registrations(page)).at(-1)).toEqual([defaults[0], { id: 'app.clearAll', accel: 'ctrl+alt+KeyK', label: 'Ctrl+Alt+K' }]);

    await answer([]);
    await rebindPen(page, 'F7');
    await expect.poll(() => failedIdsShown(page)).toEqual([]);

    // A failed call marks no row.
    await answer(['app.clearAll']);
    await rebindPen(page, 'F8');
    await expect.poll(() => failedIdsShown(page)).toEqual(['app.clearAll']);
    await page.evaluate(() => void ((window as unknown as { fakeHost: FakeHostState }).fakeHost.fail.set_global_shortcuts = 'refused'));
    await rebindPen(page, 'F9');
    await expect.poll(() => failedIdsShown(page)).toEqual([]);
    // The start-up's, and for each of the four captures an empty set while it ran and the new set.
    expect(await registrations(page)).toHaveLength(9);
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('uses the defaults for stored system-wide bindings without Ctrl, Alt or Win and tells the host once each', async () => {
    const keys = { 'app.clearAll': 'KeyB', 'app.toggleDraw': 'Space', 'tool.pen': 'KeyB' };
    const page = await openShell({}, keys);
    expect(await registrations(page)).toEqual([defaults]);
    const warnings = (await fakeHost(page)).calls.filter((c) => c[0] === 'log_warning').map((c) => c[1].text);
    expect(warnings).toEqual([
      'the stored shortcut "Space" of app.toggleDraw is not used (a system-wide shortcut must include Ctrl, Alt or Win); its default ctrl+shift+KeyD is used',
      'the stored shortcut "KeyB" of app.clearAll is not used (a system-wide shortcut must include Ctrl, Alt or Win); its default ctrl+shift+KeyX is used',
    ]);
    await openEditor(page);
    expect((await rowOf(page, 'app.clearAll'))[0]).toBe('Ctrl+Shift+X');
    expect((await rowOf(page, 'app.toggleDraw'))[0]).toBe('Ctrl+Shift+D');
    expect((await rowOf(page, 'tool.pen'))[0]).toBe('B'); // a local command may have a plain key
    // The stored record stays as it was until the editor stores a change.
    expect(await stored(page)).toEqual(keys);
    await rebindPen(page, 'F7');
    expect(await stored(page)).toEqual({ 'tool.pen': 'F7' });
    expect(preview.errors).toEqual([]);
    await page.close();
  });

  it('keeps the answer of the latest registration when answers overlap', async () => {
    const page = await openShell({ hold: ['set_global_shortcuts'] });
    const held = async () => (await fakeHost(page)).held;
    const release = (n: number, answer: unknown) =>
      page.evaluate(([n, a]) => (window as unknown as { fakeHost: FakeHostState }).fakeHost.release(n as number, a), [n, answer]);
    await openEditor(page);
    expect(await held()).toBe(1); // the start-up's
    await release(0, ['app.toggleDraw']);
    await expect.poll(() => failedIdsShown(page)).toEqual(['app.toggleDraw']);

    // Each capture first hands the host an empty set (1, 3, ...; their answers are not taken),
    // then the new set (2, 4, ...).
    await rebindPen(page, 'F7');
    await rebindPen(page, 'F8');
    expect(await held()).toBe(5);
    await release(4, ['app.clearAll']);
    await expect.poll(() => failedIdsShown(page)).toEqual(['app.clearAll']);
    await release(2, ['app.toggleDraw', 'app.clearAll']); // older than the answer shown: dropped
    await release(2, null).catch(() => {}); // already answered
    await release(3, ['app.toggleDraw']); // the empty set's answer: not taken
    expect(await failedIdsShown(page)).toEqual(['app.clearAll']);

    // In order, each answer takes over: an error answer leaves no mark.
    await rebindPen(page, 'F9');
    await rebindPen(page, 'F10');
    await release(6, ['app.toggleDraw']);
    await expect.poll(() => failedIdsShown(page)).toEqual(['app.toggleDraw']);
    await release(8, { error: 'refused' });
    await expect.poll(() => failedIdsShown(page)).toEqual([]);
    await page.close();
  });
});
