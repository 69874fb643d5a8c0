// Constants of the drawing surface. The shared ones come from the pages' constants module.

export { boardColors, defaultColor, defaultWidth, fadeOutMs } from '../bus/constants';

/** An axis pair shorter than this (centre to pointer, px) is not committed. */
export const minAxisRadius = 12;

/** Undo snapshots kept per worksheet. */
export const undoLimit = 200;

/** Opacity and width factors of a highlighter stroke. */
export const highlightAlpha = 0.4;
export const highlightWidth = 2.5;
