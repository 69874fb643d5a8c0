// The drawing surface with its tools installed, one worksheet active and a fake text editor.

import type { TextEditor } from '../../src/overlay/state/overlay';
import { activatePage, newPage } from '../../src/overlay/engine/pages';
import { onPointerDown, onPointerMove, onPointerUp } from '../../src/overlay/engine/pointer';
import { installTools } from '../../src/overlay/features/tools/tools';
import type { Tool } from '../../src/overlay/state/types';
import { harness, pointer, type Harness } from './fixture';

/** An editor element in memory: what was shown, styled and typed. */
export interface FakeEditor extends TextEditor {
  shown: boolean;
  content: string;
  left: number;
  top: number;
  color: string;
  css: { font: string; lineHeight: string; decoration: string };
  hasFocus: boolean;
  focusCalls: number;
}

export function fakeEditor(): FakeEditor {
  const ed: FakeEditor = {
    shown: false,
    content: '',
    left: 0,
    top: 0,
    color: '',
    css: { font: '', lineHeight: '', decoration: '' },
    hasFocus: false,
    focusCalls: 0,
    show(left, top, color) {
      Object.assign(ed, { left, top, color, shown: true });
    },
    style(font, lineHeight, decoration) {
      ed.css = { font, lineHeight, decoration };
    },
    hide() {
      ed.shown = false;
      ed.content = '';
      ed.hasFocus = false;
    },
    text: () => ed.content,
    setText(text) {
      ed.content = text;
    },
    focus() {
      ed.focusCalls++;
      ed.hasFocus = true;
    },
    focused: () => ed.hasFocus,
  };
  return ed;
}

export interface ToolHarness extends Harness {
  editor: FakeEditor;
  use(tool: Tool): void;
  /** A press, the given moves and the release, all with one pointer. */
  drag(...points: [number, number][]): void;
}

export function toolHarness(opts: Parameters<typeof harness>[0] = {}): ToolHarness {
  const h = harness(opts);
  const editor = fakeEditor();
  h.o.env.editor = editor;
  installTools(h.o);
  h.o.state.pageList = [newPage(h.o)];
  activatePage(h.o, 0);
  h.emitted.length = 0;
  return {
    ...h,
    editor,
    use(tool) {
      h.o.state.currentTool = tool;
    },
    drag(...points) {
      const [first, ...rest] = points;
      onPointerDown(h.o, pointer(first![0], first![1]));
      for (const [x, y] of rest) onPointerMove(h.o, pointer(x, y));
      const last = points[points.length - 1]!;
      onPointerUp(h.o, pointer(last[0], last[1]));
    },
  };
}
