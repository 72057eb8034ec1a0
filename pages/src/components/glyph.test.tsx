// The cheap icons: one element per use, the set's outline written once as a mask rule.
import { cleanup, render } from '@testing-library/react';
import { Play } from 'lucide-react';
import { afterEach, describe, expect, it } from 'vitest';
import { glyph, glyphSvg, type GlyphProps } from './glyph';

afterEach(cleanup);

const maskRules = () =>
  [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((rule) => rule.cssText)).filter((t) => t.includes('mask-image'));

describe('glyph', () => {
  it('draws one empty element of the given size with the outline of the set as its mask', () => {
    const PlayGlyph = glyph(Play);
    const { container } = render(
      <>
        <PlayGlyph size={16} className="quick-run" aria-hidden="true" />
        <PlayGlyph />
      </>,
    );
    const [small, plain] = [...container.children] as HTMLElement[];
    expect(small.tagName).toBe('SPAN');
    expect(small.childElementCount).toBe(0);
    expect(small.getAttribute('aria-hidden')).toBe('true');
    expect(small.classList.contains('quick-run')).toBe(true);
    expect(small.classList.contains('glyph-size-16')).toBe(true);
    const sizeRule = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).find((r) => r.cssText.startsWith('.glyph-size-16'));
    expect(sizeRule?.cssText).toContain('width: 16px');
    expect(plain.className.includes('glyph-size')).toBe(false);
    // Both uses share one rule, and the rule carries the set's own path.
    const own = small.className.split(' ').find((c) => /^glyph-\d+$/.test(c));
    expect(plain.classList.contains(own!)).toBe(true);
    const rules = maskRules().filter((t) => t.includes(`.${own}`));
    expect(rules).toHaveLength(1);
    expect(decodeURIComponent(rules[0])).toContain('d="M5 5a2 2 0 0 1 3.008-1.728');
  });

  it('makes the outlines of the other icons while the page idles after its first icon', async () => {
    const Unseen = glyph(Play);
    render(<Unseen />);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const box = document.querySelector('.glyph-warm-up');
    expect(box?.getAttribute('aria-hidden')).toBe('true');
    expect(box?.querySelectorAll('.glyph').length).toBeGreaterThan(0);
  });

  it('writes the stroke the page asks for and escapes what an outline carries', () => {
    const svg = glyphSvg([['path', { d: 'M1 1"/><script/>', strokeLinecap: 'square', key: 'k' }]], 1.5);
    expect(svg).toContain('stroke-width="1.5"');
    expect(svg).toContain('<path d="M1 1&quot;/>&lt;script/>" stroke-linecap="square"/>');
    expect(svg).not.toContain('key=');
  });

  it('leaves an icon whose outline it cannot read to the set', () => {
    const Plain = ({ size }: GlyphProps) => <svg data-size={size} />;
    expect(glyph(Plain)).toBe(Plain);
  });
});
