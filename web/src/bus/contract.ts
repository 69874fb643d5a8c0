// What the pages and the host say to each other: every host command (its name, the keys of its
// argument object with their types, its answer) and every event (its name on the bus and its
// payload). The pages' types of commands and events are made from this one table; the host's
// unit test tests/unit/commands/contract_test.cpp reads the same table and holds it against the
// host's command table and its argument readers, so that neither side can change alone.
//
// The table between the two marks is JSON (quoted keys, no comments, no trailing commas): the
// host's test reads it as it stands.
//
// Types, as text:
//   number          any JSON number
//   int32, uint32   a number without fraction or exponent in the 32-bit signed or unsigned range
//   bool, string    true or false; a string
//   null            nothing: the answer null, or an event without a payload
//   bytes           a raw answer (a Uint8Array in the page)
//   none            never answered (the program is ending)
//   StringMap       an object whose members are all strings
//   <Record>        one of the records below: an object with those members, or (written as an
//                   array) an array of those items
//   T?              T or null; an argument of this type may be left out
//   T[]             an array of T
//
// Command arguments are listed in the order the host reads them; the host refuses the first key
// it cannot read and names it. Keys the host does not read are ignored. "shellCommands" are the
// shell's own commands that the pages call (see src/shell/bridge.md); they are not in the
// program's command table.

// prettier-ignore
export const contract = /* contract JSON begins */ {
  "records": {
    "ToolbarSpace": { "left": "number", "right": "number", "top": "number", "bottom": "number" },
    "UpdateInfo": { "version": "string", "url": "string" },
    "SavedShot": { "path": "string", "dir": "string" },
    "GlobalBinding": { "id": "string", "accel": "string", "label": "string" },
    "MenuLabels": { "toggle": "string", "toolbar": "string", "clear": "string", "quit": "string" },
    "Point": ["number", "number"],
    "Rect": { "x": "number", "y": "number", "w": "number", "h": "number" },
    "TextStyle": { "bold": "bool", "italic": "bool", "underline": "bool" },
    "OverlayStatus": {
      "mode": "string", "tool": "string", "hint": "string", "axisCalibrated": "bool", "magnifying": "bool",
      "board": "string"
    },
    "PageItem": { "id": "string", "name": "string", "count": "number" },
    "PageList": { "pages": "PageItem[]", "activeId": "string" },
    "PageRename": { "id": "string", "name": "string" }
  },
  "commands": {
    "set_click_through": { "args": { "enabled": "bool", "sparePanels": "bool?" }, "answer": "null" },
    "raise_toolbar_now": { "args": {}, "answer": "null" },
    "set_toolbar_frame": {
      "args": {
        "width": "number", "height": "number", "dx": "number", "dy": "number",
        "stripX": "number", "stripY": "number", "stripW": "number", "stripH": "number"
      },
      "answer": "null"
    },
    "publish_strip_rect": { "args": { "x": "number", "y": "number", "w": "number", "h": "number" }, "answer": "null" },
    "toolbar_space": { "args": {}, "answer": "ToolbarSpace" },
    "center_toolbar_vertically": { "args": {}, "answer": "null" },
    "show_toolbar": { "args": {}, "answer": "null" },
    "set_global_shortcuts": { "args": { "bindings": "GlobalBinding[]" }, "answer": "string[]" },
    "set_menu_labels": { "args": { "labels": "MenuLabels" }, "answer": "null" },
    "begin_screenshot": { "args": {}, "answer": "null" },
    "cancel_screenshot": { "args": {}, "answer": "null" },
    "cursor_position": { "args": {}, "answer": "Point?" },
    "foreground_window": { "args": {}, "answer": "uint32" },
    "update_info": { "args": {}, "answer": "UpdateInfo?" },
    "open_download": { "args": {}, "answer": "null" },
    "quit_app": { "args": {}, "answer": "none" },
    "log_warning": { "args": { "text": "string?" }, "answer": "null" },
    "installer_language": { "args": {}, "answer": "string?" },
    "compositing": { "args": {}, "answer": "bool" },
    "notify_no_compositor": { "args": { "summary": "string", "body": "string" }, "answer": "null" },
    "toolbar_keyboard": { "args": { "wanted": "bool" }, "answer": "null" },
    "save_screenshot": {
      "args": {
        "x": "number", "y": "number", "w": "number", "h": "number", "dir": "string?", "filterLabel": "string?"
      },
      "answer": "SavedShot?"
    },
    "capture_region": { "args": { "x": "int32", "y": "int32", "w": "uint32", "h": "uint32" }, "answer": "bytes" },
    "capture_window_region": { "args": { "x": "int32", "y": "int32", "w": "uint32", "h": "uint32" }, "answer": "bytes" }
  },
  "shellCommands": {
    "plugin:window|cursor_position": { "args": {}, "answer": "Point" },
    "plugin:window|inner_position": { "args": {}, "answer": "Point" },
    "plugin:window|scale_factor": { "args": {}, "answer": "number" }
  },
  "events": {
    "tool": { "name": "vellorin://tool", "payload": "string" },
    "color": { "name": "vellorin://color", "payload": "string" },
    "width": { "name": "vellorin://width", "payload": "number" },
    "undo": { "name": "vellorin://undo", "payload": "null" },
    "redo": { "name": "vellorin://redo", "payload": "null" },
    "clearAll": { "name": "vellorin://clear-all", "payload": "null" },
    "axisReset": { "name": "vellorin://axis-reset", "payload": "null" },
    "toggleDraw": { "name": "vellorin://toggle-draw", "payload": "null" },
    "status": { "name": "vellorin://status", "payload": "OverlayStatus" },
    "fade": { "name": "vellorin://fade", "payload": "number" },
    "textStyle": { "name": "vellorin://text-style", "payload": "TextStyle" },
    "collapse": { "name": "vellorin://collapse", "payload": "bool" },
    "toolbarRect": { "name": "vellorin://toolbar-rect", "payload": "Rect" },
    "monitorsChanged": { "name": "vellorin://monitors-changed", "payload": "null" },
    "update": { "name": "vellorin://update", "payload": "UpdateInfo" },
    "theme": { "name": "vellorin://theme", "payload": "string" },
    "lang": { "name": "vellorin://lang", "payload": "string" },
    "triAngles": { "name": "vellorin://tri-angles", "payload": "bool" },
    "pages": { "name": "vellorin://pages", "payload": "PageList" },
    "pagesSync": { "name": "vellorin://pages-sync", "payload": "null" },
    "pageSelect": { "name": "vellorin://page-select", "payload": "string" },
    "pageAdd": { "name": "vellorin://page-add", "payload": "null" },
    "pageDelete": { "name": "vellorin://page-delete", "payload": "string" },
    "pageRename": { "name": "vellorin://page-rename", "payload": "PageRename" },
    "pageStep": { "name": "vellorin://page-step", "payload": "number" },
    "pageGoto": { "name": "vellorin://page-goto", "payload": "number" },
    "bindings": { "name": "vellorin://bindings", "payload": "StringMap" },
    "shotBegin": { "name": "vellorin://shot-begin", "payload": "null" },
    "shotRect": { "name": "vellorin://shot-rect", "payload": "Rect?" },
    "shotDone": { "name": "vellorin://shot-done", "payload": "null" },
    "shotError": { "name": "vellorin://shot-error", "payload": "string" },
    "magnify": { "name": "vellorin://magnify", "payload": "null" },
    "magSize": { "name": "vellorin://mag-size", "payload": "number" },
    "board": { "name": "vellorin://board", "payload": "string" },
    "compositing": { "name": "vellorin://compositing", "payload": "bool" }
  }
} /* contract JSON ends */ as const;

