// The toolbar's own icons: 24 × 24 line drawings in the style of the tool icons (classes s for
// strokes, f for filled areas; see tool-icons/icons.ts). The program's own constant art.

export const barIcons = Object.freeze({
  chevron: '<path class="s" d="M14.5 6.5 9 12l5.5 5.5"/>',
  // The arrow pointer is drawn filled with an outline of its own (the cursor button's rules).
  arrow: '<path class="arrow" d="M6 3.5v15.2l3.9-3.7 2.6 5.6 2.6-1.2-2.6-5.5h5.4Z"/>',
  clock: '<circle class="s" cx="12" cy="12" r="8.5"/><path class="s" d="M12 7.2V12l3.3 2.2"/>',
  board: '<rect class="s" x="3.5" y="5" width="17" height="13" rx="1.6"/><path class="s" d="M7 9.5h10M7 13.5h6.5"/>',
  pages:
    '<rect class="s" x="7.5" y="3.5" width="12" height="14" rx="1.5"/>' +
    '<path class="s" d="M4.5 7v11.5A2 2 0 0 0 6.5 20.5H15"/>',
  magnifier: '<circle class="s" cx="10.5" cy="10.5" r="6"/><path class="s" d="M15 15l5 5"/>',
  camera:
    '<path class="s" d="M4 8.5A1.5 1.5 0 0 1 5.5 7h2.6l1.5-2.2h4.8L15.9 7h2.6A1.5 1.5 0 0 1 20 8.5v9A1.5 1.5 0 0 1 18.5 19h-13A1.5 1.5 0 0 1 4 17.5Z"/>' +
    '<circle class="s" cx="12" cy="12.8" r="3.3"/>',
  undo: '<path class="s" d="M9 14 4.5 9.5 9 5"/><path class="s" d="M4.5 9.5h9.5a5.5 5.5 0 0 1 0 11H11"/>',
  redo: '<path class="s" d="M15 14l4.5-4.5L15 5"/><path class="s" d="M19.5 9.5H10a5.5 5.5 0 0 0 0 11h3"/>',
  bin:
    '<path class="s" d="M4.5 6.5h15M9.5 6.5V4.5h5v2M6.5 6.5l1 13h9l1-13"/>' +
    '<path class="s" d="M10.3 10v6.5M13.7 10v6.5"/>',
  gear:
    '<circle class="s" cx="12" cy="12" r="3"/>' +
    '<path class="s" d="M12 3.5v2.3M12 18.2v2.3M3.5 12h2.3M18.2 12h2.3M6 6l1.6 1.6M16.4 16.4 18 18M6 18l1.6-1.6M16.4 7.6 18 6"/>' +
    '<circle class="s" cx="12" cy="12" r="6.3"/>',
  bold: '<path class="f" d="M7 4.5h5.6a3.9 3.9 0 0 1 2.6 6.8 4.1 4.1 0 0 1-2 7.7H7Zm3 2.7v3.3h2.4a1.65 1.65 0 0 0 0-3.3Zm0 6v3.1h2.9a1.55 1.55 0 0 0 0-3.1Z"/>',
  italic: '<path class="s" d="M10 4.5h7M7 19.5h7M14 4.5l-4 15"/>',
  underline: '<path class="s" d="M7.5 4.5v6.5a4.5 4.5 0 0 0 9 0V4.5"/><path class="s" d="M6 20h12"/>',
  angle: '<path class="s" d="M19.5 18.5h-15L15 5.5"/><path class="s" d="M10.5 18.5a6 6 0 0 0-1.8-4.3"/>',
  crosshair: '<circle class="s" cx="12" cy="12" r="6.5"/><path class="s" d="M12 2.5v4M12 17.5v4M2.5 12h4M17.5 12h4"/>',
});
