/**
 * Mounting a long table in two steps: the first render mounts only as many rows as the
 * window can show, the rest follow once that frame is drawn. What the user sees is drawn
 * at the cost of a screenful, while the rows below it, out of sight, cost the frame after.
 * Every row is mounted from then on, so find, Tab order and assistive technology see the
 * whole table. Used by the history table; runs on the page's thread only.
 */
import { useEffect, useState } from 'react';

/**
 * Rows that can begin within `viewport` pixels from where the first row begins at the
 * highest, when no row is lower than `rowHeight` (the last of them may be cut by the
 * window's bottom); at least one, never more than `count`. Unknown sizes mount every row.
 */
export function firstScreenCount(count: number, viewport: number, rowHeight: number): number {
  if (!Number.isFinite(viewport) || !(rowHeight > 0)) return count;
  return Math.min(count, Math.max(1, Math.ceil(viewport / rowHeight)));
}

/** Runs `then` after the next frame is drawn; the returned function cancels it. */
function afterNextFrame(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== 'function') {
    timer = setTimeout(then, 0);
    return () => clearTimeout(timer);
  }
  // A frame callback runs before that frame's layout and paint; the task it posts, after.
  const frame = requestAnimationFrame(() => (timer = setTimeout(then, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * How many of `count` rows to mount: on the first render of the component, those from
 * the first down to the window's bottom, the rows beginning at `rowsTop()` in the window at
 * the highest (above it when the page is scrolled past); read once, before the component's
 * first commit changes the page, so the layout read is the drawn one. All of them from the
 * frame after. A component mounted anew starts with a screenful again.
 */
export function useFirstScreenCount(count: number, rowHeight: number, rowsTop: () => number = () => 0): number {
  // A window not laid out yet (no height) tells nothing: every row is mounted then.
  const [first] = useState(() => (window.innerHeight > 0 ? window.innerHeight - rowsTop() : Number.NaN));
  const [whole, setWhole] = useState(false);
  useEffect(() => (whole ? undefined : afterNextFrame(() => setWhole(true))), [whole]);
  return whole ? count : firstScreenCount(count, first, rowHeight);
}
