import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { contract, eventNames, type CommandAnswer, type EventPayload, type InvokeCommand } from '../../src/bus/contract';

// The host's unit test reads the table between the marks as JSON; the types below are checked
// when the pages are built (tsc), the lines marked @ts-expect-error being calls the types refuse.
describe('the contract with the host', () => {
  it('is JSON between its marks, the same table the pages use', () => {
    const text = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../src/bus/contract.ts'), 'utf8');
    const json = /\/\* contract JSON begins \*\/([\s\S]*)\/\* contract JSON ends \*\//.exec(text);
    expect(json).not.toBeNull();
    expect(JSON.parse(json![1])).toEqual(contract);
  });

  it('names every event by its key and types calls, answers and payloads', () => {
    expect(Object.keys(eventNames)).toEqual(Object.keys(contract.events));
    for (const [key, e] of Object.entries(contract.events)) expect(eventNames[key as keyof typeof eventNames]).toBe(e.name);

    const calls: unknown[] = [];
    const invoke = (async (...a: unknown[]) => void calls.push(a)) as unknown as InvokeCommand;
    void invoke('set_click_through', { enabled: true });
    void invoke('set_click_through', { enabled: false, sparePanels: true });
    void invoke('log_warning');
    void invoke('capture_region', { x: -1, y: 0, w: 2, h: 2 });
    // @ts-expect-error a required key left out
    void invoke('set_click_through', {});
    // @ts-expect-error a key of the wrong type
    void invoke('publish_strip_rect', { x: 0, y: 0, w: 1, h: '1' });
    // @ts-expect-error arguments to a command that reads none
    void invoke('toolbar_space', { any: 1 });
    // @ts-expect-error no such command
    void invoke('no_such_command');
    expect(calls).toHaveLength(8);

    const space: CommandAnswer<'toolbar_space'> = { left: 0, right: 0, top: 0, bottom: 0 };
    const point: CommandAnswer<'cursor_position'> = null;
    const frame: CommandAnswer<'capture_region'> = new Uint8Array(1);
    const rect: EventPayload<'vellorin://shot-rect'> = { x: 0, y: 0, w: 1, h: 1 };
    // @ts-expect-error the status has no such member
    const status: EventPayload<'vellorin://status'> = { mode: 'draw', extra: 1 };
    expect([space, point, frame, rect, status]).toHaveLength(5);
  });
});
