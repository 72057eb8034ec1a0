/**
 * `useLibraryWindow`: which cards of the library grid are in the page. Only the rows in
 * the scrolling area's view, plus one screen above and below, are mounted; every card
 * keeps its own grid cell (explicit row and column), so the grid is as tall as the whole
 * library and the scrollbar, the wheel and the layout behave as with every card there.
 * A search keystroke then mounts a screenful of cards whatever the library's size.
 *
 * Called by `LibraryPage` only, on the render thread; no locks.
 * Row height: `--app-card-height` on `.card-grid` (app.css), where cards have a fixed height.
 */
import { useCallback, useLayoutEffect, useRef, useState, type FocusEvent, type RefObject } from 'react';

/** The rows in view, counted from the grid's first row; `null` while nothing was measured. */
export type RowSpan = { firstRow: number; lastRow: number; columns: number } | null;

export type GridMetrics = {
  /** The scrolling area's scroll offset and visible height. */
  scrollTop: number;
  viewportHeight: number;
  /** Where the grid starts inside the scrolled content. */
  gridTop: number;
  rowHeight: number;
  rowGap: number;
  columns: number;
};

/** The rows from one screen above the view to one screen below it (unbounded below). */
export function rowSpan(metrics: GridMetrics): RowSpan {
  const { scrollTop, viewportHeight, gridTop, rowHeight, rowGap, columns } = metrics;
  const pitch = rowHeight + rowGap;
  if (viewportHeight <= 0 || pitch <= 0 || columns < 1) return null;
  const top = scrollTop - gridTop - viewportHeight;
  const bottom = scrollTop - gridTop + 2 * viewportHeight;
  const firstRow = Math.max(0, Math.floor(top / pitch));
  const lastRow = Math.max(firstRow, Math.floor(bottom / pitch));
  return { firstRow, lastRow, columns };
}

/**
 * The indexes to mount for `count` cards: the span's rows, plus `keep` (the card holding
 * focus) wherever it is, so scrolling never takes focus away. Every index when the span
 * is unknown (no layout yet, or an engine without one).
 */
export function mountedIndexes(count: number, span: RowSpan, keep: number): number[] {
  if (span === null) return Array.from({ length: count }, (_, i) => i);
  const first = Math.min(count, span.firstRow * span.columns);
  const end = Math.min(count, (span.lastRow + 1) * span.columns);
  const indexes = Array.from({ length: end - first }, (_, i) => first + i);
  if (keep >= 0 && keep < count && (keep < first || keep >= end)) {
    if (keep < first) indexes.unshift(keep);
    else indexes.push(keep);
  }
  return indexes;
}

/** The grid cell of card `index` (1-based lines, as CSS counts them). */
export function cellOf(index: number, columns: number): { gridRow: number; gridColumn: number } {
  return { gridRow: Math.floor(index / columns) + 1, gridColumn: (index % columns) + 1 };
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function measure(grid: HTMLElement, scroller: HTMLElement): RowSpan {
  const style = getComputedStyle(grid);
  // Resolved tracks, e.g. "269.5px 269.5px 269.5px": auto-fill counts them from the width.
  const columns = style.gridTemplateColumns.split(' ').filter((track) => track.endsWith('px')).length;
  const gridTop = grid.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  return rowSpan({
    scrollTop: scroller.scrollTop,
    viewportHeight: scroller.clientHeight,
    gridTop,
    rowHeight: parseFloat(style.getPropertyValue('--app-card-height')),
    rowGap: parseFloat(style.rowGap) || 0,
    columns,
  });
}

function sameSpan(a: RowSpan, b: RowSpan): boolean {
  return a === b || (a !== null && b !== null && a.firstRow === b.firstRow && a.lastRow === b.lastRow && a.columns === b.columns);
}

/**
 * The rows to mount for the grid behind `gridRef`, followed on scroll and resize, and
 * measured again before paint when the number of cards changes. `focusedKey` is the key
 * of the card holding focus; `onFocus`/`onBlur` go on the grid and keep it.
 */
export function useLibraryWindow(gridRef: RefObject<HTMLElement | null>, count: number) {
  const [span, setSpan] = useState<RowSpan>(null);
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);

  const update = useCallback(() => {
    const grid = gridRef.current;
    const scroller = scrollerRef.current;
    if (grid === null || scroller === null) return;
    const next = measure(grid, scroller);
    setSpan((current) => (sameSpan(current, next) ? current : next));
  }, [gridRef]);

  const mounted = count > 0;
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!mounted || grid === null) return;
    const scroller = scrollingAncestor(grid);
    if (scroller === null) return;
    scrollerRef.current = scroller;
    update();
    scroller.addEventListener('scroll', update, { passive: true });
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    resized?.observe(scroller);
    resized?.observe(grid);
    return () => {
      scroller.removeEventListener('scroll', update);
      resized?.disconnect();
      scrollerRef.current = null;
    };
  }, [gridRef, mounted, update]);

  // A search shortens the grid and the browser may pull the scroll offset back: the rows
  // are read again before the frame, so it never shows empty cells.
  useLayoutEffect(update, [count, update]);

  const onFocus = useCallback((event: FocusEvent<HTMLElement>) => {
    const card = (event.target as HTMLElement).closest<HTMLElement>('[data-card-key]');
    setFocusedKey(card?.dataset.cardKey ?? null);
  }, []);
  const onBlur = useCallback((event: FocusEvent<HTMLElement>) => {
    // Focus leaving the window or dropping to the page keeps the card: it is where focus
    // comes back to. Only focus taken by another element lets it go.
    const next = event.relatedTarget as Node | null;
    if (next !== null && !event.currentTarget.contains(next)) setFocusedKey(null);
  }, []);

  return { span, focusedKey, onFocus, onBlur };
}
