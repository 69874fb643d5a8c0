// The drawing tools' icons: SVG markup on a 24 × 24 grid, without the enclosing svg element
// (wrap it in one with viewBox "0 0 24 24"). The markup carries no colours or widths, only
// classes that the surrounding style gives a look:
//   s         line art: stroked, never filled
//   f         a filled area
//   f hollow  a filled area with holes (inner sub-paths wound the other way); a style that
//             outlines areas keeps that outline thin so that the holes stay open

export type ToolId =
  | 'pen'
  | 'highlighter'
  | 'text'
  | 'eraser'
  | 'line'
  | 'arrow'
  | 'rect'
  | 'ellipse'
  | 'triangle'
  | 'axis';

/** The tool ids in their fixed order. */
export const toolIds: readonly ToolId[] = Object.freeze([
  'pen',
  'highlighter',
  'text',
  'eraser',
  'line',
  'arrow',
  'rect',
  'ellipse',
  'triangle',
  'axis',
] as const);

const highlighterPath =
  'M 17.719 2.297 L 17.18 2.766 L 5.672 12.75 L 5.297 13.102 L 5.484 13.594 C 5.484 13.594 6.328 15.844 4.711 17.461 ' +
  'L 4.711 17.484 L 4.688 17.508 L 4.57 17.648 L 4.477 17.742 L 1.5 20.648 L 5.531 21.75 L 7.078 20.203 L 7.242 20.062 ' +
  'L 7.266 20.039 L 7.289 20.039 C 8.906 18.422 11.156 19.266 11.156 19.266 L 11.648 19.453 L 12 19.078 L 21.984 7.57 ' +
  'L 22.453 7.031 Z M 17.625 4.359 L 20.391 7.125 L 13.828 14.672 L 10.078 10.922 Z M 8.953 11.906 L 12.844 15.797 ' +
  'L 11.391 17.484 L 7.266 13.359 Z M 7.172 15.375 L 9.375 17.578 C 8.443 17.613 7.315 17.906 6.258 18.938 ' +
  'C 6.243 18.952 6.226 18.946 6.211 18.961 L 6.023 19.125 L 5.625 18.727 L 5.789 18.539 L 5.812 18.492 ' +
  'C 6.844 17.435 7.137 16.307 7.172 15.375 Z';

/** Tool id to icon markup; looking up any other text gives undefined. */
export type ToolIcons = Readonly<Record<ToolId, string>> & { readonly [tool: string]: string | undefined };

export const toolIcons: ToolIcons = Object.freeze({
  pen:
    '<path class="s" d="M6.13 14.76 17.09 3.79 20.21 6.91 9.25 17.87Z"/>' +
    '<path class="f" d="M6.13 14.76 9.25 17.87 3.8 20.2Z"/>' +
    '<path class="s" d="M15.11 5.77 18.23 8.89"/>',
  highlighter: `<path class="f hollow" d="${highlighterPath}"/>`,
  text:
    '<path class="s" d="M4.5 7.5V5h15v2.5"/>' +
    '<path class="s" d="M12 5v14.5"/>' +
    '<path class="s" d="M8.5 19.5h7"/>',
  eraser:
    '<path class="s" d="M13.59,19l-2.82,2.83a2.33,2.33,0,0,1-1.63.67h0a2.31,2.31,0,0,1-1.63-.67L2.17,16.49' +
    'a2.31,2.31,0,0,1-.67-1.63h0a2.33,2.33,0,0,1,.67-1.63L5,10.41Z"/>' +
    '<rect class="s" x="7.45" y="4.17" width="12.59" height="12.15" transform="translate(-3.22 12.73) rotate(-45)"/>',
  line: '<path class="s" d="M4.5 19.5 19.5 4.5"/>',
  arrow: '<path class="s" d="M4.5 19.5 19.5 4.5"/><path class="s" d="M13.7 6.05 19.5 4.5 17.95 10.3"/>',
  rect: '<rect class="s" x="4" y="6" width="16" height="12" rx="1.6"/>',
  ellipse: '<ellipse class="s" cx="12" cy="12" rx="8.4" ry="6.4"/>',
  triangle: '<path class="s" d="M12 4.8 20.4 19.2H3.6Z"/>',
  axis: '<path class="s" d="M12 3.5V20.5"/><path class="s" d="M3.5 12H20.5"/>',
});

/**
 * Shows an icon as a button's whole content: an svg element (viewBox "0 0 24 24",
 * aria-hidden) holding the markup, and the class svg-icon on the button, whose text colour
 * then colours the icon.
 */
export function setButtonIcon(button: Element, markup: string): void {
  const svg = button.ownerDocument.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  // The markup is the program's own constant icon art, never text from outside.
  svg.innerHTML = markup;
  button.replaceChildren(svg);
  button.classList.add('svg-icon');
}
