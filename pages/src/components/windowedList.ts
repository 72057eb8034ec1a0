/**
 * Windowed drawing of a long list of fixed-height entries: only the entries inside the
 * scroll viewport (plus an overscan) are mounted, and spacers stand in for the rest, so
 * opening or filtering a list mounts a handful of elements whatever its length. The
 * entries' heights come from the style sheet (they are fixed there), never from the page.
 * Used by the palettes' lists; the layout functions are pure, `useScrollWindow` follows
 * one scroll container.
 */
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export interface ListLayout {
  /** Where each entry starts, from the top of the list. */
  tops: number[];
  heights: readonly number[];
  gap: number;
  total: number;
}

/** Entries laid out one under the other with `gap` between neighbours (a flex column's gap). */
export function layoutList(heights: readonly number[], gap: number): ListLayout {
  const tops: number[] = [];
  let at = 0;
  for (const height of heights) {
    tops.push(at);
    at += height + gap;
  }
  return { tops, heights, gap, total: heights.length > 0 ? at - gap : 0 };
}

const bottom = (layout: ListLayout, index: number) => layout.tops[index] + layout.heights[index];

/**
 * The entries to mount, in order: those meeting [scrollTop - overscan, scrollTop +
 * viewport + overscan], and each index of `keep` (the current row, a focused one) even far
 * from view. The scroll position is clamped as the browser clamps it to the list's height.
 */
export function windowIndices(
  layout: ListLayout,
  scrollTop: number,
  viewport: number,
  overscan: number,
  keep: readonly number[] = [],
): number[] {
  const count = layout.tops.length;
  const top = Math.max(0, Math.min(scrollTop, layout.total - viewport));
  const from = top - overscan;
  const to = top + viewport + overscan;
  const shown = new Set<number>();
  // The first entry ending below `from`, found by halving: the list may be long.
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (bottom(layout, middle) <= from) low = middle + 1;
    else high = middle;
  }
  for (let index = low; index < count && layout.tops[index] < to; index += 1) shown.add(index);
  for (const index of keep) if (index >= 0 && index < count) shown.add(index);
  return [...shown].sort((a, b) => a - b);
}

/**
 * The height of the spacer put before mounted entry `index`, whose mounted predecessor is
 * `previous` (-1: none); 0 means no spacer. Each spacer is one more flex item, so the gaps
 * around it are taken off its height.
 */
export function spacerBefore(layout: ListLayout, previous: number, index: number): number {
  if (index === previous + 1) return 0;
  if (previous < 0) return layout.tops[index] - layout.gap;
  return layout.tops[index] - bottom(layout, previous) - 2 * layout.gap;
}

/** The spacer after the last mounted entry, `last` (-1: none mounted); 0 means none. */
export function spacerAfter(layout: ListLayout, last: number): number {
  const count = layout.tops.length;
  if (last === count - 1) return 0;
  if (last < 0) return layout.total;
  return layout.total - bottom(layout, last) - layout.gap;
}

/**
 * The scroll position that shows entry `index` whole, moving as little as needed; an entry
 * taller than the view shows its top.
 */
export function revealedTop(layout: ListLayout, index: number, scrollTop: number, viewport: number): number {
  const top = layout.tops[index];
  const end = bottom(layout, index);
  if (top < scrollTop || end - top > viewport) return top;
  if (end > scrollTop + viewport) return Math.max(0, end - viewport);
  return scrollTop;
}

export interface ScrollWindow<T extends HTMLElement> {
  ref: RefObject<T | null>;
  scrollTop: number;
  /** The container's inner height; until it is laid out, the window's height. */
  viewport: number;
  onScroll: () => void;
  /** Scrolls the container and mounts what the new position shows in the same render. */
  scrollTo: (top: number) => void;
}

/** Follows a scroll container's position and inner height. */
export function useScrollWindow<T extends HTMLElement>(): ScrollWindow<T> {
  const ref = useRef<T>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    setViewport(element.clientHeight);
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => setViewport(element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const onScroll = useCallback(() => {
    if (ref.current !== null) setScrollTop(ref.current.scrollTop);
  }, []);
  const scrollTo = useCallback((top: number) => {
    if (ref.current !== null) ref.current.scrollTop = top;
    setScrollTop(top);
  }, []);
  return { ref, scrollTop, viewport: viewport > 0 ? viewport : window.innerHeight, onScroll, scrollTo };
}