// ---- the types made from the table ----

type Contract = typeof contract;
type Records = Contract['records'];

interface Scalars {
  number: number;
  int32: number;
  uint32: number;
  bool: boolean;
  string: string;
  null: null;
  bytes: Uint8Array;
  none: never;
  StringMap: Record<string, string>;
}

// A record's members; a record written as an array is a tuple of those items.
type RecordType<R extends keyof Records> = { -readonly [K in keyof Records[R]]: TypeOf<Records[R][K]> };

/** The page's type of a type text of the table. */
export type TypeOf<S> = S extends `${infer T}?`
  ? TypeOf<T> | null
  : S extends `${infer T}[]`
    ? TypeOf<T>[]
    : S extends keyof Scalars
      ? Scalars[S]
      : S extends keyof Records
        ? RecordType<S>
        : never;

type AllCommands = Contract['commands'] & Contract['shellCommands'];
type OptionalKeys<A> = { [K in keyof A]: A[K] extends `${string}?` ? K : never }[keyof A];
type RequiredKeys<A> = Exclude<keyof A, OptionalKeys<A>>;
type ArgsObject<A> = { -readonly [K in RequiredKeys<A>]: TypeOf<A[K]> } & {
  -readonly [K in OptionalKeys<A>]?: TypeOf<A[K]>;
};

/** A program command's name. */
export type ProgramCommand = keyof Contract['commands'];
/** Any command the pages call: the program's and the shell's own that they use. */
export type CommandName = keyof AllCommands;
/** The argument object of a command. */
export type CommandArgs<C extends CommandName> = ArgsObject<AllCommands[C]['args']>;
/** What a command answers. */
export type CommandAnswer<C extends CommandName> = TypeOf<AllCommands[C]['answer']>;
/** The rest parameters of a call: none for a command without arguments, else its object. */
export type CommandArgsParam<C extends CommandName> = keyof AllCommands[C]['args'] extends never
  ? []
  : RequiredKeys<AllCommands[C]['args']> extends never
    ? [args?: CommandArgs<C>]
    : [args: CommandArgs<C>];

/** A host command call: resolves with the answer (nothing in the preview), rejects with the error text. */
export type InvokeCommand = <C extends CommandName>(
  command: C,
  ...args: CommandArgsParam<C>
) => Promise<CommandAnswer<C> | undefined>;

type Events = Contract['events'];
/** An event's key in the table. */
export type EventKey = keyof Events;
/** An event's name on the bus. */
export type EventName = Events[EventKey]['name'];
type KeyOfName<N extends EventName> = { [K in EventKey]: Events[K]['name'] extends N ? K : never }[EventKey];
/** The payload of the event of that name. */
export type EventPayload<N extends EventName> = TypeOf<Events[KeyOfName<N>]['payload']>;
/** The payload parameter of a sender: none for an event without payload. */
export type EventPayloadParam<N extends EventName> = EventPayload<N> extends null
  ? [payload?: null]
  : [payload: EventPayload<N>];

/** An event sender. */
export type EmitEvent = <N extends EventName>(name: N, ...payload: EventPayloadParam<N>) => Promise<void>;

/** Every event's name by its key. */
export const eventNames = Object.freeze(
  Object.fromEntries(Object.entries(contract.events).map(([key, e]) => [key, e.name])),
) as { readonly [K in EventKey]: Events[K]['name'] };
