import { describe, expect, it } from 'vitest';
import { defaultColor, fadeOptions, palette, textSizeForWidth } from '../../src/bus/constants';
import { translate } from '../../src/bus/i18n';
import { applyTheme } from '../../src/bus/theme';
import { setButtonIcon, toolIcons, toolIds } from '../../src/tool-icons/icons';

describe('applyTheme', () => {
  it.each<[unknown, boolean]>([
    ['light', true],
    ['dark', false],
    ['Light', false],
    [' light', false],
    [null, false],
    [undefined, false],
    [{ theme: 'light' }, false],
  ])('%j gives light: %s', (theme, light) => {
    applyTheme('light');
    applyTheme(theme);
    expect(document.documentElement.classList.contains('theme-light')).toBe(light);
  });

  it('touches no other class of the root', () => {
    document.documentElement.className = 'keep';
    applyTheme('light');
    applyTheme('dark');
    expect(document.documentElement.className).toBe('keep');
  });
});

describe('constants', () => {
  it('textSizeForWidth rounds 10 + 2.5 × width, halves up', () => {
    expect([1, 2, 3, 4, 5, 24].map(textSizeForWidth)).toEqual([13, 15, 18, 20, 23, 70]);
  });

  it('the palette holds 18 distinct colours, the default first', () => {
    expect(palette).toHaveLength(18);
    expect(new Set(palette).size).toBe(18);
    expect(palette[0]).toBe(defaultColor);
    expect(palette).toContain('#ffffff');
    expect(palette).toContain('#111111');
  });

  it('every fade choice has a label in the tables, from no fading to the longest', () => {
    expect(fadeOptions.map((o) => o.ms)).toEqual([0, 2000, 5000, 10000, 20000, 45000]);
    for (const option of fadeOptions) expect(translate(option.labelKey)).not.toBe(option.labelKey);
  });
});

describe('tool icons', () => {
  const parse = (markup: string) =>
    new DOMParser().parseFromString(`<svg xmlns="http://www.w3.org/2000/svg">${markup}</svg>`, 'image/svg+xml')
      .documentElement;

  it('has one icon per tool, in order, built of classed path, rect and ellipse elements', () => {
    expect(Object.keys(toolIcons)).toEqual([...toolIds]);
    for (const id of toolIds) {
      const elements = [...parse(toolIcons[id]).children];
      expect(elements.length, id).toBeGreaterThan(0);
      for (const el of elements) {
        expect(['path', 'rect', 'ellipse'], id).toContain(el.tagName.toLowerCase());
        expect(['s', 'f', 'f hollow'], id).toContain(el.getAttribute('class'));
        expect(el.hasAttribute('fill') || el.hasAttribute('stroke') || el.hasAttribute('stroke-width'), id).toBe(false);
      }
    }
    expect(toolIcons['nothing']).toBeUndefined();
  });

  it('the highlighter is one hollow area with three openings; the arrow is the line with a head', () => {
    const [marker] = [...parse(toolIcons.highlighter).children];
    expect(marker.getAttribute('class')).toBe('f hollow');
    expect(marker.getAttribute('d')!.match(/Z/g)).toHaveLength(4);
    const line = parse(toolIcons.line).children[0].getAttribute('d');
    const arrow = [...parse(toolIcons.arrow).children].map((el) => el.getAttribute('d'));
    expect(arrow).toHaveLength(2);
    expect(arrow[0]).toBe(line);
  });

  it('setButtonIcon makes the svg the button\'s whole content', () => {
    const button = document.createElement('button');
    button.textContent = 'old';
    setButtonIcon(button, toolIcons.pen);
    expect(button.classList.contains('svg-icon')).toBe(true);
    expect(button.children).toHaveLength(1);
    const svg = button.firstElementChild!;
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.querySelectorAll('path')).toHaveLength(3);
  });
});
