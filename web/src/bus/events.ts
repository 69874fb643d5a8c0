// Every event the pages and the host exchange, named by the contract's table (contract.ts).
// Page code names events only through this table.

export { eventNames, type EventKey, type EventName, type EventPayload } from './contract';
