import { beforeEach, describe, expect, it } from 'vitest';
import { typedInvoke } from '../loose-bus';
import { setLang } from '../../src/bus/i18n';
import { sendMenuLabels } from '../../src/toolbar/menu-labels';

type Sent = { command: string; args?: Record<string, unknown> };

function host(inShell: boolean, answer: () => Promise<unknown> = () => Promise.resolve(null)) {
  const sent: Sent[] = [];
  return {
    sent,
    inShell,
    invokeCommand: typedInvoke((command, args) => {
      sent.push({ command, args: args as Record<string, unknown> | undefined });
      return answer();
    }),
  };
}

beforeEach(() => setLang('en'));

describe('sendMenuLabels', () => {
  it('sends the four tray texts in the current language', async () => {
    const h = host(true);
    await sendMenuLabels(h);
    setLang('de');
    await sendMenuLabels(h);
    expect(h.sent).toEqual([
      {
        command: 'set_menu_labels',
        args: {
          labels: {
            toggle: 'Toggle drawing mode',
            toolbar: 'Show/hide toolbar',
            clear: 'Clear all drawings',
            quit: 'Quit',
          },
        },
      },
      {
        command: 'set_menu_labels',
        args: {
          labels: {
            toggle: 'Zeichenmodus umschalten',
            toolbar: 'Werkzeugleiste ein-/ausblenden',
            clear: 'Alle Zeichnungen löschen',
            quit: 'Beenden',
          },
        },
      },
    ]);
  });

  it('sends nothing in the browser preview', async () => {
    const h = host(false);
    await expect(sendMenuLabels(h)).resolves.toBeUndefined();
    expect(h.sent).toEqual([]);
  });

  it("fails with the host's error", async () => {
    const h = host(true, () => Promise.reject('poisoned lock: another task failed inside'));
    await expect(sendMenuLabels(h)).rejects.toBe('poisoned lock: another task failed inside');
  });
});
