import { describe, expect, it } from 'vitest';
import { layoutList, revealedTop, spacerAfter, spacerBefore, windowIndices } from './windowedList';

// A heading row, then rows of 45 px, 3 px apart: tops 0, 72, 120, 168, ... total 69 + 9 * 48.
const layout = layoutList([69, ...Array<number>(9).fill(45)], 3);

/** The column height the mounted entries, the spacers and the gaps between all of them take. */
function drawnHeight(mounted: number[]): number {
  const items: number[] = [];
  let previous = -1;
  for (const index of mounted) {
    const spacer = spacerBefore(layout, previous, index);
    if (spacer > 0) items.push(spacer);
    items.push(layout.heights[index]);
    previous = index;
  }
  const after = spacerAfter(layout, previous);
  if (after > 0) items.push(after);
  return items.reduce((sum, height) => sum + height, 0) + 3 * (items.length - 1);
}

describe('windowed list layout', () => {
  it.each([
    // scrollTop, viewport, overscan, kept, mounted
    [0, 100, 0, [], [0, 1]],
    [0, 100, 50, [], [0, 1, 2]],
    [200, 100, 0, [], [3, 4, 5]],
    [200, 100, 0, [0, 9], [0, 3, 4, 5, 9]],
    // Past the end the position is clamped as the browser clamps it.
    [5000, 100, 0, [], [7, 8, 9]],
    [0, 100, 0, [-1, 12], [0, 1]],
  ])('at %i in %i px (overscan %i, kept %j) mounts %j', (top, viewport, overscan, keep, mounted) => {
    const indices = windowIndices(layout, top, viewport, overscan, keep);
    expect(indices).toEqual(mounted);
    // Spacers stand in exactly for what is left out, whatever the gaps between runs.
    expect(drawnHeight(indices)).toBe(layout.total);
  });

  it('scrolls as little as needed to show a row whole', () => {
    expect(layout.total).toBe(69 + 9 * 48);
    expect(revealedTop(layout, 9, 0, 100)).toBe(layout.total - 100);
    expect(revealedTop(layout, 0, 300, 100)).toBe(0);
    expect(revealedTop(layout, 3, 150, 100)).toBe(150);
    expect(revealedTop(layout, 0, 0, 30)).toBe(0);
  });

  it('draws an empty list as nothing', () => {
    const empty = layoutList([], 3);
    expect([empty.total, windowIndices(empty, 0, 100, 100), spacerAfter(empty, -1)]).toEqual([0, [], 0]);
  });
});
