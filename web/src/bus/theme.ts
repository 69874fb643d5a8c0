// The colour theme: the stylesheet's custom properties are the dark set unless the root
// element has the class theme-light.

/** Light for exactly "light", dark for every other value. */
export function applyTheme(theme: unknown, root: Element = document.documentElement): void {
  root.classList.toggle('theme-light', theme === 'light');
}
