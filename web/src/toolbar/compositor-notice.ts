// The toolbar's notice while no compositing manager runs. Without one the host keeps the
// overlay hidden (it would cover the screen with black), so the pen draws nothing: the toolbar,
// where the user looks, says why for as long as none runs, and the host is asked to show the
// same words once on the desktop's notification service. In the shell only: the page asks the
// host at load and follows vellorin://compositing (true: one runs) from then on.

import { eventNames, inShell, invokeCommand, listenEvent, type EventName, type InvokeCommand } from '../bus';
import { translate } from '../bus/i18n';

/** The parts of the bus and the page the notice uses. */
export interface NoticeHost {
  inShell: boolean;
  invokeCommand: InvokeCommand;
  listenEvent(name: EventName, handler: (payload: unknown) => void): Promise<void> | void;
  /** Shows the lasting notice, or takes it away (null). */
  notice(text: string | null): void;
}

/** The real page's bus, with `notice` (the toast's lasting notice). */
export function pageNoticeHost(notice: (text: string | null) => void): NoticeHost {
  return {
    inShell,
    invokeCommand,
    listenEvent: (name, handler) => listenEvent(name, handler),
    notice,
  };
}

/** Shows or takes away the notice; without a compositing manager the host notifies (once). */
export function followCompositing(host: NoticeHost, composited: boolean): void {
  if (composited) {
    host.notice(null);
    return;
  }
  const text = translate('notice.noCompositor');
  host.notice(text);
  host
    .invokeCommand('notify_no_compositor', { summary: translate('notice.noCompositor.title'), body: text })
    .catch(() => {});
}

/**
 * Listens first, then asks: a change after the answer comes as an event. Only `false` means
 * that none runs; an answer that cannot be read, or a failing call, shows nothing.
 */
export function wireCompositorNotice(host: NoticeHost): void {
  if (!host.inShell) return;
  Promise.resolve(host.listenEvent(eventNames.compositing, (payload) => followCompositing(host, payload !== false)))
    .catch(() => {})
    .then(() => host.invokeCommand('compositing'))
    .then((answer) => followCompositing(host, answer !== false))
    .catch(() => {});
}
