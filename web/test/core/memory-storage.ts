// Local storage stand-ins for the settings tests.

import type { SettingsStorage } from '../../src/bus/settings';

export class MemoryStorage implements SettingsStorage {
  readonly items = new Map<string, string>();
  writes = 0;

  constructor(initial?: Record<string, string>) {
    for (const [k, v] of Object.entries(initial ?? {})) this.items.set(k, v);
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.writes++;
    this.items.set(key, String(value));
  }
}

/** Storage that the browser refuses: every access throws, as with storage disabled. */
export class RefusingStorage implements SettingsStorage {
  getItem(): string | null {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  }

  setItem(): void {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  }
}
