import { describe, expect, it } from 'vitest';
import { eventNames } from '../../src/bus/events';

// The event table: every key names exactly one event, and the name is the key's kebab-case word.
describe('eventNames', () => {
  it('has 35 distinct names of the form vellorin://<kebab-case word>, each its key in kebab case', () => {
    const entries = Object.entries(eventNames);
    expect(entries).toHaveLength(35);
    expect(new Set(Object.values(eventNames)).size).toBe(entries.length);
    for (const [key, name] of entries) {
      expect(name).toMatch(/^vellorin:\/\/[a-z]+(-[a-z]+)*$/);
      expect(name).toBe(`vellorin://${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`);
    }
  });
});
