import { describe, expect, it } from 'vitest';
import { cellOf, mountedIndexes, rowSpan, type GridMetrics } from './libraryWindow';

// A 4-column grid of 292 px cards 12 px apart, starting 150 px into an 800 px scroller.
const grid: GridMetrics = { scrollTop: 0, viewportHeight: 800, gridTop: 150, rowHeight: 292, rowGap: 12, columns: 4 };

describe('library window', () => {
  it.each([
    // At the top: nothing above, the view and one screen below.
    [0, { firstRow: 0, lastRow: 4, columns: 4 }],
    // Far down: one screen above the view too.
    [6000, { firstRow: 16, lastRow: 24, columns: 4 }],
  ])('spans the rows around a scroll offset of %i', (scrollTop, span) => {
    expect(rowSpan({ ...grid, scrollTop })).toEqual(span);
  });

  it('knows no span without a layout', () => {
    expect(rowSpan({ ...grid, viewportHeight: 0 })).toBeNull();
    expect(rowSpan({ ...grid, columns: 0 })).toBeNull();
    expect(mountedIndexes(3, null, -1)).toEqual([0, 1, 2]);
  });

  it('mounts the span clamped to the cards kept, and always the focused card', () => {
    const span = { firstRow: 2, lastRow: 3, columns: 4 };
    expect(mountedIndexes(200, span, -1)).toEqual([8, 9, 10, 11, 12, 13, 14, 15]);
    // A search left fewer cards than the span reaches (the scroll offset follows later).
    expect(mountedIndexes(10, span, -1)).toEqual([8, 9]);
    expect(mountedIndexes(5, span, -1)).toEqual([]);
    // Focus scrolled out of view above and below: kept, in document order for Tab.
    expect(mountedIndexes(200, span, 1)).toEqual([1, 8, 9, 10, 11, 12, 13, 14, 15]);
    expect(mountedIndexes(200, span, 40)).toEqual([8, 9, 10, 11, 12, 13, 14, 15, 40]);
    expect(mountedIndexes(200, span, 9)).toHaveLength(8);
  });

  it('places each card in its own cell', () => {
    expect(cellOf(0, 4)).toEqual({ gridRow: 1, gridColumn: 1 });
    expect(cellOf(7, 4)).toEqual({ gridRow: 2, gridColumn: 4 });
    expect(cellOf(8, 4)).toEqual({ gridRow: 3, gridColumn: 1 });
  });
});
