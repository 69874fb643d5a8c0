// The bus's calls without the contract's types (src/bus/contract.ts): for fakes of the host,
// which answer whatever they are asked, and for tests that send what no page would.

import type { EmitEvent, InvokeCommand } from '../src/bus';

export type LooseInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export type LooseEmit = (name: string, payload?: unknown) => Promise<void>;

/** A fake host's command call as the pages' typed one. */
export const typedInvoke = (f: LooseInvoke): InvokeCommand => f as unknown as InvokeCommand;
/** A typed command call that takes any name and arguments. */
export const looseInvoke = (f: InvokeCommand): LooseInvoke => f as unknown as LooseInvoke;
/** A fake event sender as the pages' typed one. */
export const typedEmit = (f: LooseEmit): EmitEvent => f as unknown as EmitEvent;
/** A typed event sender that takes any payload. */
export const looseEmit = (f: EmitEvent): LooseEmit => f as unknown as LooseEmit;
