// Constants of the drawing surface. The shared ones come from the pages' constants module.

export {
  boardColors,
  defaultColor,
  defaultWidth,
  fadeOutMs,
  fontFamily,
  textLineHeight,
  textSizeForWidth,
} from '../../bus/constants';

/** The lens's zoom and radius (overlay pixels) until the settings give others. */
export const defaultZoom = 3;
export const defaultLensRadius = 108;

/** An axis pair shorter than this (centre to pointer, px) is not committed. */
export const minAxisRadius = 12;

/** Undo snapshots kept per worksheet. */
export const undoLimit = 200;

/** Opacity and width factors of a highlighter stroke. */
export const highlightAlpha = 0.4;
export const highlightWidth = 2.5;

/** A triangle press nearer than this to a corner already placed is ignored (px). */
export const minCornerGap = 8;

/** Added to half a label's width when the label is fitted into its corner (px). */
export const angleLabelPad = 3;

/** Opacity of the triangle preview's outline and labels, and of the previewed axis pair. */
export const trianglePreviewAlpha = 0.45;
export const axisPreviewAlpha = 0.35;

/** The mark at the dial centre: colour, stroke width, circle radius and half cross (px). */
export const centerMark = { color: '#ff3b30', width: 1.5, radius: 8, arm: 12 } as const;

/** The eraser takes shapes within max(eraserMinRadius, line width × eraserWidthFactor). */
export const eraserMinRadius = 12;
export const eraserWidthFactor = 1.5;

/** A text's box grown by this on every side is where a press grabs it (px). */
export const textHitMargin = 4;
