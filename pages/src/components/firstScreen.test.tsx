import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { firstScreenCount, useFirstScreenCount } from './firstScreen';

afterEach(cleanup);

describe('first screen of a table', () => {
  it.each([
    // count, viewport, row height, mounted first
    [50, 880, 49, 18],
    [50, 658, 49, 14],
    // A row cut by the window's bottom is mounted; one that would begin at the bottom is not.
    [50, 99, 49, 3],
    [50, 98, 49, 2],
    [5, 880, 49, 5],
    [0, 880, 49, 0],
    // Rows beginning below the window's bottom: none shows, one is mounted.
    [50, 0, 49, 1],
    [50, -120, 49, 1],
    // Nothing known of the window or the rows: everything at once.
    [50, Number.NaN, 49, 50],
    [50, 880, 0, 50],
  ])('%i rows in %i px of %i px rows: %i first', (count, viewport, rowHeight, first) => {
    expect(firstScreenCount(count, viewport, rowHeight)).toBe(first);
  });

  function Rows({ count, top }: { count: number; top: number }) {
    const mounted = useFirstScreenCount(count, 49, () => top);
    return (
      <ul>
        {Array.from({ length: mounted }, (_, index) => (
          <li key={index}>row {index}</li>
        ))}
      </ul>
    );
  }

  it('mounts what shows below the rows top first, then every row once that frame is drawn', async () => {
    // jsdom's window is 768 px high: rows from 300 px show 9 whole rows and a cut one.
    expect(window.innerHeight).toBe(768);
    const { rerender } = render(<Rows count={50} top={300} />);
    expect(screen.getAllByRole('listitem')).toHaveLength(10);
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(50));
    // More rows later (a reload) are mounted at once.
    rerender(<Rows count={51} top={300} />);
    expect(screen.getAllByRole('listitem')).toHaveLength(51);
  });

  it('mounts the rows scrolled past too, so that those in view are there', () => {
    // From -400 px to 768 px: 23 whole rows and a cut one.
    render(<Rows count={50} top={-400} />);
    expect(screen.getAllByRole('listitem')).toHaveLength(24);
  });
});
