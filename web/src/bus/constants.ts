// Constants both pages share: colours, widths, fade delays, text sizing, button sizes,
// board colours and the lens-radius bounds.

import type { TranslationKey } from './locales/en';

/** The swatches of the style panel, in order, six to a row. */
export const palette: readonly string[] = Object.freeze([
  '#ff3b30', '#ff9500', '#ffcc00', '#a3e635', '#34c759', '#00c7be',
  '#5ac8fa', '#0a84ff', '#5856d6', '#af52de', '#ff2d95', '#ff6482',
  '#a2845e', '#ffffff', '#d1d1d6', '#8e8e93', '#48484a', '#111111',
]);

/** The drawing colour at start: the first swatch. */
export const defaultColor = '#ff3b30';

/** The line width at start, and the fallback for a width that is no usable number. */
export const defaultWidth = 4;

export interface FadeOption {
  /** Translation key of the choice's label. */
  readonly labelKey: TranslationKey;
  /** Life of every shape drawn afterwards, in milliseconds; 0: shapes never fade. */
  readonly ms: number;
}

export const fadeOptions: readonly FadeOption[] = Object.freeze([
  Object.freeze({ labelKey: 'fade.off', ms: 0 }),
  Object.freeze({ labelKey: 'fade.veryShort', ms: 2000 }),
  Object.freeze({ labelKey: 'fade.short', ms: 5000 }),
  Object.freeze({ labelKey: 'fade.medium', ms: 10000 }),
  Object.freeze({ labelKey: 'fade.long', ms: 20000 }),
  Object.freeze({ labelKey: 'fade.veryLong', ms: 45000 }),
] as const);

/** The last milliseconds of a fading shape's life, in which it fades out linearly. */
export const fadeOutMs = 600;

/** Font family of everything written on the overlay's canvas. */
export const fontFamily = 'system-ui, sans-serif';

/** Line height of text shapes and the text editor, as a factor of the font size. */
export const textLineHeight = 1.25;

/** Font size in CSS pixels of a new text for a line width: 10 + 2.5 × width, halves up. */
export function textSizeForWidth(width: number): number {
  return Math.round(10 + 2.5 * width);
}

/** CSS pixels of one toolbar button for each value of the setting buttonSize. */
export const buttonSizes: Readonly<Record<'sm' | 'md' | 'lg', number>> = Object.freeze({ sm: 26, md: 30, lg: 36 });

/** Fill colour of the board for each board mode other than "off". */
export const boardColors: Readonly<Record<'white' | 'black', string>> = Object.freeze({
  white: '#ffffff',
  black: '#000000',
});

/** Bounds of the lens radius in CSS pixels. */
export const magRadiusMin = 60;
export const magRadiusMax = 320;
