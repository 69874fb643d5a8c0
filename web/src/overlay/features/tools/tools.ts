// The triangle, axis, eraser and text tools put into the overlay's registry, and the page's
// listeners they need: their three bus events, the canvas's double click, the editor's keys
// and the document's font loading.

import { eventNames } from '../../../bus/events';
import { eraserTool } from './eraser';
import { axisTool, resetAxis, setTriAngles, triangleTool } from './measure';
import type { Listen, Overlay, TextEditor } from '../../state/overlay';
import { commitText, fontsLoaded, setTextStyle, textDoubleClick, textTool } from './text';

/** Puts the text, eraser, triangle and axis tools into the registry. */
export function installTools(o: Overlay): void {
  Object.assign(o.tools, {
    text: textTool(o),
    eraser: eraserTool(o),
    triangle: triangleTool(o),
    axis: axisTool(o),
  } satisfies Partial<Overlay['tools']>);
}

/** The tools' bus events. */
export function listenToolEvents(o: Overlay, listen: Listen): void {
  listen(eventNames.axisReset, () => resetAxis(o));
  listen(eventNames.triAngles, (p) => setTriAngles(o, p));
  listen(eventNames.textStyle, (p) => setTextStyle(o, p));
}

/** The page's editor element as the text tool uses it. Its content is only ever plain text. */
export function domEditor(el: HTMLElement): TextEditor {
  return {
    show(left, top, color) {
      el.style.left = `${left}px`;
      el.style.top = `${top}px`;
      el.style.color = color;
      el.hidden = false;
    },
    style(font, lineHeight, decoration) {
      el.style.font = font; // the shorthand resets the line height: set it after
      el.style.lineHeight = lineHeight;
      el.style.textDecoration = decoration;
    },
    hide() {
      // The focus leaves it first: hidden, it would keep the focus, and the engine would keep
      // the window's input method on, which takes some of the shortcuts' keys for itself.
      if (el.ownerDocument.activeElement === el) el.blur();
      el.hidden = true;
      el.textContent = '';
    },
    text: () => el.innerText,
    setText(text) {
      el.textContent = text;
    },
    focus() {
      el.focus();
      const sel = el.ownerDocument.defaultView?.getSelection();
      if (!sel) return;
      const range = el.ownerDocument.createRange();
      range.selectNodeContents(el);
      range.collapse(false);
      sel.removeAllRanges();
      sel.addRange(range);
    },
    focused: () => el.ownerDocument.activeElement === el,
  };
}

/**
 * The tools, their events and their page listeners: the editor element `#textinput` of the
 * canvas's document, whose keys stay its own (Escape commits; no shortcut runs meanwhile), the
 * canvas's double click (the re-edit), and the document's fonts: a text committed before its
 * font arrived is painted again once the font has loaded.
 */
export function attachTools(o: Overlay, canvas: HTMLElement, listen: Listen): void {
  installTools(o);
  listenToolEvents(o, listen);
  const doc = canvas.ownerDocument;
  const el = doc.getElementById('textinput');
  if (el && !o.env.editor) o.env.editor = domEditor(el);
  el?.addEventListener('keydown', (e) => {
    e.stopPropagation();
    // The engine would move the focus out of the editor, and every key typed after it would be
    // lost until the next click: Tab types nothing and the focus stays.
    if (e.key === 'Tab') e.preventDefault();
    if (e.key !== 'Escape' || e.isComposing) return;
    e.preventDefault();
    commitText(o);
  });
  canvas.addEventListener('dblclick', (e) => textDoubleClick(o, { x: e.clientX, y: e.clientY }));
  doc.fonts?.addEventListener?.('loadingdone', () => fontsLoaded(o));
}
