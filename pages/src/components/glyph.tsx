/**
 * `glyph`: turns an icon of the set into a cheap one. The icon's outline is written once
 * per page into a style rule as an SVG image, and every use of the icon is a single
 * empty element painted in its text colour through that image as a mask. A row or card
 * that shows four icons so adds four elements instead of four SVG trees with a dozen
 * attributes each, which is most of what a long list costs to mount.
 *
 * Called at module load by the icon modules (components/icons.tsx, app/appIcons.ts);
 * the rule of an icon is added the first time one is drawn. Runs on the page's thread
 * only; nothing here throws.
 */
import { createElement, type AriaRole, type ComponentType } from 'react';

/** What the pages pass to an icon: its size in pixels, a class and its accessible role. */
export interface GlyphProps {
  size?: number;
  /** The stroke on the icon's 24 px grid, as the set takes it. */
  strokeWidth?: number;
  className?: string;
  role?: AriaRole;
  'aria-hidden'?: boolean | 'true' | 'false';
  'aria-label'?: string;
}

export type GlyphComponent = ComponentType<GlyphProps>;

type IconNode = [string, Record<string, string | number>][];

/**
 * The outline of an icon of the set: its element renders the set's own icon component
 * with the outline as a prop, so it is read without drawing anything.
 */
function outlineOf(icon: unknown): IconNode | null {
  const render = (icon as { render?: (props: object, ref: null) => unknown } | null)?.render;
  if (typeof render !== 'function') return null;
  const element = render({}, null) as { props?: { icon?: { node?: unknown } } } | null;
  const node = element?.props?.icon?.node;
  return Array.isArray(node) ? (node as IconNode) : null;
}

const attributeName = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
const attributeValue = (value: string | number) =>
  String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** The icon as an SVG document, stroked as the set draws it (2 px on a 24 px grid by default). */
export function glyphSvg(node: IconNode, strokeWidth = 2): string {
  const children = node
    .map(([tag, attributes]) => {
      const list = Object.entries(attributes)
        .filter(([name]) => name !== 'key')
        .map(([name, value]) => `${attributeName(name)}="${attributeValue(value)}"`);
      return `<${tag} ${list.join(' ')}/>`;
    })
    .join('');
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" ' +
    `stroke="#000" stroke-width="${strokeWidth}" stroke-linecap="round" stroke-linejoin="round">${children}</svg>`
  );
}

let sheet: CSSStyleSheet | null = null;
let nextGlyph = 0;

/** Adds a rule to the page's own sheet; false when the page has none or refuses it. */
function addRule(rule: string): boolean {
  if (typeof document === 'undefined') return false;
  if (sheet === null) {
    const style = document.createElement('style');
    document.head.append(style);
    sheet = style.sheet;
  }
  if (sheet === null) return false;
  try {
    sheet.insertRule(rule, sheet.cssRules.length);
    return true;
  } catch {
    return false;
  }
}

function outlineRule(className: string, svg: string): string {
  const image = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
  return `.${className}{-webkit-mask-image:${image};mask-image:${image}}`;
}

// Sizes are classes too, not inline styles: elements of equal classes share their
// computed style, which a style attribute of their own would prevent.
const sizeClasses = new Map<number, string | null>();
function sizeClass(size: number): string | null {
  let className = sizeClasses.get(size);
  if (className === undefined) {
    className = Number.isFinite(size) && size > 0 ? `glyph-size-${String(size).replace('.', '_')}` : null;
    if (className !== null && !addRule(`.${className}{width:${size}px;height:${size}px}`)) className = null;
    sizeClasses.set(size, className);
  }
  return className;
}

// The browser makes an image of each outline the first time an element uses it, a few
// milliseconds apiece. Once the page has drawn its first icon, the outlines of all the
// others are made while it idles, on elements that take no room, so that the first list
// or page to show them later does not pay for them.
const kWarmUps: (() => void)[] = [];
let warming = false;
function warmUpLater(): void {
  if (warming || typeof document === 'undefined') return;
  warming = true;
  setTimeout(() => {
    const box = document.createElement('div');
    box.setAttribute('aria-hidden', 'true');
    box.className = 'glyph-warm-up';
    document.body.append(box);
    for (const warmUp of kWarmUps) warmUp.call(box);
  }, 0);
}

/**
 * The cheap form of `icon`. An icon whose outline cannot be read is drawn by the set's
 * own component, so a change in the set costs speed, never a missing icon.
 */
export function glyph(icon: ComponentType<GlyphProps>): GlyphComponent {
  const node = outlineOf(icon);
  if (node === null) return icon;
  const outline = node;
  // The set's own name of the icon, in its hyphenated form ("badge-check"), so that a page
  // or a test can still tell which icon an element shows.
  const name = ((icon as { displayName?: string }).displayName ?? '').replace(/([a-z0-9])([A-Z])/g, '$1-$2').toLowerCase();
  // One rule per stroke width in use; null where the rule could not be added.
  const classes = new Map<number, string | null>();
  const classFor = (strokeWidth: number) => {
    let className = classes.get(strokeWidth);
    if (className === undefined) {
      className = `glyph-${nextGlyph++}`;
      if (!addRule(outlineRule(className, glyphSvg(outline, strokeWidth)))) className = null;
      classes.set(strokeWidth, className);
    }
    return className;
  };
  kWarmUps.push(function warmUp(this: HTMLElement) {
    const className = classFor(2);
    if (className === null) return;
    const element = document.createElement('span');
    element.className = `glyph ${className}`;
    this.append(element);
  });
  function Glyph(props: GlyphProps) {
    warmUpLater();
    const { size = 24, strokeWidth = 2, className: extra, ...rest } = props;
    const className = classFor(strokeWidth);
    const sized = size === 24 ? '' : sizeClass(size);
    if (className === null || sized === null) return createElement(icon, props);
    const classes = ['glyph', className, sized, extra].filter((c) => c !== undefined && c !== '');
    return createElement('span', { ...rest, className: classes.join(' '), 'data-glyph': name });
  }
  Glyph.displayName = (icon as { displayName?: string }).displayName ?? 'Glyph';
  return Glyph;
}
